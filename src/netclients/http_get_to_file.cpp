#include "netclients/http_get_to_file.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "netclients/content_range.h"
#include "netclients/http_response_head.h"
#include "netclients/net_exceptions.h"
#include "netclients/partial_download.h"
#include "netclients/tcp_client.h"
#include "platform/app_services.h"
#include "platform/http_chunked.h"
#include "platform/low_speed_guard.h"
#include "platform/proxy_auth.h"
#include "platform/proxy_settings.h"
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

// Where the GET goes: straight to the web server, or through a proxy with what it is told.
struct Route {
    std::optional<platform::ProxyEndpoint> proxy;
    // The Proxy-Authorization value; empty: none sent.
    std::string authorization;

    std::string ProxyName() const { return proxy ? proxy->Name() : std::string(); }
    // " through the proxy HOST:PORT", or nothing on the direct road.
    std::string Via() const {
        return proxy ? " through the proxy " + proxy->Name() : std::string();
    }
};

// A proxy answered 407: the caller may ask for credentials and send again.
struct ProxyAuthRequired {};

[[noreturn]] void FailConnect(const Route& route, int code, const std::string& text) {
    const std::string message =
        "Windows socket error: " + text + " (" + std::to_string(code) + "), on API 'connect'";
    if (!route.proxy) throw EHttpSocketError(code, message);
    throw EHttpSocketError(code, platform::ProxyUnreachableText(route.ProxyName(), message));
}

[[noreturn]] void FailTransfer(const char* what, const ENetSocketError& e) {
    throw EHttpSocketError(e.Code(), std::string(what) + " error " + std::to_string(e.Code()) +
                                         ", " + SystemMessage(e.Message()));
}

// The server refused to continue a download (416): the fetch starts over once.
struct RangeRefused {};

