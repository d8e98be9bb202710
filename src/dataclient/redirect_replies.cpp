// The server sends the client elsewhere: a reconnect to the same server (token 18), a reconnect
// that logs in again (19), and the anchor redirect (47), after which a lost connection falls
// back to the anchor.
#include "dataclient/client_socket.h"
#include "dataclient/param_list.h"
#include "dataclient/reply_context.h"

void TRdaClientSocket::HandleReconnectSame(TRdaStringLine&) {
    // The end of the connection is handled before the connect starts: the connect would do
    // nothing while the socket still counted as Active. That handling ends the wait of a
    // request on the old connection, which gets no reply there; a dataset that was opening
    // then finds the socket not Active, and the connect sequence opens it again on the new
    // connection.
    {
        anchor_.BeginReconnectSame();
        struct Done {
            TRdaAnchorRedirect& anchor;
            ~Done() { anchor.ReconnectSameDone(); }
        } done{anchor_};
        DisconnectAtOnce();
    }
    connection_.SetRouteServer(Address(), Port());
    SetActive(true);
    SetConnectStatus(TACConnectedToServer);
}

void rda::replies::ReconnectLogin(TRdaReplyContext& context, TRdaStringLine&) {
    TRdaClientSocket& socket = context.socket;
    context.login.CountAttempt();
    socket.SetConnectStatus(TACNoAnchor);
    socket.DisconnectAndWait();
    socket.ConnectAndWait();
}

void rda::replies::AnchorRedirect(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    const std::optional<TRdaAnchorRedirect::Place> target =
        TRdaAnchorRedirect::ParseTarget(list.Count() > 0 ? list[0].AsString() : std::string());
    if (!target) return;
    context.anchor.BeginRedirect({socket.Address(), socket.Port()});
    socket.SetConnectStatus(TAAnchorReDirect);
    socket.DisconnectAndWait();
    context.anchor.RedirectDone();
    socket.SetHost("");
    socket.SetAddress(target->address);
    socket.SetPort(target->port);
    socket.ConnectAndWait();
}
