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

#include "netclients/download_limits.h"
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
// backslash stays a backslash), the Host line carries no port. A continued download adds
// "Range: bytes=FROM-" and "If-Range: VALIDATOR" lines (fromByte > 0).
std::string HttpGetRequestText(const std::string& host, const std::string& path,
                               std::int64_t fromByte = 0, const std::string& validator = {});

// The same GET in the form a proxy takes: the absolute URI "http://HOST[:PORT]/PATH" (the port
// left out when it is 80), a Host line that matches it, and "Proxy-Authorization: VALUE" when
// proxyAuthorization is not empty.
std::string HttpProxyGetRequestText(const std::string& host, std::uint16_t port,
                                    const std::string& path, const std::string& proxyAuthorization,
                                    std::int64_t fromByte = 0, const std::string& validator = {});

// A proxy asks for credentials (407): fills them in (the user name comes in as the one tried
// last) and returns true to send the GET again, false to give up.
using TProxyCredentialsEvent = std::function<bool(std::string& userName, std::string& password)>;

// How one fetch is bounded, and what it may keep for the next one.
struct HttpGetOptions {
    // How long a read may wait for data, and the window the speed floor is averaged over.
    int readTimeoutMs = kHttpGetReadTimeoutMs;
    // How long the connect may take; 0 leaves it to the system.
    int connectTimeoutMs = 0;
    // Size cap, speed floor and resume. Resume keeps a broken body's bytes beside localFile
    // (netclients/partial_download.h) when the answer names the file's version (a strong ETag or
    // Last-Modified) and its length; the next fetch of the same path from the same server asks
    // for the rest ("Range: bytes=N-" with "If-Range") and starts over when the server sends
    // the whole file instead. Progress then reports the whole file: ContentLength is the file's
    // size and Received starts at the bytes already there.
    netclients::DownloadLimits limits;
    // Sees the complete file (continued bytes included) before it replaces localFile.
    platform::ReplacingFile::CommitCheck check;
    // Asked when a proxy wants credentials; none: a 407 ends the fetch.
    TProxyCredentialsEvent askProxyCredentials;
};

// The GET goes through the web proxy that platform::ProxyForRequest names for http://host:port,
// in the proxy form above, and straight to host:port otherwise (the request bytes then exactly
// as HttpGetRequestText makes them). Credentials typed earlier in the run, else the proxy
// setting's own, go with the first request as Basic; a 407 asks askProxyCredentials, and what
// the proxy then takes is kept for the rest of the run (platform/proxy_credentials.h). A proxy
// that cannot be reached, a proxy setting that cannot be used and a 407 nobody answered raise
// with the proxy named ("The proxy 127.0.0.1:3128 asked for credentials (407); ...").
//
// Fetches path from host:port into localFile. Returns the number of bytes received (head
// included), or 0 when the callback cancelled. Raises EHttpSocketError when the connection cannot
// be made or a read or write fails, EHttpStatusError for a status other than 2xx,
// EHttpProtocolError for an answer that is not HTTP, EHttpIncompleteDownload when the body ends
// short of what was announced, stays silent for readTimeoutMs, or is empty, and the platform's
// file errors (EFCreateError, EFWriteError). The callback's errors pass through. check, when
// given, sees the complete file before it replaces localFile and may refuse it by raising.
// The body never grows past its Content-Length (more bytes than announced fail with
// ENetTransferLimit) nor, without one, past limits.maxUnannouncedBytes; a body that moves
// slower than the speed floor fails with ENetTransferLimit, and so does an announced length
// the target folder has no room for.
std::int64_t HttpGetToFile(const std::string& host, const std::string& path,
                           const std::string& localFile, const TDownloadProgressEvent& onProgress,
                           std::uint16_t port, const HttpGetOptions& options);
// The same without resume, with the given read bound and check.
std::int64_t HttpGetToFile(const std::string& host, const std::string& path,
                           const std::string& localFile, const TDownloadProgressEvent& onProgress,
                           std::uint16_t port, int readTimeoutMs = kHttpGetReadTimeoutMs,
                           const platform::ReplacingFile::CommitCheck& check = {});
