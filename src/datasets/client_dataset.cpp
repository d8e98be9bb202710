#include "datasets/client_dataset.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "dataclient/client_errors.h"
#include "dataclient/client_socket.h"
#include "datasets/transfer_texts.h"
#include "platform/app_services.h"
#include "platform/exception.h"

namespace {

std::string Trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

TRdaClientDataSet::TRdaClientDataSet(std::string name) : TRdaCustomDataSet(std::move(name)) {
    sql_.OnChange = [this] { RebuildParams(); };
}

TRdaClientDataSet::~TRdaClientDataSet() {
    try {
        Close();
    } catch (...) {
        // A dataset going away must not throw; the socket may already be gone.
    }
    if (socket_) socket_->RemoveDataSet(this);
    if (privateCopy_) privateCopy_->RemoveDataSet(this);
}

void TRdaClientDataSet::SetRdaClientSocket(TRdaClientSocket* socket) {
    if (socket_ == socket) return;
    if (socket_) socket_->RemoveDataSet(this);
    socket_ = socket;
    privateCopy_.reset();
}

void TRdaClientDataSet::SocketDestroyed(TRdaClientSocket* socket) {
    if (socket == socket_) {
        socket_ = nullptr;
        privateCopy_.reset();
        pendingOpen_ = false;
    }
}

void TRdaClientDataSet::SetOrderBy(const std::string& value) {
    orderBy_ = Trim(value);
}

void TRdaClientDataSet::SetSQLText(const std::string& text) {
    if (!text.empty() && text == sql_.Text()) return;
    Close();
    sql_.SetText(text);
}

void TRdaClientDataSet::RebuildParams() {
    const std::string text = sql_.Text();
    if (text.find(':') == std::string::npos) {
        params_.Clear();
        return;
    }
    // Parameters whose names survive the edit keep their type, value and size, also when
    // the rebuild stops at a bad marker.
    TRdaParamList old;
    if (params_.Count() > 0) old = params_.Clone();
    try {
        // Shown by the socket's user when the dataset has a socket, else by the program's boxes.
        params_.SetParamsFromSQL(sql_.Lines(), [this](const std::string& warning) {
            if (socket_) {
                socket_->User().ShowWarning(warning);
            } else {
                DefaultSocketUser().ShowWarning(warning);
            }
        });
    } catch (...) {
        params_.CopyValuesByName(old);
        throw;
    }
    params_.CopyValuesByName(old);
}

std::string TRdaClientDataSet::SQLTextToSend() const {
    std::string text = sql_.Text();
    if (!orderBy_.empty()) text += " ORDER BY " + orderBy_ + (Ascending ? " ASC" : " DESC");
    return text;
}

bool TRdaClientDataSet::OnWebRoute() const {
    // Requests that go out one exchange at a time go through a private copy of the socket.
    return socket_ && socket_->ConnectsPerRequest();
}

bool TRdaClientDataSet::SocketUsable() const {
    return socket_ && (socket_->Active() || socket_->ClientType == ctBlocking || OnWebRoute());
}

TRdaClientSocket& TRdaClientDataSet::RequestSocket() {
    if (!OnWebRoute()) return *socket_;
    if (!privateCopy_) {
        privateCopy_ = socket_->CreateCopy();
    } else {
        socket_->CopySettingsTo(*privateCopy_);
    }
    return *privateCopy_;
}

void TRdaClientDataSet::InternalOpen() {
    opening_ = true;
    if (!socket_) {
        opening_ = false;
        throw EDatabaseError("No RdaClientSocket Assigned.");
    }
    const bool hasQuery = sql_.Count() > 0;
    if (hasQuery && SocketUsable() && !(pendingOpen_ && !OnWebRoute())) {
        std::string errorText;
        TRdaClientSocket& socket = RequestSocket();
        const bool readAll = FetchAllPackets && RowsToReturn > 0;
        const bool ahead = readAll && PacketsAhead && socket.CanReadPacketsAhead();
        if (ahead) {
            // The next packets may arrive while the select's own wait is still being left (read
            // in the same pass as the first packet's end): they count from here on.
            collectingPackets_ = true;
            fetchedPackets_.clear();
            socket.BeginPacketsAhead(this, RowsToReturn, SQLOptions | soPackets);
        }
        try {
            socket.SendSelect(this, DataBase, errorText, params_.SaveToString(true),
                              SQLOptions & 0xFFFFu, RowsToReturn, SQLTextToSend());
        } catch (...) {
            if (ahead) {
                collectingPackets_ = false;
                socket.EndPacketsAhead();
            }
            throw;
        }
        if (!errorText.empty()) {
            if (ahead) {
                collectingPackets_ = false;
                socket.EndPacketsAhead();
            }
            opening_ = false;
            ReleaseRows();
            throw EDatabaseError(errorText);
        }
        if (readAll) {
            try {
                ReadRemainingPackets(ahead);
            } catch (...) {
                opening_ = false;
                ReleaseRows();
                throw;
            }
        }
    }
    TRdaCustomDataSet::InternalOpen();
}

void TRdaClientDataSet::DoAfterOpen() {
    TRdaCustomDataSet::DoAfterOpen();
    if (SocketUsable() || suitCaseActive_) {
        RebuildIndexes();
        if (OnAfterPopulate && !Filtered()) OnAfterPopulate(*this);
    }
    opening_ = false;
    if (!suitCaseActive_ && socket_ && !socket_->Active() && !OnWebRoute()) {
        // Opened while the socket is down: close again and open once it connects.
        Close();
        if (socket_->ClientType != ctBlocking) {
            pendingOpen_ = true;
            socket_->RegisterPendingOpen(this);
        }
    }
    suitCaseActive_ = false;
}

void TRdaClientDataSet::OpenAfterConnect() {
    pendingOpen_ = false;
    Close();
    Open();
}

void TRdaClientDataSet::InternalClose() {
    if (cursorId_ != 0 && SocketUsable()) {
        TRdaClientSocket& socket = OnWebRoute() && privateCopy_ ? *privateCopy_ : *socket_;
        socket.SendReleaseCursor(this);
        socket.RemoveDataSet(this);
    }
    cursorId_ = 0;
    TRdaCustomDataSet::InternalClose();
    privateCopy_.reset();
}

void TRdaClientDataSet::ReceiveFieldDefinitions(const std::string& text) {
    // A new result replaces the old one before any of its rows arrive.
    if (Active()) Close();
    datasets::ApplyFieldDefinitions(*this, text);
    CreateTransientRowList();
}

void TRdaClientDataSet::ReceiveRows(int packetCode, const std::string& rowsText) {
    if (packetCode > 0) cursorId_ = packetCode;
    TRdaDBList* rows = RowList();
    int before = 0;
    if (rows && packetCode >= 0) {
        if (rows->Count() > 0) RemoveAllRows();
    } else if (packetCode == -1 || packetCode == -2) {
        before = rows ? rows->Count() : 0;
        if (packetCode == -2) cursorId_ = -1;
    }
    if (!RowList()) CreateTransientRowList();
    datasets::AppendRows(*this, rowsText);
    if (packetCode == -1 || packetCode == -2) {
        lastPacketRows_ = RowList()->Count() - before;
        if (collectingPackets_) fetchedPackets_.push_back(lastPacketRows_);
    }
    if (Active()) RowsChanged();
}

// A rows reply arriving in pieces: a whole result (packet code 0) or a first packet into a dataset
// that holds no rows yet, or a next packet (-1, -2) appended to the rows before it. Abandoned, it
// gives back exactly the dataset before it.
class TRdaClientDataSet::RowsReceiver : public IRdaRowsReceiver {
  public:
    RowsReceiver(TRdaClientDataSet& dataSet, int packetCode)
        : dataSet_(dataSet),
          nextPacket_(packetCode == -1 || packetCode == -2),
          cursorIdBefore_(dataSet.cursorId_),
          nextRecordIdBefore_(dataSet.NextRecordId()),
          hadRowList_(dataSet.RowList() != nullptr),
          rowsBefore_(hadRowList_ ? dataSet.RowList()->Count() : 0) {
        if (packetCode > 0) dataSet.cursorId_ = packetCode;
        if (packetCode == -2) dataSet.cursorId_ = -1;
        if (!dataSet.RowList()) dataSet.CreateTransientRowList();
        appender_.emplace(dataSet);
    }

