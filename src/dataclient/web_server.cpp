/*
 * Setters for the web-server route's settings that pass each change on to the owning socket: the
 * route switch makes it apply the route, and the WinInet switch makes it choose its carrier again.
 * The cookie flag is not stored here but in the owner's transforms.
 */
#include "dataclient/web_server.h"

#include "dataclient/client_socket.h"

void TRdaWebServer::SetUseWebServer(bool value) {
    useWebServer_ = value;
    owner_->ApplyUseWebServer(value);
}

void TRdaWebServer::SetWinInet(bool value) {
    winInet_ = value;
    owner_->ChooseCarrier();
}

bool TRdaWebServer::AddCookie() const {
    return owner_->Transforms().AddCookie;
}

void TRdaWebServer::SetAddCookie(bool value) {
    owner_->Transforms().AddCookie = value;
}

void TRdaWebServer::AssignTo(TRdaWebServer& target) const {
    target.WebServerAddress = WebServerAddress;
    target.WebServerPort = WebServerPort;
    target.RdaServerAddress = RdaServerAddress;
    target.RdaServerPort = RdaServerPort;
    target.RdaHttpDll = RdaHttpDll;
    target.Timeout = Timeout;
    target.winInet_ = winInet_;
    target.WinInetToStatusBar = WinInetToStatusBar;
    target.UseSSL = UseSSL;
    target.SSLOptions = SSLOptions;
    // The setter is used because the flag belongs to the target owner's transforms, not to the
    // target object itself.
    target.SetAddCookie(AddCookie());
    target.Authenticate = Authenticate;
    target.ProxyUserName = ProxyUserName;
    target.ProxyPassword = ProxyPassword;
    target.useWebServer_ = useWebServer_;
}
