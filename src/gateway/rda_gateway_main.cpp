// rda-gateway: the HTTP route's server extension on loopback, in front of the data server.
#include <signal.h>

#include <iostream>

#include "gateway/gateway_options.h"
#include "gateway/http_gateway.h"
#include "platform/program_version.h"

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
    // The signals end the program through sigwait below, not through a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    server::HttpGateway gateway(line.options);
    try {
        gateway.Start(line.port);
    } catch (const std::exception& e) {
        std::cerr << "rda-gateway: " << e.what() << "\n";
        return 1;
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    gateway.Stop();
    return 0;
}