// One fetch: the head as it arrives, then the body into the replacing file.
class Fetch {
  public:
    Fetch(std::string host, std::string path, std::string localFile,
          const netclients::DownloadLimits& limits, netclients::PartialDownload* partial,
          std::int64_t resumeFrom, Route route)
        : host_(std::move(host)),
          path_(std::move(path)),
          localFile_(std::move(localFile)),
          limits_(limits),
          partial_(partial),
          resumeFrom_(resumeFrom),
          route_(std::move(route)) {}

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
                    const std::int64_t left = Announced() - bodyBytes_;
                    if (static_cast<std::int64_t>(bytes.size()) > left) {
                        // Nothing may follow the one answer asked for.
                        Refuse(netclients::MoreThanAnnouncedText(Announced()));
                    }
                    Write(bytes);
                    bytes = {};
                    bodyDone_ = bodyBytes_ == Announced();
                    break;
                }
                case HttpBodyFraming::kChunked:
                    chunked_.Feed(bytes, [this](std::string_view data) { WriteCapped(data); });
                    if (chunked_.Broken()) FailChunked();
                    bytes = {};
                    bodyDone_ = chunked_.Done();
                    break;
                case HttpBodyFraming::kUntilClose:
                    WriteCapped(bytes);
                    bytes = {};
                    break;
                case HttpBodyFraming::kNone:
                    bytes = {};
                    break;
            }
        }
        // Bytes after a complete body (a chunked body's trailer aside, which the decoder
        // takes) are no part of the answer either.
        if (bodyDone_ && !bytes.empty() && head_.Head().framing == HttpBodyFraming::kLength) {
            Refuse(netclients::MoreThanAnnouncedText(Announced()));
        }
    }

    // The length the callback reports: 0 while none is known; the whole file's when a
    // download is continued.
    std::int64_t CallbackLength() const {
        if (!headDone_ || head_.Head().framing != HttpBodyFraming::kLength) return 0;
        return offset_ + Announced();
    }
    // Bytes of the file that were there before this fetch.
    std::int64_t Offset() const { return offset_; }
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
        const std::string kept =
            KeepsPartial() && file_->Size() > 0
                ? "; the " + std::to_string(file_->Size()) +
                      " bytes that arrived are kept for the next attempt to continue."
                : "; nothing was saved.";
        if (!bodyDone_ && head_.Head().framing != HttpBodyFraming::kUntilClose) {
            const std::string of = head_.Head().framing == HttpBodyFraming::kLength
                                       ? " of " + std::to_string(offset_ + Announced())
                                       : "";
            throw EHttpIncompleteDownload(what + " is incomplete: the server" + silence +
                                          " after " + std::to_string(offset_ + bodyBytes_) + of +
                                          " bytes" + kept);
        }
        if (silent && !bodyDone_) {
            // Without a length, only the close ends the body: a silent server may have more.
            throw EHttpIncompleteDownload(what + " is incomplete: the server" + silence +
                                          " after " + std::to_string(bodyBytes_) +
                                          " bytes; nothing was saved.");
        }
        if (offset_ + bodyBytes_ == 0) {
            throw EHttpIncompleteDownload(what + " brought an empty file; nothing was saved.");
        }
        try {
            file_->Commit(check);
        } catch (...) {
            // A refused or unwritable file took its bytes with it; what they were goes too.
            if (partial_) partial_->Remove();
            throw;
        }
        if (partial_) partial_->Finished();
    }

    // The bytes so far cannot be continued (the server went past a bound, or the fetch was
    // cancelled): they go.
    void Abandon() {
        if (file_) file_->Discard();
        if (partial_) partial_->Remove();
    }

  private:
    std::int64_t Announced() const { return head_.Head().contentLength; }
    bool KeepsPartial() const { return partial_ != nullptr && keepsPartial_; }

    [[noreturn]] void Refuse(const std::string& why) {
        Abandon();
        throw ENetTransferLimit("The download of /" + path_ + " from " + host_ + " failed: " + why +
                                "; nothing was saved.");
    }

    void StartBody() {
        const netclients::HttpResponseHead& head = head_.Head();
        // An interim answer (100 Continue, 103 Early Hints) comes before the real one.
        if (head.status >= 100 && head.status < 200 && head.status != 101) {
            head_.Reset();
            return;
        }
        if (head.status == 416 && resumeFrom_ > 0) throw RangeRefused{};
        // Some proxies (tinyproxy) refuse wrong credentials with 401 rather than 407: through a
        // proxy that was sent credentials, a 401 is taken as the proxy's refusal.
        if (route_.proxy &&
            platform::AsksForProxyCredentials(head.status, !route_.authorization.empty()))
            throw ProxyAuthRequired{};
        if (head.status < 200 || head.status > 299) {
            // A file the server no longer has cannot be continued either.
            if (partial_ && (head.status == 404 || head.status == 410)) partial_->Remove();
            std::string status = std::to_string(head.status);
            if (!head.reason.empty()) status += " " + head.reason;
            throw EHttpStatusError(head.status, "The web server " + host_ + " answered \"" +
                                                    status + "\" to GET /" + path_ + route_.Via() +
                                                    "; nothing was saved.");
        }
        if (head.status == 206 && resumeFrom_ == 0) {
            // A part of the file, unasked: saving it would install a fragment.
            throw EHttpProtocolError("The web server " + host_ + " answered GET /" + path_ +
                                     " with a part of the file (206); nothing was saved.");
        }
        headDone_ = true;
        bodyDone_ = head.framing == HttpBodyFraming::kNone ||
                    (head.framing == HttpBodyFraming::kLength && Announced() == 0);
        if (head.status == 206 && resumeFrom_ > 0) {
            ContinueBody(head);
        } else if (partial_) {
            StartOverKeeping(head);
        } else {
            if (head.framing == HttpBodyFraming::kLength)
                netclients::CheckRoomFor(localFile_, Announced());
            file_.emplace(localFile_);
        }
    }

    // A 206 continues the earlier bytes only when it carries exactly the rest of the same file.
    void ContinueBody(const netclients::HttpResponseHead& head) {
        const auto range = netclients::ParseContentRange(head.contentRange);
        const bool fits = range && range->first == resumeFrom_ &&
                          range->total == partial_->Total() && range->last == range->total - 1 &&
                          head.framing == HttpBodyFraming::kLength &&
                          Announced() == range->total - range->first;
        const std::string validator = netclients::RangeValidator(head.etag, head.lastModified);
        if (!fits || (!validator.empty() && validator != partial_->Validator())) {
            partial_->Remove();
            throw EHttpProtocolError(
                "The web server " + host_ + " answered a request for the rest of /" + path_ +
                " with another part (Content-Range \"" + head.contentRange.substr(0, 80) +
                "\"); the next attempt starts over.");
        }
        netclients::CheckRoomFor(localFile_, Announced());
        offset_ = resumeFrom_;
        keepsPartial_ = true;
        file_.emplace(localFile_, platform::ReplacingFile::Partial{partial_->Path(), offset_});
    }

    // A whole file: kept under the partial name when it can be continued later.
    void StartOverKeeping(const netclients::HttpResponseHead& head) {
        const std::string validator = netclients::RangeValidator(head.etag, head.lastModified);
        const bool resumable =
            head.framing == HttpBodyFraming::kLength && Announced() > 0 && !validator.empty();
        if (head.framing == HttpBodyFraming::kLength)
            netclients::CheckRoomFor(localFile_, Announced());
        if (!resumable) {
            partial_->Remove();
            file_.emplace(localFile_);
            return;
        }
        partial_->Record(Announced(), validator);
        keepsPartial_ = true;
        file_.emplace(localFile_, platform::ReplacingFile::Partial{partial_->Path(), 0});
    }

    [[noreturn]] void FailChunked() const {
        using Fault = platform::HttpChunkedDecoder::Fault;
        std::string why;
        switch (chunked_.GetFault()) {
            case Fault::kLineTooLong:
                why = "a line is longer than " +
                      std::to_string(platform::HttpChunkedDecoder::kMaxLine) + " bytes";
                break;
            case Fault::kBadSizeLine:
                why = "a chunk size line reads \"" + chunked_.FaultLine() + "\"";
                break;
            case Fault::kDataTooLong:
                why = "a chunk is longer than its size says";
                break;
            case Fault::kTrailerTooLong:
            case Fault::kNone:
                why = "its trailer is too long";
                break;
        }
        throw EHttpProtocolError("The web server's chunked answer is broken: " + why);
    }

    void WriteCapped(std::string_view data) {
        if (bodyBytes_ + static_cast<std::int64_t>(data.size()) > limits_.maxUnannouncedBytes) {
            Refuse(netclients::MoreThanAllowedText(limits_.maxUnannouncedBytes));
        }
        Write(data);
    }

    void Write(std::string_view data) {
        try {
            file_->Write(data);
        } catch (const platform::EFWriteError&) {
            if (partial_) partial_->Remove();
            throw;
        }
        bodyBytes_ += static_cast<std::int64_t>(data.size());
    }

    std::string host_;
    std::string path_;
    std::string localFile_;
    netclients::DownloadLimits limits_;
    netclients::PartialDownload* partial_;
    std::int64_t resumeFrom_;
    // Straight to the web server, or through a proxy with the credentials it was sent.
    Route route_;
    netclients::HttpResponseHeadReader head_;
    platform::HttpChunkedDecoder chunked_;
    std::optional<platform::ReplacingFile> file_;
    bool headDone_ = false;
    bool bodyDone_ = false;
    bool keepsPartial_ = false;
    std::int64_t offset_ = 0;
    std::int64_t bodyBytes_ = 0;
};

