#pragma once
// What the client socket's dispatcher needs of a dataset: the replies routed to it by its
// registry id. The query dataset implements it; the socket never sees the dataset classes.
#include <memory>
#include <string>
#include <string_view>

class TRdaParamList;
class TRdaClientSocket;

// Takes a rows text in pieces while a large rows reply is still arriving, so that the text is
// never held whole. Feed, then Finish, stores what ReceiveRows would have stored for the whole
// text (errors included: a Feed or Finish that raises leaves the rows before the failing one).
class IRdaRowsReceiver {
  public:
    virtual ~IRdaRowsReceiver() = default;
    // The next piece of the rows text.
    virtual void Feed(std::string_view piece) = 0;
    // The text is complete.
    virtual void Finish() = 0;
    // The reply will not complete (the connection ended, or the reply turned out unreadable):
    // undo what the pieces stored, leaving the dataset as it was before the reply.
    virtual void Abandon() = 0;
};

class IRdaDataSetLink {
  public:
    virtual ~IRdaDataSetLink() = default;

    // The field-definitions text of a select reply; the previous result is discarded.
    virtual void ReceiveFieldDefinitions(const std::string& text) = 0;
    // A rows text (already inflated) with its packet code: 0 the whole result, a positive
    // server cursor id for a first packet, -1 a further packet, -2 the last one.
    virtual void ReceiveRows(int packetCode, const std::string& rowsText) = 0;
    // The same rows, delivered in pieces; null when this dataset cannot take them so (the
    // socket then waits for the whole reply and calls ReceiveRows).
    virtual std::unique_ptr<IRdaRowsReceiver> BeginRows(int packetCode) { return nullptr; }
    // A select asked for 0 rows: the definitions also stand for the rows; open now.
    virtual void OpenWithDefinitionsAsRows(const std::string& text) { ReceiveRows(0, text); }
    // True while output parameters of a stored procedure are still to come.
    virtual bool ExpectsOutputParams() const { return false; }
    virtual void ReceiveOutputParams(const TRdaParamList& params) {}
    virtual void ReceiveRowsAffected(int count) {}
    virtual void ReceiveCursorId(int cursorId) {}
    virtual void ReceiveStreamStart() {}
    virtual void ReceiveSerialisedDataSet(const std::string& text) {}
    virtual void ReceiveBroadcast(const std::string& text) {}
    virtual void ReceiveRefetchedValues(const TRdaParamList& values) {}
    virtual void ReceiveBlobStream(const std::string& fieldName, const std::string& bytes) {}
    // The HTTP route hands rows over without a live connection; the dataset keeps itself open.
    virtual void SetSuitCaseActive(bool active) {}
    // The dataset asked to be opened once its socket connects.
    virtual void OpenAfterConnect() {}
    // The socket is going away; the dataset must forget it.
    virtual void SocketDestroyed(TRdaClientSocket* socket) {}
};
