// The installer's select over the web-server route (client socket copy -> HTTP stack on a
// worker thread -> HTTP gateway -> reference data server) next to the same select over the
// direct route (client socket -> data server), both through the real client socket and its
// modal wait, on loopback. The two are timed alternately, iteration by iteration, so both see
// the same machine load; each reports its median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <vector>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/app_services.h"
#include "support/qt_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both routes send this same statement, so their last rows texts can be compared after the
// warm-up.
constexpr char kInstallerQuery[] = "SELECT \"Comp_Name\", \"Version Number\" FROM SY_MASTR\r\n";

// Counts the deliveries of field definitions and rows and keeps the latest rows text. The
// benchmark uses that text to compare the routes, and the rows count to check that each timed HTTP
// select delivered rows.
class CountingDataSet : public IRdaDataSetLink {
  public:
    void ReceiveFieldDefinitions(const std::string&) override { ++definitions; }
    void ReceiveRows(int, const std::string& rowsText) override {
        ++rows;
        lastRows = rowsText;
    }
    int definitions = 0;
    int rows = 0;
    std::string lastRows;
};

double Percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    // Sorts a copy and takes index p*(n-1), rounded down: with 2000 samples the median is sample
    // 999 and the 99th percentile is sample 1979.
    return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

void SetupHttp(TRdaClientSocket& socket, int dataPort, int gatewayPort) {
    socket.SetEncryption(etRdaEncrypt);
    socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
    socket.SetAddress("127.0.0.1");
    socket.SetHost("");
    socket.SetPort(dataPort);
    socket.WebServer().RdaServerAddress = "127.0.0.1";
    socket.WebServer().RdaServerPort = dataPort;
    socket.WebServer().WebServerAddress = "127.0.0.1";
    socket.WebServer().WebServerPort = gatewayPort;
    socket.WebServer().RdaHttpDll = "isapi/RdaHttp.dll";
    socket.SetUserName("QORVA");
    socket.SetPassword("GATEPASS");
    socket.WebServer().SetAddCookie(true);
    socket.WebServer().Timeout = 20;
    socket.WebServer().SetWinInet(true);
    socket.WebServer().SetUseWebServer(true);
}

void BM_SelectHttpRouteVsDirectRoute(benchmark::State& state) {
    testsupport::EnsureCoreApplication();
    QTemporaryDir dir;
    server::ServerOptions options;
    options.database_path = dir.filePath("rda-demo.sqlite").toStdString();
    server::RdaServer data(server::ServerLog::Silent());
    // Port 0 leaves the choice of port to the server, and Port() reads it back for both clients.
    data.Start(0, options);
    server::HttpGateway gateway(server::GatewayOptions{}, [](const std::string&) {});
    gateway.Start(0);

    CountingDataSet directRows, httpRows;
    TRdaClientSocket direct;
    direct.SetEncryption(etRdaEncrypt);
    direct.OnDisconnect = [](TRdaCustomClientSocket*) {};
    direct.SetPort(data.Port());
    direct.ConnectAndWait();
    // Waits up to five seconds for the server's version number to arrive, and stops early if the
    // connection drops.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (direct.Active() && direct.ServerVersionNumber() == 0.0 && Clock::now() < until)
        platform::WaitForEvents(10, false);
    if (!direct.Active()) {
        state.SkipWithError("the direct route cannot connect");
        return;
    }
    TRdaClientSocket web;
    SetupHttp(web, data.Port(), gateway.Port());
    // HTTP selects go through this copy, and web's settings are copied onto it before every
    // select.
    auto copy = web.CreateCopy();

    auto selectDirect = [&] {
        std::string error;
        direct.SendSelect(&directRows, "", error, "", 0, -1, kInstallerQuery);
        return error;
    };
    auto selectHttp = [&] {
        std::string error;
        web.CopySettingsTo(*copy);
        copy->SendSelect(&httpRows, "", error, "", 0, -1, kInstallerQuery);
        return error;
    };
    // Warm-up; also checks that both routes really deliver the row.
    for (int i = 0; i < 20; ++i) {
        // The || stops at the first failure, so a failing direct select skips the HTTP one in that
        // round.
        if (!selectDirect().empty() || !selectHttp().empty()) {
            state.SkipWithError("a select failed");
            return;
        }
    }
    if (httpRows.lastRows != directRows.lastRows || httpRows.lastRows.empty()) {
        state.SkipWithError("the routes do not deliver the same rows");
        return;
    }

    std::vector<double> httpUs, directUs;
    // Taken after the warm-up, so the check below counts only the timed selects, each of which
    // must add exactly one rows delivery.
    const int rowsBefore = httpRows.rows;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        selectDirect();
        const auto t1 = Clock::now();
        // Running both selects back to back in every iteration gives them the same machine load.
        // Their error texts are dropped here, and only the rows count is checked afterwards.
        selectHttp();
        const auto t2 = Clock::now();
        directUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        httpUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        // Only the HTTP select's time becomes the reported iteration time. The direct time reaches
        // the counters only.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    if (httpRows.rows - rowsBefore != static_cast<int>(httpUs.size())) {
        state.SkipWithError("an HTTP select delivered no rows");
        return;
    }
    // Each Percentile call sorts its own copy of the samples.
    state.counters["http_median_us"] = Percentile(httpUs, 0.5);
    state.counters["http_p99_us"] = Percentile(httpUs, 0.99);
    state.counters["direct_median_us"] = Percentile(directUs, 0.5);
    state.counters["direct_p99_us"] = Percentile(directUs, 0.99);
    direct.DisconnectAndWait();
    // Detaches the counting datasets from each socket that used them.
    web.RemoveDataSet(&httpRows);
    copy->RemoveDataSet(&httpRows);
    direct.RemoveDataSet(&directRows);
}

// Manual time: the HTTP route's select alone.
BENCHMARK(BM_SelectHttpRouteVsDirectRoute)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