// One request and its answer. Raises RangeRefused when a continued download is refused.
std::int64_t FetchOnce(const std::string& host, const std::string& path,
                       const std::string& localFile, const TDownloadProgressEvent& onProgress,
                       std::uint16_t port, const HttpGetOptions& options,
                       netclients::PartialDownload* partial, const Route& route) {
    const std::int64_t resumeFrom = partial ? partial->Bytes() : 0;
    TNetTCPClient socket;
    socket.SetHost(route.proxy ? route.proxy->host : host);
    socket.SetPort(route.proxy ? route.proxy->port : port);
    socket.SetRecvBufferSize(static_cast<int>(kHttpGetReadSize));
    socket.SetReadTimeout(options.readTimeoutMs);
    socket.SetConnectTimeout(options.connectTimeoutMs);
    try {
        socket.OpenConnection();
    } catch (const ENetSocketError& e) {
        FailConnect(route, e.Code(), SystemMessage(e.Message()));
    } catch (const ENetConnectTimeout&) {
        FailConnect(route, 10060, "Connection timed out");
    }
    const std::string validator = resumeFrom > 0 ? partial->Validator() : std::string();
    try {
        socket.WriteText(route.proxy
                             ? HttpProxyGetRequestText(host, port, path, route.authorization,
                                                       resumeFrom, validator)
                             : HttpGetRequestText(host, path, resumeFrom, validator));
    } catch (const ENetSocketError& e) {
        FailTransfer("Write", e);
    }

    Fetch fetch(host, path, localFile, options.limits, partial, resumeFrom, route);
    platform::LowSpeedGuard speed(options.limits.floorBytesPerSecond,
                                  std::chrono::milliseconds(options.readTimeoutMs));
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
        if (onProgress) {
            onProgress(&socket, fetch.CallbackLength(), fetch.Offset() + received, cancel);
        }
        if (cancel || fetch.BodyDone()) break;
        if (speed.Moved(got)) {
            throw ENetTransferLimit("The download of /" + path + " from " + host + " " +
                                    speed.Describe() + "; it was stopped.");
        }
        platform::ProcessMessages();
    }
    socket.CloseConnection();
    if (cancel) {
        // The user said no: nothing of this fetch is kept.
        fetch.Abandon();
        return 0;
    }
    fetch.Finish(silent, options.readTimeoutMs, options.check);
    return received;
}

}  // namespace

