#pragma once
// What the two carriers of the web-server route share. Each request is an HTTP exchange with
// the web server, so a socket on this route counts as connected without a connection, and the
// end of a connection is routine. Frames wait in the socket's out queue until a connection or
// an exchange takes them; each ended wait sends the next. A connection to the web server that
// the socket holds itself carries HTTP replies, read here: their bodies hold the reply frames,
// and a reply that is the web server's own error ends the request with the error.
#include <string>

#include "dataclient/carrier.h"
#include "dataclient/http_reply_reader.h"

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
    void EndWait(bool force) override;
    void Readable() override;

  protected:
    // The request that carries one frame on a connection of the socket's own.
    virtual std::string Wrap(std::string frame) const = 0;
    // Writes the first queued frame when there is a connection (and waits when its sender
    // does); with nothing queued, ends a wait in progress.
    void SendNextQueued();

  private:
    // The reply read so far; empty until the whole of it is there. A reply that is not a
    // success comes back with its head.
    std::string ReadReply();
    // Ends the request a reply of the web server's own (an error) answered: the wait ends, the
    // connection is closed, and the error is reported.
    void FailWithErrorReply(const std::string& reply);

    rda::HttpReplyReader reply_;
};
