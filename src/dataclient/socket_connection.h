#pragma once
// The socket's connection as state of its own: the route in force and the carrier that moves
// frames on it (with the host through which the carrier reaches the socket), the modal wait, the
// frames waiting for a connection or an exchange, the data server a web server forwards to, how
// deep the reply waits are nested, whether a send or a connect is waiting, the silence bound of
// every wait, the last socket error, and the timers that reconnect and keep the connection alive.
// The socket drives it; the timers call back through Context.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "dataclient/carrier.h"
#include "dataclient/smart_wait.h"
#include "dataclient/tls_settings.h"

namespace platform {
class Timer;
}

// Which way the frames go. The numbers are those the protocol's TransportMode has always had.
enum class TRdaRoute : std::uint8_t {
    kDirect = 0,     // over a TCP connection to the data server
    kWebServer = 2,  // through a web server, as HTTP POST bodies
};

class TRdaSocketConnection {
  public:
    struct Context {
        // The reconnect timer fired: connect again.
        std::function<void()> reconnect;
        // The keep-alive timer fired: false when there is no connection to keep (the timer
        // stops then).
        std::function<bool()> keepAlive;
    };

    // `host` is what the carriers made here reach the socket through.
    TRdaSocketConnection(Context context, std::unique_ptr<TRdaCarrierHost> host);
    ~TRdaSocketConnection();
    TRdaSocketConnection(const TRdaSocketConnection&) = delete;
    TRdaSocketConnection& operator=(const TRdaSocketConnection&) = delete;

    // ---- the route and its carrier ----
    TRdaRoute Route() const { return route_; }
    // Takes effect with the next InstallCarrier.
    void SetRoute(TRdaRoute route) { route_ = route; }
    // How the direct route protects its connection; takes effect with the next InstallCarrier.
    const TRdaTlsSettings& Tls() const { return tls_; }
    void SetTls(TRdaTlsSettings tls) { tls_ = std::move(tls); }
    // Makes the carrier of the route, unless the one held already is of that kind: a carrier
    // holds the state of a reply in progress. `httpStack` picks the HTTP stack's carrier over
    // the own one on the web-server route; on the direct route, Tls() picks TLS or not.
    void InstallCarrier(bool httpStack);
    // Shared so that a call into the carrier keeps it alive when a reply handler makes the
    // socket choose another one meanwhile: callers hold a copy across such calls.
    const std::shared_ptr<TRdaCarrier>& Carrier() const { return carrier_; }
    std::deque<TRdaQueuedFrame>& OutQueue() { return outQueue_; }
    std::size_t OutQueueCount() const { return outQueue_.size(); }

    // The data server behind the web server (or the server a reconnect went to again).
    const std::string& RouteServerAddress() const { return routeServerAddress_; }
    int RouteServerPort() const { return routeServerPort_; }
    void SetRouteServer(std::string address, int port);

    // ---- waits ----
    // The modal wait every reply wait of the socket runs.
    TRdaSmartWait& Waiter() { return waiter_; }
    const TRdaSmartWait& Waiter() const { return waiter_; }
    int WaitDepth() const { return waitDepth_; }
    void EnterCountedWait() { ++waitDepth_; }
    // Leaves one counted wait; true when the modal wait is to stop (forced, or the outermost).
    bool LeaveCountedWait(bool force);
    // How long any wait may see nothing move, in milliseconds; 0: no bound.
    int SilenceTimeoutMs() const { return silenceTimeoutMs_; }
    // Negative values count as 0.
    void SetSilenceTimeoutMs(int ms) { silenceTimeoutMs_ = ms > 0 ? ms : 0; }
    // A connect is being waited for, until it ends, fails or EndWait gives up on it.
    void BeginConnectWait() {
        lastSocketError_ = 0;
        connectWaiting_ = true;
    }
    void EndConnectWait() { connectWaiting_ = false; }
    bool ConnectWaiting() const { return connectWaiting_; }
    // A send waits for the server to take bytes; replies handled meanwhile send nothing.
    bool Sending() const { return sending_; }
    void SetSending(bool sending) { sending_ = sending; }

    int LastSocketError() const { return lastSocketError_; }
    void NoteSocketError(int code) { lastSocketError_ = code; }

    // ---- timers ----
    // Connects again after a short delay (restarting the delay when already running).
    void StartReconnectTimer();
    int KeepAlivePing() const { return keepAlivePing_; }
    // Every `minutes` the connection is kept alive; 0 or less: never.
    void SetKeepAlivePing(int minutes);

  private:
    Context context_;
    TRdaRoute route_ = TRdaRoute::kDirect;
    TRdaTlsSettings tls_;
    // Before the carrier, which refers to it.
    std::unique_ptr<TRdaCarrierHost> host_;
    std::shared_ptr<TRdaCarrier> carrier_;
    TRdaSmartWait waiter_;
    std::deque<TRdaQueuedFrame> outQueue_;
    std::string routeServerAddress_;
    int routeServerPort_ = 0;
    int waitDepth_ = 0;
    bool connectWaiting_ = false;
    int silenceTimeoutMs_ = 0;
    bool sending_ = false;
    int lastSocketError_ = 0;
    int keepAlivePing_ = 0;
    std::unique_ptr<platform::Timer> keepAliveTimer_;
    std::unique_ptr<platform::Timer> reconnectTimer_;
};
