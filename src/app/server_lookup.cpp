#include "app/server_lookup.h"

#include <memory>

#include "app/fixed_endpoints.h"
#include "app/port_text.h"
#include "dataclient/client_socket.h"
#include "dataclient/status_bar.h"
#include "datasets/client_dataset.h"
#include "netclients/winsock.h"

namespace installer {
namespace {

constexpr char kLoopbackAddress[] = "127.0.0.1";

// Passes the lookup socket's texts on to the caller's bar, so that the directory connection's
// states show (and are logged) as the caller's own would. The text a socket shows when a bar
// is attached is dropped: a fresh socket's "No Connection" says nothing about the lookup.
class ForwardingStatusBar : public TRdaStatusBar {
  public:
    explicit ForwardingStatusBar(TRdaStatusBar* target) : target_(target) {}
    void Attach(TRdaClientSocket& socket) {
        socket.SetStatusBar(this);
        attached_ = true;
    }
    bool SimplePanel() const override { return target_ && target_->SimplePanel(); }
    void SetSimpleText(const std::string& text) override {
        if (attached_ && target_) target_->SetSimpleText(text);
    }
    void SetPanelText(int panel, const std::string& text) override {
        if (attached_ && target_) target_->SetPanelText(panel, text);
    }

  private:
    TRdaStatusBar* target_;
    bool attached_ = false;
};

// The lookup's socket: the settings a dataset's private copy takes from the caller's socket,
// and what a connection of its own needs besides.
std::unique_ptr<TRdaClientSocket> LookupSocket(TRdaClientSocket& caller) {
    std::unique_ptr<TRdaClientSocket> socket = caller.CreateCopy();
    socket->ApplicationName = caller.ApplicationName;
    socket->ApplicationVersion = caller.ApplicationVersion;
    socket->LoginMaxAttempts = caller.LoginMaxAttempts;
    socket->CacheMetaDataOptions = caller.CacheMetaDataOptions;
    socket->SetCursorOnQueries(caller.CursorOnQueries());
    socket->Waiter().TimeLimit = caller.Waiter().TimeLimit;
    socket->AutoLoginDlg = ltNoChallenge;
    socket->ConnectAction = caNone;
    // The directory server is reached as the data server is.
    socket->SetTls(caller.Tls());
    return socket;
}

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

ServerLocation ConnectAndQuery(TRdaClientSocket& socket, const std::string& code) {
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

}  // namespace

std::string DirectoryQueryCondition(const std::string& code) {
    std::string quoted = "'";
    for (char c : code) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return "Where VynCompanyCode = " + quoted + "'";
}

ServerLocation LookupServer(TRdaClientSocket& caller, const std::string& code) {
    ForwardingStatusBar statusBar(caller.StatusBar());
    const std::unique_ptr<TRdaClientSocket> socket = LookupSocket(caller);
    statusBar.Attach(*socket);
    // The bar outlives the socket's last text, whichever way the lookup ends.
    struct Detach {
        TRdaClientSocket& socket;
        ~Detach() { socket.SetStatusBar(nullptr); }
    } detach{*socket};
    RouteToDirectory(*socket);
    return ConnectAndQuery(*socket, code);
}

}  // namespace installer
