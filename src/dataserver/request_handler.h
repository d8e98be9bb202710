#pragma once
// What the server answers to each request of one client: messages in, messages out. No sockets
// and no framing here (ConnectionSession does that); the only outside resource is the database,
// whose connection is opened, read-only, on the first query.
//
// Requests and replies:
//   3  select (SQL; RowsToReturn; options; DataBase #5 params)
//        -> 1 field definitions, then 5 rows (packet code; rows text; compressed flag),
//           or 6 with the engine's error text.
//   33 next packet (cursor id; RowsToReturn; options) -> 5 with code -1 / -2, or 6.
//   34 release the cursor of the dataset named by the object id -> no reply.
//   48 server information: code 6 -> 48 (6; list whose first item is the version text);
//        other codes are ignored (the client never waits for them).
//   15 coded message: ping (-99999999) -> 15 (-99999999; "ping"); keep-alive (-1) and other
//        codes -> no reply (the client never waits for them).
//   17 login (mode; user name; password; application; version #2 client list)
//        -> 17 (1 when the user is one of the server's users with exactly this password, the
//           name compared without regard to case; 0 otherwise, also for a login message that
//           cannot be read; then an empty param list); after an accepted one, a client update
//           when one is configured and the version is not its own (client_update_push.h).
//   28 coded param list: with the wait flag set -> 64 (nothing is served); without -> ignored.
//   anything else -> 64 naming the request, so that a client waiting for it is not left
//   hanging.
// Replies carry the request's object id, which the client routes them by.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dataclient/protocol_codes.h"
#include "dataclient/string_line.h"
#include "dataserver/cursor_table.h"
#include "dataserver/demo_database.h"
#include "dataserver/query_backend.h"
#include "dataserver/server_reply.h"
#include "dataserver/sqlite_db.h"

namespace server {

struct ClientUpdatePush;

// Settings shared by every connection of one server.
struct HandlerSettings {
    // Pushed to clients of another version after their login; none when null.
    std::shared_ptr<const ClientUpdatePush> client_update;
    // Where each client's connection comes from; when null, a read-only connection to the
    // SQLite file at database_path.
    std::shared_ptr<QuerySource> queries;
    std::string database_path;
    std::vector<DemoUser> users;
    bool compress_rows = false;
    bool packets_ahead = true;
    std::chrono::milliseconds query_time_limit{0};
    std::string version_text;
    // The largest rows text of one reply (RowsTextLimit of the largest reply frame).
    std::size_t max_rows_text = ResultCursor::kUnlimitedText;
};

struct HandlerResult {
    std::vector<ServerReply> replies;
    // A line worth logging (a refused request, an SQL error, a refused login); empty otherwise.
    std::string note;
};

// Whether name (any letter case) is one of the users with exactly this password.
bool UserAccepted(const std::vector<DemoUser>& users, const std::string& name,
                  const std::string& password);

// The reply a client cannot mistake: token 64 with a one-item list holding text, and code.
TRdaStringLine ServerExceptionReply(int object_id, int code, const std::string& text);

class RequestHandler {
  public:
    explicit RequestHandler(std::shared_ptr<const HandlerSettings> settings);

    // Never throws for anything a client sends: a request that cannot be read is answered
    // (6 for selects and packets, 64 otherwise).
    HandlerResult Handle(TRdaStringLine& request);

    // The open results of this client. A gateway client whose requests arrive over many
    // connections keeps one table across them (see CookieSessions).
    void UseCursors(std::shared_ptr<CursorTable> cursors);
    CursorTable& Cursors() { return *cursors_; }

  private:
    HandlerResult Select(TRdaStringLine& request);
    HandlerResult NextPacket(TRdaStringLine& request);
    HandlerResult ReleaseCursor(TRdaStringLine& request);
    HandlerResult ServerInfo(TRdaStringLine& request);
    HandlerResult CodedMessage(TRdaStringLine& request);
    HandlerResult Login(TRdaStringLine& request);
    HandlerResult CodedParamList(TRdaStringLine& request);
    HandlerResult Unsupported(const TRdaStringLine& request, const std::string& why);
    QueryConnection& Database();

    std::shared_ptr<const HandlerSettings> settings_;
    std::shared_ptr<CursorTable> cursors_;
    std::shared_ptr<QueryConnection> db_;
};

}  // namespace server
