#include "netclients/http_get_to_file.h"

#include <algorithm>
#include <optional>

#include "netclients/http_chunked_decoder.h"
#include "netclients/http_response_head.h"
#include "netclients/net_exceptions.h"
#include "netclients/tcp_client.h"
#include "platform/app_services.h"
#include "platform/replacing_file.h"

namespace {

using netclients::HttpBodyFraming;

// "[10061] Connection refused" without its number in brackets.
std::string SystemMessage(const std::string& text) {
    if (!text.empty() && text.front() == '[') {
        const std::size_t end = text.find("] ");
        if (end != std::string::npos) return text.substr(end + 2);
    }
    return text;
}

[[noreturn]] void FailConnect(const ENetSocketError& e) {
    throw EHttpSocketError(e.Code(), "Windows socket error: " + SystemMessage(e.Message()) + " (" +
                                         std::to_string(e.Code()) + "), on API 'connect'");
}

[[noreturn]] void FailTransfer(const char* what, const ENetSocketError& e) {
    throw EHttpSocketError(e.Code(), std::string(what) + " error " + std::to_string(e.Code()) +
                                         ", " + SystemMessage(e.Message()));
}

// One fetch: the head as it arrives, then the body into the replacing file.
class Fetch {
  public:
    Fetch(std::string host, std::string path, std::string localFile)
        : host_(std::move(host)), path_(std::move(path)), localFile_(std::move(localFile)) {}

    // Takes the bytes of one read.
    void Take(std::string_view bytes) {
        while (!bytes.empty() && !bodyDone_) {
            if (!headDone_) {
                bytes.remove_prefix(head_.Feed(bytes));
                if (head_.Complete()) StartBody();
                continue;
            }
            switch (head_.Head().framing) {
                case HttpBodyFraming::kLength: {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(
                        Announced() - bodyBytes_, static_cast<std::int64_t>(bytes.size())));
                    Write(bytes.substr(0, n));
                    // Bytes past the announced length are no part of this answer.
                    bytes = {};
                    bodyDone_ = bodyBytes_ == Announced();
                    break;
                }
                case HttpBodyFraming::kChunked:
                    chunked_.Feed(bytes, [this](std::string_view data) { Write(data); });
                    bytes = {};
                    bodyDone_ = chunked_.Done();
                    break;
                case HttpBodyFraming::kUntilClose:
                    Write(bytes);
                    bytes = {};
                    break;
                case HttpBodyFraming::kNone:
                    bytes = {};
                    break;
            }
        }
    }

    // The length the callback reports: 0 while none is known.
    std::int64_t CallbackLength() const {
        return headDone_ && head_.Head().framing == HttpBodyFraming::kLength ? Announced() : 0;
    }
    bool BodyDone() const { return bodyDone_; }

    // After the server closed (silent: it stayed silent past the read bound instead): saves a
    // complete body or raises.
    void Finish(bool silent, int readTimeoutMs, const platform::ReplacingFile::CommitCheck& check) {
        const std::string what = "The download of /" + path_ + " from " + host_;
        const std::string silence =
            silent ? " sent nothing for " + std::to_string(readTimeoutMs) + " ms"
                   : " closed the connection";
        if (!headDone_) {
            throw EHttpIncompleteDownload(
                "The web server " + host_ + silence +
                (head_.Size() == 0 ? " without an answer" : " within its answer's header") +
                "; nothing was saved.");
        }
        if (!bodyDone_ && head_.Head().framing != HttpBodyFraming::kUntilClose) {
            const std::string of = head_.Head().framing == HttpBodyFraming::kLength
                                       ? " of " + std::to_string(Announced())
                                       : "";
            throw EHttpIncompleteDownload(what + " is incomplete: the server" + silence +
                                          " after " + std::to_string(bodyBytes_) + of +
                                          " bytes; nothing was saved.");
        }
        if (silent && !bodyDone_) {
            // Without a length, only the close ends the body: a silent server may have more.
            throw EHttpIncompleteDownload(what + " is incomplete: the server" + silence +
                                          " after " + std::to_string(bodyBytes_) +
                                          " bytes; nothing was saved.");
        }
        if (bodyBytes_ == 0) {
            throw EHttpIncompleteDownload(what + " brought an empty file; nothing was saved.");
        }
        file_->Commit(check);
    }

  private:
    std::int64_t Announced() const { return head_.Head().contentLength; }

    void StartBody() {
        const netclients::HttpResponseHead& head = head_.Head();
        // An interim answer (100 Continue, 103 Early Hints) comes before the real one.
        if (head.status >= 100 && head.status < 200 && head.status != 101) {
            head_.Reset();
            return;
        }
        if (head.status < 200 || head.status > 299) {
            std::string status = std::to_string(head.status);
            if (!head.reason.empty()) status += " " + head.reason;
            throw EHttpStatusError(head.status, "The web server " + host_ + " answered \"" +
                                                    status + "\" to GET /" + path_ +
                                                    "; nothing was saved.");
        }
        headDone_ = true;
        bodyDone_ = head.framing == HttpBodyFraming::kNone ||
                    (head.framing == HttpBodyFraming::kLength && Announced() == 0);
        file_.emplace(localFile_);
    }

    void Write(std::string_view data) {
        file_->Write(data);
        bodyBytes_ += static_cast<std::int64_t>(data.size());
    }

    std::string host_;
    std::string path_;
    std::string localFile_;
    netclients::HttpResponseHeadReader head_;
    netclients::HttpChunkedDecoder chunked_;
    std::optional<platform::ReplacingFile> file_;
    bool headDone_ = false;
    bool bodyDone_ = false;
    std::int64_t bodyBytes_ = 0;
};

}  // namespace

std::string HttpGetRequestText(const std::string& host, const std::string& path) {
    return "GET /" + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

std::int64_t HttpGetToFile(const std::string& host, const std::string& path,
                           const std::string& localFile, const TDownloadProgressEvent& onProgress,
                           std::uint16_t port, int readTimeoutMs,
                           const platform::ReplacingFile::CommitCheck& check) {
    TNetTCPClient socket;
    socket.SetHost(host);
    socket.SetPort(port);
    socket.SetRecvBufferSize(static_cast<int>(kHttpGetReadSize));
    socket.SetReadTimeout(readTimeoutMs);
    try {
        socket.OpenConnection();
    } catch (const ENetSocketError& e) {
        FailConnect(e);
    }
    try {
        socket.WriteText(HttpGetRequestText(host, path));
    } catch (const ENetSocketError& e) {
        FailTransfer("Write", e);
    }

    Fetch fetch(host, path, localFile);
    std::int64_t received = 0;
    bool cancel = false;
    bool silent = false;
    while (true) {
        int got = 0;
        try {
            got = socket.ReadFromStack(false, TNetTCPConnection::kTimeoutDefault, false);
        } catch (const ENetSocketError& e) {
            FailTransfer("Read", e);
        }
        if (got < 0) silent = true;
        if (got <= 0) break;
        received += got;
        fetch.Take(socket.BufferedInput());
        socket.DropInput(socket.InputBufferSize());
        if (onProgress) onProgress(&socket, fetch.CallbackLength(), received, cancel);
        if (cancel || fetch.BodyDone()) break;
        platform::ProcessMessages();
    }
    socket.CloseConnection();
    if (cancel) return 0;
    fetch.Finish(silent, readTimeoutMs, check);
    return received;
}
