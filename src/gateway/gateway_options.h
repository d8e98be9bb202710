#pragma once
// The command line of rda-gateway, read without any I/O.
#include <string>
#include <vector>

#include "gateway/http_gateway.h"

namespace server {

struct GatewayCommandLine {
    GatewayOptions options;
    int port = 0;
    bool showHelp = false;
    // Not empty when the arguments could not be used; says which one and why.
    std::string error;
};

// Arguments without the program name.
GatewayCommandLine ParseGatewayCommandLine(const std::vector<std::string>& args);

std::string GatewayHelpText();

}  // namespace server