std::string HttpGetRequestText(const std::string& host, const std::string& path,
                               std::int64_t fromByte, const std::string& validator) {
    std::string text = "GET /" + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (fromByte > 0) {
        text += "Range: bytes=" + std::to_string(fromByte) + "-\r\n";
        if (!validator.empty()) text += "If-Range: " + validator + "\r\n";
    }
    return text + "\r\n";
}

std::string HttpProxyGetRequestText(const std::string& host, std::uint16_t port,
                                    const std::string& path, const std::string& proxyAuthorization,
                                    std::int64_t fromByte, const std::string& validator) {
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string authority = port == 80 ? name : name + ":" + std::to_string(port);
    std::string text =
        "GET http://" + authority + "/" + path + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!proxyAuthorization.empty()) text += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    if (fromByte > 0) {
        text += "Range: bytes=" + std::to_string(fromByte) + "-\r\n";
        if (!validator.empty()) text += "If-Range: " + validator + "\r\n";
    }
    return text + "\r\n";
}

namespace {

// Sends the GET the way the route's one proxy decision says, asking for the proxy's credentials
// as often as it refuses them and the user gives new ones. `once` makes one fetch on a route.
template <typename Once>
std::int64_t FetchOnRoute(const std::string& host, const std::string& path, std::uint16_t port,
                          const HttpGetOptions& options, const Once& once) {
    const platform::ProxyDecision decision = platform::ProxyForRequest("http", host, port);
    if (!decision.problem.empty()) throw EHttpSocketError(0, decision.problem);
    Route route;
    route.proxy = decision.proxy;
    if (!route.proxy) return once(route);
    platform::ProxyCredentialOffer offer(*route.proxy);
    for (;;) {
        route.authorization = offer.Authorization();
        try {
            const std::int64_t received = once(route);
            offer.Accepted();
            return received;
        } catch (const ProxyAuthRequired&) {
            const bool refused = offer.Offered();
            if (!offer.AskAgain(options.askProxyCredentials)) {
                throw EHttpStatusError(
                    407, platform::ProxyCredentialsMissingText(route.ProxyName(), refused) +
                             " (GET /" + path + "); nothing was saved.");
            }
        }
    }
}

}  // namespace

std::int64_t HttpGetToFile(const std::string& host, const std::string& path,
                           const std::string& localFile, const TDownloadProgressEvent& onProgress,
                           std::uint16_t port, const HttpGetOptions& options) {
    std::optional<netclients::PartialDownload> partial;
    if (options.limits.resume) {
        partial.emplace(localFile, "http://" + host + ":" + std::to_string(port) + "/" + path);
    }
    return FetchOnRoute(host, path, port, options, [&](const Route& route) {
        try {
            return FetchOnce(host, path, localFile, onProgress, port, options,
                             partial ? &*partial : nullptr, route);
        } catch (const RangeRefused&) {
            // The earlier bytes no longer fit the file the server has.
            partial->Remove();
            return FetchOnce(host, path, localFile, onProgress, port, options, &*partial, route);
        }
    });
}

std::int64_t HttpGetToFile(const std::string& host, const std::string& path,
                           const std::string& localFile, const TDownloadProgressEvent& onProgress,
                           std::uint16_t port, int readTimeoutMs,
                           const platform::ReplacingFile::CommitCheck& check) {
    HttpGetOptions options;
    options.readTimeoutMs = readTimeoutMs;
    options.limits.resume = false;
    options.check = check;
    return FetchOnRoute(host, path, port, options, [&](const Route& route) {
        return FetchOnce(host, path, localFile, onProgress, port, options, nullptr, route);
    });
}
