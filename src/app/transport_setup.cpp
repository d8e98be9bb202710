/*
 * Sets a client socket's address, ports, web-server record and login pair for one transport in a
 * single call.
 */
#include "app/transport_setup.h"

#include <cstdint>

#include "app/installer_texts.h"
#include "app/port_text.h"
#include "dataclient/client_socket.h"

namespace installer {

void SetupTransport(TRdaClientSocket& socket, const std::string& transport,
                    const std::string& rdaAddress, const std::string& webAddress,
                    const std::string& rdaHttpDll, int rdaPort, int webPort) {
    const std::uint16_t rda = RequirePort(rdaPort, "The data server setting for " + transport);
    const std::uint16_t web = RequirePort(webPort, "The web server setting for " + transport);
    socket.AutoLoginDlg = ltNoChallenge;
    socket.SetAddress(rdaAddress);
    // Host is emptied so that the socket names its server by Address alone.
    socket.SetHost("");
    socket.SetPort(rda);
    // The web-server record is filled on both branches; only the flags set below decide whether
    // that route is used.
    socket.WebServer().RdaServerAddress = rdaAddress;
    socket.WebServer().RdaServerPort = rda;
    socket.WebServer().WebServerAddress = webAddress;
    socket.WebServer().WebServerPort = web;
    socket.WebServer().RdaHttpDll = rdaHttpDll;
    if (transport == kTransportHttp) {
        socket.SetUserName(kPreLoginUser);
        socket.SetPassword(kPreLoginPassword);
        socket.WebServer().SetAddCookie(true);
        socket.WebServer().Timeout = 20;
        socket.WebServer().WinInetToStatusBar = true;
        socket.WebServer().SetWinInet(true);
        socket.WebServer().SetUseWebServer(true);
    } else {
        socket.SetUserName("");
        socket.SetPassword("");
        socket.WebServer().SetAddCookie(false);
        socket.WebServer().WinInetToStatusBar = false;
        socket.WebServer().SetUseWebServer(false);
    }
}

}  // namespace installer
