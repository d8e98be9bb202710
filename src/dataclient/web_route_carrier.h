#pragma once
// What the two carriers of the web-server route share. Each request is an HTTP exchange with
// the web server, so a socket on this route counts as connected without a connection, and the
// end of a connection is routine. Frames wait in the socket's out queue until a connection or
// an exchange takes them; each ended wait sends the next. A connection to the web server that
// the socket holds itself carries HTTP replies, read here: their bodies hold the reply frames,
// and a reply that is the web server's own error ends the request with the error.
//
// An exchange on such a connection has the speed floor beside the socket's silence bound: from
// the request's write until its reply is complete, fewer bytes a second than the floor,
// averaged over the silence bound, end it as silence would. Silence is left to the socket's
// waits; the floor is judged whenever bytes move.
#include <optional>
#include <string>

#include "dataclient/carrier.h"
#include "dataclient/http_reply_reader.h"
#include "platform/low_speed_guard.h"

class TRdaWebRouteCarrier : public TRdaCarrier {
  public:
    using TRdaCarrier::TRdaCarrier;

    bool ConnectsPerRequest() const override { return true; }
    bool RepliesMayCarryHttpHead() const override { return true; }
    bool ReadingReply() const override { return reply_.Started(); }

    void Opened() override;
    std::string ConnectionLost() override;
    bool AfterDisconnect() override;
    std::string SocketFailed(const std::string& error) override;

    // Written at once on a connection to the web server, else queued.
    void Send(std::string frame, bool waitForReply) override;
    // The next queued request goes out, or, with none left, the socket's wait ends.
    void ReplyHandled(bool force) override;
    void RaiseFailure() override { RaiseIfTooSlow(); }
    void Readable() override;

  protected:
    // The request that carries one frame on a connection of the socket's own, made when it is
    // written (frames wait in the out queue as they are).
    virtual std::string Wrap(std::string frame) const = 0;
    // A reply that is not a success arrived (its status, 0 when unreadable): true when the
    // carrier has dealt with it, false to end the request with the web server's error.
    virtual bool AnswerErrorReply(int status) {
        (void)status;
        return false;
    }
    // A successful reply's frames are about to be handed up.
    virtual void ReplyArrived() {}
    // A connection whose reply says the server ends it is closed at once after the reply, so
    // that no request goes out on it. Off where requests have always gone out on such a
    // connection.
    virtual bool ClosesWhatTheServerEnds() const { return false; }
    // The request written last goes out again, first of the queue, on a new connection: the
    // present one is dropped, and the reconnect that follows writes it.
    void SendAgain();
    // Ends the request under way with an error: the wait ends, the connection is closed, and
    // `text` is raised.
    [[noreturn]] void FailRequest(const std::string& text);
    // Writes the first queued frame when there is a connection; with nothing queued, ends the
    // socket's wait. The wait for the reply is the socket's, already running when the frame's
    // sender waits.
    void SendNextQueued();
    // An exchange found too slow while a wait ran ended that wait; its caller raises it here,
    // as a wait that saw silence raises its own.
    void RaiseIfTooSlow();

  private:
    // Writes the request of a frame on the connection; the exchange's speed floor starts with it.
    void WriteRequest(TRdaQueuedFrame entry);
    // The wait ends and the connection is closed, for a request that failed.
    void EndRequest();
    // Counts bytes that moved in the exchange under way; true when it fell below the floor,
    // which has then closed the connection and given up the requests behind it.
    bool TooSlowAfter(std::int64_t bytes);
    // The reply read so far; empty until the whole of it is there. A reply that is not a
    // success comes back with its head. Adds the bytes it read to `read`.
    std::string ReadReply(std::int64_t& read);
    // Hands a successful reply's frames up, and then closes a connection the server ends.
    void HandUpReply(std::string& reply);
    // Closes the connection when the reply just handed up said the server ends it.
    void EndIfEnding();
    // Ends the request a reply of the web server's own (an error) answered: the wait ends, the
    // connection is closed, and the error is reported.
    void FailWithErrorReply(const std::string& reply);

    rda::HttpReplyReader reply_;
    // The frame written last, for SendAgain.
    TRdaQueuedFrame written_;
    // The last complete reply said that the server ends the connection after it.
    bool replyEndsConnection_ = false;
    // Such a reply is being handed up: nothing is written on its connection any more.
    bool ending_ = false;
    // The exchange under way on the connection, from its request's write to its reply's end.
    std::optional<platform::LowSpeedGuard> speed_;
    // Why the last exchange was given up as too slow, until a caller raises it.
    std::string tooSlow_;
};
