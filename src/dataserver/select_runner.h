#pragma once
// Runs a client's select against the database and produces the replies: the field-definition
// text, the first rows packet, or the error text. Also serves the later packets of a result.
// No I/O besides the database; the caller puts the results into messages.
#include <memory>
#include <string>
#include <vector>

#include "dataclient/protocol_codes.h"
#include "dataserver/cursor_table.h"
#include "dataserver/param_values.h"
#include "dataserver/query_backend.h"
#include "dataserver/result_cursor.h"
#include "dataserver/sqlite_db.h"

namespace server {

struct SelectRequest {
    std::string sql;
    // Negative: the whole result in one rows reply. 0: the field definitions and an empty rows
    // text, no row is read. Positive: at most that many rows per packet.
    int rows_to_return = -1;
    // Select option bits as the request carries them; soCompress deflates rows texts.
    int options = 0;
    std::vector<BindParam> params;
    // The largest rows text one reply may carry (see ReplyLimits in request_handler.h). A whole
    // result that passes it is refused with a text that says to ask for packets; a packet ends
    // early, before the row that would pass it.
    std::size_t max_rows_text = ResultCursor::kUnlimitedText;
};

struct SelectReply {
    // When set, answer with the SQL error reply carrying error_text and nothing else.
    bool failed = false;
    std::string error_text;
    // The field-definition reply's text (selects only; empty for a further packet).
    std::string field_definitions;
    // The rows reply: packet code, rows text (deflated when rows.compressed), row count.
    RowsPacket rows;
};

// Runs a select for the dataset `object_id`. Only statements that read and return rows are run
// (anything else fails with a message saying so, before it runs). A result with more rows than
// one packet holds stays open in `cursors`; its id is the first packet's code, and its next
// packet is read ahead. Any cursor the dataset still had open is released first.
SelectReply RunSelect(QueryConnection& connection, CursorTable& cursors, int object_id,
                      const SelectRequest& request);
// The same on an SQLite connection.
SelectReply RunSelect(const std::shared_ptr<SqliteDb>& db, CursorTable& cursors, int object_id,
                      const SelectRequest& request);

// The next packet of an open result (the request names the cursor id the first packet carried).
SelectReply RunNextPacket(CursorTable& cursors, int cursor_id, int rows_to_return, int options,
                          std::size_t max_rows_text = ResultCursor::kUnlimitedText);

// The largest rows text a reply frame of max_reply_frame bytes carries. The rest of the frame
// is left for what travels with the text: the message head, packet code and flag, a cookie
// record, cipher padding, the growth of incompressible bytes under whole-message compression,
// and the field definitions that share one HTTP body with the rows on the web-server route.
std::size_t RowsTextLimit(std::int64_t max_reply_frame);

// The error text of a whole result that does not fit in one reply.
std::string ResultTooLargeText(std::size_t max_rows_text);

// The error text for an SQL error reply. The client reads a text holding 0x02 as a parameter
// list and the text "NULL" 04 as "no error", so such bytes are replaced by '?'.
std::string ErrorReplyText(const std::string& message);

}  // namespace server
