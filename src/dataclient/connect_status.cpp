// The texts the socket shows: its connection state in panel 0 of its status bar (and to
// OnConnectStatusChange), SQL errors and the stages of an HTTP exchange in panel 1, and the
// receive progress.
#include "dataclient/client_socket.h"
#include "dataclient/client_update_window.h"
#include "dataclient/http_stage.h"
#include "dataclient/status_bar.h"

void TRdaClientSocket::SetStatusBar(TRdaStatusBar* bar) {
    statusBar_ = bar;
    if (statusBar_) ShowStatusText(ConnectStatusText());
}

void TRdaClientSocket::SetConnectStatus(TClientAnchorStatus status) {
    anchor_.SetStatus(status);
    std::string text = ConnectStatusText();
    if (OnConnectStatusChange) OnConnectStatusChange(this, text);
    ShowStatusText(text);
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

void TRdaClientSocket::ShowStatusText(const std::string& text) {
    if (!statusBar_) return;
    if (statusBar_->SimplePanel()) {
        statusBar_->SetSimpleText(text);
    } else {
        statusBar_->SetPanelText(0, text);
    }
}

void TRdaClientSocket::ShowPanelText(int panel, const std::string& text) {
    if (statusBar_) statusBar_->SetPanelText(panel, text);
}

void TRdaClientSocket::ShowHttpStageText(unsigned stage) {
    // Shown as the stage happens; the running wait repaints, so there is no need to process
    // the whole message queue here (that would let user input through the modal wait).
    ShowPanelText(1, rda::HttpStageText(stage));
}

void TRdaClientSocket::ReportProgress(std::int64_t expected, std::int64_t received) {
    // While a program update arrives, its window shows the progress instead.
    if (updates_.ShowReceived(received)) return;
    if (OnReadProgress) OnReadProgress(this, expected, received);
}
