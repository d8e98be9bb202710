/*
 * Runs the HTTP/1.x server on one libevent loop thread: Start builds the event base, the listener
 * and an eventfd wake event, then dispatches the loop on a thread of its own. Each accepted socket
 * becomes a Connection keyed by a rising id. Its phase goes from head to body to handling, then
 * back to head once the answer is written, or to closing and a linger that drains input until its
 * timer closes it. The handler gets the request and a Responder that, from any thread, queues the
 * answer under deliveriesMutex and writes the eventfd; OnWake then writes the answer if that id
 * still waits for one. The open connections and the announced body bytes are copied under
 * countMutex for callers outside the loop, and Stop wakes the loop to close everything before
 * joining it.
 */
#include "gateway/event_http_server.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/bufferevent_ssl.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/exception.h"
#include "serverbase/tls_server_context.h"

namespace server {

namespace {

// After an answer that ends the connection, what the client still sends is read and dropped
// for this long, so that closing does not reset the connection before the answer is read.
constexpr std::chrono::milliseconds kLinger{1000};

// Splits milliseconds into the seconds and microseconds libevent takes; 1500 ms gives tv_sec 1 and
// tv_usec 500000.
timeval ToTimeval(std::chrono::milliseconds d) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(d.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
    return tv;
}

// Whole seconds are shown in seconds, anything else in milliseconds: 10000 gives "10 s", 1500
// gives "1500 ms" and 0 gives "0 s".
std::string DurationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

}  // namespace

struct EventHttpServer::Impl {
    // kHead → kBody → kHandling → kWriting, then back to kHead on a kept connection. A refusal, a
    // "close" answer or a failed file body goes to kClosing, and once the output has drained to
    // kLinger, which the timer ends.
    enum class Phase { kHead, kBody, kHandling, kWriting, kClosing, kLinger };

    // Held in Impl::connections through a unique_ptr, so its address stays fixed when the map
    // rehashes; that address is the argument of its bufferevent callbacks and its timer. The
    // static callbacks reach the server through impl.
    struct Connection {
        Impl* impl = nullptr;
        std::uint64_t id = 0;
        bufferevent* bev = nullptr;
        // One timer serves every phase (head, body, linger): Arm reschedules it with a new delay,
        // and Write and Process remove it.
        event* timer = nullptr;
        std::string peer;
        int port = 0;
        Phase phase = Phase::kHead;
        // Holds the parsed head from TakeHead until Process moves the request head out of it;
        // OnWrite resets it before the next request.
        HttpHeadResult head;
        bool keepAlive = true;
        // The request being answered is a HEAD: its answer goes out without the body.
        bool headOnly = false;
        // What this connection's body in progress counts against maxPendingBodyBytes.
        std::int64_t pendingBody = 0;
    };

    // Keyed by id, not by pointer, so an answer for a connection that closed meanwhile is found
    // missing in Deliver and dropped.
    struct Delivery {
        std::uint64_t id;
        EventHttpResponse response;
    };

    Impl(EventHttpOptions o, Handler h, LogSink l)
        : options(std::move(o)), handler(std::move(h)), log(std::move(l)) {}

    void Log(const std::string& line) { Log(LogLevel::kInfo, line); }
    // Without a sink, lines are dropped.
    void Log(LogLevel level, const std::string& line) {
        if (log) log(level, line);
    }

    // ---- loop thread only ----
    static void OnAccept(evconnlistener*, evutil_socket_t fd, sockaddr* address, int, void* arg);
    static void OnRead(bufferevent*, void* arg);
    static void OnWrite(bufferevent*, void* arg);
    static void OnEvent(bufferevent*, short what, void* arg);
    static void OnTimer(evutil_socket_t, short, void* arg);
    static void OnWake(evutil_socket_t, short, void* arg);
    static void OnAcceptError(evconnlistener*, void* arg);
    static void OnResumeAccepting(evutil_socket_t, short, void* arg);

