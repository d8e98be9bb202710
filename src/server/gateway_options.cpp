/*
 * Turns the gateway's command-line arguments into a GatewayCommandLine holding the port, the
 * options and the help flag, or an error text. ParseGatewayCommandLine walks the arguments once,
 * letting an option consume the argument after it, and stops at the first bad one; ParseNumber
 * checks the numeric values.
 */
#include "server/gateway_options.h"

namespace server {

namespace {

// Only plain decimal digits pass, with no sign or spaces. At most nine digits keeps the value
// below 1,000,000,000, so the loop cannot overflow; "080" gives 80, while "65536" fails the
// --http-port range.
bool ParseNumber(const std::string& text, long low, long high, long& out) {
    if (text.empty() || text.size() > 9) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    out = value;
    return true;
}

}  // namespace

GatewayCommandLine ParseGatewayCommandLine(const std::vector<std::string>& args) {
    GatewayCommandLine line;
    bool portGiven = false;
    bool usersGiven = false;
    // Each error returns at once with error set; fields parsed so far stay in the returned line,
    // so callers must test error first.
    auto fail = [&](const std::string& why) {
        line.error = why;
        return line;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The next argument is taken whatever it looks like, so "--https-cert --zlib" uses
        // "--zlib" as the file name; false only when the option comes last.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        long number = 0;
        // Help does not stop the loop: later arguments are still parsed, and an unknown one still
        // fails.
        if (arg == "--help" || arg == "-h") {
            line.showHelp = true;
        } else if (arg == "--http-port") {
            if (!value(text) || !ParseNumber(text, 0, 65535, number))
                return fail("--http-port needs a port number from 0 to 65535");
            line.port = static_cast<int>(number);
            portGiven = true;
        } else if (arg == "--https-cert") {
            if (!value(line.options.certFile)) return fail("--https-cert needs a file name");
        } else if (arg == "--https-key") {
            if (!value(line.options.keyFile)) return fail("--https-key needs a file name");
        } else if (arg == "--user") {
            if (!value(text)) return fail("--user needs NAME:PASSWORD");
            // The split is at the first colon, so the password may contain colons or be empty,
            // while an empty name is refused.
            const auto colon = text.find(':');
            if (colon == std::string::npos || colon == 0)
                return fail("--user needs NAME:PASSWORD, got " + text);
            // The first --user drops the default users and later ones add to the list: "--user a:1
            // --user b:2" leaves exactly a and b.
            if (!usersGiven) line.options.users.clear();
            usersGiven = true;
            line.options.users.push_back({text.substr(0, colon), text.substr(colon + 1)});
        } else if (arg == "--cipher") {
            if (!value(text)) return fail("--cipher needs rda or none");
            if (text == "rda") {
                line.options.encryption = etRdaEncrypt;
            } else if (text == "none") {
                line.options.encryption = etNoEncryption;
            } else {
                return fail("--cipher needs rda or none, got " + text);
            }
        } else if (arg == "--files") {
            if (!value(line.options.filesFolder) || line.options.filesFolder.empty())
                return fail("--files needs a folder");
        } else if (arg == "--zlib") {
            line.options.zlib = true;
        } else if (arg == "--allow-any-target") {
            line.options.allowAnyTarget = true;
        } else if (arg == "--quiet-ms") {
            if (!value(text) || !ParseNumber(text, 1, 60000, number))
                return fail("--quiet-ms needs a number of milliseconds from 1 to 60000");
            line.options.quietTime = std::chrono::milliseconds(number);
        } else {
            return fail("unknown argument " + arg);
        }
    }
    // With help asked for, the required-port and certificate/key checks are skipped.
    if (line.showHelp) return line;
    if (!portGiven) return fail("--http-port is required");
    if (line.options.certFile.empty() != line.options.keyFile.empty())
        return fail("--https-cert and --https-key go together");
    return line;
}

std::string GatewayHelpText() {
    return "rda-gateway --http-port N [options]\n"
           "  Serves the data protocol's HTTP route on 127.0.0.1:N and forwards every request\n"
           "  to the data server named in its URL.\n"
           "  --https-cert CERT --https-key KEY  serve HTTPS with this PEM certificate and key\n"
           "  --user NAME:PASSWORD   who may log in (repeatable; default QORVA:GATEPASS)\n"
           "  --cipher rda|none      the clients' and the data server's cipher (default rda)\n"
           "  --zlib                 message bodies are deflated\n"
           "  --allow-any-target     forward to data servers off this machine too\n"
           "  --files DIR            also serve the files below DIR by GET\n"
           "  --quiet-ms N           how long the data server must stay quiet after a reply\n"
           "                         that may be the last (default 100)\n";
}

}  // namespace server
