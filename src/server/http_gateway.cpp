/*
 * Runs an HTTP or HTTPS server that relays framed data-protocol messages to the data server named
 * in each request's URL and returns its reply frames. Handle checks the URL and splits the POST
 * body into frames; HandleFrame decodes each one, logs the user in or finds the session by its
 * cookie id, and holds the session's busy lock while Forward sends the message over the session's
 * kept connection and reads replies until one ends the request, a quiet time passes or the
 * deadline comes. Start wires the routes, binds, and starts the listening thread and a reaper
 * thread that expires idle sessions; Stop undoes this in order. Each handled frame leaves a record
 * in a bounded list that Requests returns.
 */
#include "server/http_gateway.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "dataclient/cookie_record.h"
#include "dataclient/message_stack.h"
#include "platform/ascii.h"
#include "server/gateway_files.h"
#include "server/gateway_frames.h"
#include "server/gateway_reply_rule.h"
#include "server/gateway_sessions.h"
#include "server/gateway_url.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// Only this many of the latest records are kept; the oldest go first.
constexpr std::size_t kMaxRecords = 1000;
// A body holds whole frames of at most 100 MiB each; more than one such frame per request is
// not something a client of this route sends.
constexpr std::size_t kMaxBody = 104857600 + 4096;
constexpr char kOctetStream[] = "application/octet-stream";

std::string Where(const GatewayTarget& target) {
    return target.address + ":" + std::to_string(target.port);
}

// The user name matches without regard to case; the password must match exactly.
bool SameUser(const DemoUser& user, const std::string& name, const std::string& password) {
    return platform::EqualsNoCase(user.name, name) && user.password == password;
}

}  // namespace

struct HttpGateway::Impl {
    Impl(GatewayOptions o, LogSink l)
        : options(std::move(o)),
          log(std::move(l)),
          codec(options.encryption, options.zlib),
          sessions(options.maxSessions, options.sessionIdleLimit) {}

    // The mutex keeps lines from concurrent requests whole; without a sink they go to standard
    // error with a prefix.
    void Log(const std::string& line) {
        std::lock_guard lock(logMutex);
        if (log) {
            log(line);
        } else {
            std::cerr << "rda-gateway: " << line << std::endl;
        }
    }

    void Record(const GatewayRequestRecord& record) {
        std::lock_guard lock(recordsMutex);
        records.push_back(record);
        while (records.size() > kMaxRecords) records.pop_front();
    }

    void Handle(const httplib::Request& req, httplib::Response& res);
    void ServeFile(const httplib::Request& req, httplib::Response& res);
    // The reply frames for one request frame; sets the record as it goes.
    std::string HandleFrame(const std::string& body, const GatewayTarget& target,
                            Clock::time_point deadline, int timeoutSeconds,
                            GatewayRequestRecord& record);
    // Forwards one message on the session's connection and collects the reply frames.
    std::string Forward(GatewaySession& session, const GatewayRequest& request,
                        const GatewayTarget& target, Clock::time_point deadline, int timeoutSeconds,
                        GatewayRequestRecord& record);

    GatewayOptions options;
    LogSink log;
    std::mutex logMutex;
    GatewayFrameCodec codec;
    GatewaySessions sessions;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    // Ends idle sessions while no login comes to do it.
    std::thread reaper;
    std::mutex reaperMutex;
    std::condition_variable reaperWake;
    bool stopping = false;
    int port = 0;
    mutable std::mutex recordsMutex;
    std::deque<GatewayRequestRecord> records;
};

// Refusals answer a plain-text status, log it and record only that status, since no frame was
// read. Checks run in order: extension path (404), target in the URL (400), loopback unless
// allowed (403), body made of frames (400).
void HttpGateway::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string from = req.remote_addr + ":" + std::to_string(req.remote_port);
    auto refuse = [&](int status, const std::string& why) {
        res.status = status;
        res.set_content(why + "\r\n", "text/plain");
        Log("POST " + req.target + " from " + from + ": " + std::to_string(status) + " " + why);
        GatewayRequestRecord record;
        record.httpStatus = status;
        Record(record);
    };
    if (!IsExtensionPath(req.path)) return refuse(404, "no extension at " + req.path);
    auto target = ParseGatewayTarget(req.target);
    if (!target) return refuse(400, "the URL names no data server address and port");
    if (!options.allowAnyTarget && !IsLoopbackTarget(target->address))
        return refuse(403, "data servers off this machine are not served: " + target->address);
    auto frames = SplitFrames(req.body);
    if (!frames || frames->empty()) return refuse(400, "the body is not a sequence of frames");

    // The URL's own timeout is used when positive, else the default, and either is capped: 600
    // asked against a 120 maximum waits 120 s. One deadline covers all frames of the body.
    int timeoutSeconds =
        target->timeoutSeconds > 0 ? target->timeoutSeconds : options.defaultTimeoutSeconds;
    if (timeoutSeconds > options.maxTimeoutSeconds) timeoutSeconds = options.maxTimeoutSeconds;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);

    std::string reply;
    // Frames are handled in order and their replies concatenated; a frame that cannot be decoded
    // discards replies already gathered and makes the whole response a 400.
    for (const std::string& frame : *frames) {
        GatewayRequestRecord record;
        try {
            reply += HandleFrame(frame, *target, deadline, timeoutSeconds, record);
        } catch (const std::exception& e) {
            // Only an unreadable frame gets here: the client and the gateway disagree on the
            // route's settings (cipher, cookie record).
            return refuse(400, e.what());
        }
        record.httpStatus = 200;
        Record(record);
        Log("POST " + req.target + " from " + from + ": token " + std::to_string(record.token) +
            (record.login ? ", login " + record.userName : "") + ", session " +
            std::to_string(record.sessionId) + ", " + std::to_string(record.replyFrames) +
            " reply frame(s)");
    }
    res.status = 200;
    res.set_content(reply, kOctetStream);
}

