/*
 * Turns command-line arguments into a CommandLine holding the ServerOptions, a help request or an
 * error text, and builds the message transforms from the options. ParseCommandLine walks the
 * arguments once: flags set booleans, and every other option takes the next argument, which
 * ParseInt64 checks against a range when it is numeric. The first bad argument ends parsing with
 * an error that names it. The first --user replaces the default users, and after the loop
 * --des-key switches the encryption to DES, which is refused together with --cipher.
 */
#include "server/server_options.h"

#include <charconv>
#include <limits>
#include <optional>

namespace server {
namespace {

// Accepts only a whole decimal integer within [min, max]; a '+', spaces, trailing text or overflow
// all fail, and out stays unchanged on failure, e.g. "80x" fails while "65535" passes as a port.
bool ParseInt64(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return false;
    if (value < min || value > max) return false;
    out = value;
    return true;
}

}  // namespace

// Splits at every comma into CODE,HOST,PORT with an optional fourth part; only the code must be
// non-empty, e.g. "DEMO,,1" passes, while "A,b,1,c,d" has five parts and is refused.
std::optional<DirectoryRow> ParseDirectoryRow(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // With no comma left, comma - start wraps around but substr clamps it, so the last part
        // runs to the end; a trailing comma gives an empty last part.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty()) return std::nullopt;
    std::int64_t port = 0;
    // Only the int range is checked, so values such as -1 or 70000 pass.
    if (!ParseInt64(parts[2], std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), port)) {
        return std::nullopt;
    }
    return DirectoryRow{parts[0], parts[1], static_cast<int>(port),
                        parts.size() == 4 ? parts[3] : std::string()};
}

// Throws before building anything when DES is chosen without a key.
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
    // Lets the first --user clear the default users while later ones add to the list.
    bool users_given = false;
    bool cipher_given = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Records the failing argument with its reason and returns result, so parsing stops at the
        // first error.
        auto fail = [&](const std::string& why) {
            result.error = arg + ": " + why;
            return result;
        };
        // --help does not stop parsing; the arguments after it are still checked.
        if (arg == "--help" || arg == "-h") {
            result.show_help = true;
            continue;
        }
        if (arg == "--zlib") {
            o.zlib = true;
            continue;
        }
        if (arg == "--compress-rows") {
            o.compress_rows = true;
            continue;
        }
        if (arg == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (arg == "--no-echo") {
            o.echo_probe = false;
            continue;
        }
        // Every other option takes a value.
        if (i + 1 >= args.size()) {
            // The last argument has no value after it, so the message depends on its kind: e.g. a
            // stray "foo" is an unknown argument, a trailing "--db" needs a value, and any other
            // "--x" is an unknown option.
            if (arg.rfind("--", 0) != 0) return fail("unknown argument (see --help)");
            static const char* const kWithValue[] = {"--port",         "--bind",
                                                     "--db",           "--cipher",
                                                     "--des-key",      "--user",
                                                     "--cookies",      "--max-connections",
                                                     "--idle-timeout", "--query-time-limit",
                                                     "--max-frame",    "--fault-delay",
                                                     "--fault-cut",    "--fault-garbage",
                                                     "--fault-length", "--directory-row"};
            for (const char* name : kWithValue) {
                if (arg == name) return fail("needs a value");
            }
            return fail("unknown option (see --help)");
        }
        // An unknown option in the middle is caught only at the final else, so its next argument
        // is never taken as a value.
        const std::string& value = args[i + 1];
        std::int64_t n = 0;
        if (arg == "--port") {
            // 0 is accepted and means that a free port is picked at start.
            if (!ParseInt64(value, 0, 65535, n)) return fail("not a port number: " + value);
            o.port = static_cast<int>(n);
        } else if (arg == "--bind") {
            if (value.empty()) return fail("needs an address");
            o.bind_address = value;
        } else if (arg == "--db") {
            if (value.empty()) return fail("needs a file path");
            o.database_path = value;
        } else if (arg == "--cipher") {
            if (value == "none") {
                o.encryption = etNoEncryption;
            } else if (value == "rda") {
                o.encryption = etRdaEncrypt;
            } else {
                return fail("expected none or rda, got " + value);
            }
            cipher_given = true;
        } else if (arg == "--des-key") {
            if (value.empty()) return fail("needs a key");
            o.des_key = value;
        } else if (arg == "--user") {
            const auto colon = value.find(':');
            // The name must be non-empty but the password may be empty; the password starts after
            // the first colon, so "ann:a:b" gives the password "a:b".
            if (colon == std::string::npos || colon == 0)
                return fail("expected NAME:PASSWORD, got " + value);
            if (!users_given) o.users.clear();
            users_given = true;
            o.users.push_back({value.substr(0, colon), value.substr(colon + 1)});
        } else if (arg == "--directory-row") {
            auto row = ParseDirectoryRow(value);
            if (!row) return fail("expected CODE,HOST,PORT[,LANADDRESS], got " + value);
            o.directory_rows.push_back(*row);
        } else if (arg == "--cookies") {
            if (value == "off") {
                o.cookies = CookieMode::kOff;
            } else if (value == "auto") {
                o.cookies = CookieMode::kAuto;
            } else if (value == "on") {
                o.cookies = CookieMode::kOn;
            } else {
                return fail("expected off, auto or on, got " + value);
            }
        } else if (arg == "--max-connections") {
            if (!ParseInt64(value, 1, 10000, n)) return fail("expected 1 to 10000, got " + value);
            o.max_connections = static_cast<int>(n);
        } else if (arg == "--idle-timeout") {
            // Seconds, up to one day; 0 means connections are never closed for being idle.
            if (!ParseInt64(value, 0, 86400, n)) return fail("expected seconds, got " + value);
            o.idle_timeout = std::chrono::seconds(n);
        } else if (arg == "--query-time-limit") {
            if (!ParseInt64(value, 0, 3600000, n))
                return fail("expected milliseconds, got " + value);
            o.query_time_limit = std::chrono::milliseconds(n);
        } else if (arg == "--max-frame") {
            // From 64 bytes up to 100 MiB (104857600 = 100 × 1024 × 1024).
            if (!ParseInt64(value, 64, 104857600, n))
                return fail("expected 64 to 104857600 bytes, got " + value);
            o.max_frame_bytes = n;
        } else if (arg == "--fault-delay") {
            if (!ParseInt64(value, 0, 600000, n))
                return fail("expected milliseconds, got " + value);
            o.faults.reply_delay = std::chrono::milliseconds(n);
        } else if (arg == "--fault-cut") {
            if (!ParseInt64(value, 0, std::numeric_limits<std::int32_t>::max(), n))
                return fail("expected a byte count, got " + value);
            o.faults.cut_reply_after = n;
        } else if (arg == "--fault-garbage") {
            // At most 1 << 20 = 1048576 bytes.
            if (!ParseInt64(value, 0, 1 << 20, n))
                return fail("expected a byte count, got " + value);
            o.faults.garbage_reply = n;
        } else if (arg == "--fault-length") {
            if (!ParseInt64(value, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max(), n))
                return fail("expected a 32-bit number, got " + value);
            // The range check above makes this cast exact.
            o.faults.lie_length = static_cast<std::int32_t>(n);
        } else {
            return fail("unknown option (see --help)");
        }
        // Skips the value just used; the options without a value continue earlier and never reach
        // this line.
        ++i;
    }

    // Checked after all the arguments, so --des-key and --cipher conflict in either order.
    if (!o.des_key.empty()) {
        if (cipher_given) {
            result.error = "--des-key: cannot be combined with --cipher";
            return result;
        }
        o.encryption = etDESEncrypt;
    }
    return result;
}

