#pragma once
// A large rows reply read while its frame is still arriving. A million-row result is a rows text
// of tens of megabytes; holding it whole before parsing it would double what the client needs.
// Instead, once the head of such a frame is in, the rows text goes to the dataset piece by piece
// (IRdaRowsReceiver) as it comes off the connection, and only the few bytes after it (the
// compressed flag) are kept until the frame is complete.
//
// Pure code over decoded bytes: the socket decides when to use it, decodes the pieces and calls
// Finish at the frame's end. The outcome is that of reading the whole message and handing its
// rows text to ReceiveRows: the same rows, the same errors, and nothing stored when the reply
// turns out unreadable.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "dataclient/dataset_link.h"

class TRdaRowsReplyStream {
  public:
    // What the head of a frame body says, when it is a rows reply that can be read in pieces.
    struct Head {
        int token = 0;
        std::int32_t objectId = 0;
        std::int32_t packetCode = 0;
        std::size_t rowsBegin = 0;  // body offsets of the rows text
        std::size_t rowsEnd = 0;
        std::size_t flagBegin = 0;  // body offsets of the compressed flag's text
        std::size_t flagEnd = 0;
    };
    enum class Verdict { kNeedMore, kNo, kYes };

    // Looks at the decoded first bytes of a frame body of `bodyLength` bytes. kYes fills `head`:
    // a rows reply (token 5 or 11, upper bit ignored) whose packet code, rows text and flag
    // (read only when `readsFlag`) stand in that order inside the message, whose packet code is
    // a number, and whose rows text does not start like a zlib stream (such a text is inflated
    // whole). kNeedMore: not enough bytes to tell yet. kNo: read the message whole.
    static Verdict Inspect(std::string_view start, std::size_t bodyLength, bool readsFlag,
                           Head& head);

    // `receiver` takes the rows; `start` is what Inspect saw (already decoded).
    TRdaRowsReplyStream(const Head& head, std::size_t bodyLength, bool readsFlag,
                        std::unique_ptr<IRdaRowsReceiver> receiver);
    ~TRdaRowsReplyStream();
    TRdaRowsReplyStream(const TRdaRowsReplyStream&) = delete;
    TRdaRowsReplyStream& operator=(const TRdaRowsReplyStream&) = delete;

    // Takes the next decoded bytes of the body and returns how many of them belong to it (the
    // rest follows the frame). An error of the receiver is kept for Finish; the rows after it
    // are skipped.
    std::size_t Feed(std::string_view decoded);
    bool Complete() const { return received_ == bodyLength_; }
    std::size_t Remaining() const { return bodyLength_ - received_; }
    std::size_t BodyLength() const { return bodyLength_; }
    const Head& HeadInfo() const { return head_; }

    // At the body's end: reads the flag, and ends the rows (the flag counts only when
    // `flagApplies`). Raises what reading the whole message would have raised: the receiver's
    // error, a flag that is no number, or the inflate error of a text flagged compressed. The
    // last two take the rows back first.
    void Finish(bool flagApplies);
    // The dataset is going away: the rest of the frame is read and dropped.
    void DetachReceiver() { receiver_.reset(); }
    bool HasReceiver() const { return receiver_ != nullptr; }
    // The frame will not complete: the rows are taken back.
    void Abandon();

  private:
    Head head_;
    std::size_t bodyLength_;
    bool readsFlag_;
    std::unique_ptr<IRdaRowsReceiver> receiver_;
    std::size_t received_ = 0;
    std::string rowsStart_;  // the first bytes of the rows text
    std::string tail_;       // the bytes after the rows text
    std::exception_ptr failure_;
    bool ended_ = false;
};
