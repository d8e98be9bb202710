// The installer's TCP/IP connection check in process against the reference server on
// loopback: resolve, connect, server information, select, rows, disconnect; the same check under
// TLS (verify-full, a fresh handshake each time), to be read against the clear one. Beside
// them, the floor: a bare loopback connect, one request/reply of the same sizes and close.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/csiu_flows.h"
#include "dataserver/rda_server.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/edits_view.h"
#include "support/test_certificates.h"

namespace {

using NullView = testsupport::EditsView;

struct Stack {
    Stack() {
        // Both static because QCoreApplication keeps references to argc and argv, so they must
        // outlive it; the application is created only if none exists and is never deleted.
        static int argc = 1;
        static char name[] = "connection_check_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        server::ServerOptions options;
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        // Port 0 here, with the actual port read back later through Port(). The certificate and
        // key are set only after this Start, so only the second server is given them; both use the
        // same database path.
        server.Start(0, options);
        options.tls_cert_file = certs.server.certificate;
        options.tls_key_file = certs.server.key;
        tlsServer.Start(0, options);
    }
    // Declared before the servers, so the folder and certificates are destroyed after both
    // servers.
    QTemporaryDir folder;
    testsupport::TestCertificates certs;
    server::RdaServer server{server::ServerLog::Silent()};
    server::RdaServer tlsServer{server::ServerLog::Silent()};
};

// A function-local static: the two servers start on first use and are shared by both check
// benchmarks.
Stack& TheStack() {
    static Stack stack;
    return stack;
}

// One view, flow object and socket serve every iteration, so each iteration is a full check on the
// same objects. Each check is timed with steady_clock, and a failed check still adds a sample.
void RunChecks(benchmark::State& state, std::uint16_t port, const TRdaTlsSettings& tls) {
    platform::ScriptedUserMessages messages;
    // Installs messages for the whole run; the guard goes away when RunChecks returns.
    platform::ScopedUserMessages scoped{messages};
    NullView view;
    // The flows read the port as text from the view.
    view.dataPort = std::to_string(port);
    TCSIUMainFlows flows(view);
    // The clear-text benchmark passes empty settings ({}) here.
    flows.ClientSocket().SetTls(tls);
    int failures = 0;
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!flows.ConnectionCheck("TCP/IP")) ++failures;
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // Failures are reported only after the loop, so every iteration still runs.
    if (failures) state.SkipWithError("a connection check failed");
    std::sort(micros.begin(), micros.end());
    // With 300 sorted samples the median is index 150, and p99 is index 296 (0.99 × 299 = 296.01,
    // truncated).
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] =
        micros[static_cast<std::size_t>(0.99 * static_cast<double>(micros.size() - 1))];
}

void BM_TcpIpConnectionCheck(benchmark::State& state) {
    RunChecks(state, TheStack().server.Port(), {});
    state.SetLabel("installer check: connect, server info, select, rows, disconnect");
}
// Real time, because most of each check is spent waiting on the server threads, which this
// thread's CPU time would miss.
BENCHMARK(BM_TcpIpConnectionCheck)->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TcpIpConnectionCheckTls(benchmark::State& state) {
    Stack& stack = TheStack();
    RunChecks(state, stack.tlsServer.Port(),
              {TRdaTlsMode::kVerifyFull, stack.certs.ca.certificate});
    state.SetLabel("the same check under TLS verify-full, a handshake each; peer: the line above");
}
BENCHMARK(BM_TcpIpConnectionCheckTls)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A loopback peer that reads one request and answers with a reply of the given size.
void BM_LoopbackFloor(benchmark::State& state) {
    // sin_port is left zero, so the kernel picks the port. getsockname then writes it into addr,
    // which every connect below reuses.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Request and reply sizes of one check: server-information request, select, their replies.
    constexpr int kRequest = 55 + 120;
    constexpr int kReply = 220;
    // stop is checked only between connections, while accept blocks. The shutdown at the end makes
    // accept fail, which ends the loop.
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        char buffer[4096];
        while (!stop) {
            // One connection at a time, as the client loop opens them one after another.
            int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) break;
            int got = 0;
            // Reads until kRequest bytes have arrived, or until end of stream or an error.
            while (got < kRequest) {
                long n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                got += static_cast<int>(n);
            }
            std::string reply(kReply, 'r');
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            // Blocks until the client closes or sends a byte, so the peer's close comes after the
            // client's.
            char dummy;
            ::recv(c, &dummy, 1, 0);
            ::close(c);
        }
    });
    // Only the size matters; the content is filler.
    std::string request(kRequest, 'q');
    char buffer[4096];
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Socket creation, connect and close fall inside the timed span, as a new connection does
        // in each check.
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        // Without TCP_NODELAY, Nagle's algorithm could hold back the small request.
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        int got = 0;
        while (got < kReply) {
            long n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got += static_cast<int>(n);
        }
        ::close(s);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] =
        micros[static_cast<std::size_t>(0.99 * static_cast<double>(micros.size() - 1))];
    // The flag is set before the shutdown, so the loop exits once accept fails.
    stop = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    // Joined only after the listener is closed; otherwise the peer would still block in accept.
    peer.join();
    state.SetLabel("floor: bare loopback connect, one request/reply, close");
}

}  // namespace

BENCHMARK(BM_LoopbackFloor)->Unit(benchmark::kMicrosecond)->Iterations(300)->UseRealTime();

BENCHMARK_MAIN();
