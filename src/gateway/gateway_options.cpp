#include "gateway/gateway_options.h"

#include "platform/option_parser.h"

namespace server {

GatewayCommandLine ParseGatewayCommandLine(const std::vector<std::string>& args) {
    GatewayCommandLine line;
    GatewayOptions& o = line.options;
    bool portGiven = false;
    bool usersGiven = false;
    auto fail = [&](const std::string& why) {
        line.error = why;
        return line;
    };
    // The gateway's messages name what an option needs, for a missing and a refused value alike.
    constexpr char kPort[] = "a port number from 0 to 65535";
    constexpr char kQuiet[] = "a number of milliseconds from 1 to 60000";
    platform::OptionParser parser;
    parser.Value(
        "--http-port",
        [&](const std::string& v) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(v, 0, 65535, n))
                return "--http-port needs " + std::string(kPort);
            line.port = static_cast<int>(n);
            portGiven = true;
            return {};
        },
        kPort);
    parser.Value(
        "--https-cert",
        [&](const std::string& v) {
            o.certFile = v;
            return std::string();
        },
        "a file name");
    parser.Value(
        "--https-key",
        [&](const std::string& v) {
            o.keyFile = v;
            return std::string();
        },
        "a file name");
    parser.Value(
        "--user",
        [&](const std::string& v) -> std::string {
            const auto colon = v.find(':');
            if (colon == std::string::npos || colon == 0)
                return "--user needs NAME:PASSWORD, got " + v;
            if (!usersGiven) o.users.clear();
            usersGiven = true;
            o.users.push_back({v.substr(0, colon), v.substr(colon + 1)});
            return {};
        },
        "NAME:PASSWORD");
    parser.Value(
        "--cipher",
        [&](const std::string& v) -> std::string {
            if (v == "rda") {
                o.encryption = etRdaEncrypt;
            } else if (v == "none") {
                o.encryption = etNoEncryption;
            } else {
                return "--cipher needs rda or none, got " + v;
            }
            return {};
        },
        "rda or none");
    parser.Value(
        "--files",
        [&](const std::string& v) -> std::string {
            if (v.empty()) return "--files needs a folder";
            o.filesFolder = v;
            return {};
        },
        "a folder");
    parser.Flag("--zlib", [&] { o.zlib = true; });
    parser.Flag("--allow-any-target", [&] { o.allowAnyTarget = true; });
    parser.Value(
        "--quiet-ms",
        [&](const std::string& v) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(v, 1, 60000, n))
                return "--quiet-ms needs " + std::string(kQuiet);
            o.quietTime = std::chrono::milliseconds(n);
            return {};
        },
        kQuiet);

    constexpr char kSessions[] = "a number of sessions from 1 to 10000";
    parser.Value(
        "--max-sessions",
        [&](const std::string& v) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(v, 1, 10000, n))
                return "--max-sessions needs " + std::string(kSessions);
            o.maxSessions = static_cast<std::size_t>(n);
            return {};
        },
        kSessions);
    constexpr char kIdle[] = "a number of seconds from 1 to 86400";
    parser.Value(
        "--session-idle",
        [&](const std::string& v) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(v, 1, 86400, n))
                return "--session-idle needs " + std::string(kIdle);
            o.sessionIdleLimit = std::chrono::seconds(n);
            return {};
        },
        kIdle);

    constexpr char kBody[] = "a number of bytes from 1024 to 104861696";
    parser.Value(
        "--max-body",
        [&](const std::string& v) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(v, 1024, 104857600 + 4096, n))
                return "--max-body needs " + std::string(kBody);
            o.maxBodyBytes = n;
            return {};
        },
        kBody);
    constexpr char kSeconds[] = "a number of seconds from 1 to 3600";
    auto seconds = [&](const char* name, std::chrono::milliseconds& out) {
        parser.Value(
            name,
            [name, &out, kSeconds](const std::string& v) -> std::string {
                long long n = 0;
                if (!platform::ParseBoundedInt(v, 1, 3600, n))
                    return std::string(name) + " needs " + kSeconds;
                out = std::chrono::seconds(n);
                return {};
            },
            kSeconds);
    };
    seconds("--head-timeout", o.headTimeout);
    seconds("--body-timeout", o.bodyTimeout);
    seconds("--write-timeout", o.writeTimeout);
    constexpr char kConnections[] = "a number of connections from 1 to 100000";
    parser.Value(
        "--max-connections",
        [&](const std::string& v) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(v, 1, 100000, n))
                return "--max-connections needs " + std::string(kConnections);
            o.maxConnections = static_cast<std::size_t>(n);
            return {};
        },
        kConnections);

    constexpr char kPending[] = "a number of bytes from 0 to 1099511627776";
    parser.Value(
        "--max-pending-bodies",
        [&](const std::string& v) -> std::string {
            long long n = 0;
            if (!platform::ParseBoundedInt(v, 0, 1LL << 40, n))
                return "--max-pending-bodies needs " + std::string(kPending);
            o.maxPendingBodyBytes = n;
            return {};
        },
        kPending);

    using Kind = platform::OptionParser::Outcome::Kind;
    const platform::OptionParser::Outcome outcome = parser.Parse(args);
    switch (outcome.kind) {
        case Kind::kHelp:
            line.showHelp = true;
            return line;
        case Kind::kUnknown:
            return fail("unknown argument " + outcome.argument);
        case Kind::kMissingValue:
            return fail(outcome.argument + " needs " + outcome.reason);
        case Kind::kBadValue:
            return fail(outcome.reason);
        case Kind::kDone:
            break;
    }
    if (!portGiven) return fail("--http-port is required");
    if (o.certFile.empty() != o.keyFile.empty())
        return fail("--https-cert and --https-key go together");
    return line;
}

std::string GatewayHelpText() {
    return "rda-gateway --http-port N [options]\n"
           "  Serves the data protocol's HTTP route on 127.0.0.1:N and forwards every request\n"
           "  to the data server named in its URL.\n"
           "  --https-cert CERT --https-key KEY  serve HTTPS with this PEM certificate and key\n"
           "  --user NAME:PASSWORD   who may log in (repeatable; default " +
           std::string(rda::kDemoUserName) + ":" + rda::kDemoPassword +
           ")\n"
           "  --cipher rda|none      the clients' and the data server's cipher (default rda)\n"
           "  --zlib                 message bodies are deflated\n"
           "  --allow-any-target     forward to data servers off this machine too\n"
           "  --files DIR            also serve the files below DIR by GET\n"
           "  --quiet-ms N           how long the data server must stay quiet after a reply\n"
           "                         that may be the last (default 100)\n"
           "  --max-sessions N       sessions alive at once, each with one connection to its\n"
           "                         data server; a login beyond them ends the session unused\n"
           "                         for longest (default 32)\n"
           "  --session-idle S       end a session without a request for S seconds and close\n"
           "                         its data-server connection (default 300)\n"
           "  --max-body BYTES       largest request body; a longer Content-Length is answered\n"
           "                         413 at once (default 1052672)\n"
           "  --head-timeout S       a request head must arrive within S seconds (default 10)\n"
           "  --body-timeout S       its body within S seconds after it (default 30)\n"
           "  --write-timeout S      close a connection that takes no byte of its answer for\n"
           "                         S seconds (default 30)\n"
           "  --max-connections N    HTTP connections open at once (default 512)\n"
           "  --max-pending-bodies BYTES\n"
           "                         body bytes announced by all requests still arriving,\n"
           "                         beyond 64 KiB each; more is answered 503 (default 67108864)\n";
}

}  // namespace server
