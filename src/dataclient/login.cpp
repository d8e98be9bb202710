// The session's start on a new connection, and the login of the direct route: the login
// message sent on connect (unless AutoLoginDlg is ltNoChallenge), with the login dialog of
// ltLoginDlg (login_handshake.h), and the server's answer (token 17).
#include <filesystem>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/param_list.h"
#include "platform/app_services.h"
#include "platform/process_env.h"

namespace {

// Asks the server for the metadata cache when CacheMetaDataOptions wants it from there.
void FetchMetadataCache(TRdaClientSocket& socket) {
    // With smLoadFromFile a cache file on hand makes the request needless; the reply to it is
    // saved to that file.
    const bool fromServer = socket.CacheMetaDataOptions == smFetchOnValidate ||
                            (socket.CacheMetaDataOptions == smLoadFromFile &&
                             !platform::FileExists(socket.CacheMetaDataFileName));
    if (fromServer) socket.RequestServerInfo(rda::server_info::kMetadata, "");
}

}  // namespace

void TRdaClientSocket::ConnectSequence() {
    if (ApplicationName.empty()) {
        ApplicationName = std::filesystem::path(platform::ProgramFilePath()).filename().string();
    }
    SendLogin();
    for (IRdaDataSetLink* dataSet : dataSets_.TakePendingOpens()) dataSet->OpenAfterConnect();
    RequestServerInfo(rda::server_info::kVersion, "");
    // With a login, the accepted login reply fetches the metadata cache (DoLoginAttempt).
    if (AutoLoginDlg == ltNoChallenge) FetchMetadataCache(*this);
}

void TRdaClientSocket::SendLogin() {
    // On the web-server route the cookie record carries the user instead.
    if (AutoLoginDlg == ltNoChallenge || !DirectRoute()) return;
    if (AutoLoginDlg == ltLoginDlg && !TRdaLoginHandshake::RunDialog({
                                          .user = [this]() -> IRdaSocketUser& { return User(); },
                                          .connected = [this] { return Active(); },
                                          .userName = transforms_.UserName,
                                          .password = transforms_.Password,
                                      })) {
        return;
    }
    // The dialog may have stayed open for long. A login sent on a connection that has gone
    // would wait for a reply that cannot come, so none is sent; the next connection logs in.
    if (!Active()) return;
    login_.ClientInfo().BeforeLogin(PatchFile, platform::ProgramFilePath());
    TRdaStringLine message;
    message.SetToken(rda::token::kLogin);
    message.AddInteger(static_cast<std::int32_t>(AutoLoginDlg));
    message.AddText(UserName());
    message.AddText(Password());
    message.AddText(ApplicationName);
    message.AddText(login_.ClientInfo().LoginField(ApplicationVersion));
    SendMessage(message, true);
    platform::ProcessMessages();
}

void TRdaClientSocket::HandleLoginReply(TRdaStringLine& message) {
    const bool accepted = message.ReadInteger() == rda::kLoginAccepted;
    login_.CountAttempt();
    if (OnLoginParamsAttempt) {
        TRdaParamList list;
        // A reply without the list would otherwise read its result field again as the list.
        if (message.FieldCount() >= 2) list.LoadFromString(message.ReadText());
        // Of an accepted reply's list, the user-list and waiting-mail items are instant-messaging
        // notices (as code -75011 brings them); this client has no instant messaging, so they
        // change nothing here and stay in the list the handler gets.
        DoLoginParamsAttempt(accepted, list);
    } else if (OnLoginAttempt) {
        DoLoginAttempt(accepted);
    } else if (!accepted) {
        TRdaLoginHandshake::EndAfterRefusal([this]() -> IRdaSocketUser& { return User(); });
    }
    switch (login_.AfterReply(accepted, LoginMaxAttempts)) {
        case TRdaLoginHandshake::Next::kNothing:
            break;
        case TRdaLoginHandshake::Next::kEndProgram:
            TRdaLoginHandshake::EndAfterRefusal([this]() -> IRdaSocketUser& { return User(); });
            break;
        case TRdaLoginHandshake::Next::kReconnect:
            ReconnectAfterRefusedLogin();
            break;
    }
}

void TRdaClientSocket::DoLoginAttempt(bool accepted) {
    if (OnLoginAttempt) OnLoginAttempt(this, accepted);
    if (accepted) FetchMetadataCache(*this);
}

void TRdaClientSocket::DoLoginParamsAttempt(bool accepted, TRdaParamList& list) {
    if (OnLoginParamsAttempt) OnLoginParamsAttempt(this, accepted, list);
    if (accepted) FetchMetadataCache(*this);
}

void TRdaClientSocket::ReconnectAfterRefusedLogin() {
    // A server may keep a refused client connected (the reference server does), and the timer
    // only connects a socket that is not; the new login needs a new connection, so this end
    // closes it. The disconnect is ours: it is handled without "Disconnected from server!".
    if (DirectRoute() && Active()) {
        CloseOutright();
        try {
            HandleDisconnected();
        } catch (const ERdaConnectException&) {
        }
    }
    connection_.StartReconnectTimer();
}
