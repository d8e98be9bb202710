#pragma once
// Reading a dataset's whole result packet by packet, one request ahead: as soon as the head of a
// packet has arrived (its packet code says whether more follow), the request for the next packet
// goes out, before this packet's rows are parsed. The server reads that packet while this client
// parses the one before, and one packet is always on its way.
//
// This is the bookkeeping alone, no I/O: the socket tells it what arrives and sends the requests
// it hands back. At most one request is ahead at any time, and replies come in request order, so
// every rows reply of the dataset while a reading runs belongs to it.
#include <cstdint>
#include <optional>
#include <string>

class TRdaPacketsAhead {
  public:
    // A next-packet request to send now.
    struct Request {
        int objectId = 0;
        int cursorId = 0;
        int rowsToReturn = 0;
        unsigned options = 0;
    };
    enum class End {
        kNone,      // not begun, or still running
        kComplete,  // the last packet has been handled
        kFailed,    // the server answered a request with an error
        kLost,      // the connection ended
        kStopped,   // given up by the caller, or the dataset went away
    };

    // Reads ahead from the first packet of a select not yet answered: its head starts the
    // requests.
    void BeginWithSelect(int objectId, int rowsToReturn, unsigned options);
    // Reads ahead from the packet after those already received; returns the request to send now.
    Request BeginAfter(int objectId, int cursorId, int rowsToReturn, unsigned options);

    bool Running() const { return phase_ != Phase::kIdle && phase_ != Phase::kEnded; }
    bool ReadsFor(int objectId) const { return Running() && objectId == objectId_; }
    // The head of the next rows reply is awaited: a partial frame is worth a look.
    bool AwaitingHead() const { return phase_ == Phase::kFirst || phase_ == Phase::kRequested; }
    int ObjectId() const { return objectId_; }

    // The head of a rows reply for objectId has arrived. Returns the request for the next packet
    // when the packet code says more follow. A second call for the same reply (its head seen
    // while it arrived, then again when it is dispatched whole) returns nothing.
    std::optional<Request> HeadArrived(int objectId, int packetCode);
    // The rows reply whose head arrived last has been handed to the dataset; after the last
    // packet the reading is complete.
    void PacketHandled(int objectId);
    // An error reply for objectId. True when it answers the request sent ahead: the reading ends
    // then, and `text` (empty when the error is not raised) is what it ended with.
    bool ErrorArrived(int objectId);
    void SetErrorText(std::string text) { errorText_ = std::move(text); }
    void ConnectionLost() {
        discards_ = 0;
        Finish(End::kLost);
    }
    // Ends the reading. A request still unanswered then has its reply dropped when it comes
    // (TakeDiscarded), so that no rows reach the dataset after the reading gave up.
    void Stop();
    // True (once per request given up) for the reply of a request sent ahead after the reading
    // stopped: the caller drops that reply.
    bool TakeDiscarded(int objectId);
    // Whether the next rows reply for objectId is one TakeDiscarded will drop.
    bool Discards(int objectId) const { return discards_ > 0 && objectId == discardObjectId_; }

    End Ended() const { return end_; }
    const std::string& ErrorText() const { return errorText_; }
    // Counts every head, handled packet and end: a wait after which it has not moved saw
    // nothing of this reading.
    int Progress() const { return progress_; }
    // Back to not begun (replies still to drop stay so); returns how the reading ended.
    End Reset();

  private:
    enum class Phase {
        kIdle,
        kFirst,      // the select's first packet is awaited
        kRequested,  // a request is ahead, its reply's head not yet in
        kArriving,   // a packet's head is in, the packet not yet handled
        kEnded,
    };
    void Finish(End end);

    Phase phase_ = Phase::kIdle;
    End end_ = End::kNone;
    int objectId_ = 0;
    int cursorId_ = 0;
    int rowsToReturn_ = 0;
    unsigned options_ = 0;
    bool lastArriving_ = false;  // the packet arriving is the last one
    int progress_ = 0;
    std::string errorText_;
    // Replies of requests given up, still to come for discardObjectId_.
    int discards_ = 0;
    int discardObjectId_ = 0;
};
