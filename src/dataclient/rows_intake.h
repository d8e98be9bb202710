#pragma once
// The rows of results as they come in, past what a single reply handler sees:
//   - a large rows reply handed to its dataset piece by piece while it arrives, instead of being
//     held whole first (rows_streaming.cpp; TRdaRowsReplyStream holds the pure part);
//   - a dataset's whole result read one packet request ahead (packets_ahead_socket.cpp;
//     TRdaPacketsAhead keeps the books).
// It sees the socket only through Context: the transforms, the receive assembler, the dataset
// registry and the few calls below. Everything runs on the GUI thread.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "dataclient/packets_ahead.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"

class IRdaDataSetLink;
class TRdaDataSetRegistry;
class TRdaMessageStack;
class TRdaRowsReplyStream;

// The options of a request for rows: the server deflates rows texts on soCompress; a socket
// whose messages are compressed as a whole by its own scheme does not ask for that.
unsigned RowsRequestOptions(unsigned options, TRdaCompression compression);
// The next-packet request (token 4) of a dataset's cursor.
TRdaStringLine NextPacketMessage(int objectId, int cursorId, int rowsToReturn, unsigned options,
                                 TRdaCompression compression);

class TRdaRowsIntake {
  public:
    struct Context {
        TRdaTransforms& transforms;
        TRdaMessageStack& assembler;
        TRdaDataSetRegistry& dataSets;
        // Rows replies of at least this many body bytes are streamed.
        std::function<std::size_t()> streamThreshold;
        // Whether rows replies carry their compressed flag (the server's version says so).
        std::function<bool()> readsCompressedFlag;
        // A whole reply has been taken off the connection (the receive progress starts over).
        std::function<void()> replyTaken;
        // The rows a waiting request asked for are in.
        std::function<void()> endWait;
        // Sends a request at once, while the reply before it may still be arriving.
        std::function<void(TRdaStringLine&)> sendNow;
    };
    // Where a failure goes that must not stop the replies after it.
    using FailureNote = std::function<void(std::exception_ptr)>;

    explicit TRdaRowsIntake(Context context);
    ~TRdaRowsIntake();
    TRdaRowsIntake(const TRdaRowsIntake&) = delete;
    TRdaRowsIntake& operator=(const TRdaRowsIntake&) = delete;

    // ---- a large rows reply read while it arrives ----
    bool Streaming() const { return static_cast<bool>(stream_); }
    // How many rows replies have been handed on in pieces.
    int StreamedReplies() const { return streamedReplies_; }
    // Looks at the frame still arriving: a big enough rows reply for a dataset that can take it
    // in pieces is streamed from here on.
    void StartStream(const FailureNote& note);
    // Decodes and takes what belongs to the streamed reply from the front of `bytes`; returns
    // how many bytes that was.
    std::size_t FeedStream(char* bytes, std::size_t size, const FailureNote& note);
    // On disconnect, reconnect and destruction: the dataset keeps nothing of the reply.
    void AbandonStream();

    // ---- a whole result read one packet request ahead ----
    TRdaPacketsAhead& Ahead() { return ahead_; }
    const TRdaPacketsAhead& Ahead() const { return ahead_; }
    void BeginAhead(IRdaDataSetLink* dataSet, int rowsToReturn, unsigned options);
    void RequestAhead(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn, unsigned options);
    // Ends the reading and returns its error as the server-error text, or empty.
    std::string EndAhead();
    // A rows reply's head: the next request goes before the rows are parsed.
    void HeadArrived(int objectId, int packetCode);
    // Looks at the head of the frame still arriving.
    void LookAtArrivingHead();

    // A dataset goes away: the rest of a reply streamed to it is read into nothing, and a
    // reading ahead for it stops.
    void ForgetDataSet(IRdaDataSetLink* dataSet);

  private:
    void FinishStream(const FailureNote& note);
    void SendAhead(const TRdaPacketsAhead::Request& request);

    Context context_;
    std::unique_ptr<TRdaRowsReplyStream> stream_;
    IRdaDataSetLink* streamDataSet_ = nullptr;
    int streamedReplies_ = 0;
    TRdaPacketsAhead ahead_;
    IRdaDataSetLink* aheadDataSet_ = nullptr;
};
