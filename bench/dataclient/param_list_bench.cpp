// Writing and reading the wire string of a 1,000-item param list of mixed types, in items per
// second, next to a plain memcpy of the same bytes (the floor no encoder can beat).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataclient/param_list.h"

namespace {

constexpr int kItems = 1000;

TRdaParamList MixedList() {
    TRdaParamList list;
    for (int i = 0; i < kItems; ++i) {
        TRdaParamItem& item = list.Add();
        item.Name("PARAM_" + std::to_string(i));
        switch (i % 8) {
            case 0:
                item.AsInteger(i * 7919);
                break;
            case 1:
                item.AsString("Customer name " + std::to_string(i));
                break;
            case 2:
                item.AsFloat(i * 0.125);
                break;
            case 3:
                item.AsCurrency(Currency{i * 10001LL});
                break;
            case 4:
                item.AsDateTime(45000.5 + i);
                break;
            case 5:
                item.AsBoolean(i % 3 == 0);
                break;
            case 6:
                item.AsBlob(std::string(24, static_cast<char>(i)));
                break;
            case 7:
                item.DataType(ftString);
                item.SetNull();
                break;
        }
    }
    return list;
}

void BM_ParamListWrite(benchmark::State& state) {
    const TRdaParamList list = MixedList();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string wire = list.SaveToString(false);
        bytes = wire.size();
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(std::to_string(bytes) + " wire bytes");
}

void BM_ParamListRead(benchmark::State& state) {
    const std::string wire = MixedList().SaveToString(false);
    for (auto _ : state) {
        TRdaParamList list = TRdaParamList::CreateFromString(wire);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
    state.SetLabel(std::to_string(wire.size()) + " wire bytes");
}

// The floor: copying the same bytes, counted as the same number of items.
void BM_MemcpySameBytes(benchmark::State& state) {
    const std::string wire = MixedList().SaveToString(false);
    std::vector<char> target(wire.size());
    for (auto _ : state) {
        std::memcpy(target.data(), wire.data(), wire.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
    state.SetLabel(std::to_string(wire.size()) + " wire bytes (floor)");
}

// Large values: the writer's buffer grows by at most 32 KiB a step, so this shows whether the
// copying behind those steps stays linear (64 items of 1 MiB each, next to one memcpy of them).
TRdaParamList LargeList() {
    TRdaParamList list;
    for (int i = 0; i < 64; ++i) list.Add().AsBlob(std::string(1 << 20, static_cast<char>(i)));
    return list;
}

void BM_ParamListWriteLarge(benchmark::State& state) {
    const TRdaParamList list = LargeList();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string wire = list.SaveToString(false);
        bytes = wire.size();
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(std::to_string(bytes) + " wire bytes");
}

void BM_MemcpyLargeSameBytes(benchmark::State& state) {
    const std::string wire = LargeList().SaveToString(false);
    std::vector<char> target(wire.size());
    for (auto _ : state) {
        std::memcpy(target.data(), wire.data(), wire.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
    state.SetLabel(std::to_string(wire.size()) + " wire bytes (floor)");
}

}  // namespace

BENCHMARK(BM_ParamListWrite);
BENCHMARK(BM_ParamListRead);
BENCHMARK(BM_MemcpySameBytes);
BENCHMARK(BM_ParamListWriteLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyLargeSameBytes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
