// AppendRows over the rows text of a 1,000,000-row result (integer, 40-character text, double,
// date and time), in MB of rows text per second, next to a plain memcpy of the same text (the
// floor: no parser can read the text faster than it can be copied).
//
// Two amount columns: prices from 0 to 10000, and small values below 16, where a double's
// decimal text must really be rounded to 15 decimals (the slower path).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datasets/rda_dataset.h"
#include "datasets/transfer_texts.h"

namespace {

constexpr int kRows = 1000000;

double CpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

void AppendDoubleRun(std::string& out, double value) {
    char run[10];
    run[0] = 0x05;
    std::memcpy(run + 1, &value, 8);  // little-endian machines only, as the wire is
    run[9] = 0x02;
    out.append(run, sizeof run);
}

std::string RowsText(bool smallAmounts) {
    std::string text;
    text.reserve(static_cast<std::size_t>(kRows) * 72);
    char name[48];
    for (int i = 0; i < kRows; ++i) {
        text += std::to_string(i + 1);
        text += '\x02';
        std::snprintf(name, sizeof name, "Customer %07d, Service module row text", i);
        text.append(name, 40);
        text += '\x02';
        const double amount = smallAmounts ? (i % 1600) * 0.01 : (i % 1000000) * 0.01;
        AppendDoubleRun(text, amount);
        AppendDoubleRun(text, 45000.0 + i / 1440.0);  // one row a minute
        text += '\x04';
    }
    return text;
}

const std::string& Text(bool smallAmounts) {
    static const std::string prices = RowsText(false);
    static const std::string small = RowsText(true);
    return smallAmounts ? small : prices;
}

void BM_AppendRows(benchmark::State& state) {
    const std::string& text = Text(state.range(0) != 0);
    std::vector<char> copy(text.size());
    std::memset(copy.data(), 1, copy.size());  // the floor copies into memory already mapped
    double appendNs = 0, memcpyNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ds = std::make_unique<TRdaDataSet>();
        datasets::ApplyFieldDefinitions(*ds,
                                        "ID\x02"
                                        "3\x02"
                                        "0\x02\x04"
                                        "NAME\x02"
                                        "1\x02"
                                        "40\x02\x04"
                                        "AMOUNT\x02"
                                        "6\x02"
                                        "0\x02\x04"
                                        "WHEN\x02"
                                        "11\x02"
                                        "0\x02\x04");
        ds->CreateTransientRowList();
        state.ResumeTiming();

        double start = CpuNs();
        const std::size_t rows = datasets::AppendRows(*ds, text);
        appendNs += CpuNs() - start;
        if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("rows lost");

        start = CpuNs();
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::ClobberMemory();
        memcpyNs += CpuNs() - start;

        state.PauseTiming();
        ds.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    const double mb = static_cast<double>(text.size()) / 1e6;
    state.counters["text_MB"] = mb;
    state.counters["append_MB_per_s"] = mb / (appendNs / n / 1e9);
    state.counters["memcpy_MB_per_s"] = mb / (memcpyNs / n / 1e9);
    state.counters["append_ns_per_row"] = appendNs / n / kRows;
    state.SetLabel(state.range(0) ? "amounts below 16; peer: memcpy of the same text"
                                  : "amounts 0..10000; peer: memcpy of the same text");
}
BENCHMARK(BM_AppendRows)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
