// The additive cipher of etRdaEncrypt beside memcpy of the same bytes. Each run reports both
// bandwidths and their ratio; the cipher works in place, memcpy copies to a second buffer.
// Small messages are taken as consecutive slices of a larger region, one call per slice, as a
// stream of replies would be, so the clock's own cost stays out of the figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "dataclient/rda_cipher.h"

namespace {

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

void BM_RdaCipherVsMemcpy(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::size_t count = std::max<std::size_t>(1, (256u << 10) / size);
    std::string buf(size * count, '\0');
    std::string dst(size * count, '\0');
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>(i * 131);
    using Clock = ThreadClock;
    double cipherSeconds = 0;
    double memcpySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (std::size_t k = 0; k < count; ++k) {
            rda::AddToEachByte(buf.data() + k * size, size, 4);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(dst.data() + k * size, buf.data() + k * size, size);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        const double c = std::chrono::duration<double>(t1 - t0).count();
        cipherSeconds += c;
        memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(c);
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::DoNotOptimize(dst.data());
    const double bytes = static_cast<double>(buf.size()) * static_cast<double>(state.iterations());
    const double cipherMBps = bytes / cipherSeconds / 1e6;
    const double memcpyMBps = bytes / memcpySeconds / 1e6;
    state.counters["cipher_MBps"] = cipherMBps;
    state.counters["memcpy_MBps"] = memcpyMBps;
    state.counters["cipher_vs_memcpy"] = cipherMBps / memcpyMBps;
}

BENCHMARK(BM_RdaCipherVsMemcpy)
    ->Arg(55)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
