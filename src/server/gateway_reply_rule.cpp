#include "server/gateway_reply_rule.h"

namespace server {

ReplyKind ClassifyReply(int token) {
    switch (token & 127) {
        case 1:  // field definitions: rows follow
        case 10:
        case 32:  // cursor notice: rows follow
            return ReplyKind::kMoreFollows;
        case 4:  // end of wait
        case 5:  // rows
        case 6:  // SQL error
        case 11:
        case 17:  // login reply
        case 21:  // blob not updated
        case 22:  // blob stream
        case 26:  // serialised dataset
        case 30:  // coded param list reply
        case 42:  // stream start
        case 48:  // server information
        case 50:  // custom object
        case 52:  // reply text
        case 61:
        case 62:
        case 64:  // server exception
        case 69:
        case 70:
            return ReplyKind::kEndsRequest;
        default:
            return ReplyKind::kOther;
    }
}

bool ExpectsNoReply(int requestToken, int code) {
    constexpr int kVersionInfo = 6;
    constexpr int kPing = -99999999;
    switch (requestToken & 127) {
        case 34:  // release a cursor
            return true;
        case 48:  // server information: only the version is answered
            return code != kVersionInfo;
        case 15:  // coded message: only the ping is answered
            return code != kPing;
        default:
            return false;
    }
}

}  // namespace server
