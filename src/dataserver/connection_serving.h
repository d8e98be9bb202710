#pragma once
// How the data server serves one accepted connection, on that connection's own thread: TLS
// opened when the client starts it (or a clear client refused when only TLS is taken), the
// requests fed to a ConnectionSession, each answer written before the next request is read, the
// silence and write bounds kept, and the end logged. Everything here is fixed for one start of
// the server; the stop event ends every wait.
#include <chrono>
#include <memory>
#include <string>

#include "dataclient/transforms.h"
#include "dataserver/connection_session.h"
#include "dataserver/connection_table.h"
#include "dataserver/cookie_sessions.h"
#include "dataserver/reply_writer.h"
#include "dataserver/request_handler.h"
#include "dataserver/server_options.h"
#include "serverbase/server_log.h"
#include "serverbase/tls_server_context.h"

namespace server {

class ConnectionCarrier;

class ConnectionServing {
  public:
    // `tls` is null without TLS; `stop_fd` becomes readable once the server stops.
    ConnectionServing(std::shared_ptr<ServerLog> log, ServerOptions options,
                      std::shared_ptr<const HandlerSettings> handler_settings,
                      SessionSettings session_settings, TRdaTransforms transforms,
                      std::shared_ptr<TlsServerContext> tls, int stop_fd);

    // Serves the connection until it ends, then closes it and marks it done.
    void Serve(ServedConnection& connection);
    // Tells a refused client why (a server exception, written if its socket takes it at once)
    // and closes the connection.
    void Refuse(int fd, const std::string& why);
    // Sleeps, waking early when the server stops; false then.
    bool Sleep(std::chrono::milliseconds duration);

  private:
    using Connection = ServedConnection;

    // With TLS on: tells a TLS client from a clear one by its first bytes, and makes the TLS
    // handshake or refuses a clear client as the options say; says why the connection must
    // end, if it must.
    WriteOutcome OpenConnection(Connection& connection, ConnectionCarrier& carrier,
                                const std::string& name,
                                std::chrono::steady_clock::time_point accepted_at);
    // The server exception of a refusal, written if the socket takes it at once; the socket
    // stays open.
    void SendRefusal(int fd, int code, const std::string& text);
    // Writes everything; empty when done, else why not (the client is gone, took no byte for
    // the write time-out, or the server stops).
    std::string WriteAll(ConnectionCarrier& carrier, const char* data, std::size_t size);
    // Writes to the connection (WriteAll); a stopping server is no error.
    ReplyWriter SocketWriter(ConnectionCarrier& carrier);
    // Answers every whole request the session holds, writing each answer before working on the
    // next; says why the connection must end, if it must.
    WriteOutcome AnswerWaiting(ConnectionSession& session, const ReplyWriter& write,
                               const std::string& name);
    // Logs why the connection ended and closes it, shutting TLS down first when it ended well.
    void EndConnection(Connection& connection, ConnectionCarrier& carrier, const std::string& name,
                       const WriteOutcome& end);

    std::shared_ptr<ServerLog> log_;
    const ServerOptions options_;
    const std::shared_ptr<const HandlerSettings> handler_settings_;
    const SessionSettings session_settings_;
    const TRdaTransforms transforms_;  // copied for every connection
    const std::shared_ptr<TlsServerContext> tls_;
    const int stop_fd_;
    // The web-server route's sessions, shared by every connection.
    std::shared_ptr<CookieSessions> cookie_sessions_ = std::make_shared<CookieSessions>();
};

}  // namespace server
