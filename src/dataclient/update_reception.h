#pragma once
// A program update the server pushes, as it arrives: the key updates must be signed with, and
// between the announcement (token 39) and the update's bytes (token 38) the window that shows
// them arriving. The socket's handlers drive it; it knows nothing of the connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dataclient/update_signature.h"

class TRdaReceiveProgress;
namespace rda {
class ClientUpdateProgress;
}

class TRdaUpdateReception {
  public:
    TRdaUpdateReception();
    ~TRdaUpdateReception();
    TRdaUpdateReception(const TRdaUpdateReception&) = delete;
    TRdaUpdateReception& operator=(const TRdaUpdateReception&) = delete;

    // The Ed25519 public key as given (a PEM public key or 64 hex digits), empty for none.
    // Raises EUpdateKeyError for a text that is no such key and keeps the key in force.
    const std::string& KeyText() const { return keyText_; }
    void SetKeyText(const std::string& keyText);
    const std::optional<rda::Ed25519PublicKey>& Key() const { return key_; }
    // A private copy of the socket checks updates against the same key.
    void CopyKeyTo(TRdaUpdateReception& target) const;

    // An update was announced: its window shows (when the program installed a way to make one)
    // and takes the size the receive path learns. A second announcement starts over.
    void Begin(TRdaReceiveProgress& progress);
    // The window closes and the receive path's size goes back to nobody.
    void End(TRdaReceiveProgress& progress);
    // After a lost connection: ends an update under way; true when there was one.
    bool Abandon(TRdaReceiveProgress& progress);

    // While an update arrives with a window, its window shows the progress: true when it took
    // the figure.
    bool ShowReceived(std::int64_t received);

  private:
    std::string keyText_;
    std::optional<rda::Ed25519PublicKey> key_;
    bool underWay_ = false;
    std::unique_ptr<rda::ClientUpdateProgress> window_;
};