    void Accept(evutil_socket_t fd, const sockaddr_in& peer);
    void Process(Connection& c);
    // Reads the head once it is whole and readies the connection for its body; false when the
    // head is not whole yet or was refused.
    bool TakeHead(Connection& c, evbuffer* in);
    // Hands the answer to connection `id` to the event loop, from any thread.
    Responder ResponderFor(std::uint64_t id);
    void Refuse(Connection& c, int status, const std::string& why);
    void Write(Connection& c, EventHttpResponse response, Phase then);
    // evtimer_add on a pending timer reschedules it, so each call replaces the previous deadline.
    void Arm(Connection& c, std::chrono::milliseconds after);
    void Close(Connection& c);
    void Deliver(Delivery delivery);

    EventHttpOptions options;
    Handler handler;
    LogSink log;

    // The certificate new connections take; null without HTTPS.
    std::unique_ptr<TlsServerContext> tls;
    event_base* base = nullptr;
    evconnlistener* listener = nullptr;
    event* wake = nullptr;
    // Accepting pauses for a moment when accept fails (out of descriptors): the listener would
    // otherwise be woken again at once, for ever.
    event* resumeAccepting = nullptr;
    int wakeFd = -1;
    int port = 0;
    std::thread thread;
    bool running = false;

    std::uint64_t lastId = 0;
    // Touched only by the loop thread. Ids come from ++lastId and are never reused, so a late
    // Delivery cannot reach a later connection.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;

    // Filled by any thread, emptied by the loop.
    std::mutex deliveriesMutex;
    std::deque<Delivery> deliveries;
    bool stopping = false;
    mutable std::mutex countMutex;
    // connectionCount mirrors connections.size(), so Connections() can read it from another thread
    // without touching the map.
    std::size_t connectionCount = 0;
    std::int64_t pendingBodies = 0;  // guarded by countMutex

