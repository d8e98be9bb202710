// rda-server: the reference data server as a program. See --help.
#include <cstdio>
#include <string>
#include <vector>

#include "dataserver/rda_server.h"
#include "dataserver/server_options.h"
#include "platform/program_version.h"
#include "serverbase/service_signals.h"

int main(int argc, char** argv) {
    if (platform::AnswerVersionRequest(argc, argv, "rda-server")) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    server::CommandLine command = server::ParseCommandLine(args);
    if (command.show_help) {
        std::fputs(server::HelpText().c_str(), stdout);
        return 0;
    }
    if (!command.error.empty()) {
        std::fprintf(stderr, "rda-server: %s\n", command.error.c_str());
        return 2;
    }

    server::ServiceSignals signals;
    server::RdaServer rda_server;
    try {
        rda_server.Start(command.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rda-server: %s\n", e.what());
        return 1;
    }
    // Only now does the port accept connections: a unit of Type=notify is ready from here on.
    // SIGHUP loads the TLS certificate again (the server logs how that went) and serves on.
    const int stop = signals.ServeUntilStopped(
        "listening on " + command.options.bind_address + ":" + std::to_string(rda_server.Port()),
        [&rda_server] { rda_server.ReloadTls(); });
    std::fprintf(stderr, "info: %s received, stopping\n", stop == SIGINT ? "SIGINT" : "SIGTERM");
    rda_server.Stop();
    return 0;
}
