#include "dataclient/http_stack_carrier.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "dataclient/http_post.h"
#include "dataclient/http_request.h"
#include "dataclient/socket_user.h"
#include "dataclient/web_server.h"
#include "platform/app_services.h"
#include "platform/exception.h"
#include "platform/proxy_settings.h"

namespace {

void PostToGui(std::function<void()> call) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [call = std::move(call)] { platform::Guarded(call); },
        Qt::QueuedConnection);
}

struct Credentials {
    std::string userName;
    std::string password;
};

// The POST of one frame, as the route's settings say.
std::unique_ptr<TRdaHttpPost> NewPost(TRdaCarrierHost& host, const std::string& frame) {
    const TRdaCarrierSettings route = host.Settings();
    const TRdaWebServer& settings = route.web;
    auto post = std::make_unique<TRdaHttpPost>();
    post->Server = route.serverName;
    post->Port = settings.WebServerPort;
    post->Path = rda::HttpPostPath(settings.RdaHttpDll, route.routeServerAddress,
                                   route.routeServerPort, settings.Timeout);
    post->Body = frame;
    post->UseSSL = settings.UseSSL;
    post->SSLOptions = settings.SSLOptions;
    post->ProxyUserName = settings.ProxyUserName;
    post->ProxyPassword = settings.ProxyPassword;
    post->ConnectTimeoutMs = route.silenceTimeoutMs;
    post->SilenceTimeoutMs = route.silenceTimeoutMs;
    return post;
}

}  // namespace

TRdaSocketEndpoint TRdaHttpStackCarrier::ConnectEndpoint(TRdaSocketEndpoint named) {
    // A port no connect can use is left to the socket to report.
    if (named.port <= 0 || named.port > 65535) return named;
    const TRdaCarrierSettings route = host_.Settings();
    // The exchanges' URL: HTTPS always goes to port 443.
    const int port = route.web.UseSSL ? TRdaHttpPost::kHttpsPort : named.port;
    const platform::ProxyDecision decision = platform::ProxyForRequest(
        route.web.UseSSL ? "https" : "http", named.host, static_cast<std::uint16_t>(port));
    // Going around a proxy the user set up is never what was asked for.
    if (!decision.problem.empty()) throw Exception(decision.problem);
    if (!decision.proxy) return named;
    return {decision.proxy->host, decision.proxy->port};
}

// One exchange under way. The worker's calls queued for the GUI thread hold it; once the carrier
// lets go of the exchange (it finished, or was given up), they touch nothing any more.
struct TRdaHttpStackCarrier::Exchange {
    std::unique_ptr<TRdaHttpPost> post;
    // The frame's sender waits for this exchange's reply.
    bool waits = false;
    // GUI thread only: the carrier still wants what the worker sends back.
    bool open = true;
};

TRdaHttpStackCarrier::TRdaHttpStackCarrier(TRdaCarrierHost& host) : TRdaWebRouteCarrier(host) {}

TRdaHttpStackCarrier::~TRdaHttpStackCarrier() {
    if (!running_) return;
    running_->open = false;
    running_->post->Terminate();
    running_->post->Join();
}

bool TRdaHttpStackCarrier::BeginReplyWait() {
    StartNextExchange();
    return running_ != nullptr;
}

bool TRdaHttpStackCarrier::Flush() {
    std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
    if (host_.ConnectionActive() || queue.empty()) return false;
    queue.back().waitForReply = true;
    // The exchange of the last frame may be running already.
    if (running_ && queue.size() == 1) running_->waits = true;
    return true;
}

bool TRdaHttpStackCarrier::BoundsItsOwnSilence() const {
    return !host_.ConnectionActive();
}

void TRdaHttpStackCarrier::RunHere(std::shared_ptr<Exchange> exchange) {
    TRdaHttpPost& post = *exchange->post;
    if (host_.WantsStages()) {
        post.OnStatus = [this](unsigned stage, const std::string& info) {
            host_.ReportStage(stage, info);
        };
    }
    if (host_.WantsTransferProgress()) {
        post.OnProgress = [this](std::int64_t expected, std::int64_t received) {
            host_.ReportProgress(expected, received);
        };
    }
    post.OnProxyCredentials = [this](std::string& userName, std::string& password) {
        return host_.User().AskProxyCredentials(userName, password);
    };
    running_ = std::move(exchange);
    post.Perform();
    Finished();
}

