#include "dataserver/connection_session.h"

#include <algorithm>
#include <cstdio>

#include "dataclient/cookie_record.h"
#include "dataclient/frame.h"
#include "dataserver/reply_frames.h"
#include "dataserver/select_runner.h"

namespace server {
namespace {

// After decryption, whether a body starts with a cookie record rather than a message. A record
// starts with its size (7 or 34) as int16. A message starts with its token: 7 is never a
// request, but 34 (release cursor) is, with an integer field whose kind byte (6) stands at
// offset 5 — where the login record holds a byte of its cookie id, which is 0.
bool StartsWithCookieRecord(const std::string& decrypted) {
    TRdaCookieRecord record;
    if (TRdaCookieRecord::Decode(decrypted, record) == 0) return false;
    if (decrypted[0] == static_cast<char>(TRdaCookieRecord::kShortSize)) return true;
    return decrypted[5] != 6;
}

constexpr char kCookieRefused[] = "User name or password not accepted by the server";
constexpr char kCookieUnknown[] = "The server does not know this session; log in again";

}  // namespace

ConnectionSession::ConnectionSession(std::shared_ptr<const HandlerSettings> handler_settings,
                                     TRdaTransforms transforms, SessionSettings settings,
                                     std::shared_ptr<CookieSessions> cookies)
    : handler_(handler_settings),
      transforms_(std::move(transforms)),
      settings_(settings),
      cookies_(std::move(cookies)),
      handler_settings_(std::move(handler_settings)),
      reader_(settings_.max_frame_bytes, settings_.pool) {
    if (settings_.cookies != CookieMode::kOff && !cookies_) {
        cookies_ = std::make_shared<CookieSessions>();
    }
    transforms_.AddCookie = settings_.cookies == CookieMode::kOn;
    cookie_mode_decided_ = settings_.cookies != CookieMode::kAuto;
}

void ConnectionSession::Feed(std::string_view bytes) {
    if (!broken_.empty()) return;  // a damaged stream cannot be resynchronised
    reader_.Feed(bytes);
    broken_ = reader_.Error();
}

SessionOutput ConnectionSession::Answer() {
    SessionOutput out;
    if (reader_.HasFrame()) {
        ++requests_received_;
        HandleFrame(reader_.TakeFrame(), out);
        if (!out.close_reason.empty()) {
            broken_ = out.close_reason;
            reader_.Clear();  // nothing after a frame that failed is answered
        }
    } else {
        out.close_reason = broken_;
    }
    return out;
}

SessionOutput ConnectionSession::Receive(std::string_view bytes) {
    Feed(bytes);
    SessionOutput all;
    while (HasWork() && all.close_reason.empty()) {
        SessionOutput one = Answer();
        if (all.bytes.empty()) {
            all.bytes = std::move(one.bytes);
        } else {
            all.bytes.Append(one.bytes.View());
        }
        for (auto& line : one.log_lines) all.log_lines.push_back(std::move(line));
        all.close_reason = one.close_reason;
    }
    return all;
}

void ConnectionSession::DecideCookieMode(const std::string& body) {
    if (cookie_mode_decided_ || body.empty()) return;
    std::string decrypted = body;
    transforms_.Decrypt(decrypted);
    transforms_.AddCookie = StartsWithCookieRecord(decrypted);
    cookie_mode_decided_ = true;
}

void ConnectionSession::HandleFrame(std::string body, SessionOutput& out) {
    std::optional<TRdaStringLine> message;
    TRdaCookieRecord cookie;
    try {
        DecideCookieMode(body);
        message = rda::ServerDecodeMessage(std::move(body), transforms_, &cookie);
    } catch (const Exception& e) {
        out.close_reason = "frame does not decode: " + e.Message();
        return;
    }
    const int object_id = message ? message->ObjectId() : 0;
    if (transforms_.AddCookie && !AcceptCookie(cookie, object_id, out)) return;
    if (!message) return;  // an empty message is no request
    if (settings_.verbose) {
        out.log_lines.push_back("request " + std::to_string(message->Token()) + " for object " +
                                std::to_string(object_id));
    }
    HandlerResult result = handler_.Handle(*message);
    if (!result.note.empty()) out.log_lines.push_back(std::move(result.note));
    for (ServerReply& reply : result.replies) {
        Write(std::move(reply), out);
        if (!out.close_reason.empty()) return;
    }
}

bool ConnectionSession::AcceptCookie(const TRdaCookieRecord& cookie, int object_id,
                                     SessionOutput& out) {
    std::shared_ptr<CursorTable> cursors;
    if (cookie.Login) {
        const std::int32_t id =
            cookies_->Login(handler_settings_->users, cookie.UserName, cookie.Password);
        if (id != 0) {
            transforms_.CookieId = id;
            cursors = cookies_->Find(id);
        }
        if (!cursors) out.log_lines.push_back("cookie login refused for user " + cookie.UserName);
    } else {
        cursors = cookies_->Find(cookie.CookieId);
        if (cursors) transforms_.CookieId = cookie.CookieId;
        if (!cursors) {
            out.log_lines.push_back("unknown cookie id " + std::to_string(cookie.CookieId));
        }
    }
    if (!cursors) {
        transforms_.CookieId = 0;
        Write(ServerExceptionReply(object_id, rda::coded::kCookieUnknown,
                                   cookie.Login ? kCookieRefused : kCookieUnknown),
              out);
        return false;
    }
    handler_.UseCursors(std::move(cursors));
    return true;
}

void ConnectionSession::Write(ServerReply&& reply, SessionOutput& out) {
    const std::size_t written = out.bytes.size();
    const int token = reply.Token();
    const std::int32_t object_id = reply.ObjectId();
    try {
        // Large rows replies go straight into the output, never through a message of their own.
        const std::size_t start = AppendReplyFrame(std::move(reply), transforms_, out.bytes);
        const std::size_t length = out.bytes.size() - start - 4;
        if (static_cast<std::int64_t>(length) > settings_.max_reply_bytes) {
            // The rows text is kept within its limit before the reply is built; this catches
            // whatever else grows a frame (compression of incompressible bytes, a cipher's
            // padding), so that no client is sent a frame it must refuse.
            out.bytes.Shrink(out.bytes.size() - written);
            const std::string text = "The reply of " + std::to_string(length) +
                                     " bytes is larger than the " +
                                     std::to_string(settings_.max_reply_bytes) +
                                     " bytes a client takes: ask for the result in packets "
                                     "(RowsToReturn above 0)";
            out.log_lines.push_back("reply refused: " + text);
            TRdaStringLine refusal;
            if (token == rda::token::kRows || token == rda::token::kFieldDefs) {
                refusal.SetToken(rda::token::kSqlError);
                refusal.SetObjectId(object_id);
                refusal.AddText(ErrorReplyText(text));
            } else {
                refusal = ServerExceptionReply(object_id, token, text);
            }
            AppendReplyFrame(ServerReply(std::move(refusal)), transforms_, out.bytes);
            return;
        }
    } catch (const Exception& e) {
        out.bytes.Shrink(out.bytes.size() - written);
        out.close_reason = "reply could not be encoded: " + e.Message();
    }
}

}  // namespace server
