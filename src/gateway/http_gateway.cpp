#include "gateway/http_gateway.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "dataclient/cookie_record.h"
#include "dataclient/message_stack.h"
#include "gateway/gateway_files.h"
#include "gateway/gateway_frames.h"
#include "gateway/gateway_reply_rule.h"
#include "gateway/gateway_sessions.h"
#include "gateway/gateway_url.h"
#include "gateway/http_range.h"
#include "gateway/http_request_head.h"
#include "platform/ascii.h"
#include "serverbase/server_log.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRecords = 1000;
// A body holds whole frames of at most 100 MiB each; more than one such frame per request is
// not something a client of this route sends.
constexpr std::size_t kMaxBody = 104857600 + 4096;
constexpr char kOctetStream[] = "application/octet-stream";

std::string Where(const GatewayTarget& target) {
    return target.address + ":" + std::to_string(target.port);
}

bool SameUser(const DemoUser& user, const std::string& name, const std::string& password) {
    return platform::EqualsNoCase(user.name, name) && user.password == password;
}

// How many header fields of that name the request holds.
std::size_t FieldCount(const HttpRequestHead& head, std::string_view name) {
    return static_cast<std::size_t>(std::count_if(
        head.fields.begin(), head.fields.end(),
        [&](const auto& field) { return platform::EqualsNoCase(field.first, name); }));
}

// Whole seconds since 1970 of a time in nanoseconds, rounded down also before 1970.
std::int64_t FloorSeconds(std::int64_t ns) {
    const std::int64_t seconds = ns / 1000000000;
    return ns % 1000000000 < 0 ? seconds - 1 : seconds;
}

}  // namespace

struct HttpGateway::Impl {
    Impl(GatewayOptions o, LogSink l)
        : options(std::move(o)),
          log(l ? std::make_shared<ServerLog>(std::move(l)) : std::make_shared<ServerLog>()),
          codec(options.encryption, options.zlib),
          sessions(options.maxSessions, options.sessionIdleLimit) {}

    void Log(const std::string& line) { log->Line(line); }
    void Log(LogLevel level, const std::string& line) { log->Line(level, line); }

    void Record(const GatewayRequestRecord& record) {
        std::lock_guard lock(recordsMutex);
        records.push_back(record);
        while (records.size() > kMaxRecords) records.pop_front();
    }

    // Runs on the HTTP loop: answers at once, or hands a POST to a thread of its own.
    void Serve(EventHttpRequest request, EventHttpServer::Responder respond);
    EventHttpResponse HandlePost(const EventHttpRequest& req);
    // GET and HEAD of a file below options.filesFolder, whole or one byte range of it.
    EventHttpResponse ServeFile(const EventHttpRequest& req);
    // The methods served at a request target, as an Allow value; empty when none is.
    std::string AllowedMethods(const std::string& target) const;
    // Joins the threads of POSTs that have been answered (all of them with `all`).
    void JoinWorkers(bool all);
    // The reply frames for one request frame; sets the record as it goes.
    std::string HandleFrame(const std::string& body, const GatewayTarget& target,
                            Clock::time_point deadline, int timeoutSeconds,
                            GatewayRequestRecord& record);
    // Forwards one message on the session's connection and collects the reply frames.
    std::string Forward(GatewaySession& session, const GatewayRequest& request,
                        const GatewayTarget& target, Clock::time_point deadline, int timeoutSeconds,
                        GatewayRequestRecord& record);

    GatewayOptions options;
    // Standard error, or the sink the gateway was given.
    std::shared_ptr<ServerLog> log;
    GatewayFrameCodec codec;
    GatewaySessions sessions;
    std::unique_ptr<EventHttpServer> http;
    // One thread per POST being forwarded: the wait for a data server never holds up the HTTP
    // loop, and each session runs one request at a time, so they are few.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workersMutex;
    std::vector<Worker> workers;
    // Ends idle sessions while no login comes to do it.
    std::thread reaper;
    std::mutex reaperMutex;
    std::condition_variable reaperWake;
    bool stopping = false;
    int port = 0;
    mutable std::mutex recordsMutex;
    std::deque<GatewayRequestRecord> records;
};

