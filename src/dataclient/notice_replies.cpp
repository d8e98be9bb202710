// What the server says without being asked: chat texts, message boxes, broadcasts, and the
// request that the client end.
#include "dataclient/client_socket.h"

void TRdaClientSocket::HandleChatMessage(TRdaStringLine& message) {
    if (OnChatMessage) OnChatMessage(this, message.ReadText());
}

void TRdaClientSocket::HandleServerMessageBox(TRdaStringLine& message) {
    User().ShowInformation(message.ReadText());
}

void TRdaClientSocket::HandleServerBroadcast(TRdaStringLine& message) {
    if (OnServerBroadcast) OnServerBroadcast(this, message.ReadText());
}

void TRdaClientSocket::HandleTerminateRequest(TRdaStringLine& message) {
    std::string text = message.ReadText();
    bool handled = false;
    if (OnTerminateMessageFromServer) OnTerminateMessageFromServer(this, text, handled);
    if (!handled) {
        SetActive(false);
        User().EndProgram();
    }
}
