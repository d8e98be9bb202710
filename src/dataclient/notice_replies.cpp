// What the server says without being asked: chat texts, message boxes, broadcasts, and the
// request that the client end.
#include "dataclient/client_socket.h"
#include "platform/app_services.h"
#include "platform/user_messages.h"

void TRdaClientSocket::HandleChatMessage(TRdaStringLine& message) {
    if (OnChatMessage) OnChatMessage(this, message.ReadText());
}

void TRdaClientSocket::HandleServerMessageBox(TRdaStringLine& message) {
    platform::CurrentUserMessages().Information(message.ReadText(), platform::ApplicationTitle());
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
        platform::RequestTerminate();
    }
}
