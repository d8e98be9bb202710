/*
 * Parses rda-server's command line into ServerOptions. Each option group builds OptionRows whose
 * actions write straight into the ServerOptions and the Given flags, so the table built by Options
 * must not outlive them. ParseCommandLine runs the table once, then checks combinations no single
 * row can see (TLS files in pairs, --tls-required, --des-key against --cipher) and turns --des-key
 * into DES encryption. HelpText builds the same table over throwaway values only to print it.
 */
#include "dataserver/server_options.h"

#include <chrono>
#include <limits>
#include <optional>

#include "platform/option_parser.h"

namespace server {

// Splits on every comma; 3 or 4 parts with a non-empty code are accepted, and the port may be any
// 32-bit value, negative ones included. "DEMO,localhost,4000" gives DEMO, localhost, 4000 and an
// empty LAN address; "A,h,1," gives an empty fourth part too.
std::optional<DirectoryRow> ParseDirectoryRow(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // On the last part comma is npos, and substr takes the rest of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty()) return std::nullopt;
    long long port = 0;
    if (!platform::ParseBoundedInt(parts[2], std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(), port)) {
        return std::nullopt;
    }
    // The port narrows to int without loss, having been checked against the 32-bit range.
    return DirectoryRow{parts[0], parts[1], static_cast<int>(port),
                        parts.size() == 4 ? parts[3] : std::string()};
}

// With DES a missing key throws, and the key is set before SetEncryption; compression is added
// only with --zlib.
TRdaTransforms ServerOptions::MakeTransforms() const {
    TRdaTransforms transforms;
    if (encryption == etDESEncrypt) {
        if (des_key.empty()) throw Exception("DES encryption needs a key (--des-key)");
        transforms.SetEncryptKeyIn(des_key);
    }
    transforms.SetEncryption(encryption);
    if (zlib) transforms.SetCompression(acRdaZLib);
    return transforms;
}

namespace {

using platform::OptionRow;
namespace option = platform::option;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What the rows note beside the options: a first --user replaces the default users, and
// --des-key goes with no --cipher.
struct Given {
    // Set by the first accepted --user, so only that one clears the default users and later ones
    // add to the list.
    bool users = false;
    // Set by --cipher; ParseCommandLine refuses it together with --des-key.
    bool cipher = false;
};

// Port 0 is accepted, and --db-pool is held to 1..1000; values outside a row's range are refused
// with that row's own message.
std::vector<OptionRow> ListenRows(ServerOptions& o) {
    return {
        {"--port", "N", option::Whole(0, 65535, o.port),
         "TCP port (default " + std::to_string(kDefaultPort) + "; 0 picks a free one)", "",
         "not a port number: {value}"},
        {"--bind", "ADDR", option::Into(o.bind_address), "address to listen on (default 127.0.0.1)",
         "", "needs an address"},
        {"--db", "PATH|URI", option::Into(o.database_path),
         "SQLite database file (default data/rda-demo.sqlite, created with\n"
         "demo tables on first start when missing), or a PostgreSQL database\n"
         "as postgresql://USER@HOST:PORT/DBNAME (demo tables made on first\n"
         "start when the database has none)",
         "", "needs a file path or a postgresql:// URI"},
        {"--db-pool", "N", option::Whole(1, 1000, o.db_pool),
         "PostgreSQL connections at most, one per client session (default " +
             std::to_string(kDefaultDbPool) + ")",
         "", "expected 1 to 1000 connections, got {value}"},
    };
}

std::vector<OptionRow> TransformRows(ServerOptions& o, Given& given) {
    // Makes one action per choice: each stores its encryption and records that --cipher was given,
    // the record ParseCommandLine checks against --des-key.
    auto cipher = [&o, &given](TRdaEncryption encryption) {
        return [&o, &given, encryption] {
            o.encryption = encryption;
            given.cipher = true;
        };
    };
    // --des-key only stores the key here; the switch to DES encryption happens after parsing, so
    // it holds wherever the option stands on the line.
    return {
        {"--cipher", "none|rda",
         option::Choice{{{"none", cipher(etNoEncryption)}, {"rda", cipher(etRdaEncrypt)}}},
         "message encryption (default rda: every byte + 4)", "",
         "expected none or rda, got {value}"},
        {"--des-key", "KEY", option::Into(o.des_key), "DES encryption with this key instead", "",
         "needs a key"},
        {"--zlib", "", option::Set(o.zlib), "zlib compression of whole messages"},
        {"--compress-rows", "", option::Set(o.compress_rows),
         "deflate rows texts and set the compressed flag"},
        {"--no-packets-ahead", "", option::Set(o.packets_ahead, false),
         "read each packet of a result only when it is asked for (by\n"
         "default the next one is read while the client takes the last)"},
    };
}

std::vector<OptionRow> DirectoryRows(ServerOptions& o, Given& given) {
    // Splits at the first colon: "a:b" gives user a with password b, "c:d:e" user c with password
    // "d:e", "a:" an empty password; "a" and ":b" are refused.
    auto user = [&o, &given](const std::string& v) {
        const auto colon = v.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        if (!given.users) o.users.clear();
        given.users = true;
        o.users.push_back({v.substr(0, colon), v.substr(colon + 1)});
        return true;
    };
    // A refused row is not added; the result tells whether the value was taken.
    auto row = [&o](const std::string& v) {
        auto parsed = ParseDirectoryRow(v);
        if (parsed) o.directory_rows.push_back(*parsed);
        return parsed.has_value();
    };
    // Like cipher above, one action per mode, each setting o.cookies.
    auto cookies = [&o](CookieMode mode) { return [&o, mode] { o.cookies = mode; }; };
    return {
        {"--user", "NAME:PASSWORD", option::Custom{user},
         "who may log in; repeatable; replaces the default " + std::string(rda::kDemoUserName) +
             ":" + rda::kDemoPassword,
         "", "expected NAME:PASSWORD, got {value}"},
        {"--no-echo", "", option::Set(o.echo_probe, false),
         "do not answer the echo probe on port + 10000 (answered by default:\n"
         "whatever a client sends there comes back, in small amounts)"},
        {"--directory-row", "CODE,HOST,PORT[,LANADDRESS]", option::Custom{row},
         "\na row of the directory table QVVYNHOSTS when the database is made;\n"
         "repeatable; replaces the default row DEMO,localhost,PORT,127.0.0.1",
         "", "expected CODE,HOST,PORT[,LANADDRESS], got {value}"},
        {"--cookies", "off|auto|on",
         option::Choice{{{"off", cookies(CookieMode::kOff)},
                         {"auto", cookies(CookieMode::kAuto)},
                         {"on", cookies(CookieMode::kOn)}}},
         "cookie records of the web-server route in front of messages\n"
         "(default auto: decided by each connection's first frame)",
         "", "expected off, auto or on, got {value}"},
    };
}

// Each file is taken alone here; ParseCommandLine refuses one without the other, and
// --tls-required without both.
std::vector<OptionRow> TlsRows(ServerOptions& o) {
    return {
        {"--tls-cert", "FILE", option::Into(o.tls_cert_file),
         "TLS on the data port with this certificate (PEM, the chain after\n"
         "it); clients that start TLS get it, the others are served in the\n"
         "clear; SIGHUP loads the files again",
         "", "needs a file path"},
        {"--tls-key", "FILE", option::Into(o.tls_key_file),
         "the certificate's private key (PEM); goes with --tls-cert", "", "needs a file path"},
        {"--tls-required", "", option::Set(o.tls_required),
         "refuse clients that do not start TLS, with a message that says so"},
    };
}

std::vector<OptionRow> ConnectionLimitRows(ServerOptions& o) {
    // Every timeout row takes whole seconds from 0 to 86400 and shares this refusal; the help
    // texts give 0 as no limit.
    constexpr char kSeconds[] = "expected seconds (0 to 86400), got {value}";
    return {
        {"--max-connections", "N", option::Whole(1, 10000, o.max_connections),
         "connections served at once (default 256)", "", "expected 1 to 10000, got {value}"},
        {"--max-connections-per-peer", "N", option::Whole(1, 10000, o.max_connections_per_peer),
         "\nconnections served at once for one client address (default 64)", "",
         "expected 1 to 10000, got {value}"},
        {"--first-message-timeout", "S",
         option::Time(0, 86400, o.first_message_timeout, seconds(1)),
         "\nclose a connection whose first request has not arrived S seconds\n"
         "after it was accepted (default 30; 0: no limit)",
         "", kSeconds},
        {"--idle-timeout", "S", option::Time(0, 86400, o.idle_timeout, seconds(1)),
         "close a connection without a request for S seconds; keep-alive and\n"
         "ping messages are requests (default 3600; 0: never)",
         "", kSeconds},
        {"--write-timeout", "S", option::Time(0, 86400, o.write_timeout, seconds(1)),
         "close a connection whose client takes no byte of a reply for\n"
         "S seconds (default 60; 0: no limit)",
         "", kSeconds},
    };
}

std::vector<OptionRow> RequestLimitRows(ServerOptions& o) {
    // --query-time-limit counts milliseconds, up to an hour; --max-reply runs from 1 MiB to 100
    // MiB (104857600); --max-pending may reach 1 TiB (1 << 40).
    return {
        {"--query-time-limit", "MS", option::Time(0, 3600000, o.query_time_limit, milliseconds(1)),
         "interrupt longer statements (default 10000; 0: no limit)", "",
         "expected milliseconds, got {value}"},
        {"--max-frame", "BYTES", option::Whole(64, 104857600, o.max_frame_bytes),
         "largest request frame accepted (default 1048576)", "",
         "expected 64 to 104857600 bytes, got {value}"},
        {"--max-pending", "BYTES", option::Whole(0, 1LL << 40, o.max_pending_bytes),
         "bytes of unfinished requests all connections hold together, beyond\n"
         "64 KiB each; a connection that would pass it is closed\n"
         "(default 67108864)",
         "", "expected a byte count, got {value}"},
        {"--max-reply", "BYTES", option::Whole(1048576, 104857600, o.max_reply_bytes),
         "largest reply frame; a whole result that would pass it gets an SQL\n"
         "error saying to ask for packets (default and most 104857600, the\n"
         "client's limit)",
         "", "expected 1048576 to 104857600 bytes, got {value}"},
        {"--verbose", "", option::Set(o.verbose), "log every request"},
        {"--help", "", option::HelpOnly{}, "this text"},
    };
}

std::vector<OptionRow> FaultRows(FaultSwitches& f) {
    // Switches for client tests; the first row is a heading with no option. --fault-length takes
    // any 32-bit number, negative ones included.
    constexpr char kBytes[] = "expected a byte count, got {value}";
    constexpr long long kInt32Min = std::numeric_limits<std::int32_t>::min();
    constexpr long long kInt32Max = std::numeric_limits<std::int32_t>::max();
    return {
        {"", "", option::HelpOnly{}, "\nMisbehaviour for client tests:"},
        {"--fault-delay", "MS", option::Time(0, 600000, f.reply_delay, milliseconds(1)),
         "wait before every reply", "", "expected milliseconds, got {value}"},
        {"--fault-cut", "BYTES", option::Whole(0, kInt32Max, f.cut_reply_after),
         "write only that much of the first reply, then close", "", kBytes},
        {"--fault-garbage", "BYTES", option::Whole(0, 1 << 20, f.garbage_reply),
         "answer every request with that many garbage bytes", "", kBytes},
        {"--fault-length", "N", option::Whole(kInt32Min, kInt32Max, f.lie_length),
         "write N as the length field of every reply frame", "",
         "expected a 32-bit number, got {value}"},
    };
}

// Every option of rda-server, in the order of its help. Each row names its own refusal.
platform::OptionTable Options(ServerOptions& o, Given& given) {
    // Groups are added in help order; the blank help-only row separates the listed options from
    // the client update and fault ones.
    platform::OptionTable table;
    table.Add(ListenRows(o)).Add(TransformRows(o, given)).Add(DirectoryRows(o, given));
    table.Add(TlsRows(o));
    table.Add(ConnectionLimitRows(o)).Add(RequestLimitRows(o));
    table.Add({"", "", option::HelpOnly{}, ""});
    // Client update options bind into o.client_update; their combinations are checked after
    // parsing by ClientUpdateOptionsProblem.
    AddClientUpdateOptions(table, o.client_update);
    table.Add(FaultRows(o.faults));
    return table;
}

// Only refusals give text: an unknown "--foo" gives "--foo: unknown option (see --help)", "foo"
// gives "foo: unknown argument (see --help)"; help and done give an empty string.
std::string OutcomeError(const platform::OptionParser::Outcome& outcome) {
    using Kind = platform::OptionParser::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::kUnknown:
            return outcome.argument + (outcome.argument.rfind("--", 0) == 0
                                           ? ": unknown option (see --help)"
                                           : ": unknown argument (see --help)");
        case Kind::kMissingValue:
            return outcome.argument + ": needs a value";
        case Kind::kBadValue:
            return outcome.argument + ": " + outcome.reason;
        case Kind::kHelp:
        case Kind::kDone:
            break;
    }
    return {};
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    ServerOptions& o = result.options;
    Given given;
    const platform::OptionParser::Outcome outcome = Options(o, given).Parse(args);
    // show_help and error are both filled before the early return, so a caller sees help or a
    // parse refusal, and the checks below run only on a complete parse.
    result.show_help = outcome.kind == platform::OptionParser::Outcome::Kind::kHelp;
    result.error = OutcomeError(outcome);
    if (outcome.kind != platform::OptionParser::Outcome::Kind::kDone) return result;

