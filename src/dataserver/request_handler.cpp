/*
 * Answers one decoded request line at a time. Handle dispatches on the token to one method per
 * request kind, each returning a HandlerResult of reply lines and an optional log note; malformed
 * requests become a server exception or SQL error reply rather than an escaping exception. Selects
 * and packet requests run through RunSelect and RunNextPacket against the cursor table and the
 * lazily opened database connection, and RepliesFor turns their outcome into replies. Login checks
 * the settings' users and may add a client update after the login reply.
 */
#include "dataserver/request_handler.h"

#include "dataclient/param_list.h"
#include "dataserver/client_update_push.h"
#include "dataserver/select_runner.h"
#include "dataserver/sqlite_query.h"
#include "platform/ascii.h"

namespace server {
namespace {

TRdaStringLine NewReply(int token, int object_id) {
    TRdaStringLine line;
    line.SetToken(token);
    line.SetObjectId(object_id);
    return line;
}

// The kSqlError token carrying the message as ErrorReplyText makes it.
TRdaStringLine SqlErrorReply(int object_id, const std::string& text) {
    TRdaStringLine line = NewReply(rda::token::kSqlError, object_id);
    line.AddText(ErrorReplyText(text));
    return line;
}

// The replies of a select or packet: definitions (selects only) and rows, or the error.
HandlerResult RepliesFor(SelectReply reply, int object_id, bool with_definitions) {
    // A failed query yields only the error line, with no definitions or rows, plus a note for the
    // log.
    HandlerResult result;
    if (reply.failed) {
        result.replies.push_back(SqlErrorReply(object_id, reply.error_text));
        result.note = "SQL error: " + reply.error_text;
        return result;
    }
    // Only a select sends field definitions; a next-packet reply carries rows alone.
    if (with_definitions) {
        TRdaStringLine defs = NewReply(rda::token::kFieldDefs, object_id);
        defs.AddText(reply.field_definitions);
        result.replies.push_back(std::move(defs));
    }
    // Rows stay as parts rather than a finished line, so the framing code can write them straight
    // into the output.
    result.replies.push_back(
        ServerReply::Rows(RowsReplyParts{object_id, reply.rows.packet_code,
                                         std::move(reply.rows.rows_text), reply.rows.compressed}));
    return result;
}

// The input parameters of a params text. Output and result items are the client's to receive,
// not values to bind.
std::vector<BindParam> InputParams(std::string_view wire) {
    std::vector<BindParam> params;
    // An empty params text binds nothing and is not parsed.
    if (wire.empty()) return params;
    TRdaParamList list = TRdaParamList::CreateFromString(wire);
    for (int i = 0; i < list.Count(); ++i) {
        const TRdaParamItem& item = list[i];
        // Output and result items are skipped; only the other parameters are bound.
        if (item.ParamType() == ptOutput || item.ParamType() == ptResult) continue;
        params.push_back(BindParam{item.Name(), item.DataType(), item.IsNull(), item.Image()});
    }
    return params;
}

}  // namespace

// The name matches without regard to case, the password only exactly; an empty user list refuses
// everyone.
bool UserAccepted(const std::vector<DemoUser>& users, const std::string& name,
                  const std::string& password) {
    for (const DemoUser& user : users) {
        if (platform::EqualsNoCase(user.name, name) && user.password == password) return true;
    }
    return false;
}

// The text goes as one string parameter named "Error" in a param list, followed by the code as an
// integer.
TRdaStringLine ServerExceptionReply(int object_id, int code, const std::string& text) {
    TRdaParamList list;
    list.CreateParam(ftString, "Error", ptInput).AsString(text);
    TRdaStringLine line = NewReply(rda::token::kServerException, object_id);
    line.AddText(list.SaveToString(false));
    line.AddInteger(code);
    return line;
}

// Each handler starts with its own cursor table; UseCursors can replace it with a shared one.
RequestHandler::RequestHandler(std::shared_ptr<const HandlerSettings> settings)
    : settings_(std::move(settings)), cursors_(std::make_shared<CursorTable>()) {
    cursors_->SetPacketsAhead(settings_->packets_ahead);
}

// The packets-ahead setting is applied again because the new table may not carry it.
void RequestHandler::UseCursors(std::shared_ptr<CursorTable> cursors) {
    cursors_ = std::move(cursors);
    cursors_->SetPacketsAhead(settings_->packets_ahead);
}

// Opened on first use: from the shared query source when the settings have one, else from a new
// SQLite source over the database file; later calls reuse db_.
QueryConnection& RequestHandler::Database() {
    if (!db_) {
        db_ = settings_->queries
                  ? settings_->queries->Connect()
                  : SqliteQuerySource(settings_->database_path, settings_->query_time_limit)
                        .Connect();
    }
    return *db_;
}

HandlerResult RequestHandler::Handle(TRdaStringLine& request) {
    // Methods without their own catch (ServerInfo, CodedMessage, CodedParamList) rely on this one
    // when a field cannot be read.
    try {
        switch (request.Token()) {
            case rda::token::kSelect:
                return Select(request);
            case rda::token::kNextPacket:
                return NextPacket(request);
            case rda::token::kReleaseCursor:
                return ReleaseCursor(request);
            case rda::token::kServerInfo:
                return ServerInfo(request);
            case rda::token::kCodedMessage:
                return CodedMessage(request);
            case rda::token::kLogin:
                return Login(request);
            case rda::token::kCodedParamList:
                return CodedParamList(request);
            // Any token not listed gets a server exception reply, so the client is told rather
            // than left without an answer.
            default:
                return Unsupported(request, "is not supported by this server");
        }
    } catch (const Exception& e) {
        // A field that should hold a number and does not, or a descriptor pointing outside the
        // message: the client sent something it should not have; tell it rather than guess.
        return Unsupported(request, "could not be read: " + e.Message());
    }
}

HandlerResult RequestHandler::Select(TRdaStringLine& request) {
    const int object_id = request.ObjectId();
    SelectRequest query;
    try {
        // Field order: SQL text, rows to return, options, then an optional tail.
        if (request.FieldCount() < 3) throw Exception("the select request has too few fields");
        query.sql = request.ReadText();
        query.rows_to_return = request.ReadInteger();
        query.options = request.ReadInteger();
        if (request.FieldCount() >= 4) {
            // Only the part after the separator is used, as the params text; without a separator
            // nothing is bound.
            const std::string tail = request.ReadText();
            // The DataBase name names nothing here: this server answers from one database.
            const auto separator = tail.find(rda::kDataBaseSeparator);
            if (separator != std::string::npos) {
                try {
                    query.params = InputParams(std::string_view(tail).substr(separator + 1));
                } catch (const Exception& e) {
                    throw Exception("the parameters could not be read: " + e.Message());
                }
            }
        }
        // Compression set in the settings is added whatever the client asked.
        if (settings_->compress_rows) query.options |= soCompress;
        query.max_rows_text = settings_->max_rows_text;
        return RepliesFor(RunSelect(Database(), *cursors_, object_id, query), object_id, true);
    } catch (const Exception& e) {
        HandlerResult result;
        result.replies.push_back(SqlErrorReply(object_id, e.Message()));
        result.note = "select refused: " + e.Message();
        return result;
    }
}

HandlerResult RequestHandler::NextPacket(TRdaStringLine& request) {
    const int object_id = request.ObjectId();
    try {
        // Fields: cursor id, rows to return, and optional options.
        if (request.FieldCount() < 2) throw Exception("the packet request has too few fields");
        const int cursor_id = request.ReadInteger();
        const int rows_to_return = request.ReadInteger();
        int options = request.FieldCount() >= 3 ? request.ReadInteger() : 0;
        if (settings_->compress_rows) options |= soCompress;
        return RepliesFor(
            RunNextPacket(*cursors_, cursor_id, rows_to_return, options, settings_->max_rows_text),
            object_id, false);
    } catch (const Exception& e) {
        HandlerResult result;
        result.replies.push_back(SqlErrorReply(object_id, e.Message()));
        result.note = "packet refused: " + e.Message();
        return result;
    }
}

// No reply is sent for a release.
HandlerResult RequestHandler::ReleaseCursor(TRdaStringLine& request) {
    // The dataset's cursor is kept under its registry id, which the message carries as object
    // id (and again as first integer, which is therefore not needed).
    cursors_->ReleaseForDataSet(request.ObjectId());
    return {};
}

HandlerResult RequestHandler::ServerInfo(TRdaStringLine& request) {
    const int code = request.ReadInteger();
    HandlerResult result;
    // Only the version is served; any other code gets no reply, only a note.
    if (code != rda::server_info::kVersion) {
        result.note = "server information " + std::to_string(code) + " not served; ignored";
        return result;
    }
    TRdaParamList list;
    list.CreateParam(ftString, "ServerVersion", ptInput).AsString(settings_->version_text);
    TRdaStringLine reply = NewReply(rda::token::kServerInfo, request.ObjectId());
    reply.AddInteger(rda::server_info::kVersion);
    reply.AddText(list.SaveToString(false));
    result.replies.push_back(std::move(reply));
    return result;
}

HandlerResult RequestHandler::CodedMessage(TRdaStringLine& request) {
    const int code = request.ReadInteger();
    HandlerResult result;
    // A ping is answered in kind; a keep-alive gets neither reply nor note; any other code only a
    // note.
    if (code == rda::coded::kPing) {
        TRdaStringLine reply = NewReply(rda::token::kCodedMessage, request.ObjectId());
        reply.AddInteger(rda::coded::kPing);
        reply.AddText("ping");
        result.replies.push_back(std::move(reply));
    } else if (code != rda::coded::kKeepAlive) {
        result.note = "coded message " + std::to_string(code) + " not served; ignored";
    }
    return result;
}

HandlerResult RequestHandler::Login(TRdaStringLine& request) {
    HandlerResult result;
    bool accepted = false;
    std::string version;
    try {
        if (request.FieldCount() < 3) throw Exception("the login message has too few fields");
        request.ReadInteger();  // the client's login mode: with or without its dialog
        const std::string name = request.ReadText();
        const std::string password = request.ReadText();
        accepted = UserAccepted(settings_->users, name, password);
        // The note names the user but never the password.
        if (!accepted) result.note = "login refused for user " + name;
        // Application name and version come only with five or more fields; the version is what
        // AppendClientUpdate is given.
        if (request.FieldCount() >= 5) {
            request.ReadText();  // the application's name
            version = request.ReadText();
        }
    } catch (const Exception& e) {
        // The client waits for a login reply, so it gets one: refused.
        result.note = "login refused: " + e.Message();
    }
    // A login reply goes out in every case: the result integer, then an empty param list.
    TRdaStringLine reply = NewReply(rda::token::kLogin, request.ObjectId());
    reply.AddInteger(accepted ? rda::kLoginAccepted : 0);
    // A client with a login-params handler reads a list after the result.
    reply.AddText(TRdaParamList().SaveToString(false));
    result.replies.push_back(std::move(reply));
    // A client update is offered only after an accepted login.
    if (accepted && settings_->client_update) {
        AppendClientUpdate(*settings_->client_update, version, result);
    }
    return result;
}

HandlerResult RequestHandler::CodedParamList(TRdaStringLine& request) {
    const int code = request.ReadInteger();
    request.ReadText();
    // The third field, when present and nonzero, says the client waits for an answer.
    const bool waits = request.FieldCount() >= 3 && request.ReadInteger() != 0;
    // A waiting client gets an exception reply so it is not left waiting; otherwise there is no
    // reply, only a note.
    if (waits) {
        return Unsupported(request, "(code " + std::to_string(code) + ") is not served");
    }
    HandlerResult result;
    result.note = "coded param list " + std::to_string(code) + " not served; ignored";
    return result;
}

HandlerResult RequestHandler::Unsupported(const TRdaStringLine& request, const std::string& why) {
    const int t = request.Token();
    HandlerResult result;
    // Example: token 99 with the default reason gives "Request 99 is not supported by this
    // server", sent with code 99.
    std::string text = "Request " + std::to_string(t) + " " + why;
    result.replies.push_back(ServerExceptionReply(request.ObjectId(), t, text));
    result.note = text;
    return result;
}

}  // namespace server
