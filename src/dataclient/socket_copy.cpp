// The private socket copy that datasets send through on the web-server route.
#include "dataclient/client_socket.h"

std::unique_ptr<TRdaClientSocket> TRdaClientSocket::CreateCopy() {
    auto copy = std::make_unique<TRdaClientSocket>();
    CopySettingsTo(*copy);
    return copy;
}

void TRdaClientSocket::CopySettingsTo(TRdaClientSocket& target) {
    static_cast<TRdaSharedSettings&>(target) = *this;
    target.SetAddress(Address());
    target.SetPort(Port());
    target.SetHost(Host());
    target.connection_.SetRouteServer(RouteServerAddress(), RouteServerPort());
    target.SetPassword(Password());
    target.SetUserName(UserName());
    target.SetEncryption(Encryption());
    target.transforms_.OnEncrypt = transforms_.OnEncrypt;
    target.transforms_.OnDecrypt = transforms_.OnDecrypt;
    target.transforms_.OnCompress = transforms_.OnCompress;
    target.transforms_.OnDecompress = transforms_.OnDecompress;
    target.transforms_.OnStatelessPacketEvent = transforms_.OnStatelessPacketEvent;
    target.OnError = OnError;
    target.OnDisconnect = OnDisconnect;
    target.SetSilenceTimeoutMs(SilenceTimeoutMs());
    // The copy speaks to the same user as the socket it was made from.
    target.facing_.SetUser(facing_.InstalledUser());
    target.SetEncryptKeyIn(EncryptKeyIn());
    target.SetEncryptKeyOut(EncryptKeyOut());
    // A copy dispatches replies too: an update it receives must meet the same key.
    updates_.CopyKeyTo(target.updates_);
    webServer_->AssignTo(*target.webServer_);
    // With the web-server settings in place, the copy takes the route and picks its carrier.
    target.connection_.SetRoute(Route());
    target.ChooseCarrier();
    // Copying the web-server settings applies the route to this socket once more.
    if (webServer_->UseWebServer()) ApplyUseWebServer(true);
    if (CookieId() != 0) {
        target.SetCookieId(CookieId());
    } else if (target.CookieId() != 0) {
        SetCookieId(target.CookieId());
    }
    // Last: the setter refuses acRdaCompress after storing it, and everything else must have
    // been copied by then.
    target.SetCompression(Compression());
}
