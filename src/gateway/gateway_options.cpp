/*
 * Builds the option table of rda-gateway and reads a command line with it into a
 * GatewayCommandLine. The table is built anew for each use, its rows writing straight into the
 * line passed in and into a Given record that notes what the table alone cannot check.
 * ParseGatewayCommandLine then applies the rules that span several options. GatewayHelpText builds
 * the same table over throwaway objects only for its help, so help and parsing come from the same
 * rows.
 */
#include "gateway/gateway_options.h"

#include "platform/option_parser.h"

namespace server {
namespace {

using platform::OptionRow;
namespace option = platform::option;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What the rows note beside the options: --http-port is required, and a first --user replaces
// the default users.
struct Given {
    // Set by --http-port; a parse that finishes without it is refused afterwards.
    bool port = false;
    // False until the first accepted --user, which clears the default users; later ones append.
    bool users = false;
};

// The gateway's messages name what an option needs, for a missing and a refused value alike
// (the table's refusal "{name} needs {needs}").
std::vector<OptionRow> RouteRows(GatewayCommandLine& line, Given& given) {
    GatewayOptions& o = line.options;
    // Records the port and notes that it was given, for the required-option check after parsing.
    auto port = [&line, &given](long long n) {
        line.port = static_cast<int>(n);
        given.port = true;
    };
    auto user = [&o, &given](const std::string& v) {
        const auto colon = v.find(':');
        // Splits at the first colon: "ann:pw:x" gives name "ann" and password "pw:x". A missing
        // colon or an empty name is refused; an empty password ("ann:") is accepted.
        if (colon == std::string::npos || colon == 0) return false;
        // Only an accepted value clears the defaults, so a refused --user leaves them in place.
        if (!given.users) o.users.clear();
        given.users = true;
        o.users.push_back({v.substr(0, colon), v.substr(colon + 1)});
        return true;
    };
    // Makes one setter per choice, each capturing its cipher by value.
    auto cipher = [&o](TRdaEncryption encryption) {
        return [&o, encryption] { o.encryption = encryption; };
    };
    // Adds the refused value to the message; used by --user and --cipher, while the other rows use
    // the table's default template.
    constexpr char kGot[] = "{name} needs {needs}, got {value}";
    return {
        {"--http-port", "N", option::Number{0, 65535, port}, "", "a port number from 0 to 65535"},
        {"--https-cert CERT --https-key KEY", "", option::HelpOnly{},
         "serve HTTPS with this PEM certificate and key"},
        {"--https-cert", "CERT", option::Into(o.certFile, true), "", "a file name"},
        {"--https-key", "KEY", option::Into(o.keyFile, true), "", "a file name"},
        {"--user", "NAME:PASSWORD", option::Custom{user},
         "who may log in (repeatable; default " + std::string(rda::kDemoUserName) + ":" +
             rda::kDemoPassword + ")",
         "NAME:PASSWORD", kGot},
        {"--cipher", "rda|none",
         option::Choice{{{"rda", cipher(etRdaEncrypt)}, {"none", cipher(etNoEncryption)}}},
         "the clients' and the data server's cipher (default rda)", "rda or none", kGot},
        {"--zlib", "", option::Set(o.zlib), "message bodies are deflated"},
        {"--allow-any-target", "", option::Set(o.allowAnyTarget),
         "forward to data servers off this machine too"},
        {"--files", "DIR", option::Into(o.filesFolder), "also serve the files below DIR by GET",
         "a folder"},
        {"--quiet-ms", "N", option::Time(1, 60000, o.quietTime, milliseconds(1)),
         "how long the data server must stay quiet after a reply\nthat may be the last (default "
         "100)",
         "a number of milliseconds from 1 to 60000"},
    };
}

// The rows that bound sessions, request sizes and timeouts, each writing into the options
// directly.
std::vector<OptionRow> LimitRows(GatewayOptions& o) {
    // Shared needs text of the four rows that take 1 to 3600 seconds.
    constexpr char kSeconds[] = "a number of seconds from 1 to 3600";
    return {
        {"--max-sessions", "N", option::Whole(1, 10000, o.maxSessions),
         "sessions alive at once, each with one connection to its\n"
         "data server; a login beyond them ends the session unused\n"
         "for longest (default 32)",
         "a number of sessions from 1 to 10000"},
        {"--session-idle", "S", option::Time(1, 86400, o.sessionIdleLimit, seconds(1)),
         "end a session without a request for S seconds and close\n"
         "its data-server connection (default 300)",
         "a number of seconds from 1 to 86400"},
        {"--max-body", "BYTES", option::Whole(1024, 104857600 + 4096, o.maxBodyBytes),
         "largest request body; a longer Content-Length is answered\n413 at once (default 1052672)",
         "a number of bytes from 1024 to 104861696"},
        {"--head-timeout", "S", option::Time(1, 3600, o.headTimeout, seconds(1)),
         "a request head must arrive within S seconds (default 10)", kSeconds},
        {"--body-timeout", "S", option::Time(1, 3600, o.bodyTimeout, seconds(1)),
         "its body within S seconds after it (default 30)", kSeconds},
        {"--write-timeout", "S", option::Time(1, 3600, o.writeTimeout, seconds(1)),
         "close a connection that takes no byte of its answer for\nS seconds (default 30)",
         kSeconds},
        {"--max-connections", "N", option::Whole(1, 100000, o.maxConnections),
         "HTTP connections open at once (default 512)", "a number of connections from 1 to 100000"},
        {"--max-pending-bodies", "BYTES", option::Whole(0, 1LL << 40, o.maxPendingBodyBytes),
         "\nbody bytes announced by all requests still arriving,\n"
         "beyond 64 KiB each; more is answered 503 (default 67108864)",
         "a number of bytes from 0 to 1099511627776"},
    };
}

// Every option of rda-gateway, in the order of its help.
platform::OptionTable Options(GatewayCommandLine& line, Given& given) {
    // The default refusal text for rows that bring none of their own.
    platform::OptionTable table("{name} needs {needs}");
    // The order of the rows here is the order of the help text.
    table.Add(RouteRows(line, given)).Add(LimitRows(line.options));
    return table;
}

std::string OutcomeError(const platform::OptionParser::Outcome& outcome) {
    using Kind = platform::OptionParser::Outcome::Kind;
    // Turns a failed outcome into the message shown to the user; the argument is named for unknown
    // and missing values, while a bad value's reason already is the whole message.
    switch (outcome.kind) {
        case Kind::kUnknown:
            return "unknown argument " + outcome.argument;
        case Kind::kMissingValue:
            return outcome.argument + " needs " + outcome.reason;
        case Kind::kBadValue:
            return outcome.reason;
        // Help and success are no errors, so the error text stays empty.
        case Kind::kHelp:
        case Kind::kDone:
            break;
    }
    return {};
}

}  // namespace

GatewayCommandLine ParseGatewayCommandLine(const std::vector<std::string>& args) {
    GatewayCommandLine line;
    Given given;
    const platform::OptionParser::Outcome outcome = Options(line, given).Parse(args);
    // A request for help leaves the error empty; the caller shows the help instead.
    line.showHelp = outcome.kind == platform::OptionParser::Outcome::Kind::kHelp;
    line.error = OutcomeError(outcome);
    // Any outcome other than a finished parse returns here, so the checks below never replace a
    // parse error, and help skips them too.
    if (outcome.kind != platform::OptionParser::Outcome::Kind::kDone) return line;
    if (!given.port) {
        line.error = "--http-port is required";
    } else if (line.options.certFile.empty() != line.options.keyFile.empty()) {
        line.error = "--https-cert and --https-key go together";
    }
    return line;
}

std::string GatewayHelpText() {
    // Throwaway targets: Help only reads the rows, so nothing writes into them.
    GatewayCommandLine unused;
    Given none;
    return "Usage: rda-gateway --http-port N [options]\n"
           "Serves the data protocol's HTTP route on 127.0.0.1:N and forwards every request\n"
           "to the data server named in its URL.\n\n" +
           Options(unused, none).Help() +
           "\nSIGINT or SIGTERM stops the gateway (exit code 0); SIGHUP loads the HTTPS\n"
           "certificate and key again without dropping connections.\n";
}

}  // namespace server
