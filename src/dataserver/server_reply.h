#pragma once
// One reply of the request handler, ready to be framed. Most replies are a built TRdaStringLine.
// A rows reply keeps its parts apart instead: its rows text can be tens of megabytes, and the
// frame encoder (reply_frames.h) copies it once, straight into the frame, rather than into a
// message, then into a serialised body, then into a frame.
#include <cstdint>
#include <optional>
#include <string>

#include "dataclient/string_line.h"
#include "serverbase/growing_buffer.h"

namespace server {

// The fields of a rows reply (token 5), in their order on the wire.
struct RowsReplyParts {
    std::int32_t object_id = 0;
    std::int32_t packet_code = 0;
    GrowingBuffer rows_text;
    bool compressed = false;
};

class ServerReply {
  public:
    // Every built message is a reply as it stands.
    ServerReply(TRdaStringLine line)
        : line_(std::move(line)) {}  // NOLINT(google-explicit-constructor)
    static ServerReply Rows(RowsReplyParts parts);

    // The parts of a rows reply; null for any other reply.
    const RowsReplyParts* RowsParts() const { return rows_ ? &*rows_ : nullptr; }
    int Token() const;
    std::int32_t ObjectId() const;

    // The reply as an ordinary message (a rows reply is built from its parts); the reply is
    // used up.
    TRdaStringLine TakeLine() &&;

  private:
    ServerReply() = default;

    TRdaStringLine line_;
    std::optional<RowsReplyParts> rows_;
};

}  // namespace server
