#pragma once
// Where the socket stands with the anchor: an anchor server may send the client to another
// server (token 47), and once that server goes away the client goes back to the anchor. The
// server may also have the client reconnect to itself (token 18). Both make the socket end its
// own connection, which is then no loss. This keeps the books; the socket does the connecting.
#include <cstdint>
#include <optional>
#include <string>

enum TClientAnchorStatus {
    TACNoAnchor,
    TACConnectedToAnchor,
    TACConnectedToServer,
    TACDisconnectedFromAnchor,
    TACDisconnectedFromServer,
    TAAnchorReDirect,
};

class TRdaAnchorRedirect {
  public:
    struct Place {
        std::string address;
        int port = 0;
    };

    // The server's "address:port" text of a redirect; nothing for a text without a colon, or
    // whose port is no number or none that fits 16 bits (that would send the socket nowhere,
    // or to another port than the one named).
    static std::optional<Place> ParseTarget(const std::string& text);

    TClientAnchorStatus Status() const { return status_; }
    void SetStatus(TClientAnchorStatus status) { status_ = status; }

    // The socket leaves the anchor for another server: from now until RedirectDone, the end of
    // the anchor's connection is the socket's own; later, the end of the other server's
    // connection sends it back to the anchor.
    void BeginRedirect(Place anchor);
    void RedirectDone() { redirecting_ = false; }
    // The socket ends its connection to connect to the same server again.
    void BeginReconnectSame() { reconnectingSame_ = true; }
    void ReconnectSameDone() { reconnectingSame_ = false; }

    // The connection is being ended by the socket itself, for a redirect or a reconnect.
    bool OwnEnd() const { return redirecting_ || reconnectingSame_; }
    // After a disconnect: the anchor to go back to, once, when the server the anchor sent the
    // socket to went away (not while the redirect itself leaves the anchor, nor while the
    // socket reconnects to that server).
    std::optional<Place> TakeFallBack();

  private:
    TClientAnchorStatus status_ = TACNoAnchor;
    std::optional<Place> anchor_;
    bool redirecting_ = false;
    bool reconnectingSame_ = false;
};