    // Moves the shared total by the difference from what this connection counted before, so
    // repeated calls never count twice: 100000 and then 0 adds 100000 and then takes it away
    // again.
    void SetPendingBody(Connection& c, std::int64_t bytes) {
        std::lock_guard lock(countMutex);
        pendingBodies += bytes - c.pendingBody;
        c.pendingBody = bytes;
    }
};

void EventHttpServer::Impl::OnAccept(evconnlistener*, evutil_socket_t fd, sockaddr* address, int,
                                     void* arg) {
    sockaddr_in peer{};
    if (address && address->sa_family == AF_INET) std::memcpy(&peer, address, sizeof peer);
    static_cast<Impl*>(arg)->Accept(fd, peer);
}

void EventHttpServer::Impl::OnAcceptError(evconnlistener* listener, void* arg) {
    auto* impl = static_cast<Impl*>(arg);
    impl->Log(LogLevel::kError, std::string("accept failed: ") + std::strerror(errno));
    // The listener stays off for 100 ms; OnResumeAccepting turns it back on if it still exists.
    evconnlistener_disable(listener);
    const timeval pause = ToTimeval(std::chrono::milliseconds(100));
    evtimer_add(impl->resumeAccepting, &pause);
}

void EventHttpServer::Impl::OnResumeAccepting(evutil_socket_t, short, void* arg) {
    auto* impl = static_cast<Impl*>(arg);
    if (impl->listener) evconnlistener_enable(impl->listener);
}

void EventHttpServer::Impl::Accept(evutil_socket_t fd, const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    // Refused before any bufferevent exists: the client sees its connection closed, with no HTTP
    // answer.
    if (connections.size() >= options.maxConnections) {
        Log(LogLevel::kWarning, "connection from " + std::string(text) + " refused: " +
                                    std::to_string(options.maxConnections) + " connections open");
        ::close(fd);
        return;
    }
    // TCP_NODELAY sends small heads and answers at once instead of holding them under Nagle's
    // algorithm.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bufferevent* bev = nullptr;
    if (tls) {
        // The SSL is built from the context current at accept time, so ReloadTls affects only the
        // connections that come after.
        SSL* ssl = SSL_new(tls->Current().get());
        if (ssl) {
            bev = bufferevent_openssl_socket_new(base, fd, ssl, BUFFEREVENT_SSL_ACCEPTING,
                                                 BEV_OPT_CLOSE_ON_FREE);
            // A client that closes TCP without a TLS close_notify is then reported as an ordinary
            // end of stream, not as an error.
            if (bev) bufferevent_openssl_set_allow_dirty_shutdown(bev, 1);
        }
    } else {
        bev = bufferevent_socket_new(base, fd, BEV_OPT_CLOSE_ON_FREE);
    }
    // Either SSL_new or the bufferevent may have failed; with no bufferevent owning the
    // descriptor, it is closed here.
    if (!bev) {
        ::close(fd);
        return;
    }
    auto connection = std::make_unique<Connection>();
    Connection& c = *connection;
    c.impl = this;
    c.id = ++lastId;
    c.bev = bev;
    c.peer = text;
    c.port = ntohs(peer.sin_port);
    // The timer's argument is the Connection itself, as for the bufferevent callbacks set below.
    c.timer = evtimer_new(base, &Impl::OnTimer, &c);
    connections.emplace(c.id, std::move(connection));
    {
        std::lock_guard lock(countMutex);
        connectionCount = connections.size();
    }
    bufferevent_setcb(bev, &Impl::OnRead, &Impl::OnWrite, &Impl::OnEvent, &c);
    // Reading stops while this much waits unread: a head and a body at their limits.
    bufferevent_setwatermark(bev, EV_READ, 0,
                             options.maxHeadBytes + static_cast<std::size_t>(options.maxBodyBytes));
    const timeval writeLimit = ToTimeval(options.writeTimeout);
    // Only a write timeout is set. Read deadlines are kept by the connection's own timer, so a
    // head must arrive whole within headTimeout however slowly its bytes trickle. A writeTimeout
    // of 0 sets none.
    bufferevent_set_timeouts(bev, nullptr,
                             options.writeTimeout.count() > 0 ? &writeLimit : nullptr);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
    // The head deadline starts at accept, so for TLS it also covers the handshake.
    Arm(c, options.headTimeout);
}

void EventHttpServer::Impl::Arm(Connection& c, std::chrono::milliseconds after) {
    const timeval tv = ToTimeval(after);
    evtimer_add(c.timer, &tv);
}

void EventHttpServer::Impl::OnRead(bufferevent*, void* arg) {
    auto& c = *static_cast<Connection*>(arg);
    // While lingering, input is read only to be thrown away, so late bytes neither fill the buffer
    // nor reach Process.
    if (c.phase == Phase::kLinger) {
        evbuffer* in = bufferevent_get_input(c.bev);
        evbuffer_drain(in, evbuffer_get_length(in));
        return;
    }
    c.impl->Process(c);
}

bool EventHttpServer::Impl::TakeHead(Connection& c, evbuffer* in) {
    const std::size_t buffered = evbuffer_get_length(in);
    if (buffered == 0) return false;
    // At most maxHeadBytes are made contiguous by evbuffer_pullup and parsed. The parser is given
    // the same limit, so bytes beyond it are never looked at for the head.
    const std::size_t look = std::min(buffered, options.maxHeadBytes);
    const auto* bytes =
        reinterpret_cast<const char*>(evbuffer_pullup(in, static_cast<ev_ssize_t>(look)));
    HttpHeadResult head = ParseHttpRequestHead(std::string_view(bytes, look), options.maxHeadBytes,
                                               options.maxBodyBytes);
    if (head.state == HttpHeadResult::State::kIncomplete) return false;
    if (head.state == HttpHeadResult::State::kRefused) {
        Refuse(c, head.status, head.reason);
        return false;
    }
    // Bodies up to kOwnBodyAllowance (65536 bytes) are not counted; a larger one counts in full.
    // With the defaults, 63 MiB already pending plus a head announcing 2 MiB makes 65 MiB, over
    // the 64 MiB limit, so the head is answered 503 before any body byte is held.
    const std::int64_t counted =
        head.contentLength > EventHttpOptions::kOwnBodyAllowance ? head.contentLength : 0;
    if (counted > 0) {
        std::int64_t pending = 0;
        {
            std::lock_guard lock(countMutex);
            pending = pendingBodies;
        }
        if (pending + counted > options.maxPendingBodyBytes) {
            Refuse(c, 503,
                   "the server is receiving " + std::to_string(pending) +
                       " body bytes already, its limit of " +
                       std::to_string(options.maxPendingBodyBytes) + "; try again later");
            return false;
        }
        SetPendingBody(c, counted);
    }
    // The head bytes are drained only once the head is accepted; after a refusal they stay
    // buffered while the connection closes.
    evbuffer_drain(in, head.headBytes);
    c.keepAlive = head.keepAlive;
    c.headOnly = head.head.method == "HEAD";
    // The 100 Continue is queued before the body is awaited, so a client that waits for it before
    // sending the body does not stall until bodyTimeout.
    if (head.expectContinue) {
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        evbuffer_add(bufferevent_get_output(c.bev), kContinue, sizeof kContinue - 1);
    }
    c.head = std::move(head);
    c.phase = Phase::kBody;
    Arm(c, options.bodyTimeout);
    return true;
}

// The closure captures impl and the id by value, so it can still be called after the connection
// closes. Each call adds 1 to the eventfd counter, and several calls before the loop reads it are
// handled by one OnWake. Once stopping, nothing will send a file answer, so its descriptor is
// closed here.
EventHttpServer::Responder EventHttpServer::Impl::ResponderFor(std::uint64_t id) {
    Impl* impl = this;
    return [impl, id](EventHttpResponse response) {
        bool wakeUp = false;
        {
            std::lock_guard lock(impl->deliveriesMutex);
            if (!impl->stopping) {
                impl->deliveries.push_back(Delivery{id, std::move(response)});
                wakeUp = true;
            } else if (response.fileDescriptor >= 0) {
                ::close(response.fileDescriptor);
            }
        }
        if (wakeUp) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(impl->wakeFd, &one, sizeof one);
        }
    };
}

