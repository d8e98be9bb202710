#include "dataserver/server_options.h"

#include <limits>
#include <optional>

#include "platform/option_parser.h"

namespace server {
namespace {

// The reason for a refused number, or empty when `text` is one within [min, max].
template <class T>
std::string Number(const std::string& text, long long min, long long max, T& out,
                   const std::string& expected) {
    long long value = 0;
    if (!platform::ParseBoundedInt(text, min, max, value)) return expected + text;
    out = static_cast<T>(value);
    return {};
}

}  // namespace

std::optional<DirectoryRow> ParseDirectoryRow(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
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
    return DirectoryRow{parts[0], parts[1], static_cast<int>(port),
                        parts.size() == 4 ? parts[3] : std::string()};
}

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

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    ServerOptions& o = result.options;
    bool users_given = false;
    bool cipher_given = false;

    platform::OptionParser parser;
    parser.Flag("--zlib", [&] { o.zlib = true; });
    parser.Flag("--compress-rows", [&] { o.compress_rows = true; });
    parser.Flag("--no-packets-ahead", [&] { o.packets_ahead = false; });
    parser.Flag("--verbose", [&] { o.verbose = true; });
    parser.Flag("--no-echo", [&] { o.echo_probe = false; });
    parser.Value("--port", [&](const std::string& v) {
        return Number(v, 0, 65535, o.port, "not a port number: ");
    });
    parser.Value("--bind", [&](const std::string& v) -> std::string {
        if (v.empty()) return "needs an address";
        o.bind_address = v;
        return {};
    });
    parser.Value("--db", [&](const std::string& v) -> std::string {
        if (v.empty()) return "needs a file path";
        o.database_path = v;
        return {};
    });
    parser.Value("--cipher", [&](const std::string& v) -> std::string {
        if (v == "none") {
            o.encryption = etNoEncryption;
        } else if (v == "rda") {
            o.encryption = etRdaEncrypt;
        } else {
            return "expected none or rda, got " + v;
        }
        cipher_given = true;
        return {};
    });
    parser.Value("--des-key", [&](const std::string& v) -> std::string {
        if (v.empty()) return "needs a key";
        o.des_key = v;
        return {};
    });
    parser.Value("--user", [&](const std::string& v) -> std::string {
        const auto colon = v.find(':');
        if (colon == std::string::npos || colon == 0) return "expected NAME:PASSWORD, got " + v;
        if (!users_given) o.users.clear();
        users_given = true;
        o.users.push_back({v.substr(0, colon), v.substr(colon + 1)});
        return {};
    });
    parser.Value("--directory-row", [&](const std::string& v) -> std::string {
        auto row = ParseDirectoryRow(v);
        if (!row) return "expected CODE,HOST,PORT[,LANADDRESS], got " + v;
        o.directory_rows.push_back(*row);
        return {};
    });
    parser.Value("--cookies", [&](const std::string& v) -> std::string {
        if (v == "off") {
            o.cookies = CookieMode::kOff;
        } else if (v == "auto") {
            o.cookies = CookieMode::kAuto;
        } else if (v == "on") {
            o.cookies = CookieMode::kOn;
        } else {
            return "expected off, auto or on, got " + v;
        }
        return {};
    });
    parser.Value("--max-connections", [&](const std::string& v) {
        return Number(v, 1, 10000, o.max_connections, "expected 1 to 10000, got ");
    });
    parser.Value("--max-connections-per-peer", [&](const std::string& v) {
        return Number(v, 1, 10000, o.max_connections_per_peer, "expected 1 to 10000, got ");
    });
    auto seconds = [](std::chrono::milliseconds& out) {
        return [&out](const std::string& v) {
            long long s = 0;
            std::string why = Number(v, 0, 86400, s, "expected seconds (0 to 86400), got ");
            if (why.empty()) out = std::chrono::seconds(s);
            return why;
        };
    };
    parser.Value("--first-message-timeout", seconds(o.first_message_timeout));
    parser.Value("--idle-timeout", seconds(o.idle_timeout));
    parser.Value("--write-timeout", seconds(o.write_timeout));
    parser.Value("--query-time-limit", [&](const std::string& v) {
        long long ms = 0;
        std::string why = Number(v, 0, 3600000, ms, "expected milliseconds, got ");
        if (why.empty()) o.query_time_limit = std::chrono::milliseconds(ms);
        return why;
    });
    parser.Value("--max-frame", [&](const std::string& v) {
        return Number(v, 64, 104857600, o.max_frame_bytes, "expected 64 to 104857600 bytes, got ");
    });
    parser.Value("--max-pending", [&](const std::string& v) {
        return Number(v, 0, 1LL << 40, o.max_pending_bytes, "expected a byte count, got ");
    });
    parser.Value("--max-reply", [&](const std::string& v) {
        return Number(v, 1048576, 104857600, o.max_reply_bytes,
                      "expected 1048576 to 104857600 bytes, got ");
    });
    parser.Value("--fault-delay", [&](const std::string& v) {
        long long ms = 0;
        std::string why = Number(v, 0, 600000, ms, "expected milliseconds, got ");
        if (why.empty()) o.faults.reply_delay = std::chrono::milliseconds(ms);
        return why;
    });
    parser.Value("--fault-cut", [&](const std::string& v) {
        return Number(v, 0, std::numeric_limits<std::int32_t>::max(), o.faults.cut_reply_after,
                      "expected a byte count, got ");
    });
    parser.Value("--fault-garbage", [&](const std::string& v) {
        return Number(v, 0, 1 << 20, o.faults.garbage_reply, "expected a byte count, got ");
    });
    parser.Value("--fault-length", [&](const std::string& v) {
        return Number(v, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), o.faults.lie_length,
                      "expected a 32-bit number, got ");
    });

    AddClientUpdateOptions(parser, o.client_update);

    using Kind = platform::OptionParser::Outcome::Kind;
    const platform::OptionParser::Outcome outcome = parser.Parse(args);
    switch (outcome.kind) {
        case Kind::kHelp:
            result.show_help = true;
            return result;
        case Kind::kUnknown:
            result.error = outcome.argument + (outcome.argument.rfind("--", 0) == 0
                                                   ? ": unknown option (see --help)"
                                                   : ": unknown argument (see --help)");
            return result;
        case Kind::kMissingValue:
            result.error = outcome.argument + ": needs a value";
            return result;
        case Kind::kBadValue:
            result.error = outcome.argument + ": " + outcome.reason;
            return result;
        case Kind::kDone:
            break;
    }

    result.error = ClientUpdateOptionsProblem(o.client_update);
    if (!result.error.empty()) return result;
    if (!o.des_key.empty()) {
        if (cipher_given) {
            result.error = "--des-key: cannot be combined with --cipher";
            return result;
        }
        o.encryption = etDESEncrypt;
    }
    return result;
}

