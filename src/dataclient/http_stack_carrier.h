#pragma once
// The HTTP stack's carrier of the web-server route (WebServer().WinInet()): each queued frame
// goes out as one POST made by a worker thread (TRdaHttpPost), one exchange at a time, in order.
// The worker's result, its stages, its progress and its questions for proxy credentials come
// back to the GUI thread as queued calls; the socket's modal wait turns the loop they arrive in.
// The end of the exchange whose sender waits ends that wait.
//
// A socket on this route that is connected itself writes its frames unwrapped on that
// connection, as the shared part of the route does; only frames queued without a connection
// reach the exchange.
#include <exception>
#include <memory>
#include <string>

#include "dataclient/web_route_carrier.h"

class TRdaHttpPost;

class TRdaHttpStackCarrier : public TRdaWebRouteCarrier {
  public:
    explicit TRdaHttpStackCarrier(TRdaCarrierHost& host);
    // Gives up an exchange still running: its worker stops at its next chance, and nothing it
    // sends back reaches the socket any more.
    ~TRdaHttpStackCarrier() override;

    bool RepliesOutliveConnection() const override { return true; }
    // The socket's own connection goes where the exchanges go: to the web proxy when one
    // applies, so that on a network where only the proxy reaches out the socket connects as its
    // requests do, instead of waiting on a direct road a firewall drops.
    TRdaSocketEndpoint ConnectEndpoint(TRdaSocketEndpoint named) override;
    // Starts the exchanges of the queued frames; false when none runs or is queued, so there is
    // nothing to wait for.
    bool BeginReplyWait() override;
    // The HTTP stack sees the bytes of the exchange and bounds its silence itself; the GUI
    // thread sees none of them.
    bool BoundsItsOwnSilence() const override;
    void RaiseFailure() override;
    // The exchanges of everything queued run while the sender waits; the last one ends the wait.
    bool Flush() override;

  protected:
    std::string Wrap(std::string frame) const override { return frame; }

  private:
    struct Exchange;

    // Starts the exchange of the first queued frame, unless one runs.
    void StartNextExchange();
    // Without an event loop to hand results back through, the exchange runs right here.
    void RunHere(std::shared_ptr<Exchange> exchange);
    // On the GUI thread, once the worker is done: the frame is dropped whatever its outcome, the
    // reply is handed up, and the next exchange starts.
    void Finished();

    std::shared_ptr<Exchange> running_;
    // The first failure of an exchange that a waiting sender has not raised yet.
    std::exception_ptr failure_;
};
