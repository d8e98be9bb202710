// The socket's own HTTP carrier of the web-server route: reading the web server's reply on the
// socket's connection, and telling an error reply from one that carries frames.
#include <chrono>

#include "dataclient/client_socket.h"
#include "dataclient/param_list.h"
#include "platform/app_services.h"
#include "platform/ascii.h"

namespace {

constexpr char kRefusedText[] = "10061: Connection refused.  Verify that a server is available.";
// How long an error reply waits for its connection to close before it is reported anyway.
constexpr auto kCloseBound = std::chrono::seconds(5);

bool StartsWithHttp(const std::string& text) {
    return platform::StartsWithNoCase(text, "HTTP/");
}

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace

std::string TRdaClientSocket::ReadHttpReply() {
    // A reply may take several read events: the reader keeps what came so far, and the reply
    // is handed on only when its whole body is there. Reads never go past the announced body.
    char piece[rda::HttpReplyReader::kPiece];
    for (;;) {
        const std::size_t wanted = httpReply_.Wanted();
        if (wanted == 0) break;
        const long n = Winsock().Receive(piece, wanted);
        if (n <= 0) break;
        httpReply_.Feed(std::string_view(piece, static_cast<std::size_t>(n)));
        if (httpReply_.Complete()) break;
    }
    if (!httpReply_.HeadComplete()) return {};
    const bool success = IsSuccess(httpReply_.StatusCode());
    if (success && httpReply_.UntilClose()) {
        // No length announced: the frames arrive as they come, until the connection ends.
        return httpReply_.TakeBody();
    }
    if (success && !httpReply_.Complete()) return {};
    // Anything but success goes out with its head, which is what IsHttpErrorReply judges; the
    // connection is closed there, so the rest of such a reply does not matter.
    std::string reply = success ? httpReply_.TakeBody() : httpReply_.Head() + httpReply_.TakeBody();
    httpReply_.Reset();
    return reply;
}

bool TRdaClientSocket::IsHttpErrorReply(const std::string& text) {
    if (transportMode_ != 2) return false;
    // Only what the web server says for itself is judged: a body of frames never starts with a
    // status line, and words inside the data server's frames must not count.
    if (!StartsWithHttp(text)) return false;
    const std::size_t headEnd = text.find("\r\n\r\n");
    std::size_t found = text.find("10061");
    if (found == std::string::npos) found = platform::ToLowerAscii(text).find("error");
    const bool refused = found != std::string::npos && found < headEnd;
    int status = 0;
    std::string reason;
    rda::ParseStatusLine(text, status, reason);

    EndWait(false);
    // The connection's state after an error reply is unknown; the next request opens a new one.
    SetActive(false);
    const auto until = std::chrono::steady_clock::now() + kCloseBound;
    while (Active() && std::chrono::steady_clock::now() < until && !platform::TerminateRequested())
        platform::WaitForEvents(10, true);

    if (refused) {
        if (OnCustomSQLError) {
            TRdaParamList list;
            list.Add().AsString(kRefusedText);
            OnCustomSQLError(this, list);
            return true;
        }
        throw ERdaConnectException(kRefusedText);
    }
    throw Exception(reason + " (" + std::to_string(status) + ")");
}

std::string TRdaClientSocket::AbandonHttpReply() {
    std::string error;
    if (httpReply_.HeadComplete() && httpReply_.ContentLength() >= 0 && !httpReply_.Complete()) {
        error = "The web server closed the connection after " +
                std::to_string(httpReply_.BodySize()) + " of the " +
                std::to_string(httpReply_.ContentLength()) + " bytes of its reply";
    } else if (httpReply_.Started() && !httpReply_.HeadComplete()) {
        error = "The web server closed the connection before the header of its reply was complete";
    }
    httpReply_.Reset();
    return error;
}
