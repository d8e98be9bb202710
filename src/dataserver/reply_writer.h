#pragma once
// Where a connection's reply frames go once the session has made them: the server's socket
// write, or a filter in front of it (fault_replies.h). The serving loop sees only this.
#include <functional>
#include <string>
#include <string_view>

namespace server {

struct WriteOutcome {
    // Empty when every byte went out; else why the connection ends now.
    std::string close_reason;
    // The end is an error in the log ("closed after an error"), not an orderly one such as a
    // stopping server.
    bool error = false;

    bool Closes() const { return !close_reason.empty(); }
};

// Writes whole reply frames (one session answer's worth) and says whether the connection lives on.
using ReplyWriter = std::function<WriteOutcome(std::string_view frames)>;

}  // namespace server
