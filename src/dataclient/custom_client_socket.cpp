/*
 * Implements the event-driven socket component over a platform::AsyncSocket. The constructor
 * routes the connection's connect, read, disconnect and error callbacks into Notify and
 * NotifyError, which keep Active and raise the On... events before the subclass hooks run.
 * Property setters refuse changes while Active unless Loading is set.
 */
#include "dataclient/custom_client_socket.h"

#include <cstdio>

#include "platform/ascii.h"

using platform::EqualsNoCase;

TRdaCustomClientSocket::TRdaCustomClientSocket()
    : connection_(std::make_unique<platform::AsyncSocket>()) {
    connection_->OnConnect = [this] { Notify(seConnect); };
    connection_->OnRead = [this] { Notify(seRead); };
    connection_->OnDisconnect = [this] { Notify(seDisconnect); };
    connection_->OnError = [this](int& code) { NotifyError(code); };
}

TRdaCustomClientSocket::~TRdaCustomClientSocket() = default;

void TRdaCustomClientSocket::CheckInactive() {
    if (active_ && !Loading) throw ESocketError("Can't change value while socket is active");
}

void TRdaCustomClientSocket::SetAddress(const std::string& value) {
    // An equal value returns before CheckInactive, so re-setting the current value on an active
    // socket never raises.
    if (EqualsNoCase(value, address_)) return;
    CheckInactive();
    address_ = value;
}

void TRdaCustomClientSocket::SetHost(const std::string& value) {
    if (EqualsNoCase(value, host_)) return;
    CheckInactive();
    host_ = value;
}

void TRdaCustomClientSocket::SetPort(int value) {
    if (value == port_) return;
    CheckInactive();
    port_ = value;
}

void TRdaCustomClientSocket::SetActive(bool value) {
    if (value) {
        // IsOpen also covers an attempt still under way, so a second true does not start another
        // connect.
        if (active_ || connection_->IsOpen()) return;
        // The endpoint is taken first, so when ConnectEndpoint raises, no OnLookup or OnConnecting
        // fires and no connect starts.
        const TRdaSocketEndpoint endpoint = ConnectEndpoint();
        if (!host_.empty() && OnLookup) OnLookup(this);
        if (OnConnecting) OnConnecting(this);
        connection_->Connect(endpoint.host, endpoint.port, ConnectTimeLimitMs());
    } else {
        if (!active_ && !connection_->IsOpen()) return;
        connection_->Disconnect();
    }
}

void TRdaCustomClientSocket::CloseOutright() {
    connection_->Close();
    active_ = false;
}

void TRdaCustomClientSocket::DisconnectAtOnce() {
    const bool wasActive = active_;
    CloseOutright();
    // An attempt still under way just stops, as in SetActive(false): only an established
    // connection reports its end.
    if (wasActive) Notify(seDisconnect);
}

void TRdaCustomClientSocket::Notify(TSocketEvent event) {
    switch (event) {
        case seConnect:
            // Active changes before the user's handler runs, so OnConnect and OnDisconnect already
            // see the new state.
            active_ = true;
            if (OnConnect) OnConnect(this);
            break;
        case seDisconnect:
            active_ = false;
            if (OnDisconnect) OnDisconnect(this);
            break;
        case seRead:
            if (OnRead) OnRead(this);
            break;
        default:
            break;
    }
    HandleSocketEvent(event);
}

void TRdaCustomClientSocket::NotifyError(int& errorCode) {
    if (!connection_->IsOpen()) active_ = false;
    HandleSocketError(errorCode);
    // A code left nonzero after HandleSocketError (OnError by default) is raised; setting it to 0
    // there keeps the exception back.
    if (errorCode != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Asynchronous socket error %d", errorCode);
        throw ESocketError(text);
    }
}

void TRdaCustomClientSocket::HandleSocketError(int& errorCode) {
    if (OnError) OnError(this, errorCode);
}
