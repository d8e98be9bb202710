/*
 * Holds the key that update signatures are checked against. While an announced update arrives, it
 * also holds a progress window that is wired into the receive path's OnExpected. Begin always ends
 * any earlier reception first, and End unhooks that callback before it destroys the window the
 * callback points to.
 */
#include "dataclient/update_reception.h"

#include <filesystem>

#include "dataclient/client_update_window.h"
#include "dataclient/receive_progress.h"
#include "platform/process_env.h"

TRdaUpdateReception::TRdaUpdateReception() = default;
TRdaUpdateReception::~TRdaUpdateReception() = default;

void TRdaUpdateReception::SetKeyText(const std::string& keyText) {
    if (keyText.empty()) {
        key_.reset();
        keyText_.clear();
        return;
    }
    // The text is parsed before anything is assigned, so a throw leaves the old key and text in
    // force.
    key_ = rda::ParseEd25519PublicKey(keyText);
    keyText_ = keyText;
}

void TRdaUpdateReception::CopyKeyTo(TRdaUpdateReception& target) const {
    target.keyText_ = keyText_;
    target.key_ = key_;
}

void TRdaUpdateReception::Begin(TRdaReceiveProgress& progress) {
    End(progress);
    underWay_ = true;
    if (std::unique_ptr<rda::IClientUpdateWindow> window = rda::MakeClientUpdateWindow()) {
        // A window is made only when the program installed a way to make one; otherwise the update
        // proceeds without one and ShowReceived returns false.
        window_ = std::make_unique<rda::ClientUpdateProgress>(
            std::move(window),
            std::filesystem::path(platform::ProgramFilePath()).filename().string());
        rda::ClientUpdateProgress* shown = window_.get();
        progress.OnExpected = [shown](std::int64_t expected) { shown->Expect(expected); };
    }
}

void TRdaUpdateReception::End(TRdaReceiveProgress& progress) {
    underWay_ = false;
    progress.OnExpected = nullptr;
    window_.reset();
}

bool TRdaUpdateReception::Abandon(TRdaReceiveProgress& progress) {
    if (!underWay_) return false;
    End(progress);
    return true;
}

bool TRdaUpdateReception::ShowReceived(std::int64_t received) {
    if (!window_) return false;
    window_->Received(received);
    return true;
}
