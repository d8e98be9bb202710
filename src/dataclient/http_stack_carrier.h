#pragma once
// The HTTP stack's carrier of the web-server route (WebServer().WinInet()): each queued frame
// goes out as one POST made by a worker thread (TRdaHttpPost) while the GUI thread runs the
// socket's modal wait; the reply body holds the reply frames. The worker's result, its stages
// and its progress come back to the GUI thread as queued calls.
//
// A socket on this route that is connected itself writes its frames unwrapped on that
// connection, as the shared part of the route does; only frames queued without a connection
// reach the exchange.
#include <string>

#include "dataclient/web_route_carrier.h"

class TRdaHttpStackCarrier : public TRdaWebRouteCarrier {
  public:
    using TRdaWebRouteCarrier::TRdaWebRouteCarrier;

    bool RepliesOutliveConnection() const override { return true; }
    // Runs the exchanges of the queued frames, up to and including the first whose sender
    // waits.
    void WaitForReply() override;
    void Flush() override { WaitForReply(); }

  protected:
    std::string Wrap(std::string frame) const override { return frame; }

  private:
    // One exchange for the first queued frame; the frame is dropped whatever its outcome.
    void RunOneExchange();
};
