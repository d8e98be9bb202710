/*
 * Builds and unwraps the handler's replies: a rows reply keeps its parts in rows_ until TakeLine
 * assembles the token-5 message, while any other reply hands back its line unchanged.
 */
#include "dataserver/server_reply.h"

#include "dataserver/request_handler.h"

namespace server {

ServerReply ServerReply::Rows(RowsReplyParts parts) {
    ServerReply reply;
    reply.rows_ = std::move(parts);
    return reply;
}

int ServerReply::Token() const {
    return rows_ ? rda::token::kRows : line_.Token();
}

std::int32_t ServerReply::ObjectId() const {
    return rows_ ? rows_->object_id : line_.ObjectId();
}

TRdaStringLine ServerReply::TakeLine() && {
    if (!rows_) return std::move(line_);
    // Fields go in wire order: packet code, rows text, then the compressed flag as 1 or 0.
    TRdaStringLine line;
    line.SetToken(rda::token::kRows);
    line.SetObjectId(rows_->object_id);
    line.AddInteger(rows_->packet_code);
    line.AddText(rows_->rows_text);
    line.AddInteger(rows_->compressed ? 1 : 0);
    rows_.reset();
    return line;
}

}  // namespace server
