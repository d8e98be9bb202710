// The HTTP stack's carrier of the web-server route: each queued frame goes out as one POST made
// by a worker thread while the GUI thread runs the socket's modal wait; the worker's result,
// its status stages and its progress come back to the GUI thread as queued calls.
#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <future>
#include <optional>

#include "dataclient/client_socket.h"
#include "dataclient/http_get.h"
#include "dataclient/http_request.h"
#include "dataclient/wininet_status.h"
#include "platform/app_services.h"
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
bool AskProxyCredentials(const std::shared_ptr<ExchangeLink>& link, TRdaHTTPGet& get,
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
        if (get.TerminateRequested()) return false;
    }
    std::optional<Credentials> result = future.get();
    if (!result) return false;
    userName = result->userName;
    password = result->password;
    return true;
}

}  // namespace

void TRdaClientSocket::RunHttpExchange() {
    // Frames queued without waiting go out ahead of the one that waits, in order; leaving them
    // queued would put every later request one reply behind.
    while (!outQueue_.empty()) {
        const bool waits = outQueue_.front().waitForReply;
        RunOneHttpExchange();
        if (waits) break;
    }
}

void TRdaClientSocket::RunOneHttpExchange() {
    if (outQueue_.empty()) return;
    auto get = std::make_unique<TRdaHTTPGet>();
    get->Server = Host().empty() ? Address() : Host();
    get->Port = webServer_->WebServerPort;
    get->Path = rda::WinInetPath(webServer_->RdaHttpDll, routeServerAddress_, routeServerPort_,
                                 webServer_->Timeout);
    get->Body = outQueue_.front().frame;
    get->UseSSL = webServer_->UseSSL;
    get->SSLOptions = webServer_->SSLOptions;

    auto link = std::make_shared<ExchangeLink>();
    struct CloseLink {
        ExchangeLink& link;
        ~CloseLink() { link.open = false; }
    } closeLink{*link};

    const bool threaded = QCoreApplication::instance() != nullptr;
    if (!threaded) {
        // No event loop to hand results back through: the exchange runs right here.
        if (OnWinInetStatus) {
            get->OnStatus = [this](unsigned status, const std::string& info) {
                OnWinInetStatus(this, status, info.data(), static_cast<unsigned>(info.size()));
            };
        }
        if (ProgressBar && OnReadProgress) {
            get->OnProgress = [this](std::int64_t expected, std::int64_t received) {
                OnReadProgress(this, expected, received);
            };
        }
        get->Perform();
        link->finished = true;
    } else {
        // Status stages and progress are marshalled to the GUI thread in the order they
        // happen; all of them run before the finishing call, which is queued last.
        if (OnWinInetStatus) {
            get->OnStatus = [this, link](unsigned status, const std::string& info) {
                PostToGui([this, link, status, info] {
                    if (link->open && OnWinInetStatus)
                        OnWinInetStatus(this, status, info.data(),
                                        static_cast<unsigned>(info.size()));
                });
            };
        }
        if (ProgressBar && OnReadProgress) {
            get->OnProgress = [this, link](std::int64_t expected, std::int64_t received) {
                PostToGui([this, link, expected, received] {
                    if (link->open && OnReadProgress) OnReadProgress(this, expected, received);
                });
            };
        }
        TRdaHTTPGet* raw = get.get();
        get->OnProxyCredentials = [link, raw](std::string& userName, std::string& password) {
            return AskProxyCredentials(link, *raw, userName, password);
        };
        get->Start([this, link] {
            PostToGui([this, link] {
                link->finished = true;
                if (link->open) StopWaiter();
            });
        });
        while (!link->finished && !platform::TerminateRequested()) {
            if (waiter_.InProgress()) {
                // A wait of this socket is already running and waits do not nest: turn the
                // event loop here, holding input back as that wait does.
                platform::WaitForEvents(10, true);
            } else {
                waiter_.Wait();
            }
        }
        if (link->finished) {
            get->Join();
        } else {
            // Given up on (the application is ending): the worker stops at its next chance.
            get.reset();
        }
    }

    // The frame has had its one try, whatever came of it.
    if (!outQueue_.empty()) outQueue_.pop_front();
    if (!link->finished) throw Exception("The request to the web server was cancelled");
    if (!get->ErrorText.empty()) throw Exception(get->ErrorText);
    ProcessReceived(get->ReplyBody);
    transportMode_ = 2;
    assembler_.SetTransportMode(2);
}

void TRdaClientSocket::ShowWinInetStatusText(unsigned status) {
    // Shown as the stage happens; the running wait repaints, so there is no need to process
    // the whole message queue here (that would let user input through the modal wait).
    ShowPanelText(1, rda::WinInetStatusText(status));
}
