#pragma once
// Settings of the reference data server and the command line that fills them. Pure: parsing
// never touches the network or the file system.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataclient/default_settings.h"
#include "dataclient/message_stack.h"
#include "dataclient/transforms.h"
#include "dataserver/client_update_push.h"
#include "dataserver/demo_database.h"

namespace server {

// The version this server reports to a server-information request (code 6). The client turns
// it into its ServerVersionNumber; any value >= 0 makes it read the rows reply's compressed flag.
inline constexpr char kServerVersionText[] = "6.251";

inline constexpr int kDefaultPort = rda::kDefaultDataPort;
inline constexpr char kDefaultBindAddress[] = "127.0.0.1";
inline constexpr char kDefaultDatabasePath[] = "data/rda-demo.sqlite";
// PostgreSQL connections of one server: each client session holds one while it is connected.
// Above the client sessions a publisher's installers hold at once, well below the 100
// connections a PostgreSQL server allows by default, so that a few servers can share one.
inline constexpr int kDefaultDbPool = 16;

// Whether frames carry the cookie record of the web-server route in front of the message.
//   kOff:  never (plain TCP clients).
//   kOn:   always (a connection made by an HTTP gateway on behalf of its clients).
//   kAuto: decided per connection by its first frame, so one port serves both.
enum class CookieMode { kOff, kAuto, kOn };

// Deliberate misbehaviour for client tests: a server that stalls, cuts a reply short or lies.
// They act in a filter in front of each connection's socket writes (fault_replies.h).
struct FaultSwitches {
    // Sleep this long before writing each reply.
    std::chrono::milliseconds reply_delay{0};
    // Write only this many bytes of the first reply, then close the connection (0 = off).
    std::int64_t cut_reply_after = 0;
    // Answer every request with this many bytes of garbage instead of replies (0 = off).
    std::int64_t garbage_reply = 0;
    // Write the length field of every reply frame as this value (0 = off; may be negative).
    std::int32_t lie_length = 0;

    bool Any() const {
        return reply_delay.count() > 0 || cut_reply_after > 0 || garbage_reply > 0 ||
               lie_length != 0;
    }
};

struct ServerOptions {
    std::string bind_address = kDefaultBindAddress;
    int port = kDefaultPort;
    // An SQLite file's path, or a PostgreSQL connection URI (IsPostgresUri).
    std::string database_path = kDefaultDatabasePath;
    // With PostgreSQL: connections at most, one per client session (PgPool).
    int db_pool = kDefaultDbPool;

    // Transforms of every connection; the clients must be configured alike.
    TRdaEncryption encryption = etRdaEncrypt;
    bool zlib = false;           // acRdaZLib on whole message bodies
    std::string des_key;         // with etDESEncrypt
    bool compress_rows = false;  // deflate every rows text and set the compressed flag
    // Read the next packet of a result while the client works on the one before.
    bool packets_ahead = true;

    CookieMode cookies = CookieMode::kAuto;

    // Answer the echo probe on port + 10000 (see echo_probe_service.h).
    bool echo_probe = true;

    // The rows of the directory table QVVYNHOSTS when the database is made; empty: one row
    // that sends the demo company code to this server.
    std::vector<DirectoryRow> directory_rows;

    // Who may log in (login message, cookie record). Names compare without regard to case.
    std::vector<DemoUser> users = {{rda::kDemoUserName, rda::kDemoPassword}};

    // Connections served at once; more are accepted and closed at once with a log line (and a
    // server exception that says why, for a client that reads it).
    int max_connections = 256;
    // Connections served at once for one peer address, so that one peer cannot take them all.
    // Well above what one machine's real clients hold (one per installer or dataset window, and
    // the web gateway's sessions, capped at 32 by default), a quarter of max_connections.
    int max_connections_per_peer = 64;
    // A connection must deliver its first whole request this soon after it is accepted. A real
    // client sends one at once (server information or login, a few dozen bytes); 30 s covers a
    // connect over a link that loses packets and retransmits several times (0 = no limit).
    std::chrono::milliseconds first_message_timeout{30000};
    // A connection with no whole request for this long is closed (0 = never). Counted from the
    // last request received or the end of the last reply written; a keep-alive or ping is a
    // request. One hour: a client that keeps a connection open sends a keep-alive every few
    // minutes, and a period beyond an hour keeps no firewall or NAT mapping open either.
    std::chrono::milliseconds idle_timeout{3600000};
    // A reply the client does not read (its socket takes no byte) for this long ends the
    // connection (0 = no limit). A live client reads as its replies arrive; a minute without a
    // byte taken is a client that is hung or a link that is gone.
    std::chrono::milliseconds write_timeout{60000};
    // A statement that runs longer is interrupted and answered as an SQL error (0 = no limit).
    std::chrono::milliseconds query_time_limit{10000};
    // Largest frame a client may send. Requests are SQL texts with their parameters: the
    // installer's are under 1 KiB, and 1 MiB leaves room for a thousand times that. The
    // protocol's own limit is 100 MiB; every connection may make the server hold this much.
    std::int64_t max_frame_bytes = 1048576;
    // The bytes of unfinished requests all connections hold together, beyond an allowance of
    // 64 KiB each (RequestFrameReader): a connection that would take more is closed.
    std::int64_t max_pending_bytes = 64 * 1048576;
    // Largest reply frame: the client's receive assembler refuses longer ones. A whole result
    // that would pass it is refused with an SQL error that says to ask for packets; packets are
    // cut short to stay within it.
    std::int64_t max_reply_bytes = TRdaMessageStack::kMaxBlockSize;
    // Log every request, not only connections and errors.
    bool verbose = false;

    // TLS on the data port (PEM files; both or neither). With them, a client whose first
    // bytes are a TLS handshake gets TLS and one that speaks in the clear is served as before,
    // unless tls_required, which refuses it with a server exception that says why.
    std::string tls_cert_file;
    std::string tls_key_file;
    bool tls_required = false;
    bool Tls() const { return !tls_cert_file.empty(); }

    FaultSwitches faults;

    // A program update pushed to clients of another version (client_update_push.h).
    ClientUpdateOptions client_update;

    // The transforms a new connection starts with. Raises Exception when DES is chosen without
    // a key.
    TRdaTransforms MakeTransforms() const;
};

struct CommandLine {
    ServerOptions options;
    bool show_help = false;
    // Not empty when the arguments could not be used; says which one and why.
    std::string error;
};

// CODE,HOST,PORT or CODE,HOST,PORT,LANADDRESS (the port a 32-bit integer, the code not empty);
// nothing otherwise.
std::optional<DirectoryRow> ParseDirectoryRow(const std::string& text);

// Arguments without the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace server