// The usage text for --help; the defaults it gives are plain text and are not read from
// ServerOptions.
std::string HelpText() {
    return R"(Usage: rda-server [options]
Reference data server: answers the data client's protocol from an SQLite database.

  --port N               TCP port (default 9406; 0 picks a free one)
  --bind ADDR            address to listen on (default 127.0.0.1)
  --db PATH              database file (default data/rda-demo.sqlite, created with
                         demo tables on first start when missing)
  --cipher none|rda      message encryption (default rda: every byte + 4)
  --des-key KEY          DES encryption with this key instead
  --zlib                 zlib compression of whole messages
  --compress-rows        deflate rows texts and set the compressed flag
  --user NAME:PASSWORD   who may log in; repeatable; replaces the default QORVA:GATEPASS
  --no-echo              do not answer the echo probe on port + 10000 (answered by default:
                         whatever a client sends there comes back, in small amounts)
  --directory-row CODE,HOST,PORT[,LANADDRESS]
                         a row of the directory table QVVYNHOSTS when the database is made;
                         repeatable; replaces the default row DEMO,localhost,PORT,127.0.0.1
  --cookies off|auto|on  cookie records of the web-server route in front of messages
                         (default auto: decided by each connection's first frame)
  --max-connections N    connections served at once (default 256)
  --idle-timeout S       close connections silent for S seconds (default 0: never)
  --query-time-limit MS  interrupt longer statements (default 10000; 0: no limit)
  --max-frame BYTES      largest request frame accepted (default 104857600)
  --verbose              log every request
  --help                 this text

Misbehaviour for client tests:
  --fault-delay MS       wait before every reply
  --fault-cut BYTES      write only that much of the first reply, then close
  --fault-garbage BYTES  answer every request with that many garbage bytes
  --fault-length N       write N as the length field of every reply frame

SIGINT or SIGTERM stops the server (exit code 0).
)";
}

}  // namespace server