// Files come only through OpenGatewayFile below filesFolder; a null result answers 404.
void HttpGateway::Impl::ServeFile(const httplib::Request& req, httplib::Response& res) {
    const std::string from = req.remote_addr + ":" + std::to_string(req.remote_port);
    std::shared_ptr<GatewayFile> file = OpenGatewayFile(options.filesFolder, req.path);
    if (!file) {
        res.status = 404;
        res.set_content("no file at " + req.path + "\r\n", "text/plain");
        Log("GET " + req.path + " from " + from + ": 404");
        return;
    }
    Log("GET " + req.path + " from " + from + ": 200, " + std::to_string(file->Size()) + " bytes");
    // The file goes out in pieces as the connection takes them; it is never held whole.
    auto buffer = std::make_shared<std::string>(64 * 1024, '\0');
    res.set_content_provider(
        static_cast<std::size_t>(file->Size()), kOctetStream,
        [file, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Reads at most 64 KiB at the requested offset; zero or fewer bytes read returns
            // false, which ends the transfer.
            const long got = file->ReadAt(static_cast<std::int64_t>(offset), buffer->data(),
                                          std::min(length, buffer->size()));
            if (got <= 0) return false;
            return sink.write(buffer->data(), static_cast<std::size_t>(got));
        });
}

// Decoding throws on an unreadable frame, which Handle turns into a 400. Each refusal below still
// answers with one exception frame inside a 200 response; a refused login and an unknown session
// pass 0 where a session id goes.
std::string HttpGateway::Impl::HandleFrame(const std::string& body, const GatewayTarget& target,
                                           Clock::time_point deadline, int timeoutSeconds,
                                           GatewayRequestRecord& record) {
    GatewayRequest request = codec.DecodeRequest(body);
    record.login = request.cookie.Login;
    record.cookieId = request.cookie.CookieId;
    record.userName = request.cookie.UserName;
    record.token = request.token;

    std::shared_ptr<GatewaySession> session;
    if (request.cookie.Login) {
        bool known = false;
        // Every configured user is compared; the loop does not stop at the first match.
        for (const auto& user : options.users)
            known |= SameUser(user, request.cookie.UserName, request.cookie.Password);
        if (!known) {
            record.replyFrames = 1;
            return codec.ExceptionFrame("Login refused for user " + request.cookie.UserName +
                                            ": wrong user name or password",
                                        rda::coded::kCookieUnknown, 0);
        }
        session = sessions.Create(request.cookie.UserName);
        if (!session) {
            record.replyFrames = 1;
            return codec.ExceptionFrame("The gateway serves " +
                                            std::to_string(sessions.Capacity()) +
                                            " sessions, each with a request running; try again "
                                            "later",
                                        kGatewayBusyCode, 0);
        }
    } else {
        // A cookie id of 0, or one whose session expired or was evicted, finds nothing, and the
        // client must log in again.
        session = sessions.Find(request.cookie.CookieId);
        if (!session) {
            record.replyFrames = 1;
            return codec.ExceptionFrame(
                "Unknown session " + std::to_string(request.cookie.CookieId) + ": log in again",
                rda::coded::kCookieUnknown, 0);
        }
    }
    record.sessionId = session->id;
    // One request per session at a time: a second waits for the first until its own deadline, then
    // gets a busy exception frame instead of sharing the connection.
    std::unique_lock lock(session->busy, std::defer_lock);
    if (!lock.try_lock_until(deadline)) {
        record.replyFrames = 1;
        return codec.ExceptionFrame("The previous request of this session is still running",
                                    kGatewayBusyCode, session->id);
    }
    // The lock is held across Forward and released when this function returns.
    std::string replies = Forward(*session, request, target, deadline, timeoutSeconds, record);
    session->Touch();
    return replies;
}

