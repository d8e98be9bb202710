// One select round trip against the reference server over loopback (request frame written,
// definitions and rows frames read and decoded), next to the floor: a loopback ping-pong that
// moves exactly the same byte counts with a peer that does nothing else. The two are measured
// interleaved, iteration by iteration, so that both see the same machine load; each reports
// its median and 99th percentile.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dataclient/frame.h"
#include "dataclient/protocol_codes.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"
#include "dataserver/rda_server.h"
#include "support/raw_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sent exactly as written, including the trailing CRLF.
constexpr char kInstallerQuery[] = "SELECT \"Comp_Name\", \"Version Number\" FROM SY_MASTR\r\n";

// Reads `request` bytes, answers `reply`, until the client goes.
class PingPongPeer {
  public:
    // Serves exactly one client: Run accepts once and ends when that client closes. The destructor
    // joins the thread, so the client connection must be closed first, or the join blocks.
    PingPongPeer(std::size_t request, std::string reply) : request_(request), reply_(reply) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Backlog 1 is enough for the single connection.
        listen(listen_, 1);
        socklen_t n = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // Started last, so port_ and the listening socket are ready before Run uses them.
        thread_ = std::thread([this] { Run(); });
    }
    ~PingPongPeer() {
        thread_.join();
        close(listen_);
    }
    std::uint16_t Port() const { return port_; }

  private:
    void Run() {
        const int fd = accept(listen_, nullptr, nullptr);
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Each round reads exactly request_ bytes into this buffer before sending the whole reply.
        std::string buffer(request_, '\0');
        for (;;) {
            std::size_t got = 0;
            while (got < request_) {
                const ssize_t n = recv(fd, buffer.data() + got, request_ - got, 0);
                // End of stream or an error ends the peer; this is how the client's Close stops
                // the thread.
                if (n <= 0) {
                    close(fd);
                    return;
                }
                got += static_cast<std::size_t>(n);
            }
            if (send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL) <= 0) break;
        }
        close(fd);
    }

    std::size_t request_;
    std::string reply_;
    int listen_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Takes the samples by value and sorts the copy. With 5000 samples, p = 0.5 gives index 2499 (the
// lower middle) and p = 0.99 gives index 4949.
double Percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    return samples[index];
}

void BM_SelectRoundTripVsPingPong(benchmark::State& state) {
    QTemporaryDir dir;
    server::ServerOptions options;
    options.database_path = dir.filePath("rda-demo.sqlite").toStdString();
    server::RdaServer rda(server::ServerLog::Silent());
    rda.Start(0, options);

    TRdaTransforms client;
    // The same transforms object encodes each request and decodes each reply.
    client.SetEncryption(etRdaEncrypt);
    // Rebuilt on every call, so the timed select includes building and encoding the request. The
    // floor sends the prebuilt request bytes instead.
    auto request_frame = [&] {
        TRdaStringLine select;
        select.SetToken(rda::token::kSelect);
        select.SetObjectId(1);
        select.AddText(kInstallerQuery);
        select.AddInteger(-1);
        select.AddInteger(0);
        select.AddText(std::string(1, rda::kDataBaseSeparator));
        return rda::EncodeMessage(select, client);
    };

    testsupport::RawClient to_server;
    if (!to_server.Connect(rda.Port())) {
        state.SkipWithError("cannot connect to the server");
        return;
    }
    // One round trip to learn the reply's size, which the floor then moves.
    std::size_t reply_size = 0;
    std::string request = request_frame();
    to_server.Send(request);
    // The reply arrives as two frames, definitions and rows. 4 bytes are added per frame beside
    // its body, so the floor moves the same total.
    for (int i = 0; i < 2; ++i) {
        auto body = to_server.ReceiveFrame(5000);
        if (!body) {
            state.SkipWithError("no reply from the server");
            return;
        }
        reply_size += 4 + body->size();
    }
    PingPongPeer peer(request.size(), std::string(reply_size, 'r'));
    testsupport::RawClient to_peer;
    to_peer.Connect(peer.Port());

    std::vector<double> select_us, floor_us;
    bool ok = true;
    // Select and floor run back to back in each iteration, so both see the same load.
    for (auto _ : state) {
        auto t0 = Clock::now();
        to_server.Send(request_frame());
        auto defs = to_server.ReceiveFrame(5000);
        auto rows = to_server.ReceiveFrame(5000);
        // A missing frame ends the loop; the error is reported after the peer connection is
        // closed.
        if (!defs || !rows) {
            ok = false;
            break;
        }
        // Decoding both frames falls inside the select's timed span.
        auto d = rda::DecodeMessage(*defs, client);
        auto r = rda::DecodeMessage(*rows, client);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(r);
        auto t1 = Clock::now();
        to_peer.Send(request);
        std::string pong = to_peer.ReceiveExactly(reply_size, 5000);
        auto t2 = Clock::now();
        if (pong.size() != reply_size) {
            ok = false;
            break;
        }
        select_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floor_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        // Only the select time feeds the manual timer; the floor appears only in the counters.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // Makes the peer's recv return 0, so its thread ends before the peer's destructor joins it.
    to_peer.Close();
    if (!ok || select_us.empty()) {
        state.SkipWithError("a round trip failed");
        return;
    }
    const double select_median = Percentile(select_us, 0.5);
    const double floor_median = Percentile(floor_us, 0.5);
    state.counters["select_median_us"] = select_median;
    state.counters["select_p99_us"] = Percentile(select_us, 0.99);
    state.counters["floor_median_us"] = floor_median;
    state.counters["floor_p99_us"] = Percentile(floor_us, 0.99);
    // The median select time minus the median floor time.
    state.counters["median_over_floor_us"] = select_median - floor_median;
    state.counters["request_bytes"] = static_cast<double>(request.size());
    state.counters["reply_bytes"] = static_cast<double>(reply_size);
}
BENCHMARK(BM_SelectRoundTripVsPingPong)
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