void HttpGateway::Impl::Serve(EventHttpRequest request, EventHttpServer::Responder respond) {
    if (request.head.method == "POST") {
        JoinWorkers(false);
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(workersMutex);
        try {
            auto shared = std::make_shared<EventHttpRequest>(std::move(request));
            std::thread thread([this, shared, respond, done] {
                EventHttpResponse response;
                try {
                    response = HandlePost(*shared);
                } catch (const std::exception& e) {
                    Log(LogLevel::kError, std::string("request failed: ") + e.what());
                    response.status = 500;
                    response.body = std::string(e.what()) + "\r\n";
                }
                respond(std::move(response));
                *done = true;
            });
            workers.push_back(Worker{std::move(thread), done});
        } catch (const std::system_error& e) {
            EventHttpResponse busy;
            busy.status = 503;
            busy.body = std::string("no thread for the request: ") + e.what() + "\r\n";
            respond(std::move(busy));
        }
        return;
    }
    const std::string& method = request.head.method;
    if ((method == "GET" || method == "HEAD") && !options.filesFolder.empty()) {
        respond(ServeFile(request));
        return;
    }
    EventHttpResponse refused;
    const std::string allowed = AllowedMethods(request.head.target);
    if (allowed.empty()) {
        refused.status = 404;
        refused.body = "nothing is served at " + request.head.target + "\r\n";
    } else {
        refused.status = 405;
        refused.body = method + " is not served at " + request.head.target + "\r\n";
        refused.headers.emplace_back("Allow", allowed);
    }
    Log(method + " " + request.head.target + " from " + request.peerAddress + ":" +
        std::to_string(request.peerPort) + ": " + std::to_string(refused.status));
    respond(std::move(refused));
}

std::string HttpGateway::Impl::AllowedMethods(const std::string& target) const {
    // Every target is a file's name when there is a folder (a missing file is its 404); only the
    // extension's path takes the tunnel's POST.
    std::string allowed = options.filesFolder.empty() ? "" : "GET, HEAD";
    const std::optional<std::string> path = DecodedPath(target);
    if (path && IsExtensionPath(*path)) allowed += allowed.empty() ? "POST" : ", POST";
    return allowed;
}

void HttpGateway::Impl::JoinWorkers(bool all) {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(workersMutex);
        for (auto it = workers.begin(); it != workers.end();) {
            if (all || *it->done) {
                finished.push_back(std::move(*it));
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Worker& w : finished) {
        if (w.thread.joinable()) w.thread.join();
    }
}

EventHttpResponse HttpGateway::Impl::HandlePost(const EventHttpRequest& req) {
    const std::string from = req.peerAddress + ":" + std::to_string(req.peerPort);
    const std::string& url = req.head.target;
    EventHttpResponse res;
    auto refuse = [&](int status, const std::string& why) {
        res.status = status;
        res.contentType = "text/plain";
        res.body = why + "\r\n";
        Log(LogLevel::kWarning,
            "POST " + url + " from " + from + ": " + std::to_string(status) + " " + why);
        GatewayRequestRecord record;
        record.httpStatus = status;
        Record(record);
        return res;
    };
    const std::optional<std::string> path = DecodedPath(url);
    if (!path || !IsExtensionPath(*path)) return refuse(404, "no extension at " + url);
    auto target = ParseGatewayTarget(url);
    if (!target) return refuse(400, "the URL names no data server address and port");
    if (!options.allowAnyTarget && !IsLoopbackTarget(target->address))
        return refuse(403, "data servers off this machine are not served: " + target->address);
    auto frames = SplitFrames(req.body);
    if (!frames || frames->empty()) return refuse(400, "the body is not a sequence of frames");

    int timeoutSeconds =
        target->timeoutSeconds > 0 ? target->timeoutSeconds : options.defaultTimeoutSeconds;
    if (timeoutSeconds > options.maxTimeoutSeconds) timeoutSeconds = options.maxTimeoutSeconds;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);

    std::string reply;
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
        Log("POST " + url + " from " + from + ": token " + std::to_string(record.token) +
            (record.login ? ", login " + record.userName : "") + ", session " +
            std::to_string(record.sessionId) + ", " + std::to_string(record.replyFrames) +
            " reply frame(s)");
    }
    res.status = 200;
    res.contentType = kOctetStream;
    res.body = std::move(reply);
    return res;
}

