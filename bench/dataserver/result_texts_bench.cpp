// Building the rows text of a query result. Two views, each next to its floor:
//  - the writer alone, per row, next to a memcpy of the same bytes;
//  - a whole select from an SQLite file (prepare, step, encode), next to stepping the same
//    statement and reading every column without encoding anything;
//  - a large rows reply (200,000 rows) built and framed for the wire, next to copying the same
//    bytes once into fresh memory, and next to the generic encoding path (message, serialise,
//    frame).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dataclient/frame.h"
#include "dataserver/reply_frames.h"
#include "dataserver/result_texts.h"
#include "dataserver/select_runner.h"

namespace {

using server::RowsTextWriter;

void WriteTypicalRow(RowsTextWriter& w, std::int64_t n) {
    w.Integer(n);
    w.Text("C-0042");
    w.Text("Customer Service module installer test row");
    w.Double(1234.5);
    w.Double(45351.5505);
    w.Boolean((n & 1) != 0);
    w.Currency(n * 10000);
    w.EndRow();
}

// The thread's CPU time, the clock Google Benchmark's CPU column uses, so that the peers stay
// comparable on a machine busy with other work.
double CpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double MemcpyNsPerRow(std::size_t bytes, std::int64_t rows) {
    const std::string source(bytes, 'x');
    std::string sink;
    sink.reserve(bytes * 64);
    const double start = CpuNs();
    for (std::int64_t i = 0; i < rows; ++i) {
        if ((i & 63) == 0) sink.clear();
        sink.append(source);
        benchmark::DoNotOptimize(sink.data());
    }
    return (CpuNs() - start) / static_cast<double>(rows);
}

void BM_WriteRow(benchmark::State& state) {
    RowsTextWriter w;
    std::int64_t n = 0;
    std::size_t row_bytes = 0;
    for (auto _ : state) {
        if ((n & 63) == 0) w.Take();
        std::size_t before = w.Size();
        WriteTypicalRow(w, n++);
        row_bytes = w.Size() - before;
        benchmark::DoNotOptimize(w.Result().data());
    }
    state.counters["row_bytes"] = static_cast<double>(row_bytes);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["memcpy_peer_ns_per_row"] = MemcpyNsPerRow(row_bytes, state.iterations());
    state.SetLabel("peer: appending row_bytes with memcpy");
}
BENCHMARK(BM_WriteRow);

constexpr int kRows = 10000;

class DemoFile {
  public:
    DemoFile() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("rows-bench-" + std::to_string(getpid()) + ".db"))
                    .string();
        std::filesystem::remove(path_);
        auto db = server::SqliteDb::Open(path_, server::SqliteDb::Mode::kReadWriteCreate);
        db->Execute(
            "CREATE TABLE R (ID INTEGER, CODE VARCHAR(10), NAME VARCHAR(60), AMOUNT REAL, "
            "CREATED DATETIME, ACTIVE BOOLEAN, TOTAL DECIMAL(15,2));"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 10000) "
            "INSERT INTO R SELECT x, 'C-' || x, 'Customer Service module installer test row', "
            "x * 1.5, '2026-12-12 13:45:00', x % 2, x * 0.25 FROM c;");
    }
    ~DemoFile() { std::filesystem::remove(path_); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

constexpr char kQuery[] = "SELECT * FROM R";

// Nanoseconds per row of stepping the query and reading every column in its stored type: the
// engine's own cost, which no encoder can go below.
double StepOnlyNsPerRow(const std::shared_ptr<server::SqliteDb>& db, int repeats) {
    const double start = CpuNs();
    std::int64_t rows = 0;
    for (int r = 0; r < repeats; ++r) {
        server::SqliteStatement statement(db, kQuery);
        sqlite3_stmt* stmt = statement.Handle();
        while (statement.Step()) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_INTEGER:
                        benchmark::DoNotOptimize(sqlite3_column_int64(stmt, i));
                        break;
                    case SQLITE_FLOAT:
                        benchmark::DoNotOptimize(sqlite3_column_double(stmt, i));
                        break;
                    default:
                        benchmark::DoNotOptimize(sqlite3_column_blob(stmt, i));
                        benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, i));
                }
            }
            ++rows;
        }
    }
    return (CpuNs() - start) / static_cast<double>(rows);
}

