#pragma once
// The plain HTTP file fetch: one HTTP/1.1 GET over a blocking TCP connection, the body streamed
// into a local file. Runs on the caller's (GUI) thread and processes waiting window messages
// between reads, so the window stays alive during a download.
//
// The file is written only for a complete 2xx answer: a temporary file in the target's folder
// is renamed over the target at the end, and on any failure or cancel the old file stays as it
// was. The body ends where HTTP says it ends (Content-Length, the last chunk, or the close), so
// a server that keeps the connection open costs no wait.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/replacing_file.h"

class TNetTCPConnection;

// Called after every read that delivered data. ContentLength is the announced body length (0
// while none is known, and for a chunked body); Received counts every byte read so far, the
// response head included. Setting Cancel ends the fetch: nothing is saved and the result is 0.
using TDownloadProgressEvent = std::function<void(
    TNetTCPConnection* Sender, std::int64_t ContentLength, std::int64_t Received, bool& Cancel)>;

// How long one read may wait for data.
inline constexpr int kHttpGetReadTimeoutMs = 5000;
// The most one read takes from the connection.
inline constexpr std::size_t kHttpGetReadSize = 64 * 1024;

// "GET /" + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n": the path goes in as it is (a
// backslash stays a backslash), the Host line carries no port.
std::string HttpGetRequestText(const std::string& host, const std::string& path);

// Fetches path from host:port into localFile. Returns the number of bytes received (head
// included), or 0 when the callback cancelled. Raises EHttpSocketError when the connection cannot
// be made or a read or write fails, EHttpStatusError for a status other than 2xx,
// EHttpProtocolError for an answer that is not HTTP, EHttpIncompleteDownload when the body ends
// short of what was announced, stays silent for readTimeoutMs, or is empty, and the platform's
// file errors (EFCreateError, EFWriteError). The callback's errors pass through. check, when
// given, sees the complete file before it replaces localFile and may refuse it by raising.
std::int64_t HttpGetToFile(const std::string& host, const std::string& path,
                           const std::string& localFile, const TDownloadProgressEvent& onProgress,
                           std::uint16_t port, int readTimeoutMs = kHttpGetReadTimeoutMs,
                           const platform::ReplacingFile::CommitCheck& check = {});
