// Program updates the server pushes: token 39 announces one and shows its window, token 38
// brings the new program (or a patch) and installs it, and server information 15 brings the
// patch program (client_update.h does the writing and the restart).
#include <filesystem>

#include "dataclient/client_socket.h"
#include "dataclient/client_update.h"
#include "dataclient/client_update_window.h"
#include "dataclient/param_list.h"
#include "platform/process_env.h"

void TRdaClientSocket::SetUpdatePublicKey(const std::string& keyText) {
    if (keyText.empty()) {
        updatePublicKey_.reset();
        updatePublicKeyText_.clear();
        return;
    }
    updatePublicKey_ = rda::ParseEd25519PublicKey(keyText);
    updatePublicKeyText_ = keyText;
}

void TRdaClientSocket::HandleClientUpdateBegins(TRdaStringLine&) {
    // A second announcement starts over with a new window.
    EndClientUpdate();
    clientUpdateUnderWay_ = true;
    if (std::unique_ptr<rda::IClientUpdateWindow> window = rda::MakeClientUpdateWindow()) {
        updateWindow_ = std::make_unique<rda::ClientUpdateProgress>(
            std::move(window),
            std::filesystem::path(platform::ProgramFilePath()).filename().string());
        rda::ClientUpdateProgress* shown = updateWindow_.get();
        receiveProgress_.OnExpected = [shown](std::int64_t expected) { shown->Expect(expected); };
    }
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
    EndClientUpdate();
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
    settings.publicKey = updatePublicKey_;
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

void TRdaClientSocket::EndClientUpdate() {
    clientUpdateUnderWay_ = false;
    receiveProgress_.OnExpected = nullptr;
    updateWindow_.reset();
}

void TRdaClientSocket::AbandonClientUpdate() {
    if (!clientUpdateUnderWay_) return;
    EndClientUpdate();
    ProgressBar = false;
}
