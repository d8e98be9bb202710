// Program updates the server pushes: token 39 announces one and shows its window, token 38
// brings the new program (or a patch) and installs it, and server information 15 brings the
// patch program (client_update.h does the writing and the restart; server_info_replies.cpp
// takes the patch program).
#include "dataclient/client_socket.h"
#include "dataclient/client_update.h"
#include "dataclient/param_list.h"
#include "dataclient/reply_context.h"

void TRdaClientSocket::SetUpdatePublicKey(const std::string& keyText) {
    updates_.SetKeyText(keyText);
}

void rda::replies::ClientUpdateBegins(TRdaReplyContext& context, TRdaStringLine&) {
    context.updates.Begin(context.receiveProgress);
    context.socket.ProgressBar = true;
}

void rda::replies::ClientUpdateData(TRdaReplyContext& context, TRdaStringLine& message) {
    TRdaClientSocket& socket = context.socket;
    rda::ClientUpdate update;
    const int fields = message.FieldCount();
    if (fields >= 1) update.data = message.ReadStream();
    // A server that signs its updates sends the signature as a second field; without a key it is
    // not looked at.
    if (fields >= 2) update.signature = message.ReadStream();
    // A server that sends the update's signed manifest sends it and its signature as the third
    // and fourth fields (the second then always there, empty when the update is unsigned).
    if (fields >= 3) update.manifest = message.ReadStream();
    if (fields >= 4) update.manifestSignature = message.ReadStream();
    message.ReleaseData();
    context.updates.End(context.receiveProgress);
    // Forced: a request whose wait this ends gets no reply it could still count down, and a
    // program that keeps running must not be left with a wait that never ends.
    socket.EndWait(true);
    // Off again whether or not the update is installed; the program may keep running.
    struct ProgressOff {
        bool& progressBar;
        ~ProgressOff() { progressBar = false; }
    } off{socket.ProgressBar};

    rda::ClientUpdateSettings settings;
    settings.patchFile = socket.PatchFile;
    settings.publicKey = context.updates.Key();
    rda::AutoClientUpgradeEvent upgradeEvent;
    if (socket.OnAutoClientUpgrade) {
        upgradeEvent = [&socket](std::vector<std::string>& lines, bool& handled) {
            socket.OnAutoClientUpgrade(&socket, lines, handled);
        };
    }
    const rda::PreparedRestart prepared =
        rda::PrepareClientUpdate(update, settings, rda::CurrentRestartTarget(), upgradeEvent);
    if (!prepared.start) return;
    rda::StartRestartScript(prepared.scriptPath);
    socket.User().EndProgram();
}
