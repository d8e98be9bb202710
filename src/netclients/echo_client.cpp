/*
 * Sends text and returns the current read buffer. Each phase runs inside a WorkScope, which pairs
 * StartWork with FinishWork even when a call raises.
 */
#include "netclients/echo_client.h"

namespace {

// Keeps StartWork / FinishWork paired when a send or receive fails in between.
class WorkScope {
  public:
    WorkScope(TNetTCPConnection& connection, TWorkMode mode, std::int64_t total)
        : connection_(connection), mode_(mode) {
        connection_.StartWork(mode_, total);
    }
    ~WorkScope() { connection_.FinishWork(mode_); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

  private:
    TNetTCPConnection& connection_;
    TWorkMode mode_;
};

}  // namespace

std::string TNetEcho::EchoText(const std::string& text) {
    {
        WorkScope write(*this, wmWrite, static_cast<std::int64_t>(text.size()) + 2);
        WriteText(text);
    }
    WorkScope read(*this, wmRead, 0);
    return CurrentReadBuffer();
}
