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
    void SocketFailed() override;

    // Written at once on a connection to the web server, else queued.
    void Send(std::string frame, bool waitForReply) override;
    // The next queued request goes out, or, with none left, the socket's wait ends.
    void ReplyHandled(bool force) override;
    void RaiseFailure() override { RaiseIfTooSlow(); }
    void Readable() override;

  protected:
    // The request that carries one frame on a connection of the socket's own.
    virtual std::string Wrap(std::string frame) const = 0;
    // Writes the first queued frame when there is a connection; with nothing queued, ends the
    // socket's wait. The wait for the reply is the socket's, already running when the frame's
    // sender waits.
    void SendNextQueued();
    // An exchange found too slow while a wait ran ended that wait; its caller raises it here,
    // as a wait that saw silence raises its own.
    void RaiseIfTooSlow();

  private:
    // Writes a request on the connection; the exchange's speed floor starts with it.
    void WriteRequest(const std::string& request);
    // Counts bytes that moved in the exchange under way; true when it fell below the floor,
    // which has then closed the connection and given up the requests behind it.
    bool TooSlowAfter(std::int64_t bytes);
    // The reply read so far; empty until the whole of it is there. A reply that is not a
    // success comes back with its head. Adds the bytes it read to `read`.
    std::string ReadReply(std::int64_t& read);
    // Ends the request a reply of the web server's own (an error) answered: the wait ends, the
    // connection is closed, and the error is reported.
    void FailWithErrorReply(const std::string& reply);

    rda::HttpReplyReader reply_;
    // The exchange under way on the connection, from its request's write to its reply's end.
    std::optional<platform::LowSpeedGuard> speed_;
    // Why the last exchange was given up as too slow, until a caller raises it.
    std::string tooSlow_;
};
