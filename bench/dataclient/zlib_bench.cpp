// The zlib transforms beside direct zlib calls with the same parameters on the same data:
// deflate (level 1, window bits 15, memory level 8, one finishing call) and inflate. Each run
// reports both bandwidths (of the uncompressed bytes) and their ratio.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <random>
#include <string>

#include "dataclient/zlib_codec.h"

namespace {

// Something like a rows text: short records with repeating field values and varying numbers.
std::string RowsLikeText(std::size_t size) {
    std::mt19937 gen(7);
    static const char* names[] = {"QORVA", "VYNSERVER", "Customer Service", "6.251", "TCP/IP"};
    std::string s;
    while (s.size() < size) {
        s += std::to_string(gen() % 100000);
        s += '\x01';
        s += names[gen() % 5];
        s += '\x01';
        s += std::to_string(gen());
        s += "\r\n";
    }
    s.resize(size);
    return s;
}

std::string RawDeflate(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Inflate into a buffer of the known final size: the best a direct caller can do.
std::string RawInflate(const std::string& in, std::size_t plainSize) {
    std::string out(plainSize, '\0');
    z_stream zs{};
    inflateInit2(&zs, 15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// Thread CPU time, not wall time: on a shared machine preemption would otherwise land on
// whichever side happened to be running.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock>;
    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec));
    }
};

using Clock = ThreadClock;

template <typename Ours, typename Raw>
void Compare(benchmark::State& state, std::size_t plainSize, Ours ours, Raw raw) {
    double oursSeconds = 0;
    double rawSeconds = 0;
    bool oursFirst = true;
    auto timed = [](auto&& f) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(f());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        // Alternate the order so neither side always runs on a warmer cache.
        double o = 0;
        if (oursFirst) {
            o = timed(ours);
            rawSeconds += timed(raw);
        } else {
            rawSeconds += timed(raw);
            o = timed(ours);
        }
        oursFirst = !oursFirst;
        oursSeconds += o;
        state.SetIterationTime(o);
    }
    const double bytes = static_cast<double>(plainSize) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = bytes / oursSeconds / 1e6;
    state.counters["raw_zlib_MBps"] = bytes / rawSeconds / 1e6;
    state.counters["ours_vs_raw"] = rawSeconds / oursSeconds;
}

void BM_ZLibCompressVsRawDeflate(benchmark::State& state) {
    const std::string plain = RowsLikeText(static_cast<std::size_t>(state.range(0)));
    if (rda::ZLibCompress(plain) != RawDeflate(plain)) state.SkipWithError("streams differ");
    Compare(
        state, plain.size(), [&] { return rda::ZLibCompress(plain); },
        [&] { return RawDeflate(plain); });
}

// Arg 1 picks the data: 0 rows-like text (about 2.5:1), 1 a repeated row (far above the
// first guess of the output size, so the output has to grow).
void BM_ZLibDecompressVsRawInflate(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::string plain = RowsLikeText(size);
    if (state.range(1) == 1) {
        plain.clear();
        while (plain.size() < size) plain += "12345\x01QORVA\x016.251\r\n";
        plain.resize(size);
    }
    const std::string stream = RawDeflate(plain);
    if (rda::ZLibDecompress(stream) != plain) state.SkipWithError("round trip failed");
    state.counters["ratio_plain_to_stream"] =
        static_cast<double>(plain.size()) / static_cast<double>(stream.size());
    Compare(
        state, plain.size(), [&] { return rda::ZLibDecompress(stream); },
        [&] { return RawInflate(stream, plain.size()); });
}

BENCHMARK(BM_ZLibCompressVsRawDeflate)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20)->UseManualTime();
BENCHMARK(BM_ZLibDecompressVsRawInflate)
    ->ArgsProduct({{4 << 10, 256 << 10, 4 << 20}, {0, 1}})
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
