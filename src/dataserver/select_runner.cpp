/*
 * Turns a select or next-packet request into a SelectReply. RunSelect starts the statement, wraps
 * it in a ResultCursor, writes the field definitions and the first packet, and leaves an
 * unfinished cursor in the CursorTable; RunNextPacket asks that table for later packets. Any
 * Exception becomes a failed reply with a cleaned error text, and rows texts are deflated last
 * when soCompress is set.
 */
#include "dataserver/select_runner.h"

#include "dataserver/rows_compression.h"
#include "dataserver/sqlite_query.h"

namespace server {
namespace {

SelectReply Failure(const std::string& message) {
    SelectReply reply;
    reply.failed = true;
    reply.error_text = ErrorReplyText(message);
    return reply;
}

void CompressIfAsked(RowsPacket& packet, int options) {
    if (!(options & soCompress)) return;
    packet.rows_text = GrowingBuffer(DeflateRowsText(packet.rows_text));
    packet.compressed = true;
}

}  // namespace

// The frame minus a thousandth of itself minus 64 KiB: 104857600 gives 104857600 - 102400 - 65536
// = 104689664; a frame too small for that gives 0.
std::size_t RowsTextLimit(std::int64_t max_reply_frame) {
    constexpr std::int64_t kFixedRoom = 64 * 1024;
    const std::int64_t limit = max_reply_frame - max_reply_frame / 1024 - kFixedRoom;
    return limit > 0 ? static_cast<std::size_t>(limit) : 0;
}

std::string ResultTooLargeText(std::size_t max_rows_text) {
    return "The result is larger than the " + std::to_string(max_rows_text) +
           " bytes one reply may carry: ask for it in packets (RowsToReturn above 0)";
}

std::string ErrorReplyText(const std::string& message) {
    // An empty message gets a fixed text; NUL bytes are replaced along with 0x02 and 0x04.
    std::string out = message.empty() ? std::string("unknown error") : message;
    for (char& c : out) {
        if (c == 0x02 || c == 0x04 || c == 0x00) c = '?';
    }
    return out;
}

SelectReply RunSelect(const std::shared_ptr<SqliteDb>& db, CursorTable& cursors, int object_id,
                      const SelectRequest& request) {
    SqliteQueryConnection connection(db);
    return RunSelect(connection, cursors, object_id, request);
}

SelectReply RunSelect(QueryConnection& connection, CursorTable& cursors, int object_id,
                      const SelectRequest& request) {
    // Released before the statement starts, so a failing select also leaves the dataset without
    // its earlier cursor.
    cursors.ReleaseForDataSet(object_id);
    try {
        std::unique_ptr<QueryRows> rows = connection.Start(request.sql, request.params);

        SelectReply reply;
        if (request.rows_to_return == 0) {
            // Field definitions alone: the types come from the declarations, or, for
            // expressions, from the first row, which is read but not sent.
            ResultCursor cursor(std::move(rows));
            reply.field_definitions = FieldDefinitionsText(cursor.Fields());
            // The empty rows text is still deflated when asked, so the compressed flag matches the
            // request.
            CompressIfAsked(reply.rows, request.options);
            return reply;
        }
        auto cursor = std::make_unique<ResultCursor>(std::move(rows));
        reply.field_definitions = FieldDefinitionsText(cursor->Fields());
        RowsTextWriter writer;
        bool more = cursor->ReadRows(writer, request.rows_to_return, request.max_rows_text);
        // A whole result stops at the limit only when it does not fit; the cursor is dropped with
        // this reply.
        if (cursor->StoppedAtByteLimit() && request.rows_to_return < 0) {
            return Failure(ResultTooLargeText(request.max_rows_text));
        }
        reply.rows.row_count = writer.RowCount();
        reply.rows.rows_text = writer.Take();
        CompressIfAsked(reply.rows, request.options);
        // Runs after compression, so a compression failure leaves no cursor in the table; a result
        // that ended gets code 0.
        reply.rows.packet_code = more ? cursors.Add(object_id, std::move(cursor),
                                                    request.rows_to_return, request.max_rows_text)
                                      : 0;
        return reply;
    } catch (const Exception& e) {
        return Failure(e.Message());
    }
}

SelectReply RunNextPacket(CursorTable& cursors, int cursor_id, int rows_to_return, int options,
                          std::size_t max_rows_text) {
    try {
        SelectReply reply;
        reply.rows = cursors.NextPacket(cursor_id, rows_to_return, max_rows_text);
        CompressIfAsked(reply.rows, options);
        return reply;
    } catch (const Exception& e) {
        return Failure(e.Message());
    }
}

}  // namespace server