void TRdaHttpStackCarrier::StartNextExchange() {
    std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
    if (running_ || queue.empty()) return;
    auto exchange = std::make_shared<Exchange>();
    exchange->post = NewPost(host_, queue.front().frame);
    exchange->waits = queue.front().waitForReply;
    TRdaHttpPost& post = *exchange->post;
    if (QCoreApplication::instance() == nullptr) {
        RunHere(std::move(exchange));
        return;
    }
    // Stages and progress come to the GUI thread in the order they happen; all of them run before
    // the finishing call, which is queued last. So do the questions for proxy credentials. A call
    // holds the carrier while it runs (a reply handler may make the socket choose another one).
    std::weak_ptr<TRdaHttpStackCarrier> self =
        std::static_pointer_cast<TRdaHttpStackCarrier>(shared_from_this());
    std::weak_ptr<Exchange> link = exchange;
    auto onGui = [self, link](std::function<void(TRdaHttpStackCarrier&)> call) {
        PostToGui([self, link, call = std::move(call)] {
            const std::shared_ptr<TRdaHttpStackCarrier> carrier = self.lock();
            const std::shared_ptr<Exchange> open = link.lock();
            if (carrier && open && open->open && open == carrier->running_) call(*carrier);
        });
    };
    if (host_.WantsStages()) {
        post.OnStatus = [onGui](unsigned stage, const std::string& info) {
            onGui([stage, info](TRdaHttpStackCarrier& c) { c.host_.ReportStage(stage, info); });
        };
    }
    if (host_.WantsTransferProgress()) {
        post.OnProgress = [onGui](std::int64_t expected, std::int64_t received) {
            onGui([expected, received](TRdaHttpStackCarrier& c) {
                c.host_.ReportProgress(expected, received);
            });
        };
    }
    post.OnProxyCredentials = [onGui, &post](std::string& userName, std::string& password) {
        // The worker waits for the answer, giving up when the exchange is asked to stop.
        auto answer = std::make_shared<std::promise<std::optional<Credentials>>>();
        std::future<std::optional<Credentials>> future = answer->get_future();
        struct Answered {
            std::shared_ptr<std::promise<std::optional<Credentials>>> answer;
            bool given = false;
            // A call dropped unrun (the exchange given up) still answers: no credentials.
            ~Answered() {
                if (!given) answer->set_value(std::nullopt);
            }
        };
        auto answered = std::make_shared<Answered>();
        answered->answer = answer;
        onGui([answered, userName](TRdaHttpStackCarrier& carrier) {
            Credentials c{userName, {}};
            std::optional<Credentials> result;
            if (carrier.host_.User().AskProxyCredentials(c.userName, c.password))
                result = std::move(c);
            answered->given = true;
            answered->answer->set_value(std::move(result));
        });
        answered.reset();
        while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (post.TerminateRequested()) return false;
        }
        std::optional<Credentials> result = future.get();
        if (!result) return false;
        userName = result->userName;
        password = result->password;
        return true;
    };
    running_ = exchange;
    post.Start([onGui] { onGui([](TRdaHttpStackCarrier& c) { c.Finished(); }); });
}

void TRdaHttpStackCarrier::Finished() {
    const std::shared_ptr<Exchange> exchange = std::move(running_);
    exchange->open = false;
    exchange->post->Join();
    // The frame has had its one try, whatever came of it.
    std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
    if (!queue.empty()) queue.pop_front();
    // Asked before the reply's handler ends the wait.
    const bool waiting = host_.Waiting();
    try {
        if (!exchange->post->ErrorText.empty()) throw Exception(exchange->post->ErrorText);
        host_.HandUp(exchange->post->ReplyBody);
    } catch (...) {
        // Raised to the sender that waits, after its wait; the frames behind wait for the next
        // request. Without a waiting sender, it is raised here, as any error of a notification.
        if (!waiting) throw;
        if (!failure_) failure_ = std::current_exception();
        host_.StopWait();
        return;
    }
    // The wait runs until the exchange its sender waits for is done, or everything queued is.
    if (exchange->waits || queue.empty()) host_.StopWait();
    StartNextExchange();
}

void TRdaHttpStackCarrier::RaiseFailure() {
    if (running_ && running_->waits && platform::TerminateRequested()) {
        // Given up on (the application is ending): the worker stops at its next chance.
        running_->open = false;
        running_->post->Terminate();
        running_->post->Join();
        running_.reset();
        std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
        if (!queue.empty()) queue.pop_front();
        throw Exception("The request to the web server was cancelled");
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    TRdaWebRouteCarrier::RaiseFailure();
}
