/*
 * Each select resets the error flags; SQL errors are kept for the waiting caller or raised once,
 * and taking an error or reply text empties it.
 */
#include "dataclient/request_outcome.h"

#include <utility>

void TRdaRequestOutcome::BeginSelect(bool definitionsAsRows) {
    serverErrorPending_ = false;
    pending_ = true;
    raiseSqlErrorAtOnce_ = true;
    // False leaves an earlier select's choice in force.
    if (definitionsAsRows) definitionsAsRows_ = true;
}

bool TRdaRequestOutcome::KeepSqlError(const std::string& text, bool requestWasPending) {
    replyText_ = text;
    // After one error is raised at once, later ones are kept.
    if (requestWasPending || !raiseSqlErrorAtOnce_) return false;
    replyText_.clear();
    raiseSqlErrorAtOnce_ = false;
    return true;
}

std::string TRdaRequestOutcome::TakeServerError() {
    if (!serverErrorPending_) return {};
    std::string result = replyText_.empty() ? std::string() : "[RDA SERVER ERROR]" + replyText_;
    replyText_.clear();
    serverErrorPending_ = false;
    return result;
}

std::string TRdaRequestOutcome::TakeReplyText() {
    std::string text = std::move(replyText_);
    // A moved-from string is left unspecified; clearing makes it empty.
    replyText_.clear();
    return text;
}
