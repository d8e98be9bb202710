// The texts the socket shows: its connection state in panel 0 of its status bar (and to
// OnConnectStatusChange), SQL errors and the stages of an HTTP exchange in panel 1, and the
// receive progress.
#include "dataclient/client_socket.h"
#include "dataclient/client_update_window.h"

void TRdaClientSocket::SetStatusBar(TRdaStatusBar* bar) {
    facing_.SetBar(bar);
    if (bar) facing_.ShowConnectionText(ConnectStatusText());
}

void TRdaClientSocket::SetConnectStatus(TClientAnchorStatus status) {
    anchor_.SetStatus(status);
    std::string text = ConnectStatusText();
    if (OnConnectStatusChange) OnConnectStatusChange(this, text);
    facing_.ShowConnectionText(text);
}

std::string TRdaClientSocket::ConnectStatusText() const {
    switch (anchor_.Status()) {
        case TACNoAnchor:
            return "No Connection";
        case TACConnectedToAnchor:
            return Active() ? "Connected to Anchor" : "Disconnected, Anchor Available";
        case TACConnectedToServer:
            return "Connected to Server";
        case TACDisconnectedFromAnchor:
            return "Disconnected from Anchor, attempting to Reconnect";
        case TACDisconnectedFromServer:
            return "Disconnected from Server";
        case TAAnchorReDirect:
            return "Connecting from Anchor to Server " + Address() + ":" + std::to_string(Port());
    }
    return {};
}

void TRdaClientSocket::ReportProgress(std::int64_t expected, std::int64_t received) {
    // While a program update arrives, its window shows the progress instead.
    if (updates_.ShowReceived(received)) return;
    if (OnReadProgress) OnReadProgress(this, expected, received);
}