EventHttpResponse HttpGateway::Impl::ServeFile(const EventHttpRequest& req) {
    const std::string from = req.peerAddress + ":" + std::to_string(req.peerPort);
    const std::string& method = req.head.method;
    const std::optional<std::string> path = DecodedPath(req.head.target);
    std::unique_ptr<GatewayFile> file =
        path ? OpenGatewayFile(options.filesFolder, *path) : nullptr;
    EventHttpResponse res;
    if (!file) {
        const std::string shown = path ? *path : req.head.target;
        res.status = 404;
        res.body = "no file at " + shown + "\r\n";
        Log(method + " " + shown + " from " + from + ": 404");
        return res;
    }
    const std::int64_t size = file->Size();
    const std::string tag = FileEntityTag(size, file->ModifiedNs());
    const std::int64_t modifiedSeconds = FloorSeconds(file->ModifiedNs());
    const std::string lastModified = HttpDate(modifiedSeconds);
    // A date names a whole second: it tells versions apart only once that second is over, so a
    // file changed within the current second is resumed by its entity tag alone.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const bool dateIsStrong = modifiedSeconds < now;
    // Byte ranges belong to GET alone; a HEAD gets the head of the whole file. Two Range fields
    // ask for several ranges, which are not served; two If-Range fields are a guard that cannot
    // hold ("" matches nothing).
    std::optional<std::string> range;
    if (method == "GET" && FieldCount(req.head, "Range") == 1) range = req.head.Field("Range");
    std::optional<std::string> ifRange = req.head.Field("If-Range");
    if (FieldCount(req.head, "If-Range") > 1) ifRange = "";
    const RangeAnswer answer = AnswerRange(range, ifRange, size, tag, lastModified, dateIsStrong);
    res.status = answer.status;
    res.headers.emplace_back("Accept-Ranges", "bytes");
    res.headers.emplace_back("ETag", tag);
    if (!lastModified.empty()) res.headers.emplace_back("Last-Modified", lastModified);
    if (!answer.contentRange.empty())
        res.headers.emplace_back("Content-Range", answer.contentRange);
    const std::string what =
        method + " " + *path + " from " + from + ": " + std::to_string(answer.status);
    if (answer.status == 416) {
        res.body = "the file has " + std::to_string(size) + " bytes\r\n";
        Log(what + ", range " + range.value_or("") + " past the end");
        return res;
    }
    res.contentType = kOctetStream;
    if (answer.length > 0) {
        const int fd = ::fcntl(file->Descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) throw Exception("Cannot pass on the open file " + *path);
        // The file goes out as the connection takes it; it is never held whole.
        res.fileDescriptor = fd;
        res.fileOffset = answer.first;
        res.fileSize = answer.length;
    }
    Log(what + ", " + std::to_string(answer.length) + " bytes" +
        (answer.status == 206 ? " (" + answer.contentRange + ")" : ""));
    return res;
}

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
        session = sessions.Find(request.cookie.CookieId);
        if (!session) {
            record.replyFrames = 1;
            return codec.ExceptionFrame(
                "Unknown session " + std::to_string(request.cookie.CookieId) + ": log in again",
                rda::coded::kCookieUnknown, 0);
        }
    }
    record.sessionId = session->id;
    std::unique_lock lock(session->busy, std::defer_lock);
    if (!lock.try_lock_until(deadline)) {
        record.replyFrames = 1;
        return codec.ExceptionFrame("The previous request of this session is still running",
                                    kGatewayBusyCode, session->id);
    }
    std::string replies = Forward(*session, request, target, deadline, timeoutSeconds, record);
    session->Touch();
    return replies;
}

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
        const Clock::time_point bound = std::min(deadline, Clock::now() + options.connectTimeout);
        return link.Connect(target.address, target.port, bound);
    };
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

    const bool noReply = ExpectsNoReply(request.token, request.code);
    int received = 0;
    Clock::time_point waitUntil =
        noReply ? std::min(deadline, Clock::now() + options.quietTime) : deadline;
    for (;;) {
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
        if (kind == ReplyKind::kEndsRequest) {
            // What is already there comes along; nothing more is waited for.
            waitUntil = Clock::now();
        } else if (kind == ReplyKind::kMoreFollows) {
            waitUntil = deadline;
        } else {
            waitUntil = std::min(deadline, Clock::now() + options.quietTime);
        }
    }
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

