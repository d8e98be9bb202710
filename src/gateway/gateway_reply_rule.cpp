/*
 * Implements the reply rule described with the declarations as two lookups on token values: one
 * sorts a data server's reply frame into ending the request, announcing more, or neither, the
 * other picks out the requests that get no reply at all.
 */
#include "gateway/gateway_reply_rule.h"

#include "dataclient/protocol_codes.h"

namespace server {

ReplyKind ClassifyReply(int token) {
    using namespace rda::token;
    // Masking keeps only the low bits, so a token with flag bits above them is sorted like the
    // bare token.
    switch (token & kLowBits) {
        case kFieldDefs:  // rows follow
        case kFieldDefsAlt:
        case kCursorNotice:  // rows follow
            return ReplyKind::kMoreFollows;
        case kEndWait:
        case kRows:
        case kSqlError:
        case kRowsAlt:
        case kLogin:
        case kBlobNotUpdated:
        case kBlobStream:
        case kSerialisedDataSet:
        case kCodedParamListReply:
        case kStreamStart:
        case kServerInfo:
        case kCustomObject:
        case kReplyText:
        case kReplyTextAlt:
        case kEndWait2:
        case kServerException:
        case kEndWait3:
        case kEndWait4:
            return ReplyKind::kEndsRequest;
        // Any unlisted token counts as other, so the gateway then waits for the quiet time.
        default:
            return ReplyKind::kOther;
    }
}

bool ExpectsNoReply(int requestToken, int code) {
    switch (requestToken & rda::token::kLowBits) {
        case rda::token::kReleaseCursor:
            return true;
        // code comes from the request's first integer field, which is 0 when that field is missing
        // or unreadable.
        case rda::token::kServerInfo:  // only the version is answered
            return code != rda::server_info::kVersion;
        case rda::token::kCodedMessage:  // only the ping is answered
            return code != rda::coded::kPing;
        default:
            return false;
    }
}

}  // namespace server