void EventHttpServer::Impl::Process(Connection& c) {
    evbuffer* in = bufferevent_get_input(c.bev);
    // A head is parsed only in kHead. A connection already in kBody goes straight to the body
    // check, and a head with Content-Length 0 yields its request in the same call.
    if (c.phase == Phase::kHead && !TakeHead(c, in)) return;
    if (c.phase != Phase::kBody) return;
    const auto length = static_cast<std::size_t>(c.head.contentLength);
    // Waits until the whole body is buffered; the read watermark leaves room for a head and a
    // body, each at its limit.
    if (evbuffer_get_length(in) < length) return;
    EventHttpRequest request;
    request.body.resize(length);
    evbuffer_remove(in, request.body.data(), length);
    request.head = std::move(c.head.head);
    request.peerAddress = c.peer;
    request.peerPort = c.port;
    c.phase = Phase::kHandling;
    // The body now belongs to the request, so it no longer counts as pending. The timer stops
    // because the handler may take any time.
    SetPendingBody(c, 0);
    evtimer_del(c.timer);
    // One request at a time: what a client sends meanwhile waits in the socket.
    bufferevent_disable(c.bev, EV_READ);
    try {
        // Whether the handler answers inside this call or later from another thread, the answer
        // reaches Write only through the queue, OnWake and Deliver.
        handler(std::move(request), ResponderFor(c.id));
    } catch (const std::exception& e) {
        Log(LogLevel::kError, std::string("request failed: ") + e.what());
        EventHttpResponse failure;
        failure.status = 500;
        failure.body = std::string(e.what()) + "\r\n";
        Write(c, std::move(failure), Phase::kWriting);
    }
}