std::string HelpText() {
    const std::string port = std::to_string(kDefaultPort);
    const std::string demo = std::string(rda::kDemoUserName) + ":" + rda::kDemoPassword;
    return R"(Usage: rda-server [options]
Reference data server: answers the data client's protocol from an SQLite database.

  --port N               TCP port (default )" +
           port + R"(; 0 picks a free one)
  --bind ADDR            address to listen on (default 127.0.0.1)
  --db PATH              database file (default data/rda-demo.sqlite, created with
                         demo tables on first start when missing)
  --cipher none|rda      message encryption (default rda: every byte + 4)
  --des-key KEY          DES encryption with this key instead
  --zlib                 zlib compression of whole messages
  --compress-rows        deflate rows texts and set the compressed flag
  --no-packets-ahead     read each packet of a result only when it is asked for (by
                         default the next one is read while the client takes the last)
  --user NAME:PASSWORD   who may log in; repeatable; replaces the default )" +
           demo + R"(
  --no-echo              do not answer the echo probe on port + 10000 (answered by default:
                         whatever a client sends there comes back, in small amounts)
  --directory-row CODE,HOST,PORT[,LANADDRESS]
                         a row of the directory table QVVYNHOSTS when the database is made;
                         repeatable; replaces the default row DEMO,localhost,PORT,127.0.0.1
  --cookies off|auto|on  cookie records of the web-server route in front of messages
                         (default auto: decided by each connection's first frame)
  --max-connections N    connections served at once (default 256)
  --max-connections-per-peer N
                         connections served at once for one client address (default 64)
  --first-message-timeout S
                         close a connection whose first request has not arrived S seconds
                         after it was accepted (default 30; 0: no limit)
  --idle-timeout S       close a connection without a request for S seconds; keep-alive and
                         ping messages are requests (default 3600; 0: never)
  --write-timeout S      close a connection whose client takes no byte of a reply for
                         S seconds (default 60; 0: no limit)
  --query-time-limit MS  interrupt longer statements (default 10000; 0: no limit)
  --max-frame BYTES      largest request frame accepted (default 1048576)
  --max-pending BYTES    bytes of unfinished requests all connections hold together, beyond
                         64 KiB each; a connection that would pass it is closed
                         (default 67108864)
  --max-reply BYTES      largest reply frame; a whole result that would pass it gets an SQL
                         error saying to ask for packets (default and most 104857600, the
                         client's limit)
  --verbose              log every request
  --help                 this text

)" + ClientUpdateHelpText() +
           R"(
Misbehaviour for client tests:
  --fault-delay MS       wait before every reply
  --fault-cut BYTES      write only that much of the first reply, then close
  --fault-garbage BYTES  answer every request with that many garbage bytes
  --fault-length N       write N as the length field of every reply frame

SIGINT or SIGTERM stops the server (exit code 0).
)";
}

}  // namespace server
