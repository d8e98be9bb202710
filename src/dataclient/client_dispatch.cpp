// Replies by token, the dataset registry and the requests the client sends.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "dataclient/rows_reply_stream.h"
#include "dataclient/zlib_codec.h"
#include "platform/app_services.h"
#include "platform/format_settings.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"

namespace {

// An empty list gives an empty string. It is used for replies whose meaning is carried by a single
// item.
std::string FirstItemText(const TRdaParamList& list) {
    return list.Count() > 0 ? list[0].AsString() : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dataset registry

int TRdaClientSocket::DataSetId(IRdaDataSetLink* dataSet) {
    // A null dataset gets -1 and is never registered.
    if (!dataSet) return -1;
    // The ids are stored as decimal text, so a registered dataset's id is converted back with
    // atoi.
    for (auto& entry : dataSetRegistry_) {
        if (entry.dataSet == dataSet) return std::atoi(entry.id.c_str());
    }
    // Ids only grow: RemoveDataSet never lowers lastDataSetId_, so an id is not handed to a second
    // dataset by this code.
    ++lastDataSetId_;
    dataSetRegistry_.push_back({std::to_string(lastDataSetId_), dataSet});
    return lastDataSetId_;
}

IRdaDataSetLink* TRdaClientSocket::FindDataSet(int id) const {
    // An unknown or removed id gives nullptr, and every reply handler then drops the dataset's
    // part of the reply.
    const std::string key = std::to_string(id);
    for (auto& entry : dataSetRegistry_) {
        if (entry.id == key) return entry.dataSet;
    }
    return nullptr;
}

void TRdaClientSocket::RemoveDataSet(IRdaDataSetLink* dataSet) {
    // The rows stream is detached before the registry entry goes, so that bytes still arriving for
    // this dataset reach no dataset at all.
    if (rowsStream_ && rowsStreamDataSet_ == dataSet) {
        // The rest of the reply is still read off the connection, into nothing.
        rowsStream_->DetachReceiver();
        rowsStreamDataSet_ = nullptr;
    }
    std::erase_if(dataSetRegistry_, [&](const DataSetEntry& e) { return e.dataSet == dataSet; });
    // The dataset is also dropped from the opens that wait for a connection, so ConnectSequence
    // does not call it later.
    std::erase(pendingOpens_, dataSet);
}

void TRdaClientSocket::RegisterPendingOpen(IRdaDataSetLink* dataSet) {
    // Duplicates are ignored, so ConnectSequence opens each waiting dataset once.
    if (std::find(pendingOpens_.begin(), pendingOpens_.end(), dataSet) == pendingOpens_.end()) {
        pendingOpens_.push_back(dataSet);
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

void TRdaClientSocket::SendSelect(IRdaDataSetLink* dataSet, const std::string& dataBase,
                                  std::string& errorText, const std::string& paramsText,
                                  unsigned options, int rowsToReturn, const std::string& sqlText) {
    // The pending error is cleared first, so that TakeServerError below reports only an error
    // raised while this select is waited on.
    serverErrorPending_ = false;
    requestPending_ = true;
    raiseSqlErrorAtOnce_ = true;
    // The destructor resets raiseSqlErrorAtOnce_ on every exit, including an exception thrown
    // during the wait.
    struct ClearRaise {
        bool& flag;
        ~ClearRaise() { flag = false; }
    } clear{raiseSqlErrorAtOnce_};
    // Under whole-message compression the soCompress option is dropped; HandleRowsReply likewise
    // ignores the compressed flag in these two modes.
    if (Compression() == acRdaCompress || Compression() == acUserDefined) options &= ~soCompress;
    // Zero rows makes the next field-definitions reply also open the dataset as rows (see
    // kFieldDefs in DispatchMessage).
    if (rowsToReturn == 0) rowsWithFieldDefs_ = true;

    TRdaStringLine message;
    message.SetToken(rda::token::kSelect);
    message.SetObjectId(DataSetId(dataSet));
    message.AddText(sqlText);
    message.AddInteger(rowsToReturn);
    message.AddInteger(static_cast<std::int32_t>(options));
    message.AddText(dataBase + rda::kDataBaseSeparator + paramsText);
    SendMessage(message, false);

    // With soNoWait the call returns at once and reports no error; any SQL error then reaches
    // HandleSqlError without a waiting caller.
    if (options & soNoWait) {
        errorText.clear();
    } else {
        WaitForReply();
        // HandleSqlError, run during the wait, has set serverErrorPending_ and replyText_ for this
        // call to collect.
        errorText = TakeServerError();
    }
}

void TRdaClientSocket::SendNextPacket(IRdaDataSetLink* dataSet, int cursorId, int rowsToReturn,
                                      unsigned options) {
    if (Compression() == acRdaCompress || Compression() == acUserDefined) options &= ~soCompress;
    TRdaStringLine message;
    message.SetToken(rda::token::kNextPacket);
    message.SetObjectId(DataSetId(dataSet));
    message.AddInteger(cursorId);
    message.AddInteger(rowsToReturn);
    message.AddInteger(static_cast<std::int32_t>(options));
    requestPending_ = true;
    // Unlike SendSelect, this send waits inside SendMessage itself.
    SendMessage(message, true);
}

void TRdaClientSocket::SendReleaseCursor(IRdaDataSetLink* dataSet) {
    // The server keeps a dataset's cursor under the dataset's registry id, which the message
    // carries both as object id and as first integer.
    const int id = DataSetId(dataSet);
    TRdaStringLine message;
    message.SetToken(rda::token::kReleaseCursor);
    message.SetObjectId(id);
    message.AddInteger(id);
    message.AddInteger(0);
    SendMessage(message, false);
}

// The error is returned only when one is pending, and both the flag and the text are cleared so it
// is reported once. For example, replyText_ "Table not found" gives "[RDA SERVER ERROR]Table not
// found"; an empty text gives empty.
std::string TRdaClientSocket::TakeServerError() {
    if (!serverErrorPending_) return {};
    std::string result = replyText_.empty() ? std::string() : "[RDA SERVER ERROR]" + replyText_;
    replyText_.clear();
    serverErrorPending_ = false;
    return result;
}

void TRdaClientSocket::RequestServerInfo(int code, const std::string& text) {
    TRdaStringLine message;
    message.SetToken(rda::token::kServerInfo);
    message.AddInteger(code);
    message.AddText(text);
    SendMessage(message, false);
}

void TRdaClientSocket::SendCodedMessage(int code, const std::string& text) {
    TRdaStringLine message;
    message.SetToken(rda::token::kCodedMessage);
    message.AddInteger(code);
    message.AddText(text);
    SendMessage(message, false);
    // In transport mode 2 with WinInet, the exchange is run at once, since this send does not wait
    // for a reply.
    if (transportMode_ == 2 && webServer_->WinInet) RunHttpExchange();
}

void TRdaClientSocket::SendCodedParamList(int code, TRdaParamList* list, std::string& replyText,
                                          bool wait) {
    // Only transport mode 0 refuses an inactive socket here; the other modes send without this
    // check.
    if (transportMode_ == 0 && !Active()) throw Exception("Not Connected to Server");
    TRdaStringLine message;
    message.SetToken(rda::token::kCodedParamList);
    message.AddInteger(code);
    message.AddText(list ? list->SaveToString(false) : std::string());
    message.AddInteger(wait ? 1 : 0);
    SendMessage(message, wait);
    // The reply text is taken only after a waited send, and it is cleared so that the next reply
    // does not find it.
    if (wait) {
        replyText = replyText_;
        replyText_.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Connect sequence and login

void TRdaClientSocket::ConnectSequence() {
    // An unnamed application defaults to the program file's name, which SendLogin sends.
    if (ApplicationName.empty()) {
        ApplicationName = std::filesystem::path(platform::ProgramFilePath()).filename().string();
    }
    // The order is login first, then the datasets that asked to open before the connection, then
    // the version request, then the metadata.
    SendLogin();
    std::vector<IRdaDataSetLink*> pending;
    // The list is swapped out, so a dataset that registers again while opening lands in a fresh
    // list rather than being run again here.
    pending.swap(pendingOpens_);
    for (auto* dataSet : pending) dataSet->OpenAfterConnect();
    RequestServerInfo(rda::server_info::kVersion, "");
    // Metadata is requested only on the direct transport without a login challenge; with
    // smLoadFromFile, only when the cache file is missing.
    if (AutoLoginDlg == ltNoChallenge && transportMode_ == 0) {
        if (CacheMetaDataOptions == smFetchOnValidate ||
            (CacheMetaDataOptions == smLoadFromFile &&
             !platform::FileExists(CacheMetaDataFileName))) {
            RequestServerInfo(rda::server_info::kMetadata, "");
        }
    }
}

void TRdaClientSocket::SendLogin() {
    // No login message is sent for ltNoChallenge, nor in transport mode 2.
    if (AutoLoginDlg == ltNoChallenge || transportMode_ == 2) return;
    if (AutoLoginDlg == ltLoginDlg) {
        int cancellations = 0;
        // Each cancel sets the pair "Terminate"/"TheApp", then either ends the program on the
        // third cancel or asks whether to exit; declining the exit prompts again. For example,
        // cancel, decline, cancel, decline, cancel ends the program.
        while (Active()) {
            std::string user = UserName();
            std::string password = Password();
            auto& ui = platform::CurrentUserMessages();
            bool confirmed = ui.PromptText("Login Dialog", "User Name", user) &&
                             ui.PromptText("Login Dialog", "Password", password, true);
            if (confirmed) {
                SetUserName(user);
                SetPassword(password);
                break;
            }
            SetUserName("Terminate");
            SetPassword("TheApp");
            if (++cancellations >= 3) {
                ui.Information(
                    "You have cancelled the Login Dialog three times.  The application will be "
                    "terminated!");
                platform::RequestTerminate();
                return;
            }
            if (ui.Confirm("You have cancelled the Login Attempt, would you like to Exit the "
                           "application?")) {
                platform::RequestTerminate();
                return;
            }
        }
        // The connection may have ended while the dialogs were open; nothing is sent then.
        if (!Active()) return;
    }
    TRdaStringLine message;
    message.SetToken(rda::token::kLogin);
    // The flag is 1 only for ltLoginNoDlg.
    message.AddInteger(AutoLoginDlg == ltLoginNoDlg ? 1 : 0);
    message.AddText(UserName());
    message.AddText(Password());
    message.AddText(ApplicationName);
    TRdaParamList clientInfo;
    // The version and an empty parameter list travel as one text joined by the parameter-list
    // marker.
    message.AddText(ApplicationVersion + rda::kParamListMarker + clientInfo.SaveToString(false));
    SendMessage(message, true);
    platform::ProcessMessages();
}

void TRdaClientSocket::HandleLoginReply(TRdaStringLine& message) {
    // Every login reply counts, accepted or not, and kReconnectLogin adds one more. With
    // LoginMaxAttempts 3, a refused third reply shows the error and ends the program; 0 or less
    // sets no limit.
    const bool accepted = message.ReadInteger() == 1;
    ++loginAttempts_;
    // The parameter handler takes precedence; the plain handler runs only when it is unassigned.
    if (OnLoginParamsAttempt) {
        TRdaParamList list;
        list.LoadFromString(message.ReadText());
        OnLoginParamsAttempt(this, accepted, list);
    } else if (OnLoginAttempt) {
        OnLoginAttempt(this, accepted);
    }
    if (!accepted && LoginMaxAttempts > 0 && loginAttempts_ >= LoginMaxAttempts) {
        platform::CurrentUserMessages().Error("Login failed.", platform::ApplicationTitle());
        platform::RequestTerminate();
    }
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void TRdaClientSocket::DispatchMessage(TRdaStringLine& message) {
    // The high bits are masked off, so a token sent with extra flag bits dispatches like its plain
    // form.
    const int token = message.Token() & rda::token::kLowBits;
    const int objectId = message.ObjectId();
    using namespace rda::token;
    switch (token) {
        case kFieldDefs:
        case kFieldDefsAlt: {
            std::string text = message.ReadText();
            if (auto* dataSet = FindDataSet(objectId)) {
                // Dataset updates from replies run under rowsSection_, as do the rows, refetch and
                // broadcast cases below.
                std::lock_guard lock(rowsSection_);
                dataSet->ReceiveFieldDefinitions(text);
                if (rowsWithFieldDefs_) dataSet->OpenWithDefinitionsAsRows(text);
            }
            // The flag from SendSelect is cleared by any field-definitions reply, even one whose
            // dataset is gone.
            rowsWithFieldDefs_ = false;
            break;
        }
        case kRows:
        case kRowsAlt:
            HandleRowsReply(message, objectId);
            break;
        case kSqlError:
            HandleSqlError(message);
            break;
        case kEndWait:
        case kEndWait2:
        case kEndWait3:
        case kEndWait4:
            EndWait(false);
            break;
        case kChat:
            if (OnChatMessage) OnChatMessage(this, message.ReadText());
            break;
        case kMessageBox:
        case kMessageBoxAlt:
            platform::CurrentUserMessages().Information(message.ReadText(),
                                                        platform::ApplicationTitle());
            break;
        case kBroadcast:
            if (OnServerBroadcast) OnServerBroadcast(this, message.ReadText());
            break;
        case kCodedMessage: {
            int code = message.ReadInteger();
            std::string text = message.ReadText();
            if (OnCodedMessage) OnCodedMessage(this, code, text);
            break;
        }
        case kCodedStream:
            if (OnCodedStream) {
                int code = message.ReadInteger();
                OnCodedStream(this, code, message.ReadStream());
            }
            break;
        case kLogin:
            // The wait ends before the login reply is handled, because the handler may end the
            // program.
            EndWait(false);
            HandleLoginReply(message);
            break;
        case kReconnectSame:
            // The connection is dropped and opened again at the current address and port, which
            // become the route server.
            SetActive(false);
            routeServerAddress_ = Address();
            routeServerPort_ = Port();
            SetActive(true);
            SetConnectStatus(TACConnectedToServer);
            break;
        case kReconnectLogin:
            ++loginAttempts_;
            SetConnectStatus(TACNoAnchor);
            // A login that has to be redone goes through a full disconnect and connect, so
            // ConnectSequence sends the login again.
            DisconnectAndWait();
            ConnectAndWait();
            break;
        case kBlobNotUpdated: {
            std::string text = message.ReadText();
            // The wait ends before the throw, so the waiting caller is released and then sees the
            // exception.
            EndWait(false);
            if (!text.empty()) throw ERdaSQLException("Blob Did Not Update On the Server\r" + text);
            break;
        }
        case kBlobStream: {
            message.ReadText();
            std::string fieldName = message.ReadText();
            int kind = message.ReadInteger();
            std::string stream = message.ReadStream();
            // Kind 1 carries the blob as reply text for the waiting caller, not for a dataset.
            if (kind == 1) {
                replyText_ = stream;
            } else if (auto* dataSet = FindDataSet(objectId)) {
                dataSet->ReceiveBlobStream(fieldName, stream);
            }
            EndWait(false);
            break;
        }
        case kTerminate: {
            std::string text = message.ReadText();
            bool handled = false;
            if (OnTerminateMessageFromServer) OnTerminateMessageFromServer(this, text, handled);
            // The program ends unless the handler sets handled.
            if (!handled) {
                SetActive(false);
                platform::RequestTerminate();
            }
            break;
        }
        case kSerialisedDataSet:
            if (auto* dataSet = FindDataSet(objectId))
                dataSet->ReceiveSerialisedDataSet(message.ReadText());
            break;
        case kCodedParamList:
        case kCodedParamListReply:
            HandleCodedParamList(message, token);
            break;
        case kCursorNotice: {
            int cursor = message.ReadInteger();
            if (auto* dataSet = FindDataSet(objectId)) dataSet->ReceiveCursorId(cursor);
            break;
        }
        case kRefetch:
            if (auto* dataSet = FindDataSet(objectId)) {
                TRdaParamList values;
                values.LoadFromString(message.ReadText());
                std::lock_guard lock(rowsSection_);
                dataSet->ReceiveRefetchedValues(values);
            }
            break;
        case kProviderBroadcast:
            if (auto* dataSet = FindDataSet(objectId)) {
                std::lock_guard lock(rowsSection_);
                dataSet->ReceiveBroadcast(message.ReadText());
            }
            break;
        case kStreamStart:
            EndWait(false);
            if (auto* dataSet = FindDataSet(objectId)) dataSet->ReceiveStreamStart();
            break;
        case kAnchorRedirect:
            HandleAnchorRedirect(message);
            break;
        case kServerInfo: {
            int code = message.ReadInteger();
            TRdaParamList list;
            list.LoadFromString(message.ReadText());
            HandleServerInfo(code, list);
            break;
        }
        case kCustomObject: {
            int code = message.ReadInteger();
            TRdaParamList list;
            list.LoadFromString(message.ReadText());
            std::string objectName = message.ReadText();
            int result = message.ReadInteger();
            // A result below 1 is a notification: it goes to the handler and leaves the wait
            // running.
            if (result < 1) {
                if (OnCustomObject) OnCustomObject(this, code, objectName, list);
                break;
            }
            EndWait(false);
            // Result 2000 is raised with the first item's text; any other positive result becomes
            // reply text.
            if (result == 2000) throw Exception(FirstItemText(list));
            replyText_ = list.SaveToString(false);
            break;
        }
        case kReplyText:
            EndWait(false);
            replyText_ = message.ReadText();
            break;
        case kProviderBroadcasts: {
            TRdaParamList list;
            list.LoadFromString(message.ReadText());
            for (int i = 0; i < list.Count(); ++i) {
                // Each item's name is a dataset id; a name that is not a number becomes -1.
                if (auto* dataSet = FindDataSet(platform::StrToIntDef(list[i].Name(), -1))) {
                    std::lock_guard lock(rowsSection_);
                    dataSet->ReceiveBroadcast(list[i].AsString());
                }
            }
            break;
        }
        // The same as kReplyText, except that the text is stored before the wait ends.
        case kReplyTextAlt:
            replyText_ = message.ReadText();
            EndWait(false);
            break;
        case kServerException:
            HandleServerException(message);
            break;
        default:
            break;  // tokens this client does not use, and anything above 70
    }
}

void TRdaClientSocket::HandleRowsReply(TRdaStringLine& message, int objectId) {
    const int packetCode = message.ReadInteger();
    std::string rows = message.ReadText();
    // The compressed flag is read only when serverVersionNumber_, set by HandleServerInfo, is not
    // negative; otherwise the rows count as uncompressed.
    int compressed = serverVersionNumber_ >= 0.0 ? message.ReadInteger() : 0;
    // The rows text is the bulk of the message: hold it once, not twice.
    message.ReleaseData();
    if (Compression() == acRdaCompress || Compression() == acUserDefined) compressed = 0;
    if (compressed != 0) rows = rda::ZLibDecompress(rows);
    IRdaDataSetLink* dataSet = FindDataSet(objectId);
    bool expectsParams = false;
    if (dataSet) {
        std::lock_guard lock(rowsSection_);
        dataSet->ReceiveRows(packetCode, rows);
        expectsParams = dataSet->ExpectsOutputParams();
        if (transportMode_ == 2 && webServer_->WinInet) dataSet->SetSuitCaseActive(true);
    }
    // A dataset that expects output parameters keeps the wait running; HandleCodedParamList ends
    // it when the parameters arrive.
    if (!dataSet || !expectsParams) EndWait(false);
}

void TRdaClientSocket::HandleSqlError(TRdaStringLine& message) {
    // The flag is set before anything else, so TakeServerError sees the error even when a handler
    // consumes the text.
    serverErrorPending_ = true;
    std::string text = message.ReadText();
    // requestPending_ is read before EndWait runs.
    const bool wasPending = requestPending_;
    EndWait(false);
    // A text containing the parameter-list marker is a list after its first character; a custom
    // handler takes the whole list, otherwise only its first item is used.
    if (text.find(rda::kParamListMarker) != std::string::npos) {
        TRdaParamList list;
        list.LoadFromString(std::string_view(text).substr(1));
        if (OnCustomSQLError) {
            OnCustomSQLError(this, list);
            return;
        }
        text = FirstItemText(list);
    }
    // An empty text or rda::kNoErrorText is not an error.
    if (text.empty() || text == rda::kNoErrorText) return;
    // The status bar, panel 1, shows the text only when both exceptions and status-bar routing are
    // selected.
    if ((SQLErrorHandling & seAsExceptions) && (SQLErrorHandling & seToStatusBar) && statusBar_) {
        ShowPanelText(1, text);
    }
    if (OnSQLError) OnSQLError(this, text);
    if (!(SQLErrorHandling & seAsExceptions)) return;
    // While a request is pending, the text is left for TakeServerError instead of being thrown.
    // Otherwise it is thrown only when raiseSqlErrorAtOnce_ is set, and it is cleared first.
    replyText_ = text;
    if (wasPending) return;
    if (raiseSqlErrorAtOnce_) {
        replyText_.clear();
        raiseSqlErrorAtOnce_ = false;
        throw ERdaSQLException(text);
    }
}

void TRdaClientSocket::HandleCodedParamList(TRdaStringLine& message, int token) {
    const int code = message.ReadInteger();
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    // A positive result flag marks a reply that a caller waits for, as opposed to a notice.
    const int resultFlag = message.ReadInteger();
    if (code == rda::coded::kFileSegment) {
        HandleFileSegment(list);
    } else if (code == rda::coded::kRowsAffected) {
        auto* id = list.FindParam("DatasetId");
        auto* rows = list.FindParam("RowsAffected");
        if (id && rows) {
            if (auto* dataSet = FindDataSet(id->AsInteger()))
                dataSet->ReceiveRowsAffected(rows->AsInteger());
        }
    } else if (std::ranges::find(rda::coded::kMessagingNotices, code) !=
               std::end(rda::coded::kMessagingNotices)) {
        // User-list and instant-messaging notices: not used by this client.
    } else if (token == rda::token::kCodedParamListReply) {
        // Output parameters for a dataset end the wait that HandleRowsReply left running, and
        // bypass the reply-text path below.
        auto* dataSet = FindDataSet(message.ObjectId());
        if (dataSet && dataSet->ExpectsOutputParams()) {
            EndWait(false);
            std::lock_guard lock(rowsSection_);
            dataSet->ReceiveOutputParams(list);
            return;
        }
    }
    // File segments and row counts are never passed to OnCodedParamList; any other code goes there
    // when it is not a reply.
    if (resultFlag > 0) {
        EndWait(false);
        replyText_ = list.SaveToString(true);
    } else if (code != rda::coded::kFileSegment && code != rda::coded::kRowsAffected) {
        if (OnCodedParamList) OnCodedParamList(this, code, list);
    }
}

namespace {

// A file the server pushes lands in the current folder or below it; a name that is absolute,
// names a drive or climbs out with ".." is refused.
std::filesystem::path SafeLocalPath(std::string name) {
    // Backslashes are turned into slashes first, so Windows-style names get the same checks. For
    // example, "..\\x" becomes "../x" and is refused, "C:/x" is refused by its second character,
    // and "sub/a.txt" lands in the current folder's sub folder.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':')) {
        throw Exception("Refused a file from the server with an unsafe name: " + name);
    }
    std::filesystem::path path(name);
    // Each path component is checked, so ".." is caught anywhere in the name, not only at its
    // start.
    for (const auto& part : path) {
        if (part == "..")
            throw Exception("Refused a file from the server with an unsafe name: " + name);
    }
    return std::filesystem::path(platform::CurrentFolder()) / path;
}

}  // namespace

// A segment whose name differs from the last one starts a new file: its folders are created, the
// file is truncated and the running size is reset. The same name appends. A missing name is empty
// and refused by SafeLocalPath.
void TRdaClientSocket::HandleFileSegment(TRdaParamList& list) {
    auto* nameItem = list.FindParam("LocalFileName");
    const std::string name = nameItem ? nameItem->AsString() : std::string();
    const std::filesystem::path path = SafeLocalPath(name);
    const bool first = name != fileSegmentName_;
    if (first) {
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        fileSegmentName_ = name;
        fileSegmentSize_ = 0;
    }
    std::string data;
    if (auto* item = list.FindParam("Data")) data = item->AsString();
    {
        // The stream is scoped so the file is closed before the handler hears of the segment.
        std::ofstream out(
            path, first ? std::ios::binary | std::ios::trunc : std::ios::binary | std::ios::app);
        if (!out) throw Exception("Cannot create the file " + path.string());
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) throw Exception("Cannot write the file " + path.string());
    }
    fileSegmentSize_ += static_cast<std::int64_t>(data.size());
    std::int64_t fileSize = 0;
    // A missing FileSize reports 0.
    if (auto* item = list.FindParam("FileSize")) fileSize = item->AsLargeInt();
    if (OnFileSegmentArrive) {
        OnFileSegmentArrive(this, name, static_cast<std::int64_t>(data.size()), fileSegmentSize_,
                            fileSize);
    }
    auto* finished = list.FindParam("Finished");
    // Finishing forgets the name, so a later file with the same name starts afresh; the handler
    // then gets a final call with -1 in every count.
    if (finished && finished->AsBoolean()) {
        fileSegmentName_.clear();
        fileSegmentSize_ = 0;
        if (OnFileSegmentArrive) OnFileSegmentArrive(this, name, -1, -1, -1);
    }
}

void TRdaClientSocket::HandleServerException(TRdaStringLine& message) {
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    const int code = message.ReadInteger();
    // The wait ends first, so any exception below reaches the caller after its wait.
    EndWait(false);
    // An unknown cookie goes to the login handler instead, when the error handling routes it there
    // and a handler is assigned.
    if (code == rda::coded::kCookieUnknown && (SQLErrorHandling & seRouteCookieErrorsToLogin) &&
        OnLoginParamsAttempt) {
        OnLoginParamsAttempt(this, false, list);
        return;
    }
    bool handled = false;
    if (OnServerAsyncException) OnServerAsyncException(this, code, list, handled);
    if (!handled) {
        std::string text;
        // Each item is preceded by "\r"; an empty list gives "Server Error".
        for (int i = 0; i < list.Count(); ++i) text += "\r" + list[i].AsString();
        if (list.Count() == 0) text = "Server Error";
        throw Exception(text);
    }
    // The cookie id is reset only when a handler took the unknown-cookie exception.
    if (code == rda::coded::kCookieUnknown) SetCookieId(0);
}

void TRdaClientSocket::HandleAnchorRedirect(TRdaStringLine& message) {
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    const std::string target = FirstItemText(list);
    // The split is at the last colon; a target without one is ignored and the connection stays as
    // it is.
    const auto colon = target.rfind(':');
    if (target.empty() || colon == std::string::npos) return;
    // The current address and port are kept as the anchor before the socket leaves it.
    anchorAddress_ = Address() + ":" + std::to_string(Port());
    // pendingRedirect_ holds the target only while the connection is ended.
    pendingRedirect_ = target;
    SetConnectStatus(TAAnchorReDirect);
    DisconnectAndWait();
    pendingRedirect_.clear();
    SetHost("");
    SetAddress(target.substr(0, colon));
    SetPort(std::atoi(target.c_str() + colon + 1));
    ConnectAndWait();
}

void TRdaClientSocket::HandleServerInfo(int code, TRdaParamList& list) {
    // The event runs for every code, before the socket acts on it.
    if (OnServerUtilityInfoEvent) OnServerUtilityInfoEvent(this, code, list);
    switch (code) {
        case rda::server_info::kVersion: {
            std::string text = FirstItemText(list);
            const char separator = platform::SystemFormatSettings().decimal_separator;
            double version = 0.0;
            if (text.find(separator) == std::string::npos && text.size() >= 2) {
                // A server on another locale writes its own separator, found in second place
                // ("3,5"). A one-character text has none and is read as it stands.
                if (!platform::TryStrToFloat(text, version, text[1])) version = 0.0;
            } else if (!platform::TryStrToFloat(text, version)) {
                version = 0.0;
            }
            // The stored version decides in HandleRowsReply whether rows replies carry a
            // compressed flag.
            serverVersionNumber_ = version;
            break;
        }
        case rda::server_info::kMetadata:
            // The metadata is written once: the file name is cleared afterwards, so a later
            // metadata reply is not saved.
            if (!CacheMetaDataFileName.empty()) {
                std::ofstream out(CacheMetaDataFileName, std::ios::binary | std::ios::trunc);
                const std::string text = FirstItemText(list);
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                CacheMetaDataFileName.clear();
            }
            break;
        case rda::server_info::kSqlMasks:
            // Only the items present are taken; each mask that is missing keeps its earlier value.
            if (auto* item = list.FindParam("DateMaskForSQL")) DateMaskForSQL = item->AsString();
            if (auto* item = list.FindParam("DateTimeMaskForSQL"))
                DateTimeMaskForSQL = item->AsString();
            if (auto* item = list.FindParam("TimeMaskForSQL")) TimeMaskForSQL = item->AsString();
            if (auto* item = list.FindParam("SQLOptions"))
                SQLOptions = static_cast<unsigned>(item->AsInteger());
            if (auto* item = list.FindParam("UpdateSQLSyntax")) UpdateSQLSyntax = item->AsString();
            break;
        case rda::server_info::kPing:
            // A ping is answered with a coded ping message, which SendCodedMessage sends without
            // waiting.
            SendCodedMessage(rda::coded::kPing, "ping");
            break;
        default:
            break;
    }
}
