#include "dataclient/web_route_carrier.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "dataclient/client_errors.h"
#include "dataclient/web_server.h"
#include "platform/ascii.h"
#include "platform/async_socket.h"
#include "platform/http_head.h"

namespace {

constexpr char kRefusedText[] = "10061: Connection refused.  Verify that a server is available.";

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A text the web server sent for itself starts with its status line; a body of frames never
// does.
bool IsWebServerReply(const std::string& text) {
    return platform::StartsWithNoCase(text, "HTTP/");
}

// The server keeps the connection open after a reply with this head. The route asks in HTTP/1.0,
// whose connections end with the reply unless the server says "keep-alive" (a proxy may say it
// in Proxy-Connection); whatever version the reply names, tinyproxy answers HTTP/1.1 and closes.
bool KeepsConnection(const std::string& head) {
    const platform::HttpFields fields = platform::ParseHttpFields(head);
    for (const char* name : {"Connection", "Proxy-Connection"}) {
        const std::string value = platform::ToLowerAscii(fields.Get(name).value_or(""));
        if (value.find("keep-alive") != std::string::npos) return true;
    }
    return false;
}

int StatusOf(const std::string& reply) {
    const std::optional<platform::HttpStatusLine> line =
        platform::ParseHttpStatusLine(platform::HttpStartLine(reply));
    return line ? line->status : 0;
}

}  // namespace

void TRdaWebRouteCarrier::Opened() {
    reply_.Reset();
    speed_.reset();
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
    speed_.reset();
    return error;
}

bool TRdaWebRouteCarrier::AfterDisconnect() {
    // Requests still queued go out on a new connection.
    if (!host_.OutQueue().empty()) host_.StartReconnectTimer();
    return true;
}

std::string TRdaWebRouteCarrier::SocketFailed(const std::string&) {
    // The user is told about the failed connection; its queued requests are given up rather
    // than retried every 500 ms against a server that refuses them.
    host_.OutQueue().clear();
    host_.EndWait(true);
    return {};
}

void TRdaWebRouteCarrier::Send(std::string frame, bool waitForReply) {
    // A new request: an earlier exchange's failure has had its chance to be raised.
    tooSlow_.clear();
    if (host_.ConnectionActive() && !ending_) {
        WriteRequest({std::move(frame), waitForReply});
        RaiseIfTooSlow();
    } else {
        host_.OutQueue().push_back({std::move(frame), waitForReply});
    }
}

void TRdaWebRouteCarrier::ReplyHandled(bool) {
    SendNextQueued();
}

void TRdaWebRouteCarrier::SendNextQueued() {
    std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
    if (queue.empty()) {
        host_.StopWait();
        return;
    }
    // Without a connection the request stays queued: for the reconnect that follows a
    // disconnect, or, on the HTTP stack's carrier, for the HTTP exchange.
    if (!host_.ConnectionActive() || ending_) return;
    TRdaQueuedFrame entry = std::move(queue.front());
    queue.pop_front();
    const bool waiting = host_.Waiting();
    WriteRequest(std::move(entry));
    // A wait in progress has been ended by the closed connection and its caller raises.
    if (!waiting) RaiseIfTooSlow();
}

void TRdaWebRouteCarrier::WriteRequest(TRdaQueuedFrame entry) {
    // Wrapped as the connection it goes on needs it, which is known only now.
    const std::string request = Wrap(entry.frame);
    written_ = std::move(entry);
    tooSlow_.clear();
    speed_.emplace(platform::kLowSpeedFloorBytesPerSecond,
                   std::chrono::milliseconds(host_.Settings().silenceTimeoutMs));
    // The write itself ends on silence (the server takes nothing); one that took long is
    // judged by its average once it is done.
    host_.Write(request);
    TooSlowAfter(static_cast<std::int64_t>(request.size()));
}

bool TRdaWebRouteCarrier::TooSlowAfter(std::int64_t bytes) {
    if (!speed_ || !speed_->Moved(bytes)) return false;
    const TRdaCarrierSettings route = host_.Settings();
    tooSlow_ = "The web server at " + route.serverName + ":" +
               std::to_string(route.web.WebServerPort) + " " + speed_->Describe() +
               "; the connection was closed.";
    // What is left of the reply is dropped with the connection; the requests behind it would
    // meet the same server and are given up, as after silence.
    speed_.reset();
    reply_.Reset();
    host_.OutQueue().clear();
    host_.DropConnection();
    return true;
}

void TRdaWebRouteCarrier::RaiseIfTooSlow() {
    if (tooSlow_.empty()) return;
    throw ERdaConnectException(std::exchange(tooSlow_, {}));
}

