// The query dataset against a reference server that misbehaves on purpose (its fault switches):
// a server that keeps silent and a server that lies about its frame lengths end the open within
// the socket's silence bound, with the reason, and leave the connection closed.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>

#include "dataclient/client_socket.h"
#include "dataserver/rda_server.h"
#include "datasets/client_dataset.h"
#include "platform/app_services.h"
#include "platform/timer.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/qt_app.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBoundMs = 300;
constexpr auto kWithin = 3s;

TEST(ClientWaitBoundsTest, ASilentOrLyingServerEndsTheOpenWithItsReason) {
    struct Case {
        const char* name;
        server::FaultSwitches faults;
        std::string text;  // %s: the server's address and port
    };
    server::FaultSwitches silent, longer, huge, negative;
    silent.reply_delay = 8s;
    longer.lie_length = 1000;  // more than any reply here holds: the client waits for the rest
    huge.lie_length = 200000000;
    negative.lie_length = -1;
    const std::vector<Case> cases = {
        {"silent", silent, "No reply from the server at %s for 300 ms; the connection was closed."},
        {"longer", longer,
         "The reply from the server at %s stopped: nothing more arrived for 300 ms; the "
         "connection was closed."},
        {"over the limit", huge, "Invalid block size (200000000)!"},
        {"negative", negative, "Invalid block size (-1)!"},
    };
    testsupport::EnsureCoreApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server::ServerOptions options;
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        options.echo_probe = false;
        options.faults = c.faults;
        server::RdaServer server{server::ServerLog::Silent()};
        server.Start(0, options);

        platform::ScriptedUserMessages messages;
        platform::ScopedUserMessages scoped{messages};
        TRdaClientSocket socket;
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.SetSilenceTimeoutMs(kBoundMs);
        // Ends a wait still running long after the bound, so a client without it fails here.
        platform::Timer watchdog;
        watchdog.SetInterval(10000);
        watchdog.SetOnTimer([&] {
            watchdog.SetEnabled(false);
            socket.EndWait(true);
        });
        socket.SetPort(server.Port());
        socket.ConnectAndWait();
        ASSERT_TRUE(socket.Active());
        TRdaClientDataSet dataSet{"DataSet"};
        dataSet.SetRdaClientSocket(&socket);
        dataSet.SetReadOnly(true);
        dataSet.SQL().Add("Select T.\"Comp_Name\", T.\"Version Number\" From SY_MASTR T");

        std::string text;
        const auto started = Clock::now();
        try {
            dataSet.Open();
        } catch (const std::exception& e) {
            text = e.what();
        }
        const auto took = Clock::now() - started;
        platform::ProcessMessages();
        if (text.empty() && !messages.Shown().empty()) text = messages.Shown()[0].text;

        std::string expected = c.text;
        if (const auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, "127.0.0.1 on Port:" + std::to_string(server.Port()));
        EXPECT_EQ(text, expected);
        EXPECT_LT(took, kWithin);
        EXPECT_FALSE(socket.Active());
        EXPECT_FALSE(dataSet.Active());
        dataSet.Close();
        server.Stop();
    }
}

}  // namespace
