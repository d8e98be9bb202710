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
#include "dataclient/smart_wait.h"
#include "dataclient/web_server.h"
#include "platform/app_services.h"
#include "platform/exception.h"
#include "platform/user_messages.h"

namespace {

// The GUI thread's side of one exchange, shared with the calls queued for it. Touched only on
// the GUI thread. A call that arrives after the exchange has been given up (the application is
// ending) must not touch the socket any more.
struct ExchangeLink {
    bool open = true;
    bool finished = false;
};

void PostToGui(std::function<void()> call) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [call = std::move(call)] { platform::Guarded(call); },
        Qt::QueuedConnection);
}

struct Credentials {
    std::string userName;
    std::string password;
};

// Asks the user for proxy credentials on the GUI thread and waits for the answer; gives up when
// the exchange is asked to stop.
bool AskProxyCredentials(const std::shared_ptr<ExchangeLink>& link, TRdaHttpPost& post,
                         std::string& userName, std::string& password) {
    auto answer = std::make_shared<std::promise<std::optional<Credentials>>>();
    std::future<std::optional<Credentials>> future = answer->get_future();
    PostToGui([link, answer, userName] {
        std::optional<Credentials> result;
        try {
            if (link->open) {
                Credentials c{userName, {}};
                auto& messages = platform::CurrentUserMessages();
                const std::string caption = "Proxy Authentication Required";
                if (messages.PromptText(caption, "User name:", c.userName, false) &&
                    messages.PromptText(caption, "Password:", c.password, true)) {
                    result = std::move(c);
                }
            }
        } catch (...) {
            answer->set_value(std::nullopt);
            throw;
        }
        answer->set_value(std::move(result));
    });
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (post.TerminateRequested()) return false;
    }
    std::optional<Credentials> result = future.get();
    if (!result) return false;
    userName = result->userName;
    password = result->password;
    return true;
}

// The POST of one frame, as the route's settings say.
std::unique_ptr<TRdaHttpPost> NewPost(TRdaCarrierHost& host, const std::string& frame) {
    const TRdaWebServer& settings = host.WebSettings();
    auto post = std::make_unique<TRdaHttpPost>();
    post->Server = host.WebServerName();
    post->Port = settings.WebServerPort;
    post->Path = rda::HttpPostPath(settings.RdaHttpDll, host.RouteServerAddress(),
                                   host.RouteServerPort(), settings.Timeout);
    post->Body = frame;
    post->UseSSL = settings.UseSSL;
    post->SSLOptions = settings.SSLOptions;
    post->ProxyUserName = settings.ProxyUserName;
    post->ProxyPassword = settings.ProxyPassword;
    post->ConnectTimeoutMs = host.SilenceTimeoutMs();
    post->SilenceTimeoutMs = host.SilenceTimeoutMs();
    return post;
}

// Without an event loop to hand results back through, the exchange runs right here.
void RunHere(TRdaCarrierHost& host, TRdaHttpPost& post) {
    if (host.WantsStages()) {
        post.OnStatus = [&host](unsigned stage, const std::string& info) {
            host.ReportStage(stage, info);
        };
    }
    if (host.WantsTransferProgress()) {
        post.OnProgress = [&host](std::int64_t expected, std::int64_t received) {
            host.ReportProgress(expected, received);
        };
    }
    post.Perform();
}

// Stages and progress are marshalled to the GUI thread in the order they happen; all of them run
// before the finishing call, which is queued last. So are the questions for proxy credentials.
void ReportThroughGui(TRdaCarrierHost& host, TRdaHttpPost& post,
                      const std::shared_ptr<ExchangeLink>& link) {
    if (host.WantsStages()) {
        post.OnStatus = [&host, link](unsigned stage, const std::string& info) {
            PostToGui([&host, link, stage, info] {
                if (link->open) host.ReportStage(stage, info);
            });
        };
    }
    if (host.WantsTransferProgress()) {
        post.OnProgress = [&host, link](std::int64_t expected, std::int64_t received) {
            PostToGui([&host, link, expected, received] {
                if (link->open) host.ReportProgress(expected, received);
            });
        };
    }
    TRdaHttpPost* raw = &post;
    post.OnProxyCredentials = [link, raw](std::string& userName, std::string& password) {
        return AskProxyCredentials(link, *raw, userName, password);
    };
}

// The exchange on a worker thread while the GUI thread runs the socket's wait.
void RunOnWorker(std::unique_ptr<TRdaHttpPost>& post, const std::shared_ptr<ExchangeLink>& link,
                 TRdaSmartWait& waiter) {
    post->Start([link, &waiter] {
        PostToGui([link, &waiter] {
            link->finished = true;
            if (link->open && waiter.InProgress()) waiter.Stop();
        });
    });
    while (!link->finished && !platform::TerminateRequested()) {
        if (waiter.InProgress()) {
            // A wait of this socket is already running and waits do not nest: turn the event
            // loop here, holding input back as that wait does.
            platform::WaitForEvents(10, true);
        } else {
            waiter.Wait();
        }
    }
    if (link->finished) {
        post->Join();
    } else {
        // Given up on (the application is ending): the worker stops at its next chance.
        post.reset();
    }
}

}  // namespace

void TRdaHttpStackCarrier::WaitForReply() {
    // Frames queued without waiting go out ahead of the one that waits, in order; leaving them
    // queued would put every later request one reply behind.
    std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
    while (!queue.empty()) {
        const bool waits = queue.front().waitForReply;
        RunOneExchange();
        if (waits) break;
    }
}

void TRdaHttpStackCarrier::RunOneExchange() {
    std::deque<TRdaQueuedFrame>& queue = host_.OutQueue();
    if (queue.empty()) return;
    std::unique_ptr<TRdaHttpPost> post = NewPost(host_, queue.front().frame);

    auto link = std::make_shared<ExchangeLink>();
    struct CloseLink {
        ExchangeLink& link;
        ~CloseLink() { link.open = false; }
    } closeLink{*link};

    TRdaSmartWait& waiter = host_.Waiter();
    // The HTTP stack sees the bytes of the exchange and bounds its silence itself; the GUI
    // thread sees none of them, so its wait must not count silence on its own.
    struct RestoreSilenceLimit {
        TRdaSmartWait& waiter;
        int kept;
        ~RestoreSilenceLimit() { waiter.SilenceLimit = kept; }
    } restoreSilenceLimit{waiter, std::exchange(waiter.SilenceLimit, 0)};
    const bool threaded = QCoreApplication::instance() != nullptr;
    if (!threaded) {
        RunHere(host_, *post);
        link->finished = true;
    } else {
        ReportThroughGui(host_, *post, link);
        RunOnWorker(post, link, waiter);
    }

    // The frame has had its one try, whatever came of it.
    if (!queue.empty()) queue.pop_front();
    if (!link->finished) throw Exception("The request to the web server was cancelled");
    if (!post->ErrorText.empty()) throw Exception(post->ErrorText);
    host_.HandUp(post->ReplyBody);
}