void EventHttpServer::Impl::Refuse(Connection& c, int status, const std::string& why) {
    Log(LogLevel::kWarning,
        c.peer + ":" + std::to_string(c.port) + ": " + std::to_string(status) + " " + why);
    EventHttpResponse response;
    response.status = status;
    response.body = why + "\r\n";
    // A refusal always ends the connection: with keepAlive false, Write puts it into kClosing
    // whatever `then` says.
    c.keepAlive = false;
    SetPendingBody(c, 0);
    Write(c, std::move(response), Phase::kClosing);
}

void EventHttpServer::Impl::Write(Connection& c, EventHttpResponse response, Phase then) {
    evtimer_del(c.timer);
    // A file answer declares fileSize and any other declares the body size; a HEAD answer declares
    // the same length but sends no body.
    const std::int64_t length = response.fileDescriptor >= 0
                                    ? response.fileSize
                                    : static_cast<std::int64_t>(response.body.size());
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       HttpReasonPhrase(response.status) +
                       "\r\nContent-Type: " + response.contentType +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    // Handler fields come in their given order after the fixed ones; Connection always comes last,
    // taken from keepAlive.
    for (const auto& [name, value] : response.headers) {
        if (name.find_first_of("\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        head += name + ": " + value + "\r\n";
    }
    head += std::string("Connection: ") + (c.keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
    evbuffer* out = bufferevent_get_output(c.bev);
    evbuffer_add(out, head.data(), head.size());
    if (c.headOnly) {
        // The head says how long the body would be; the client reads none.
        if (response.fileDescriptor >= 0) ::close(response.fileDescriptor);
    } else if (response.fileDescriptor >= 0) {
        // Sent from the file (sendfile where the connection allows), never read in whole.
        if (evbuffer_add_file(out, response.fileDescriptor, response.fileOffset,
                              response.fileSize) != 0) {
            ::close(response.fileDescriptor);
            // After a failed file add, the connection ends once what is already queued is sent,
            // and is not kept for another request.
            c.keepAlive = false;
            then = Phase::kClosing;
        }
    } else {
        evbuffer_add(out, response.body.data(), response.body.size());
    }
    c.phase = c.keepAlive ? then : Phase::kClosing;
    // With writing enabled, OnWrite runs once the output buffer has drained, and that is where the
    // connection's next phase begins.
    bufferevent_enable(c.bev, EV_WRITE);
}

void EventHttpServer::Impl::OnWrite(bufferevent*, void* arg) {
    auto& c = *static_cast<Connection*>(arg);
    Impl* impl = c.impl;
    if (c.phase == Phase::kWriting) {
        // The answer is out: the connection waits for the next request.
        c.phase = Phase::kHead;
        c.head = HttpHeadResult();
        c.headOnly = false;
        impl->Arm(c, impl->options.headTimeout);
        bufferevent_enable(c.bev, EV_READ);
        // Process runs at once because a request sent while the last one was handled may already
        // be buffered, and no new read event would announce it.
        impl->Process(c);
    } else if (c.phase == Phase::kClosing) {
        c.phase = Phase::kLinger;
        ::shutdown(bufferevent_getfd(c.bev), SHUT_WR);
        bufferevent_enable(c.bev, EV_READ);
        impl->Arm(c, kLinger);
    }
}

void EventHttpServer::Impl::OnEvent(bufferevent*, short what, void* arg) {
    auto& c = *static_cast<Connection*>(arg);
    // The end of a TLS handshake.
    if (what == BEV_EVENT_CONNECTED) return;
    // Only a write timeout is ever set, so a timeout here means the client stopped taking the
    // answer.
    if (what & BEV_EVENT_TIMEOUT) {
        c.impl->Log(LogLevel::kWarning, c.peer + ":" + std::to_string(c.port) +
                                            ": closed, the client took no byte of the answer for " +
                                            DurationText(c.impl->options.writeTimeout));
    }
    c.impl->Close(c);
}

void EventHttpServer::Impl::OnTimer(evutil_socket_t, short, void* arg) {
    auto& c = *static_cast<Connection*>(arg);
    Impl* impl = c.impl;
    if (c.phase == Phase::kHead) {
        // Empty input counts as between requests, and so does a new connection that has sent
        // nothing yet; both are closed with no answer, while a partial head gets a 408.
        const bool between = evbuffer_get_length(bufferevent_get_input(c.bev)) == 0;
        if (between && impl->options.headTimeout.count() > 0) {
            // A kept connection without a next request: closed quietly.
            return impl->Close(c);
        }
        return impl->Refuse(
            c, 408,
            "the request head did not arrive within " + DurationText(impl->options.headTimeout));
    }
    if (c.phase == Phase::kBody) {
        return impl->Refuse(
            c, 408,
            "the request body did not arrive within " + DurationText(impl->options.bodyTimeout));
    }
    impl->Close(c);  // lingering after a final answer
}

void EventHttpServer::Impl::Close(Connection& c) {
    // The pending count is released first and the id copied, because erasing the map entry
    // destroys c. Freeing the bufferevent closes the socket (BEV_OPT_CLOSE_ON_FREE), and every
    // caller returns without touching c again.
    SetPendingBody(c, 0);
    const std::uint64_t id = c.id;
    if (c.timer) event_free(c.timer);
    if (c.bev) bufferevent_free(c.bev);
    connections.erase(id);
    std::lock_guard lock(countMutex);
    connectionCount = connections.size();
}

void EventHttpServer::Impl::OnWake(evutil_socket_t fd, short, void* arg) {
    auto* impl = static_cast<Impl*>(arg);
    std::uint64_t count = 0;
    // Reading the eventfd resets its counter, so the persistent read event does not fire again
    // until the next write.
    [[maybe_unused]] auto got = ::read(fd, &count, sizeof count);
    std::deque<Delivery> ready;
    bool stop = false;
    {
        std::lock_guard lock(impl->deliveriesMutex);
        // The queue is swapped under the lock and delivered outside it, so responders on other
        // threads never wait for Write.
        ready.swap(impl->deliveries);
        stop = impl->stopping;
    }
    for (Delivery& d : ready) impl->Deliver(std::move(d));
    // Every connection is closed on the loop thread before loopbreak ends event_base_dispatch,
    // which lets Stop's join return.
    if (stop) {
        while (!impl->connections.empty()) impl->Close(*impl->connections.begin()->second);
        event_base_loopbreak(impl->base);
    }
}

void EventHttpServer::Impl::Deliver(Delivery delivery) {
    auto it = connections.find(delivery.id);
    // Also drops a second answer to the same request, because the first one has already moved the
    // connection out of kHandling.
    if (it == connections.end() || it->second->phase != Phase::kHandling) {
        if (delivery.response.fileDescriptor >= 0) ::close(delivery.response.fileDescriptor);
        return;
    }
    Write(*it->second, std::move(delivery.response), Phase::kWriting);
}

EventHttpServer::EventHttpServer(EventHttpOptions options, Handler handler, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(log))) {}

EventHttpServer::~EventHttpServer() {
    Stop();
}

void EventHttpServer::Start(int port) {
    Impl& m = *impl_;
    if (m.running) throw Exception("The HTTP server is already running");
    // TLS is used when either file is given. A TlsServerContext that cannot load throws here,
    // before any loop object exists.
    if (!m.options.certFile.empty() || !m.options.keyFile.empty()) {
        m.tls = std::make_unique<TlsServerContext>(m.options.certFile, m.options.keyFile);
    }
    // Frees whatever has been built so far, resets the fields as they were before Start, and
    // throws; running stays false.
    auto fail = [&](const std::string& why) {
        if (m.resumeAccepting) event_free(m.resumeAccepting);
        m.resumeAccepting = nullptr;
        if (m.listener) evconnlistener_free(m.listener);
        if (m.wake) event_free(m.wake);
        if (m.wakeFd >= 0) ::close(m.wakeFd);
        if (m.base) event_base_free(m.base);
        m.listener = nullptr;
        m.wake = nullptr;
        m.wakeFd = -1;
        m.base = nullptr;
        m.tls.reset();
        throw Exception(why);
    };
    m.base = event_base_new();
    if (!m.base) fail("Cannot create an event loop");
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    // bindAddress must be a dotted IPv4 address and the port must be in 0..65535.
    if (port < 0 || port > 65535 ||
        inet_pton(AF_INET, m.options.bindAddress.c_str(), &where.sin_addr) != 1) {
        fail("Cannot listen on " + m.options.bindAddress + ":" + std::to_string(port));
    }
    // The listen backlog is 128; the listening socket is reusable and closed on exec.
    m.listener =
        evconnlistener_new_bind(m.base, &Impl::OnAccept, &m,
                                LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE | LEV_OPT_CLOSE_ON_EXEC,
                                128, reinterpret_cast<sockaddr*>(&where), sizeof where);
    if (!m.listener) {
        fail("Cannot listen on " + m.options.bindAddress + ":" + std::to_string(port) + ": " +
             std::strerror(errno));
    }
    m.resumeAccepting = evtimer_new(m.base, &Impl::OnResumeAccepting, &m);
    evconnlistener_set_error_cb(m.listener, &Impl::OnAcceptError);
    socklen_t length = sizeof where;
    // The bound port is read back, so Port() reports the port the system chose when 0 was asked
    // for.
    getsockname(evconnlistener_get_fd(m.listener), reinterpret_cast<sockaddr*>(&where), &length);
    m.port = ntohs(where.sin_port);
    // The eventfd is non-blocking, so neither a responder's write nor OnWake's read can block.
    m.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m.wakeFd < 0) fail("Cannot create an event");
    m.wake = event_new(m.base, m.wakeFd, EV_READ | EV_PERSIST, &Impl::OnWake, &m);
    event_add(m.wake, nullptr);
    {
        std::lock_guard lock(m.deliveriesMutex);
        // stopping is cleared so that a restarted server takes answers again.
        m.stopping = false;
    }
    m.running = true;
    // The thread captures the Impl by reference; Stop, which the destructor also calls, joins the
    // thread before anything is freed.
    m.thread = std::thread([&m] {
        // The loop writes with write() and SSL_write(), which raise SIGPIPE on a connection the
        // client has reset. Blocked in this thread, it leaves the write failing with EPIPE, which
        // closes that connection, and nothing else; the process's own handling is not touched.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        event_base_dispatch(m.base);
    });
}

int EventHttpServer::Port() const {
    return impl_->port;
}

bool EventHttpServer::Running() const {
    return impl_->running;
}

std::string EventHttpServer::ReloadTls() {
    return impl_->tls ? impl_->tls->Reload() : std::string();
}

std::int64_t EventHttpServer::PendingBodyBytes() const {
    std::lock_guard lock(impl_->countMutex);
    return impl_->pendingBodies;
}

std::size_t EventHttpServer::Connections() const {
    std::lock_guard lock(impl_->countMutex);
    return impl_->connectionCount;
}

void EventHttpServer::Stop() {
    Impl& m = *impl_;
    if (!m.running) return;
    {
        std::lock_guard lock(m.deliveriesMutex);
        // Set under the mutex before the wake is written, so once the loop has seen it no
        // responder can queue another delivery.
        m.stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m.wakeFd, &one, sizeof one);
    // The loop objects are freed on this thread only after the loop thread has ended.
    if (m.thread.joinable()) m.thread.join();
    // Any delivery still queued is dropped, and its file descriptor is closed.
    for (Impl::Delivery& d : m.deliveries) {
        if (d.response.fileDescriptor >= 0) ::close(d.response.fileDescriptor);
    }
    m.deliveries.clear();
    evconnlistener_free(m.listener);
    event_free(m.resumeAccepting);
    m.resumeAccepting = nullptr;
    event_free(m.wake);
    ::close(m.wakeFd);
    event_base_free(m.base);
    m.listener = nullptr;
    m.wake = nullptr;
    m.wakeFd = -1;
    m.base = nullptr;
    m.tls.reset();
    m.running = false;
}

}  // namespace server
