#pragma once
// What the server-resolution tests share: the installer's flows over a view that shows
// nothing, a program folder of their own, the directory (rda-server in-process on loopback),
// a data server whose echo probe answers, the web gateway, and the endpoint variables pointed
// at them for the test's lifetime.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/csiu_flows.h"
#include "app/fixed_endpoints.h"
#include "app/server_location.h"
#include "dataserver/rda_server.h"
#include "gateway/http_gateway.h"
#include "platform/ini_file.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/edits_view.h"
#include "support/qt_app.h"
#include "support/scoped_environment.h"

namespace resolution_testing {

// The window's edits at their defaults.
using SilentView = testsupport::EditsView;

using testsupport::ScopedVariable;

struct IniValues {
    std::string host;
    std::string hostIp;
    std::string port;  // as written in the file ("-1", "x", ...)
};

inline void WriteIni(const std::string& path, const IniValues& values) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[VynServer]\r\nVynServerHost=" << values.host << "\r\nVynServerHostIP=" << values.hostIp
        << "\r\nVynServerPort=" << values.port << "\r\n";
}

// The data server's echo answers; the directory's rows point at that server's port.
class ResolutionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(root_.isValid());
        programFolder_ = root_.filePath("bin").toStdString();
        std::filesystem::create_directories(programFolder_);

        server::ServerOptions data;
        data.database_path = root_.filePath("data.sqlite").toStdString();
        dataServer_.Start(0, data);
        ASSERT_NE(dataServer_.EchoPort(), 0);
        dataPort_ = dataServer_.Port();

        server::ServerOptions directory;
        directory.database_path = root_.filePath("directory.sqlite").toStdString();
        directory.echo_probe = false;
        directory.directory_rows = DirectoryRows();
        directory_.Start(0, directory);
        gateway_.Start(0);

        directoryVariable_ = std::make_unique<ScopedVariable>(
            installer::kDirectoryServerVariable, "127.0.0.1:" + std::to_string(directory_.Port()));
        demoVariable_ = std::make_unique<ScopedVariable>(
            installer::kDemoServerVariable, "127.0.0.1:" + std::to_string(gateway_.Port()));

        flows_ = std::make_unique<TCSIUMainFlows>(view_);
        // Bounds every modal wait of the client in these tests.
        flows_->ClientSocket().Waiter().TimeLimit = 5000;
        UseTransport("TCP/IP");
    }
    void TearDown() override {
        flows_.reset();
        gateway_.Stop();
        directory_.Stop();
        dataServer_.Stop();
    }

    virtual std::vector<server::DirectoryRow> DirectoryRows() {
        return {
            {"ACME", "acme.example", 9406, "127.0.0.3"},
            {"LOCAL", "local.example", dataPort_, "127.0.0.1"},
            {"NOLAN", "nolan.example", dataPort_, ""},
            {"10.1.2.3:X", "tenx.example", 9420, ""},
            {"../EVIL", "evil.example", 9421, ""},
            {"O'HARA", "ohara.example", 9422, ""},
            {"NEGATIVE", "negative.example", -1, ""},
            // Ports no connection can use, at the loopback address: if one were cut to 16 bits
            // the install would connect to 127.0.0.1:4464 or 127.0.0.1:65535.
            {"BIGPORT", "", 70000, "127.0.0.1"},
            {"NEGLOCAL", "", -1, "127.0.0.1"},
            {"ZEROPORT", "zero.example", 0, ""},
        };
    }

    // SetupServer as the connection test leaves it for the transport.
    void UseTransport(const std::string& transport) {
        flows_->SetupServer(transport, "127.0.0.1", "127.0.0.1", "isapi/RdaHttp.dll", dataPort_,
                            gateway_.Port());
    }

    std::string InProgramFolder(const std::string& name) const {
        return (std::filesystem::path(programFolder_) / name).string();
    }
    std::string OwnIniValue(const std::string& program, const std::string& key) const {
        return platform::ini::ReadString(InProgramFolder(program + ".ini"), "VynServer", key,
                                         "<missing>");
    }

    QTemporaryDir root_;
    std::string programFolder_;
    server::RdaServer dataServer_{server::ServerLog::Silent()};
    server::RdaServer directory_{server::ServerLog::Silent()};
    server::HttpGateway gateway_{server::GatewayOptions{}, [](const std::string&) {}};
    int dataPort_ = 0;
    std::unique_ptr<ScopedVariable> directoryVariable_;
    std::unique_ptr<ScopedVariable> demoVariable_;
    platform::ScriptedUserMessages messages_;
    platform::ScopedUserMessages scopedMessages_{messages_};
    SilentView view_;
    std::unique_ptr<TCSIUMainFlows> flows_;
};

}  // namespace resolution_testing
