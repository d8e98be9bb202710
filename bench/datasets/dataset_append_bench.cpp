// Appending a million record images to an in-memory dataset (the last step of loading a large
// result), next to a memcpy of the same bytes into one buffer reserved in advance: the floor
// any row store is measured against. Also shows the arena bytes the rows take per row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "datasets/rda_dataset.h"
#include "datasets/record_image.h"

namespace {

constexpr int kRows = 1'000'000;

void Define(TRdaDataSet& ds) {
    ds.AddFieldDefinition("ID", ftInteger, 0);
    ds.AddFieldDefinition("CODE", ftString, 10);
    ds.AddFieldDefinition("NAME", ftString, 40);
    ds.AddFieldDefinition("AMOUNT", ftFloat, 0);
    ds.AddFieldDefinition("CREATED", ftDateTime, 0);
}

// Nanoseconds per row for copying `bytes` bytes per row into a buffer reserved for all rows.
double MemcpyPeerNsPerRow(std::size_t bytes) {
    const std::string source(bytes, 'x');
    std::vector<char> sink(bytes * kRows);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRows; ++i) {
        std::memcpy(sink.data() + static_cast<std::size_t>(i) * bytes, source.data(), bytes);
    }
    benchmark::DoNotOptimize(sink.data());
    benchmark::ClobberMemory();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / kRows;
}

void BM_AppendMillionRows(benchmark::State& state) {
    std::size_t recordBytes = 0, arenaBytes = 0;
    for (auto _ : state) {
        TRdaDataSet ds;
        Define(ds);
        ds.CreateTransientRowList();
        const TRdaFieldList& layout = ds.RowList()->FieldList();
        std::string image = layout.NewImage();
        TRdaRecordWriter row(layout, image);
        row.SetText(1, "C-0042");
        row.SetText(2, "A customer name of some length");
        row.SetFloat(3, 1234.5);
        for (int i = 0; i < kRows; ++i) {
            row.SetInteger(0, i);
            ds.AppendRecord(image);
        }
        recordBytes = image.size();
        arenaBytes = ds.RowList()->ArenaBytes();
        benchmark::DoNotOptimize(ds.RowList());
    }
    state.counters["record_bytes"] = static_cast<double>(recordBytes);
    state.counters["arena_bytes_per_row"] = static_cast<double>(arenaBytes) / kRows;
    state.counters["ns_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["memcpy_peer_ns_per_row"] = MemcpyPeerNsPerRow(recordBytes);
    state.SetLabel("peer: memcpy of record_bytes per row into one reserved buffer");
}
// Wall-clock time for both figures: the peer is timed with a steady clock.
BENCHMARK(BM_AppendMillionRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