// Every failure closes the link, so the next request starts on a fresh connection, and appends one
// exception frame after any replies already collected.
std::string HttpGateway::Impl::Forward(GatewaySession& session, const GatewayRequest& request,
                                       const GatewayTarget& target, Clock::time_point deadline,
                                       int timeoutSeconds, GatewayRequestRecord& record) {
    GatewayLink& link = session.link;
    std::string replies;
    auto fail = [&](const std::string& text, int code) {
        link.Close();
        ++record.replyFrames;
        return replies + codec.ExceptionFrame(text, code, session.id);
    };
    auto connect = [&]() -> std::string {
        // Connecting gets the shorter of connectTimeout and the time left before the deadline.
        const Clock::time_point bound = std::min(deadline, Clock::now() + options.connectTimeout);
        return link.Connect(target.address, target.port, bound);
    };
    // A kept connection to a different data server than this URL names is dropped before use.
    if (link.Connected() && (link.Address() != target.address || link.Port() != target.port))
        link.Close();
    std::string frame;
    if (link.Connected()) {
        // Frames that came after an earlier request was answered (the data server was slower
        // than the quiet time) still belong to this client: they go first.
        while (link.ReadFrame(frame, Clock::now()) == GatewayLink::Read::kFrame) {
            replies += codec.ClientReply(frame, session.id);
            ++record.replyFrames;
        }
    }
    bool sent = false;
    // At most two tries: a failed send on a kept connection is tried again, reconnecting first if
    // the link now reports itself closed; a failed connect ends at once.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        // A kept connection the data server has closed meanwhile is opened once more.
        if (!link.Connected()) {
            const std::string why = connect();
            if (!why.empty())
                return fail("Cannot reach the data server at " + Where(target) + " (" + why + ")",
                            kGatewayUnreachableCode);
        }
        sent = link.Send(request.forward, deadline);
    }
    if (!sent)
        return fail("The connection to the data server at " + Where(target) + " failed",
                    kGatewayUnreachableCode);

    // For requests the data server does not answer, the wait is cut to the quiet time, and
    // receiving nothing is not an error.
    const bool noReply = ExpectsNoReply(request.token, request.code);
    int received = 0;
    Clock::time_point waitUntil =
        noReply ? std::min(deadline, Clock::now() + options.quietTime) : deadline;
    for (;;) {
        // A timeout ends collection normally; a close is an error only when no frame came at all.
        const GatewayLink::Read read = link.ReadFrame(frame, waitUntil);
        if (read == GatewayLink::Read::kTimeout) break;
        if (read == GatewayLink::Read::kClosed) {
            if (received > 0) break;
            return fail("The data server at " + Where(target) + " closed the connection",
                        kGatewayUnreachableCode);
        }
        ++received;
        ++record.replyFrames;
        // The client takes no frame and no body over its frame limit; the data server keeps
        // its replies well within it, so only one that does not gets here.
        if (replies.size() + frame.size() + TRdaCookieRecord::kShortSize >
            static_cast<std::size_t>(TRdaMessageStack::kMaxBlockSize)) {
            return fail("The reply of the data server at " + Where(target) +
                            " is larger than a client takes; ask for the result in packets",
                        kGatewayNoAnswerCode);
        }
        replies += codec.ClientReply(frame, session.id);
        const ReplyKind kind = ClassifyReply(codec.ReplyToken(frame));
        // How long to wait for the next frame depends on this one: no wait after an ending reply,
        // the full deadline after field definitions or a cursor notice, the quiet time after
        // anything else. With a 100 ms quiet time, a frame of another kind ends the request when
        // nothing follows within 100 ms.
        if (kind == ReplyKind::kEndsRequest) {
            // What is already there comes along; nothing more is waited for.
            waitUntil = Clock::now();
        } else if (kind == ReplyKind::kMoreFollows) {
            waitUntil = deadline;
        } else {
            waitUntil = std::min(deadline, Clock::now() + options.quietTime);
        }
    }
    // An expected reply that never came is an error; a no-reply request returns an empty string
    // with zero reply frames.
    if (received == 0 && !noReply) {
        return fail("The data server at " + Where(target) + " did not answer within " +
                        std::to_string(timeoutSeconds) + " s",
                    kGatewayNoAnswerCode);
    }
    return replies;
}

HttpGateway::HttpGateway(GatewayOptions options, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(log))) {}

HttpGateway::~HttpGateway() {
    Stop();
}