    void Feed(std::string_view piece) override { appender_->Feed(piece); }

    void Finish() override {
        appender_->Finish();
        appender_.reset();
        if (nextPacket_) {
            dataSet_.lastPacketRows_ = dataSet_.RowList()->Count() - rowsBefore_;
            if (dataSet_.collectingPackets_) {
                dataSet_.fetchedPackets_.push_back(dataSet_.lastPacketRows_);
            }
        }
        if (dataSet_.Active()) dataSet_.RowsChanged();
    }

    void Abandon() override {
        appender_.reset();
        if (nextPacket_) {
            TRdaDBList* rows = dataSet_.RowList();
            while (rows && rows->Count() > rowsBefore_) rows->Delete(rows->Count() - 1);
            if (dataSet_.Active()) dataSet_.RowsChanged();
        } else if (hadRowList_) {
            dataSet_.RemoveAllRows();
        } else {
            dataSet_.ReleaseRows();
        }
        dataSet_.SetNextRecordId(nextRecordIdBefore_);
        dataSet_.cursorId_ = cursorIdBefore_;
    }

  private:
    TRdaClientDataSet& dataSet_;
    bool nextPacket_;
    int cursorIdBefore_;
    std::int32_t nextRecordIdBefore_;
    bool hadRowList_;
    int rowsBefore_;
    std::optional<datasets::TRowsAppender> appender_;
};

std::unique_ptr<IRdaRowsReceiver> TRdaClientDataSet::BeginRows(int packetCode) {
    // Taking back a partly received reply must give back exactly the dataset before it.
    if (packetCode == -1 || packetCode == -2)
        return std::make_unique<RowsReceiver>(*this, packetCode);
    if (packetCode < 0 || (RowList() && !RowList()->Empty())) return nullptr;
    return std::make_unique<RowsReceiver>(*this, packetCode);
}

void TRdaClientDataSet::ReceiveOutputParams(const TRdaParamList& params) {
    for (int i = 0; i < params.Count(); ++i) {
        const TRdaParamItem& item = params[i];
        TRdaParamItem* mine = params_.FindParam(item.Name());
        if (!mine) mine = &params_.Add();
        mine->Assign(item);
    }
    if (OnReceiveParams) OnReceiveParams(*this);
}

bool TRdaClientDataSet::FetchNextPacket() {
    if (RowsToReturn <= 0 || cursorId_ <= 0 || !SocketUsable()) return false;
    TRdaClientSocket& socket = RequestSocket();
    lastPacketRows_ = 0;
    socket.SendNextPacket(this, cursorId_, RowsToReturn, SQLOptions | soPackets);
    if (OnAfterPacketFetch) OnAfterPacketFetch(*this, lastPacketRows_);
    return lastPacketRows_ > 0;
}

void TRdaClientDataSet::FetchAll() {
    if (!Active()) return;
    ReadRemainingPackets(false);
}

void TRdaClientDataSet::ReadRemainingPackets(bool begun) {
    if (RowsToReturn <= 0 || !SocketUsable()) {
        collectingPackets_ = false;
        return;
    }
    if (!begun && cursorId_ <= 0) return;
    TRdaClientSocket& socket = RequestSocket();
    // Inside another wait (a handler of a reply), no request could go out and no wait run.
    if (socket.Waiter().InProgress()) {
        collectingPackets_ = false;
        if (begun) socket.EndPacketsAhead();
        return;
    }
    const bool ahead = PacketsAhead && socket.CanReadPacketsAhead();
    // A reading begun with the select has counted the packets that came with it already.
    collectingPackets_ = true;
    if (!begun) fetchedPackets_.clear();
    struct EndReading {
        TRdaClientDataSet& dataSet;
        TRdaClientSocket& socket;
        bool ahead;
        ~EndReading() {
            dataSet.collectingPackets_ = false;
            if (ahead) socket.EndPacketsAhead();
        }
    } end{*this, socket, ahead};

    std::string error;
    if (ahead) {
        if (!begun)
            socket.RequestPacketsAhead(this, cursorId_, RowsToReturn, SQLOptions | soPackets);
        while (socket.PacketsAheadRunning()) {
            const int seen = socket.PacketsAheadProgress();
            const auto started = std::chrono::steady_clock::now();
            socket.WaitForReply();
            ReportFetchedPackets();
            if (socket.PacketsAheadProgress() != seen) continue;
            // A wait that saw nothing of the reading: other replies end waits too, so only a wait
            // that cannot go on gives the reading up.
            const int limit = socket.Waiter().TimeLimit;
            if (platform::TerminateRequested() || !socket.IsConnected() ||
                (limit > 0 &&
                 std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(limit))) {
                break;
            }
        }
        error = socket.EndPacketsAhead();
    } else {
        while (cursorId_ > 0 && SocketUsable()) {
            socket.SendNextPacket(this, cursorId_, RowsToReturn, SQLOptions | soPackets);
            const bool arrived = !fetchedPackets_.empty();
            ReportFetchedPackets();
            error = socket.TakeServerError();
            if (!error.empty() || !arrived) break;
        }
    }
    ReportFetchedPackets();
    if (!error.empty()) {
        ReleaseServerCursor();
        throw EDatabaseError(error);
    }
    if (cursorId_ > 0) {
        // The rows that arrived whole stay; a caller that asked for all of them learns that the
        // rest is missing, and the server's cursor (if the connection stands) goes.
        const std::string text = socket.PacketsCutShortText();
        ReleaseServerCursor();
        throw ERdaConnectException(text);
    }
}

void TRdaClientDataSet::ReportFetchedPackets() {
    std::vector<int> packets;
    packets.swap(fetchedPackets_);
    if (!OnAfterPacketFetch) return;
    for (int rows : packets) OnAfterPacketFetch(*this, rows);
}

void TRdaClientDataSet::ReleaseServerCursor() {
    if (cursorId_ > 0 && SocketUsable()) RequestSocket().SendReleaseCursor(this);
    cursorId_ = 0;
}

bool TRdaClientDataSet::FetchMoreRecords() {
    return FetchNextPacket();
}

void TRdaClientDataSet::InternalLast() {
    if (AutoFetchPackets) FetchNextPacket();
    TRdaCustomDataSet::InternalLast();
}
