/*
 * Chooses the socket's carrier from the route and TLS setting, stores the server a web server
 * forwards to, counts nested reply waits, and runs the reconnect and keep-alive timers, whose
 * handlers call back through Context. A carrier is replaced only when its type differs from the
 * one needed, so a reply in progress survives a repeated InstallCarrier. Each timer is made on
 * first use and owned by the connection.
 */
#include "dataclient/socket_connection.h"

#include <typeinfo>
#include <utility>

#include "dataclient/direct_carrier.h"
#include "dataclient/http_stack_carrier.h"
#include "dataclient/http_tunnel_carrier.h"
#include "dataclient/tls_carrier.h"
#include "platform/timer.h"

namespace {

constexpr int kReconnectDelayMs = 500;

// Keeps the carrier when it already is a C: a carrier holds the state of a reply in progress.
template <class C>
void Install(std::shared_ptr<TRdaCarrier>& carrier, TRdaCarrierHost& host) {
    if (carrier) {
        const TRdaCarrier& current = *carrier;
        // typeid of the held object is compared for an exact type match.
        if (typeid(current) == typeid(C)) return;
    }
    carrier = std::make_shared<C>(host);
}

}  // namespace

TRdaSocketConnection::TRdaSocketConnection(Context context, std::unique_ptr<TRdaCarrierHost> host)
    : context_(std::move(context)), host_(std::move(host)) {}

TRdaSocketConnection::~TRdaSocketConnection() = default;

void TRdaSocketConnection::InstallCarrier(bool httpStack) {
    TRdaCarrierHost& host = *host_;
    // TLS counts only on the direct route; on the web-server route httpStack alone decides.
    if (route_ == TRdaRoute::kDirect && tls_.On()) {
        Install<TRdaTlsCarrier>(carrier_, host);
    } else if (route_ == TRdaRoute::kDirect) {
        Install<TRdaDirectCarrier>(carrier_, host);
    } else if (httpStack) {
        Install<TRdaHttpStackCarrier>(carrier_, host);
    } else {
        Install<TRdaHttpTunnelCarrier>(carrier_, host);
    }
}

void TRdaSocketConnection::SetRouteServer(std::string address, int port) {
    routeServerAddress_ = std::move(address);
    routeServerPort_ = port;
}

bool TRdaSocketConnection::LeaveCountedWait(bool force) {
    // The depth never goes below 0. At depth 2, one unforced leave gives 1 and false; the next
    // gives 0 and true.
    if (waitDepth_ > 0) --waitDepth_;
    return force || waitDepth_ == 0;
}

void TRdaSocketConnection::StartReconnectTimer() {
    if (!reconnectTimer_) {
        reconnectTimer_ = std::make_unique<platform::Timer>();
        reconnectTimer_->SetOnTimer([this] {
            // Disabled first, so one firing leads to one reconnect.
            reconnectTimer_->SetEnabled(false);
            context_.reconnect();
        });
    }
    // Disabling before enabling restarts the 500 ms delay when the timer is already running.
    reconnectTimer_->SetEnabled(false);
    reconnectTimer_->SetInterval(kReconnectDelayMs);
    reconnectTimer_->SetEnabled(true);
}

void TRdaSocketConnection::SetKeepAlivePing(int minutes) {
    keepAlivePing_ = minutes;
    if (minutes <= 0) {
        keepAliveTimer_.reset();
        return;
    }
    if (!keepAliveTimer_) {
        keepAliveTimer_ = std::make_unique<platform::Timer>();
        keepAliveTimer_->SetOnTimer([this] {
            // The timer stays off until SetKeepAlivePing is called again.
            if (!context_.keepAlive()) keepAliveTimer_->SetEnabled(false);
        });
    }
    // For example, 5 minutes gives 300000 ms.
    keepAliveTimer_->SetInterval(minutes * 60000);
    keepAliveTimer_->SetEnabled(true);
}
