#pragma once
// What the replies leave for the request that waits for them: whether one is still pending, the
// server's SQL error or reply text it is to take, and the two choices a select makes before it
// goes (an SQL error arriving while it is sent is raised at once; a select of no rows takes its
// field definitions as its rows). The reply handlers fill it; the waiting caller takes from it,
// and what it takes is gone.
#include <string>

class TRdaRequestOutcome {
  public:
    // A select is about to go: no error is pending from before, SQL errors arriving while it is
    // sent are raised at once, and a select of no rows opens with its field definitions.
    void BeginSelect(bool definitionsAsRows);
    // The select's caller has what it came for: later SQL errors are left for the next taker.
    void SelectDone() { raiseSqlErrorAtOnce_ = false; }
    // A request waits for its reply until the wait it runs ends.
    void BeginRequest() { pending_ = true; }
    void RequestEnded() { pending_ = false; }
    bool Pending() const { return pending_; }

    // An SQL error arrived for the waiting request (not yet its text).
    void NoteServerError() { serverErrorPending_ = true; }
    // The SQL error's text, raised by the caller (with the server-error prefix) when it takes it.
    // True when the text is to be raised now instead: it arrived while a select was being sent
    // and no request was waiting for it; it is not kept then.
    bool KeepSqlError(const std::string& text, bool requestWasPending);
    // The pending SQL error as "[RDA SERVER ERROR]text", or empty; taken once.
    std::string TakeServerError();

    // The text a reply leaves for its request (a coded list, a custom object, a blob).
    const std::string& ReplyText() const { return replyText_; }
    void SetReplyText(std::string text) { replyText_ = std::move(text); }
    std::string TakeReplyText();

    // For a select of no rows its field definitions are its rows as well, until the next field
    // definitions arrive.
    bool DefinitionsAsRows() const { return definitionsAsRows_; }
    void DefinitionsArrived() { definitionsAsRows_ = false; }

  private:
    bool pending_ = false;
    bool serverErrorPending_ = false;
    bool raiseSqlErrorAtOnce_ = false;
    bool definitionsAsRows_ = false;
    std::string replyText_;
};