// HTTPS is chosen when either file is named, so a lone certificate or key is an error rather than
// a fall-back to plain HTTP.
void HttpGateway::Start(int port) {
    if (Running()) throw Exception("The gateway is already running");
    const GatewayOptions& o = impl_->options;
    const bool https = !o.certFile.empty() || !o.keyFile.empty();
    if (https) {
        if (o.certFile.empty() || o.keyFile.empty())
            throw Exception("HTTPS needs both a certificate and a key");
        auto server = std::make_unique<httplib::SSLServer>(o.certFile.c_str(), o.keyFile.c_str());
        if (!server->is_valid())
            throw Exception("Cannot use the certificate " + o.certFile + " with the key " +
                            o.keyFile);
        impl_->http = std::move(server);
    } else {
        impl_->http = std::make_unique<httplib::Server>();
    }
    httplib::Server& http = *impl_->http;
    // A connection serves at most 100 requests, and reads or writes stalled for 10 s are cut off.
    http.set_payload_max_length(kMaxBody);
    http.set_keep_alive_max_count(100);
    http.set_read_timeout(std::chrono::seconds(10));
    http.set_write_timeout(std::chrono::seconds(10));
    Impl* impl = impl_.get();
    // Every POST path goes to Handle, which itself refuses paths without an extension; GET is
    // routed only when a files folder is set.
    http.Post(".*", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->Handle(req, res);
    });
    if (!o.filesFolder.empty()) {
        http.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
            impl->ServeFile(req, res);
        });
    }
    // An exception escaping a handler becomes a 500 carrying its message, or "internal failure"
    // when it is no std::exception.
    http.set_exception_handler(
        [impl](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string why = "internal failure";
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                why = e.what();
            } catch (...) {
            }
            impl->Log("request failed: " + why);
            res.status = 500;
            res.set_content(why + "\r\n", "text/plain");
        });
    // Port 0 takes any free port and reports it; a fixed port reports itself or -1. On failure
    // http is reset so Running stays false.
    const int bound = port == 0 ? http.bind_to_any_port(o.bindAddress)
                                : (http.bind_to_port(o.bindAddress, port) ? port : -1);
    if (bound <= 0) {
        impl_->http.reset();
        throw Exception("Cannot listen on " + o.bindAddress + ":" + std::to_string(port));
    }
    impl_->port = bound;
    impl_->stopping = false;
    impl_->reaper = std::thread([impl] {
        // The check period is a quarter of the idle limit, kept between 10 ms and 1 s: a 60 s
        // limit checks every second, a 20 ms limit every 10 ms.
        const auto period = std::clamp<std::chrono::milliseconds>(
            impl->options.sessionIdleLimit / 4, std::chrono::milliseconds(10),
            std::chrono::milliseconds(1000));
        std::unique_lock lock(impl->reaperMutex);
        // wait_for returns true only once stopping is set; the lock is let go while sessions
        // expire so Stop can set the flag meanwhile.
        while (!impl->reaperWake.wait_for(lock, period, [impl] { return impl->stopping; })) {
            lock.unlock();
            if (const std::size_t ended = impl->sessions.ExpireIdle())
                impl->Log(std::to_string(ended) + " idle session(s) ended");
            lock.lock();
        }
    });
    impl_->thread = std::thread([impl] { impl->http->listen_after_bind(); });
    // A stop before the accept loop runs would be lost (the library only stops a running
    // loop): Start returns once it runs.
    const auto until = Clock::now() + std::chrono::seconds(5);
    // If the loop is still not running after 5 s, Start returns anyway and logs as if listening.
    while (!http.is_running() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->Log(std::string("listening on ") + (https ? "https://" : "http://") + o.bindAddress +
               ":" + std::to_string(bound));
}

int HttpGateway::Port() const {
    return impl_->port;
}

bool HttpGateway::Running() const {
    return impl_->http != nullptr;
}

// Order matters: the accept loop ends and its thread is joined, then stopping is set under the
// reaper's mutex so the wake cannot slip between its predicate check and its wait, then server and
// sessions go. Running is false afterwards, so a second Stop does nothing.
void HttpGateway::Stop() {
    if (!impl_->http) return;
    impl_->http->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    {
        std::lock_guard lock(impl_->reaperMutex);
        impl_->stopping = true;
    }
    impl_->reaperWake.notify_all();
    if (impl_->reaper.joinable()) impl_->reaper.join();
    impl_->http.reset();
    impl_->sessions.Clear();
}

// A copy taken under the lock, oldest first, at most kMaxRecords long.
std::vector<GatewayRequestRecord> HttpGateway::Requests() const {
    std::lock_guard lock(impl_->recordsMutex);
    return {impl_->records.begin(), impl_->records.end()};
}

std::size_t HttpGateway::Sessions() const {
    return impl_->sessions.Size();
}

}  // namespace server
