#pragma once
// What reading the server's replies keeps between reads: the frame being assembled, the
// progress counted through it, and the server's version, which decides how a rows reply is read
// (a version of 0 or more means rows replies carry the compressed flag).
#include "dataclient/message_stack.h"
#include "dataclient/receive_progress.h"

struct TRdaReceiveState {
    TRdaMessageStack assembler;
    TRdaReceiveProgress progress;
    // As the server's information reply (code 6) gives it; 0 until then.
    double serverVersion = 0.0;
};
