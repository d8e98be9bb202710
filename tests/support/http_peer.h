#pragma once
// HTTP helpers for scripted loopback peers that play a web server (or a proxy): read one
// request as it arrives on the wire and write replies by hand, so tests control every byte.
#include <optional>
#include <string>

#include "platform/ascii.h"
#include "support/loopback_peer.h"

namespace testsupport {

struct SeenHttpRequest {
    std::string head;  // request line and headers, up to and including the blank line
    std::string body;

    std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
    // The value of a header (name matched without regard to case), or nullopt.
    std::optional<std::string> Header(const std::string& name) const {
        auto lower = [](const std::string& s) { return platform::ToLowerAscii(s); };
        const std::string wanted = lower(name) + ":";
        std::size_t start = head.find("\r\n");
        while (start != std::string::npos && start + 2 < head.size()) {
            start += 2;
            std::size_t end = head.find("\r\n", start);
            if (end == std::string::npos) break;
            std::string line = head.substr(start, end - start);
            if (lower(line).rfind(wanted, 0) == 0) {
                std::string value = line.substr(wanted.size());
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                return value;
            }
            start = end;
        }
        return std::nullopt;
    }
};

// Reads one request: the head up to its blank line, then Content-Length bytes of body. Nullopt
// when the client closes or the time runs out first.
inline std::optional<SeenHttpRequest> ReadHttpRequest(LoopbackConnection& c, int timeoutMs) {
    std::string data;
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        std::string piece = c.ReceiveSome(timeoutMs);
        if (piece.empty()) return std::nullopt;
        data += piece;
    }
    SeenHttpRequest request;
    request.head = data.substr(0, end + 4);
    request.body = data.substr(end + 4);
    std::size_t length = 0;
    if (auto value = request.Header("Content-Length")) length = std::stoul(*value);
    if (request.body.size() < length) {
        request.body += c.ReceiveExactly(length - request.body.size(), timeoutMs);
        if (request.body.size() < length) return std::nullopt;
    }
    return request;
}

// A whole reply with a Content-Length.
inline std::string HttpReply(int status, const std::string& reason, const std::string& body,
                             const std::string& extraHeaders = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extraHeaders +
           "Content-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace testsupport