void HttpGateway::Start(int port) {
    if (Running()) throw Exception("The gateway is already running");
    const GatewayOptions& o = impl_->options;
    const bool https = !o.certFile.empty() || !o.keyFile.empty();
    if (https && (o.certFile.empty() || o.keyFile.empty()))
        throw Exception("HTTPS needs both a certificate and a key");
    EventHttpOptions http;
    http.bindAddress = o.bindAddress;
    http.certFile = o.certFile;
    http.keyFile = o.keyFile;
    http.maxBodyBytes = o.maxBodyBytes;
    http.headTimeout = o.headTimeout;
    http.bodyTimeout = o.bodyTimeout;
    http.writeTimeout = o.writeTimeout;
    http.maxConnections = o.maxConnections;
    http.maxPendingBodyBytes = o.maxPendingBodyBytes;
    Impl* impl = impl_.get();
    impl_->http = std::make_unique<EventHttpServer>(
        http,
        [impl](EventHttpRequest request, EventHttpServer::Responder respond) {
            impl->Serve(std::move(request), std::move(respond));
        },
        [impl](LogLevel level, const std::string& line) { impl->Log(level, line); });
    try {
        impl_->http->Start(port);
    } catch (...) {
        impl_->http.reset();
        throw;
    }
    impl_->port = impl_->http->Port();
    impl_->stopping = false;
    impl_->reaper = std::thread([impl] {
        const auto period = std::clamp<std::chrono::milliseconds>(
            impl->options.sessionIdleLimit / 4, std::chrono::milliseconds(10),
            std::chrono::milliseconds(1000));
        std::unique_lock lock(impl->reaperMutex);
        while (!impl->reaperWake.wait_for(lock, period, [impl] { return impl->stopping; })) {
            lock.unlock();
            if (const std::size_t ended = impl->sessions.ExpireIdle())
                impl->Log(std::to_string(ended) + " idle session(s) ended");
            lock.lock();
        }
    });
    // A missing folder is served as an empty one (every GET 404); say so at once rather than
    // leave it to the first client's failed download.
    std::error_code ignored;
    if (!o.filesFolder.empty() && !std::filesystem::is_directory(o.filesFolder, ignored)) {
        impl_->Log(LogLevel::kWarning, "the files folder " + o.filesFolder +
                                           " is not there: every GET is answered 404");
    }
    impl_->Log(std::string("listening on ") + (https ? "https://" : "http://") + o.bindAddress +
               ":" + std::to_string(impl_->port));
}

int HttpGateway::Port() const {
    return impl_->port;
}

bool HttpGateway::Running() const {
    return impl_->http != nullptr;
}

std::string HttpGateway::ReloadTls() {
    if (!impl_->http || impl_->options.certFile.empty()) {
        const std::string why =
            "no TLS certificate to reload: the gateway runs without --https-cert";
        impl_->Log(LogLevel::kWarning, why);
        return why;
    }
    std::string failed = impl_->http->ReloadTls();
    if (failed.empty()) {
        impl_->Log("TLS certificate reloaded");
    } else {
        impl_->Log(LogLevel::kError,
                   "TLS certificate not reloaded, the one in use stays: " + failed);
    }
    return failed;
}

void HttpGateway::Stop() {
    if (!impl_->http) return;
    impl_->http->Stop();
    impl_->JoinWorkers(true);
    {
        std::lock_guard lock(impl_->reaperMutex);
        impl_->stopping = true;
    }
    impl_->reaperWake.notify_all();
    if (impl_->reaper.joinable()) impl_->reaper.join();
    impl_->http.reset();
    impl_->sessions.Clear();
}

std::vector<GatewayRequestRecord> HttpGateway::Requests() const {
    std::lock_guard lock(impl_->recordsMutex);
    return {impl_->records.begin(), impl_->records.end()};
}

std::int64_t HttpGateway::PendingBodyBytes() const {
    return impl_->http ? impl_->http->PendingBodyBytes() : 0;
}

std::size_t HttpGateway::Sessions() const {
    return impl_->sessions.Size();
}

}  // namespace server
