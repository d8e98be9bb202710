// rda-server: the reference data server as a program. See --help.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "dataserver/rda_server.h"
#include "dataserver/server_options.h"
#include "platform/program_version.h"
#include "serverbase/service_notify.h"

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

    // The signals are taken by sigwait below; blocked before any thread starts, so that every
    // thread inherits the mask and none of them is interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    server::RdaServer rda_server;
    try {
        rda_server.Start(command.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rda-server: %s\n", e.what());
        return 1;
    }
    // Only now does the port accept connections: a unit of Type=notify is ready from here on.
    server::NotifyReady("listening on " + command.options.bind_address + ":" +
                        std::to_string(rda_server.Port()));
    int signal_number = 0;
    // SIGHUP loads the TLS certificate again (the server logs how that went) and serves on.
    while (sigwait(&signals, &signal_number) == 0 && signal_number == SIGHUP) {
        server::NotifyReloading();
        rda_server.ReloadTls();
        server::NotifyReady("listening on " + command.options.bind_address + ":" +
                            std::to_string(rda_server.Port()));
    }
    server::NotifyStopping();
    std::fprintf(stderr, "info: %s received, stopping\n",
                 signal_number == SIGINT ? "SIGINT" : "SIGTERM");
    rda_server.Stop();
    return 0;
}
