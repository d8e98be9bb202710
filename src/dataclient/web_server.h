#pragma once
// TRdaWebServer: the settings of the web-server route, owned by a client socket. Messages on
// this route travel as HTTP POST bodies to a server extension that forwards them to the data
// server named in the URL.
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
    bool WinInet = true;
    bool WinInetToStatusBar = false;
    bool UseSSL = false;
    unsigned SSLOptions = 0;
    bool AddCookie() const;
    void SetAddCookie(bool value);
    bool Authenticate = false;
    std::string ProxyUserName;
    std::string ProxyPassword;

    // Copies every setting (not the owner) to another socket's settings.
    void AssignTo(TRdaWebServer& target) const;

  private:
    TRdaClientSocket* owner_;
    bool useWebServer_ = false;
};