void TRdaWebRouteCarrier::Readable() {
    std::string reply;
    std::int64_t read = 0;
    try {
        reply = ReadReply(read);
    } catch (...) {
        // A reply the reader refuses (a head without end, a body over the cap) leaves the
        // connection somewhere inside it: closed, with the requests behind it given up.
        reply_.Reset();
        host_.OutQueue().clear();
        host_.DropConnection();
        throw;
    }
    // Asked before the closed connection ends the wait.
    const bool waiting = host_.Waiting();
    if (!reply_.Started()) {
        // The reply has ended with these bytes (an exchange that ends is never too slow), or
        // none of it has come yet.
        if (read > 0) speed_.reset();
    } else if (TooSlowAfter(read)) {
        // A wait in progress has been ended by the closed connection and its caller raises;
        // without one, the error is reported as any error of a notification is.
        if (!waiting) RaiseIfTooSlow();
        return;
    }
    if (IsWebServerReply(reply)) {
        if (!AnswerErrorReply(StatusOf(reply))) FailWithErrorReply(reply);
        return;
    }
    if (!reply.empty()) HandUpReply(reply);
}

void TRdaWebRouteCarrier::HandUpReply(std::string& reply) {
    // Answered: nothing to send again (a frame may be large).
    written_ = {};
    ReplyArrived();
    // A connection the server ends after this reply must take no further request: the reply's
    // handlers send what is queued next, which waits for a new connection instead.
    ending_ = replyEndsConnection_ && ClosesWhatTheServerEnds();
    try {
        host_.HandUp(reply);
    } catch (...) {
        EndIfEnding();
        throw;
    }
    EndIfEnding();
}

void TRdaWebRouteCarrier::EndIfEnding() {
    if (!std::exchange(ending_, false)) return;
    // Closed here rather than by the server: the disconnect is handled now, and what is queued
    // goes out on the reconnect that follows.
    host_.DropConnection();
}

std::string TRdaWebRouteCarrier::ReadReply(std::int64_t& read) {
    // A reply may take several read events: the reader keeps what came so far, and the reply
    // is handed on only when its whole body is there. Reads never go past the announced body.
    char piece[rda::HttpReplyReader::kPiece];
    platform::AsyncSocket& connection = host_.Connection();
    for (;;) {
        const std::size_t wanted = reply_.Wanted();
        if (wanted == 0) break;
        const long n = connection.Receive(piece, wanted);
        if (n <= 0) break;
        read += n;
        reply_.Feed(std::string_view(piece, static_cast<std::size_t>(n)));
        if (reply_.Complete()) break;
    }
    if (!reply_.HeadComplete()) return {};
    const bool success = IsSuccess(reply_.StatusCode());
    if (success && reply_.UntilClose()) {
        // No length announced: the frames arrive as they come, until the connection ends, which
        // is not to be closed under them.
        replyEndsConnection_ = false;
        return reply_.TakeBody();
    }
    if (success && !reply_.Complete()) return {};
    // Anything but success goes out with its head, which is what the error is read from; the
    // connection is closed then, so the rest of such a reply does not matter.
    std::string reply = success ? reply_.TakeBody() : reply_.Head() + reply_.TakeBody();
    replyEndsConnection_ = !KeepsConnection(reply_.Head());
    reply_.Reset();
    return reply;
}

void TRdaWebRouteCarrier::FailWithErrorReply(const std::string& reply) {
    // Only what the web server says for itself is read: words inside the data server's frames
    // must not count.
    platform::HttpHeadReader head(platform::HttpMessage::kResponse);
    head.Feed(reply);
    const std::string_view headText = head.Complete() ? head.Text() : std::string_view(reply);
    std::size_t found = headText.find("10061");
    if (found == std::string::npos) found = platform::ToLowerAscii(headText).find("error");
    const bool refused = found != std::string::npos;
    const std::optional<platform::HttpStatusLine> statusLine =
        platform::ParseHttpStatusLine(platform::HttpStartLine(reply));
    const int status = statusLine ? statusLine->status : 0;
    const std::string reason = statusLine ? statusLine->reason : std::string();

    if (!refused) FailRequest(reason + " (" + std::to_string(status) + ")");
    EndRequest();
    if (host_.ReportToCustomErrorHandler(kRefusedText)) return;
    throw ERdaConnectException(kRefusedText);
}

void TRdaWebRouteCarrier::EndRequest() {
    written_ = {};
    host_.EndWait(false);
    // The connection's state after an error reply is unknown: it is closed here, its disconnect
    // handled at once, and the next request opens a new one.
    host_.DropConnection();
}

void TRdaWebRouteCarrier::FailRequest(const std::string& text) {
    EndRequest();
    throw Exception(text);
}

void TRdaWebRouteCarrier::SendAgain() {
    // Ahead of everything queued, where the reconnect that follows the disconnect takes it from;
    // the wait of its sender goes on meanwhile.
    host_.OutQueue().push_front(std::move(written_));
    written_ = {};
    speed_.reset();
    reply_.Reset();
    host_.DropConnection();
}
