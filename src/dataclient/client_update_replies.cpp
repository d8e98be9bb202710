// Program updates the server pushes: token 39 announces one and shows its window, token 38
// brings the new program (or a patch) and installs it, and server information 15 brings the
// patch program (client_update.h does the writing and the restart).
#include "dataclient/client_socket.h"
#include "dataclient/client_update.h"
#include "dataclient/param_list.h"

void TRdaClientSocket::SetUpdatePublicKey(const std::string& keyText) {
    updates_.SetKeyText(keyText);
}

void TRdaClientSocket::HandleClientUpdateBegins(TRdaStringLine&) {
    updates_.Begin(receiveProgress_);
    ProgressBar = true;
}

void TRdaClientSocket::HandleClientUpdateData(TRdaStringLine& message) {
    rda::ClientUpdate update;
    const int fields = message.FieldCount();
    if (fields >= 1) update.data = message.ReadStream();
    // A server that signs its updates sends the signature as a second field; without a key it is
    // not looked at.
    if (fields >= 2) update.signature = message.ReadStream();
    message.ReleaseData();
    updates_.End(receiveProgress_);
    // Forced: a request whose wait this ends gets no reply it could still count down, and a
    // program that keeps running must not be left with a wait that never ends.
    EndWait(true);
    // Off again whether or not the update is installed; the program may keep running.
    struct ProgressOff {
        bool& progressBar;
        ~ProgressOff() { progressBar = false; }
    } off{ProgressBar};

    rda::ClientUpdateSettings settings;
    settings.patchFile = PatchFile;
    settings.publicKey = updates_.Key();
    rda::AutoClientUpgradeEvent upgradeEvent;
    if (OnAutoClientUpgrade) {
        upgradeEvent = [this](std::vector<std::string>& lines, bool& handled) {
            OnAutoClientUpgrade(this, lines, handled);
        };
    }
    const rda::PreparedRestart prepared =
        rda::PrepareClientUpdate(update, settings, rda::CurrentRestartTarget(), upgradeEvent);
    if (!prepared.start) return;
    rda::StartRestartScript(prepared.scriptPath);
    User().EndProgram();
}

void TRdaClientSocket::SavePatcher(const TRdaParamList& list) {
    const TRdaParamItem* item = list.FindParam(rda::server_info::kPatcherItem);
    // An empty patch program would only make the next patch update fail later, and less clearly.
    if (!item || item->IsNull()) return;
    rda::SavePatchProgram(item->AsBlob(), rda::CurrentRestartTarget());
}

void TRdaClientSocket::AbandonClientUpdate() {
    if (updates_.Abandon(receiveProgress_)) ProgressBar = false;
}
