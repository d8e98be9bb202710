// rda-gateway: the HTTP route's server extension on loopback, in front of the data server.
#include <iostream>

#include "gateway/gateway_options.h"
#include "gateway/http_gateway.h"
#include "platform/program_version.h"
#include "serverbase/service_signals.h"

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
    server::ServiceSignals signals;
    server::HttpGateway gateway(line.options);
    try {
        gateway.Start(line.port);
    } catch (const std::exception& e) {
        std::cerr << "rda-gateway: " << e.what() << "\n";
        return 1;
    }
    // SIGHUP loads the HTTPS certificate again (the gateway logs how that went) and serves on.
    signals.ServeUntilStopped(
        "listening on " + line.options.bindAddress + ":" + std::to_string(gateway.Port()),
        [&gateway] { gateway.ReloadTls(); });
    gateway.Stop();
    return 0;
}
