// Filling and reading record images, the rows loader's inner loop, next to a plain memcpy of
// the same number of bytes (the floor any row builder is measured against).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "datasets/field_list.h"
#include "datasets/record_image.h"

namespace {

// A typical result row: id, code, name, amount, date, flag, counter.
TRdaFieldList TypicalLayout() {
    // The benchmarks below reach fields by position 0 to 6 in this order, so any change to the Add
    // order must be matched in every setter and getter index.
    TRdaFieldList layout;
    layout.Add("ID", ftInteger, 0);
    layout.Add("CODE", ftString, 10);
    layout.Add("NAME", ftString, 40);
    layout.Add("AMOUNT", ftFloat, 0);
    layout.Add("CREATED", ftDateTime, 0);
    layout.Add("ACTIVE", ftBoolean, 0);
    layout.Add("TOTAL", ftLargeint, 0);
    return layout;
}

// Nanoseconds per copy of `bytes` bytes into a fresh string, over `rows` copies.
double MemcpyNsPerRow(std::size_t bytes, std::int64_t rows) {
    // Sixty-four reused strings are picked by i & 63, as in the fill benchmark (row 65 lands in
    // slot 1). After the first round the peer pays only for zeroing and copying, not for
    // allocation.
    const std::string source(bytes, 'x');
    std::vector<std::string> sink(64);
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < rows; ++i) {
        std::string& image = sink[static_cast<std::size_t>(i) & 63];
        // Zero-filling before the copy mirrors the fill benchmark, which assigns a zeroed image
        // before the writer sets its fields.
        image.assign(bytes, '\0');
        std::memcpy(image.data(), source.data(), bytes);
        benchmark::DoNotOptimize(image.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(rows);
}

void SetPeerCounters(benchmark::State& state, std::size_t bytes) {
    state.counters["record_bytes"] = static_cast<double>(bytes);
    // With kIsRate the iteration count is divided by the elapsed time, and one iteration is one
    // row.
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The peer runs after the timed loop, for as many copies as the benchmark ran iterations. Its
    // own steady clock times it, outside the benchmark timer.
    state.counters["memcpy_peer_ns_per_row"] = MemcpyNsPerRow(bytes, state.iterations());
    state.SetLabel("peer: zeroed string + memcpy of record_bytes");
}

void BM_FillRecordImage(benchmark::State& state) {
    const TRdaFieldList layout = TypicalLayout();
    std::vector<std::string> rows(64);
    std::int64_t n = 0;
    for (auto _ : state) {
        std::string& image = rows[static_cast<std::size_t>(n) & 63];
        // The image is zeroed to the full record size for every row, so that cost is part of the
        // figure, as it is in the peer.
        image.assign(static_cast<std::size_t>(layout.RecordSize()), '\0');
        TRdaRecordWriter row(layout, image);
        row.SetInteger(0, static_cast<std::int32_t>(n));
        row.SetText(1, "C-0042");
        row.SetText(2, "Customer Service module installer test row");
        row.SetFloat(3, 1234.5);
        row.SetDateTime(4, 45351.5505);
        row.SetBoolean(5, (n & 1) != 0);
        row.SetLargeint(6, n * 1000);
        benchmark::DoNotOptimize(image.data());
        ++n;
    }
    SetPeerCounters(state, static_cast<std::size_t>(layout.RecordSize()));
}
BENCHMARK(BM_FillRecordImage);

void BM_ReadRecordImage(benchmark::State& state) {
    const TRdaFieldList layout = TypicalLayout();
    // The row is written once, in its own block, so the timed loop below only reads.
    std::string image = layout.NewImage();
    {
        TRdaRecordWriter row(layout, image);
        row.SetInteger(0, 42);
        row.SetText(1, "C-0042");
        row.SetText(2, "Customer Service module installer test row");
        row.SetFloat(3, 1234.5);
        row.SetDateTime(4, 45351.5505);
        row.SetBoolean(5, true);
        row.SetLargeint(6, 1000);
    }
    for (auto _ : state) {
        const TRdaRecordReader row(layout, image);
        std::size_t sum = 0;
        // Every field's null state is read, then each typed value. Summing and DoNotOptimize keep
        // the reads from being dropped.
        for (int f = 0; f < row.FieldCount(); ++f) sum += row.HasValue(f);
        sum += static_cast<std::size_t>(row.Integer(0));
        sum += row.Text(1).size() + row.Text(2).size();
        benchmark::DoNotOptimize(row.Float(3));
        benchmark::DoNotOptimize(row.DateTime(4));
        sum += row.Boolean(5);
        sum += static_cast<std::size_t>(row.Largeint(6));
        benchmark::DoNotOptimize(sum);
    }
    SetPeerCounters(state, image.size());
}
BENCHMARK(BM_ReadRecordImage);

}  // namespace

BENCHMARK_MAIN();
