// The server sends the client elsewhere: a reconnect to the same server (token 18), a reconnect
// that logs in again (19), and the anchor redirect (47), after which a lost connection falls
// back to the anchor.
#include "dataclient/client_socket.h"
#include "dataclient/param_list.h"
#include "platform/format_settings.h"

void TRdaClientSocket::HandleReconnectSame(TRdaStringLine&) {
    // The end of the connection is handled before the connect starts: the connect would do
    // nothing while the socket still counted as Active. That handling ends the wait of a
    // request on the old connection, which gets no reply there; a dataset that was opening
    // then finds the socket not Active, and the connect sequence opens it again on the new
    // connection.
    {
        reconnectingSame_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{reconnectingSame_};
        DisconnectAtOnce();
    }
    routeServerAddress_ = Address();
    routeServerPort_ = Port();
    SetActive(true);
    SetConnectStatus(TACConnectedToServer);
}

void TRdaClientSocket::HandleReconnectLogin(TRdaStringLine&) {
    ++loginAttempts_;
    SetConnectStatus(TACNoAnchor);
    DisconnectAndWait();
    ConnectAndWait();
}

void TRdaClientSocket::HandleAnchorRedirect(TRdaStringLine& message) {
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    const std::string target = list.Count() > 0 ? list[0].AsString() : std::string();
    const auto colon = target.rfind(':');
    if (target.empty() || colon == std::string::npos) return;
    // The server's text: a port that is no number, or none that fits 16 bits, would send the
    // socket nowhere (or to another port than the one named).
    std::int32_t port = 0;
    if (!platform::TryStrToInt(std::string_view(target).substr(colon + 1), port) || port < 1 ||
        port > 65535) {
        return;
    }
    anchorAddress_ = Address() + ":" + std::to_string(Port());
    pendingRedirect_ = target;
    SetConnectStatus(TAAnchorReDirect);
    DisconnectAndWait();
    pendingRedirect_.clear();
    SetHost("");
    SetAddress(target.substr(0, colon));
    SetPort(port);
    ConnectAndWait();
}

void TRdaClientSocket::FallBackToAnchor() {
    // Only once the server we were redirected to went away, not while the redirect itself
    // disconnects from the anchor, nor while the socket reconnects to that server.
    if (anchorAddress_.empty() || !pendingRedirect_.empty() || reconnectingSame_) return;
    const auto colon = anchorAddress_.rfind(':');
    const std::string address = anchorAddress_.substr(0, colon);
    const int port =
        colon == std::string::npos
            ? Port()
            : platform::StrToIntDef(std::string_view(anchorAddress_).substr(colon + 1), Port());
    anchorAddress_.clear();
    SetConnectStatus(TACConnectedToAnchor);
    SetHost("");
    SetAddress(address);
    SetPort(port);
    StartReconnectTimer();
}
