// rda-gateway: the HTTP route's server extension on loopback, in front of the data server.
#include <signal.h>

#include <iostream>

#include "gateway/gateway_options.h"
#include "gateway/http_gateway.h"
#include "platform/program_version.h"
#include "serverbase/service_notify.h"

int main(int argc, char** argv) {
    if (platform::AnswerVersionRequest(argc, argv, "rda-gateway")) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    server::GatewayCommandLine line = server::ParseGatewayCommandLine(args);
    if (line.showHelp) {
        std::cout << server::GatewayHelpText();
        return 0;
    }
    if (!line.error.empty()) {
        std::cerr << "rda-gateway: " << line.error << "\n" << server::GatewayHelpText();
        return 2;
    }
    // The signals are taken by sigwait below, not by a handler; blocked before any thread
    // starts, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    server::HttpGateway gateway(line.options);
    try {
        gateway.Start(line.port);
    } catch (const std::exception& e) {
        std::cerr << "rda-gateway: " << e.what() << "\n";
        return 1;
    }
    const std::string status =
        "listening on " + line.options.bindAddress + ":" + std::to_string(gateway.Port());
    server::NotifyReady(status);
    int received = 0;
    // SIGHUP loads the HTTPS certificate again (the gateway logs how that went) and serves on.
    while (sigwait(&signals, &received) == 0 && received == SIGHUP) {
        server::NotifyReloading();
        gateway.ReloadTls();
        server::NotifyReady(status);
    }
    server::NotifyStopping();
    gateway.Stop();
    return 0;
}
