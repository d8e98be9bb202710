#pragma once
// One client connection as bytes: what arrived goes in, the reply frames to write come out.
// Cuts frames, applies the connection's transforms (and the cookie record of the web-server
// route), hands each message to the RequestHandler and frames its replies. No sockets: the
// server's connection thread only moves bytes between the socket and this object.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/message_stack.h"
#include "dataclient/transforms.h"
#include "dataserver/cookie_sessions.h"
#include "dataserver/request_buffer_pool.h"
#include "dataserver/request_frames.h"
#include "dataserver/request_handler.h"
#include "dataserver/server_options.h"
#include "serverbase/growing_buffer.h"

namespace server {

struct SessionSettings {
    CookieMode cookies = CookieMode::kOff;
    // A frame whose length field announces more is refused before its bytes are held.
    std::int64_t max_frame_bytes = TRdaMessageStack::kMaxBlockSize;
    // The bytes of unfinished requests all connections hold together (see RequestFrameReader);
    // null: no shared cap.
    std::shared_ptr<RequestBufferPool> pool;
    // No reply frame is longer: the client's receive assembler refuses longer ones. A reply that
    // would be is replaced by an error reply saying so.
    std::int64_t max_reply_bytes = TRdaMessageStack::kMaxBlockSize;
    bool verbose = false;
};

struct SessionOutput {
    // Reply frames to write, in order. A buffer that grows without copying: a large rows reply
    // is copied into it once and never again.
    GrowingBuffer bytes;
    std::vector<std::string> log_lines;
    // Not empty when the connection must be closed (after writing `bytes`): the reason.
    std::string close_reason;
};

class ConnectionSession {
  public:
    // `cookies` may be null when settings.cookies is kOff.
    ConnectionSession(std::shared_ptr<const HandlerSettings> handler_settings,
                      TRdaTransforms transforms, SessionSettings settings,
                      std::shared_ptr<CookieSessions> cookies);

    // Takes received bytes and cuts out the complete frames; nothing is answered yet, so the
    // caller can write each answer before working on the next (a client that sends many
    // requests and reads nothing then holds up only itself, with one answer in memory).
    void Feed(std::string_view bytes);
    // A frame waits to be answered, or the connection must be closed.
    bool HasWork() const { return reader_.HasFrame() || !broken_.empty(); }
    // Answers the oldest waiting frame; when none is left and the stream is damaged, says why
    // the connection must close.
    SessionOutput Answer();
    // Feed, then every Answer, joined.
    SessionOutput Receive(std::string_view bytes);

    // Bytes of a frame that has not arrived whole.
    std::size_t PendingBytes() const { return reader_.Pending(); }
    // Whole requests received since the session began.
    std::int64_t RequestsReceived() const { return requests_received_; }
    bool CookieRecords() const { return transforms_.AddCookie; }
    RequestHandler& Handler() { return handler_; }

  private:
    void HandleFrame(std::string body, SessionOutput& out);
    void DecideCookieMode(const std::string& body);
    bool AcceptCookie(const TRdaCookieRecord& cookie, int object_id, SessionOutput& out);
    void Write(ServerReply&& reply, SessionOutput& out);

    RequestHandler handler_;
    TRdaTransforms transforms_;
    SessionSettings settings_;
    std::shared_ptr<CookieSessions> cookies_;
    std::shared_ptr<const HandlerSettings> handler_settings_;
    RequestFrameReader reader_;
    bool cookie_mode_decided_ = false;
    // Why the connection must close; every later Receive says so again.
    std::string broken_;
    std::int64_t requests_received_ = 0;
};

}  // namespace server