    // The checks run in this order, and only the first problem found is reported.
    result.error = ClientUpdateOptionsProblem(o.client_update);
    if (!result.error.empty()) return result;
    // Exactly one of the two files given is refused, naming the option that lacks its partner.
    if (o.tls_cert_file.empty() != o.tls_key_file.empty()) {
        result.error = o.tls_cert_file.empty() ? "--tls-key: needs --tls-cert as well"
                                               : "--tls-cert: needs --tls-key as well";
        return result;
    }
    if (o.tls_required && !o.Tls()) {
        result.error = "--tls-required: needs --tls-cert and --tls-key";
        return result;
    }
    // A key with --cipher is refused whichever came first; otherwise the key alone selects DES,
    // replacing whatever encryption o held.
    if (!o.des_key.empty()) {
        if (given.cipher) {
            result.error = "--des-key: cannot be combined with --cipher";
            return result;
        }
        o.encryption = etDESEncrypt;
    }
    return result;
}

std::string HelpText() {
    // The table is built over throwaway values and a fresh Given only to read its help text.
    ServerOptions unused;
    Given none;
    return "Usage: rda-server [options]\n"
           "Reference data server: answers the data client's protocol from an SQLite or a\n"
           "PostgreSQL database.\n"
           "\n" +
           Options(unused, none).Help() +
           "\nSIGINT or SIGTERM stops the server (exit code 0); SIGHUP loads the\n"
           "TLS certificate and key again without dropping connections.\n";
}

}  // namespace server
