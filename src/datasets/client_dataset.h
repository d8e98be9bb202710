#pragma once
// TRdaClientDataSet: an in-memory dataset whose rows come from the data server. Opening it
// sends its SQL through its client socket as a select and waits; the replies (field
// definitions, then rows) rebuild the layout and fill the rows. Every read after that is local.
// Larger results may arrive in packets, fetched as navigation runs out of rows, or all of them at
// once (FetchAllPackets, FetchAll) with the request for each packet sent ahead.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "datasets/rda_dataset.h"
#include "datasets/sql_lines.h"

class TRdaClientSocket;

class TRdaClientDataSet : public TRdaCustomDataSet, public IRdaDataSetLink {
  public:
    using TPacketEvent = std::function<void(TRdaClientDataSet& sender, int rowsAdded)>;
    using TNotifyEvent = std::function<void(TRdaClientDataSet& sender)>;

    explicit TRdaClientDataSet(std::string name = {});
    ~TRdaClientDataSet() override;

    // ---- the query ----
    // Edited in place; each change rebuilds Params from the ":name" markers.
    TRdaSQLLines& SQL() { return sql_; }
    // Assigning a whole text: no change when it equals the current one; otherwise the lines
    // are replaced, the dataset is closed and the parameters are rebuilt.
    void SetSQLText(const std::string& text);
    TRdaParamList& Params() { return params_; }

    TRdaClientSocket* RdaClientSocket() const { return socket_; }
    void SetRdaClientSocket(TRdaClientSocket* socket);

    std::string DataBase;
    // -1: the whole result in one reply; a positive number: rows per packet.
    int RowsToReturn = -1;
    unsigned SQLOptions = 0;
    const std::string& OrderBy() const { return orderBy_; }
    void SetOrderBy(const std::string& value);
    bool Ascending = true;
    bool AutoFetchPackets = true;
    // With a positive RowsToReturn: Open reads every packet of the result before it returns.
    bool FetchAllPackets = false;
    // Reading every packet (FetchAllPackets, FetchAll) asks for the next packet as soon as the
    // head of the one before is in, before its rows are parsed, so that the server reads a packet
    // while this side parses the last. Off: one packet is asked for after the other has been
    // taken, as navigation does. Either way the rows, record ids and errors are the same.
    bool PacketsAhead = true;

    // Reads the packets that remain of the result (nothing when none remain). A server error in
    // a packet ends the reading, releases the server's cursor and raises EDatabaseError with the
    // text a failed Open raises; the rows of the packets before it stay. A connection lost on
    // the way ends it quietly with the rows that arrived whole.
    void FetchAll();

    // 0: no partial result pending; positive: the server's cursor id while packets remain;
    // -1: the last packet arrived.
    int ServerCursorId() const { return cursorId_; }
    int LastPacketRows() const { return lastPacketRows_; }
    int RowsAffected() const { return rowsAffected_; }
    bool PendingOpen() const { return pendingOpen_; }
    // The SQL text as it is sent, ORDER BY clause included.
    std::string SQLTextToSend() const;

    TPacketEvent OnAfterPacketFetch;
    TNotifyEvent OnAfterPopulate;
    TNotifyEvent OnReceiveParams;

    // ---- replies routed by the socket ----
    void ReceiveFieldDefinitions(const std::string& text) override;
    void ReceiveRows(int packetCode, const std::string& rowsText) override;
    std::unique_ptr<IRdaRowsReceiver> BeginRows(int packetCode) override;
    void ReceiveOutputParams(const TRdaParamList& params) override;
    void ReceiveRowsAffected(int count) override { rowsAffected_ = count; }
    void ReceiveCursorId(int cursorId) override { cursorId_ = cursorId; }
    void SetSuitCaseActive(bool active) override { suitCaseActive_ = active; }
    void OpenAfterConnect() override;
    void SocketDestroyed(TRdaClientSocket* socket) override;

  protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalLast() override;
    void DoAfterOpen() override;
    bool FetchMoreRecords() override;

  private:
    class RowsReceiver;
    void RebuildParams();
    bool SocketUsable() const;
    bool OnWebRoute() const;
    // The socket a request goes through: the client socket, or its private copy on the
    // web-server route.
    TRdaClientSocket& RequestSocket();
    bool FetchNextPacket();
    // The rest of the result, packet by packet; `begun` when the socket already reads ahead
    // from the select's first packet on.
    void ReadRemainingPackets(bool begun);
    // OnAfterPacketFetch for the packets that arrived while reading them all.
    void ReportFetchedPackets();
    void ReleaseServerCursor();

    TRdaSQLLines sql_;
    TRdaParamList params_;
    TRdaClientSocket* socket_ = nullptr;
    std::unique_ptr<TRdaClientSocket> privateCopy_;
    std::string orderBy_;
    int cursorId_ = 0;
    int lastPacketRows_ = 0;
    int rowsAffected_ = 0;
    // Rows of each packet taken while every packet is read, not yet reported.
    bool collectingPackets_ = false;
    std::vector<int> fetchedPackets_;
    bool opening_ = false;
    bool pendingOpen_ = false;
    bool suitCaseActive_ = false;
};
