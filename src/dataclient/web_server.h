#pragma once
// TRdaWebServer: the settings of the web-server route, owned by a client socket. Messages on
// this route travel as HTTP POST bodies to a server extension that forwards them to the data
// server named in the URL. Switching the route on or off, or changing WinInet, makes the owner
// choose its carrier again.
#include <string>

#include "dataclient/default_settings.h"

class TRdaClientSocket;

enum TRdaSSLOption : unsigned {
    soIgnoreInvalidCertDate = 1u << 0,
    soIgnoreInvalidCertName = 1u << 1,
    soIgnoreInvalidCertCA = 1u << 2,
};

class TRdaWebServer {
  public:
    explicit TRdaWebServer(TRdaClientSocket* owner) : owner_(owner) {}

    bool UseWebServer() const { return useWebServer_; }
    // Switches the owner between the direct route and the web-server route.
    void SetUseWebServer(bool value);

    std::string WebServerAddress;
    int WebServerPort = rda::kDefaultWebPort;
    std::string RdaServerAddress;
    int RdaServerPort = 9000;
    std::string RdaHttpDll = "scripts/Rdahttp.dll";
    // Passed to the extension in the URL; the client applies no time-out of its own from it.
    int Timeout = 5;
    // True: one HTTP POST per exchange by the HTTP stack on a worker thread. False: the
    // socket itself writes HTTP/1.0 requests on its connection to the web server.
    bool WinInet() const { return winInet_; }
    void SetWinInet(bool value);
    bool WinInetToStatusBar = false;
    // HTTPS and its certificate checks: the HTTP stack's carrier only (the socket's own HTTP/1.0
    // carrier speaks plain HTTP).
    bool UseSSL = false;
    unsigned SSLOptions = 0;
    bool AddCookie() const;
    void SetAddCookie(bool value);
    // Offered to a proxy that asks for credentials, before the user is asked; the HTTP stack's
    // carrier only, as the socket's own carrier goes to the web server without a proxy.
    std::string ProxyUserName;
    std::string ProxyPassword;
    // Accepted and copied, never read: the proxy credentials above are offered whenever a
    // proxy asks, so there is nothing left for a switch to turn on.
    bool Authenticate = false;

    // Copies every setting (not the owner) to another socket's settings. The other socket
    // chooses its carrier when its route is set (CopySettingsTo does that next).
    void AssignTo(TRdaWebServer& target) const;

  private:
    TRdaClientSocket* owner_;
    bool useWebServer_ = false;
    bool winInet_ = true;
};
