// What the server says without being asked: chat texts, message boxes, broadcasts, and the
// request that the client end.
#include "dataclient/client_socket.h"
#include "dataclient/reply_context.h"

// Hands the text to the socket's OnChatMessage handler. With no handler set, the message is
// ignored and its text is never read.
void rda::replies::ChatMessage(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    if (socket.OnChatMessage) socket.OnChatMessage(&socket, message.ReadText());
}

// Shows the text through the socket's user. No handler is consulted, so a message box is always
// shown.
void rda::replies::ServerMessageBox(TRdaReplyContext& context, TRdaStringLine& message) {
    context.socket.User().ShowInformation(message.ReadText());
}

void rda::replies::ServerBroadcast(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    if (socket.OnServerBroadcast) socket.OnServerBroadcast(&socket, message.ReadText());
}

// The text is read before the handler runs. If there is no handler, or the handler leaves handled
// false, the socket is deactivated first and then the user ends the program. A handler that sets
// handled keeps the connection open.
void rda::replies::TerminateRequest(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    std::string text = message.ReadText();
    bool handled = false;
    if (socket.OnTerminateMessageFromServer)
        socket.OnTerminateMessageFromServer(&socket, text, handled);
    if (!handled) {
        socket.SetActive(false);
        socket.User().EndProgram();
    }
}