void BM_SelectWholeResult(benchmark::State& state) {
    DemoFile file;
    auto db = server::SqliteDb::Open(file.Path(), server::SqliteDb::Mode::kReadOnly);
    server::CursorTable cursors;
    server::SelectRequest request{kQuery, -1, 0, {}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        server::SelectReply reply = server::RunSelect(db, cursors, 1, request);
        if (reply.failed || reply.rows.row_count != kRows) state.SkipWithError("select failed");
        bytes = reply.rows.rows_text.size();
        benchmark::DoNotOptimize(reply.rows.rows_text.data());
    }
    const double rows = static_cast<double>(state.iterations()) * kRows;
    state.counters["rows_text_bytes"] = static_cast<double>(bytes);
    state.counters["rows_per_s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
    state.counters["ns_per_row"] =
        benchmark::Counter(rows, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["step_only_peer_ns_per_row"] =
        StepOnlyNsPerRow(db, static_cast<int>(state.iterations()));
    state.SetLabel("peer: sqlite3_step + every column read in its own type, no encoding");
}
BENCHMARK(BM_SelectWholeResult)->Unit(benchmark::kMillisecond);

constexpr int kLargeRows = 200000;

server::GrowingBuffer LargeRowsText() {
    RowsTextWriter w;
    for (std::int64_t n = 0; n < kLargeRows; ++n) WriteTypicalRow(w, n);
    return w.Take();
}

// CPU time of one fresh copy of `bytes` (the floor for getting a text into a frame).
double FreshCopyMs(std::string_view bytes) {
    const double start = CpuNs();
    std::string copy;
    copy.reserve(bytes.size());
    copy.append(bytes);
    benchmark::DoNotOptimize(copy.data());
    return (CpuNs() - start) / 1e6;
}

// The generic path: rows text into a message, serialised, transformed, framed, appended.
double GenericEncodeMs(server::GrowingBuffer text, TRdaTransforms& transforms) {
    const double start = CpuNs();
    TRdaStringLine line =
        server::ServerReply::Rows(server::RowsReplyParts{1, 0, std::move(text), false}).TakeLine();
    std::string out;
    out += rda::ServerEncodeMessage(line, transforms);
    benchmark::DoNotOptimize(out.data());
    return (CpuNs() - start) / 1e6;
}

void BM_BuildAndFrameLargeRowsReply(benchmark::State& state) {
    TRdaTransforms transforms;
    transforms.SetEncryption(static_cast<TRdaEncryption>(state.range(0)));
    std::size_t frame_bytes = 0;
    double copy_ms = 0;
    double generic_ms = 0;
    for (auto _ : state) {
        server::GrowingBuffer text = LargeRowsText();
        std::string out;
        server::AppendReplyFrame(
            server::ServerReply::Rows(server::RowsReplyParts{1, 0, std::move(text), false}),
            transforms, out);
        frame_bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        server::GrowingBuffer again = LargeRowsText();
        copy_ms += FreshCopyMs(again.View());
        generic_ms += GenericEncodeMs(std::move(again), transforms);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_bytes"] = static_cast<double>(frame_bytes);
    state.counters["fresh_copy_peer_ms"] = copy_ms / n;
    state.counters["generic_encode_ms"] = generic_ms / n;
    state.SetLabel(state.range(0) == etRdaEncrypt ? "+4 cipher" : "no transform");
}
BENCHMARK(BM_BuildAndFrameLargeRowsReply)
    ->Arg(etNoEncryption)
    ->Arg(etRdaEncrypt)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
