#include "dataclient/web_route_carrier.h"

#include <chrono>

#include "dataclient/client_errors.h"
#include "dataclient/smart_wait.h"
#include "platform/app_services.h"
#include "platform/ascii.h"
#include "platform/async_socket.h"

namespace {

constexpr char kRefusedText[] = "10061: Connection refused.  Verify that a server is available.";
// How long an error reply waits for its connection to close before it is reported anyway.
constexpr auto kCloseBound = std::chrono::seconds(5);

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A text the web server sent for itself starts with its status line; a body of frames never
// does.
bool IsWebServerReply(const std::string& text) {
    return platform::StartsWithNoCase(text, "HTTP/");
}

}  // namespace

void TRdaWebRouteCarrier::Opened() {
    reply_.Reset();
    SendNextQueued();
}

std::string TRdaWebRouteCarrier::ConnectionLost() {
    std::string error;
    if (reply_.HeadComplete() && reply_.ContentLength() >= 0 && !reply_.Complete()) {
        error = "The web server closed the connection after " + std::to_string(reply_.BodySize()) +
                " of the " + std::to_string(reply_.ContentLength()) + " bytes of its reply";
    } else if (reply_.Started() && !reply_.HeadComplete()) {
        error = "The web server closed the connection before the header of its reply was complete";
    }
    reply_.Reset();
    return error;
}

bool TRdaWebRouteCarrier::AfterDisconnect() {
    // Requests still queued go out on a new connection.
    if (!host_.OutQueue().empty()) host_.StartReconnectTimer();
    return true;
}

void TRdaWebRouteCarrier::SocketFailed() {
    // The user is told about the failed connection; its queued requests are given up rather
    // than retried every 500 ms against a server that refuses them.
    host_.OutQueue().clear();
    host_.EndWait(true);
}

void TRdaWebRouteCarrier::Send(std::string frame, bool waitForReply) {
    std::string request = Wrap(std::move(frame));
    if (host_.ConnectionActive()) {
        host_.Write(request);
    } else {
        host_.OutQueue().push_back({std::move(request), waitForReply});
    }
}

void TRdaWebRouteCarrier::EndWait(bool) {
    SendNextQueued();
}

void TRdaWebRouteCarrier::SendNextQueued() {
    std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
    TRdaSmartWait& waiter = host_.Waiter();
    if (!queue.empty()) {
        // Without a connection the request stays queued: for the reconnect that follows a
        // disconnect, or, on the HTTP stack's carrier, for the HTTP exchange.
        if (!host_.ConnectionActive()) return;
        TRdaQueuedFrame entry = std::move(queue.front());
        queue.pop_front();
        host_.Write(entry.frame);
        if (entry.waitForReply) host_.RunWait();
    } else if (waiter.InProgress()) {
        waiter.Stop();
    }
}

void TRdaWebRouteCarrier::Readable() {
    std::string reply;
    try {
        reply = ReadReply();
    } catch (...) {
        // A reply the reader refuses (a head without end, a body over the cap) leaves the
        // connection somewhere inside it: closed, with the requests behind it given up.
        reply_.Reset();
        host_.OutQueue().clear();
        host_.DropConnection();
        throw;
    }
    if (IsWebServerReply(reply)) {
        FailWithErrorReply(reply);
        return;
    }
    if (!reply.empty()) host_.HandUp(reply);
}

std::string TRdaWebRouteCarrier::ReadReply() {
    // A reply may take several read events: the reader keeps what came so far, and the reply
    // is handed on only when its whole body is there. Reads never go past the announced body.
    char piece[rda::HttpReplyReader::kPiece];
    platform::AsyncSocket& connection = host_.Connection();
    for (;;) {
        const std::size_t wanted = reply_.Wanted();
        if (wanted == 0) break;
        const long n = connection.Receive(piece, wanted);
        if (n <= 0) break;
        reply_.Feed(std::string_view(piece, static_cast<std::size_t>(n)));
        if (reply_.Complete()) break;
    }
    if (!reply_.HeadComplete()) return {};
    const bool success = IsSuccess(reply_.StatusCode());
    if (success && reply_.UntilClose()) {
        // No length announced: the frames arrive as they come, until the connection ends.
        return reply_.TakeBody();
    }
    if (success && !reply_.Complete()) return {};
    // Anything but success goes out with its head, which is what the error is read from; the
    // connection is closed then, so the rest of such a reply does not matter.
    std::string reply = success ? reply_.TakeBody() : reply_.Head() + reply_.TakeBody();
    reply_.Reset();
    return reply;
}

void TRdaWebRouteCarrier::FailWithErrorReply(const std::string& reply) {
    // Only what the web server says for itself is read: words inside the data server's frames
    // must not count.
    const std::size_t headEnd = reply.find("\r\n\r\n");
    std::size_t found = reply.find("10061");
    if (found == std::string::npos) found = platform::ToLowerAscii(reply).find("error");
    const bool refused = found != std::string::npos && found < headEnd;
    int status = 0;
    std::string reason;
    rda::ParseStatusLine(reply, status, reason);

    host_.EndWait(false);
    // The connection's state after an error reply is unknown; the next request opens a new one.
    host_.Disconnect();
    const auto until = std::chrono::steady_clock::now() + kCloseBound;
    while (host_.ConnectionActive() && std::chrono::steady_clock::now() < until &&
           !platform::TerminateRequested())
        platform::WaitForEvents(10, true);

    if (refused) {
        if (host_.ReportToCustomErrorHandler(kRefusedText)) return;
        throw ERdaConnectException(kRefusedText);
    }
    throw Exception(reason + " (" + std::to_string(status) + ")");
}
