#include "app/server_lookup.h"

#include "app/fixed_endpoints.h"
#include "app/port_text.h"
#include "dataclient/client_socket.h"
#include "datasets/client_dataset.h"
#include "netclients/winsock.h"

namespace installer {
namespace {

constexpr char kLoopbackAddress[] = "127.0.0.1";

// Puts back what the lookup changed on every way out, an error included: a socket left on the
// directory's route would otherwise carry the next request there.
class LookupSettingsRestore {
  public:
    explicit LookupSettingsRestore(TRdaClientSocket& socket)
        : socket_(socket),
          autoLoginDlg_(socket.AutoLoginDlg),
          connectAction_(socket.ConnectAction) {}
    ~LookupSettingsRestore() {
        socket_.AutoLoginDlg = autoLoginDlg_;
        socket_.ConnectAction = connectAction_;
        try {
            socket_.WebServer().SetUseWebServer(false);
        } catch (...) {
            // Only an active socket refuses new addresses, and the lookup has disconnected it.
        }
        socket_.SetCookieId(0);
    }
    LookupSettingsRestore(const LookupSettingsRestore&) = delete;
    LookupSettingsRestore& operator=(const LookupSettingsRestore&) = delete;

  private:
    TRdaClientSocket& socket_;
    TLoginType autoLoginDlg_;
    TRdaConnectAction connectAction_;
};

// What the user is told when the directory cannot be reached on the direct route (the socket
// has shown the connection error itself).
std::string UnreachableText(const Endpoint& directory) {
    return "The company code could not be looked up: the directory server at " + directory.host +
           ":" + std::to_string(directory.port) +
           " could not be reached.\r\nPlease contact your Supplier for further assistance.";
}

void RouteToDirectory(TRdaClientSocket& socket) {
    const Endpoint directory = DirectoryServer();
    if (!socket.WebServer().AddCookie()) {
        socket.SetHost(directory.host);
        socket.SetPort(directory.port);
        return;
    }
    const Endpoint demo = DemoServer();
    const std::string demoAddress = TNetWinsock::Instance().HostToAddress(demo.host);
    std::string directoryAddress = TNetWinsock::Instance().HostToAddress(directory.host);
    if (directoryAddress == demoAddress) directoryAddress = kLoopbackAddress;
    socket.SetHost("");
    socket.SetWebServerRoute(demoAddress, directoryAddress, directory.port, demo.port,
                             kDemoIsapiPath);
    socket.WebServer().SetUseWebServer(true);
}

ServerLocation QueryDirectory(TRdaClientSocket& socket, const std::string& code) {
    ServerLocation found;
    TRdaClientDataSet query("qryVynHosts");
    query.SetRdaClientSocket(&socket);
    query.SetReadOnly(true);
    query.SQL().Add(std::string("Select * From ") + kDirectoryTable);
    query.SQL().Add(DirectoryQueryCondition(code));
    query.Open();
    if (!query.IsEmpty()) {
        found.Host = query.FieldByName("VynHost").AsString();
        found.Port = query.FieldByName("VynPort").AsInteger();
        found.HostIP = query.FieldByName("VynLANIPAddress").AsString();
    }
    query.Close();
    // A row's 0 reads as no row (the code is unknown); any other value is the port the install
    // connects to, and a negative one would end resolution with nothing to connect to.
    if (found.Port != 0) RequirePort(found.Port, "The directory row for " + code);
    return found;
}

}  // namespace

std::string DirectoryQueryCondition(const std::string& code) {
    std::string quoted = "'";
    for (char c : code) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return "Where VynCompanyCode = " + quoted + "'";
}

ServerLocation LookupServer(TRdaClientSocket& socket, const std::string& code) {
    LookupSettingsRestore restore(socket);
    socket.AutoLoginDlg = ltNoChallenge;
    socket.ConnectAction = caNone;
    RouteToDirectory(socket);
    ServerLocation found;
    try {
        socket.ConnectAndWait();
        // A query on a socket that is not connected waits for the next connection instead of
        // failing, and an unreachable directory would then pass for a code it does not know.
        if (socket.DirectRoute() && !socket.Active()) {
            throw ERdaConnectException(UnreachableText(DirectoryServer()));
        }
        found = QueryDirectory(socket, code);
    } catch (...) {
        try {
            socket.DisconnectAndWait();
        } catch (...) {
            // The lookup's own error is the one the user needs to see.
        }
        throw;
    }
    socket.DisconnectAndWait();
    return found;
}

}  // namespace installer
