// The echo probe beside the reference server (port + 10000): what it answers, and the bounds
// that keep it from being used for anything else.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "dataserver/rda_server.h"
#include "protocol_helpers.h"
#include "serverbase/tcp_listener.h"
#include "support/raw_client.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::RawClient;

constexpr int kWaitMs = 5000;
// sizeof kProbeText - 1 is the text's length without its terminating NUL, which is the number of
// bytes echoed back.
constexpr char kProbeText[] = "VynServerLocal";

// Gathers the server's log lines into one text under a mutex, since the server logs from its own
// threads while the test reads Text(). The sink captures this, so the Lines object must outlive
// any server that uses it.
class Lines {
  public:
    std::shared_ptr<ServerLog> Log() {
        return std::make_shared<ServerLog>([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            text_ += line + "\n";
        });
    }
    std::string Text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// lines_ is declared before server_ so that it is built first and destroyed after the server that
// writes to it.
class EchoProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        options_.database_path = testing::MakeTestDatabase(dir_);
    }
    QTemporaryDir dir_;
    ServerOptions options_;
    Lines lines_;
    RdaServer server_{lines_.Log()};
};

// The echo port is the data port plus 10000. Two rounds on separate connections make the accepted
// count 2.
TEST_F(EchoProbeTest, TheProbeTextComesBackOnTheDataPortPlus10000) {
    server_.Start(0, options_);
    ASSERT_NE(server_.EchoPort(), 0);
    EXPECT_EQ(server_.EchoPort(), server_.Port() + 10000);
    EXPECT_NE(lines_.Text().find("echo probe on 127.0.0.1:" + std::to_string(server_.EchoPort())),
              std::string::npos)
        << lines_.Text();
    for (int round = 0; round < 2; ++round) {
        RawClient client;
        ASSERT_TRUE(client.Connect(server_.EchoPort()));
        ASSERT_TRUE(client.Send(kProbeText));
        EXPECT_EQ(client.ReceiveExactly(sizeof kProbeText - 1, kWaitMs), kProbeText);
    }
    EXPECT_EQ(server_.EchoConnectionsAccepted(), 2);
    // The data port is untouched by it.
    RawClient data;
    ASSERT_TRUE(data.Connect(server_.Port()));
    TRdaTransforms transforms;
    transforms.SetEncryption(etRdaEncrypt);
    data.Send(testing::SelectFrame(1, "SELECT VersionNumber FROM SYMASTER", transforms));
    EXPECT_TRUE(data.ReceiveFrame(kWaitMs).has_value());
}

// With the probe off, EchoPort is 0 and no probe line is logged.
TEST_F(EchoProbeTest, NoEchoLeavesTheProbePortAlone) {
    options_.echo_probe = false;
    server_.Start(0, options_);
    EXPECT_EQ(server_.EchoPort(), 0);
    EXPECT_EQ(lines_.Text().find("echo probe"), std::string::npos);
    // The port is free for someone else.
    if (server_.Port() <= 65535 - 10000) {
        const Listener other = OpenListener("127.0.0.1", server_.Port() + 10000);
        EXPECT_GT(other.fd, 0);
        ::close(other.fd);
    }
}

// Of the 1000 bytes sent, only the first 256 come back, then the server closes. ReceiveExactly
// returns fewer bytes once the connection ends.
TEST_F(EchoProbeTest, OneConnectionGetsAtMost256BytesBack) {
    server_.Start(0, options_);
    RawClient client;
    ASSERT_TRUE(client.Connect(server_.EchoPort()));
    ASSERT_TRUE(client.Send(std::string(1000, 'e')));
    const std::string back = client.ReceiveExactly(1000, 2000);
    EXPECT_EQ(back, std::string(256, 'e'));
    EXPECT_TRUE(client.WaitForClose(kWaitMs));
}

// A probe connection that sends nothing is closed after about two seconds, checked within a 1.5 to
// 4 second window.
TEST_F(EchoProbeTest, ASilentConnectionIsClosedAfterTwoSeconds) {
    server_.Start(0, options_);
    RawClient client;
    ASSERT_TRUE(client.Connect(server_.EchoPort()));
    const auto started = Clock::now();
    EXPECT_TRUE(client.WaitForClose(kWaitMs));
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 4000ms);
}

TEST_F(EchoProbeTest, BeyondSixteenConnectionsTheNextIsClosedAtOnce) {
    server_.Start(0, options_);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(held.back()->Connect(server_.EchoPort()));
    }
    // The server has taken all sixteen once it has accepted them.
    const auto until = Clock::now() + 2s;
    while (server_.EchoConnectionsAccepted() < 16 && Clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server_.EchoConnectionsAccepted(), 16);
    RawClient extra;
    ASSERT_TRUE(extra.Connect(server_.EchoPort()));
    const auto started = Clock::now();
    EXPECT_TRUE(extra.WaitForClose(kWaitMs));
    EXPECT_LT(Clock::now() - started, 1000ms);
    // The ones held still echo.
    ASSERT_TRUE(held[3]->Send(kProbeText));
    EXPECT_EQ(held[3]->ReceiveExactly(sizeof kProbeText - 1, kWaitMs), kProbeText);
}

// Stop returns within a second and closes the probe connections still open.
TEST_F(EchoProbeTest, StopClosesProbeConnectionsPromptly) {
    server_.Start(0, options_);
    RawClient client;
    ASSERT_TRUE(client.Connect(server_.EchoPort()));
    const auto started = Clock::now();
    server_.Stop();
    EXPECT_LT(Clock::now() - started, 1000ms);
    EXPECT_TRUE(client.WaitForClose(1000));
}

TEST_F(EchoProbeTest, AGivenPortWhoseProbePortCannotBeHadIsRefusedWithTheWayOut) {
    {
        RdaServer server(ServerLog::Silent());
        try {
            // 60000 + 10000 = 70000, which is beyond 65535, so Start throws before running. The
            // message names both the port and --no-echo.
            server.Start(60000, options_);
            ADD_FAILURE() << "started";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("would need port 70000, beyond 65535"), std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find("--no-echo"), std::string::npos);
        }
        EXPECT_FALSE(server.Running());
    }
    // A data port whose probe port is taken: refused, and the data port is given back.
    server_.Start(0, options_);
    const int taken_echo = server_.EchoPort();
    const int port = taken_echo - 10000 + 0;
    server_.Stop();
    const Listener squatter = OpenListener("127.0.0.1", taken_echo);
    RdaServer server(ServerLog::Silent());
    try {
        server.Start(port, options_);
        ADD_FAILURE() << "started";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Cannot listen on 127.0.0.1:" + std::to_string(taken_echo)),
                  std::string::npos)
            << e.Message();
        EXPECT_NE(e.Message().find("--no-echo"), std::string::npos);
    }
    ServerOptions no_echo = options_;
    no_echo.echo_probe = false;
    server.Start(port, no_echo);
    EXPECT_EQ(server.Port(), port);
    ::close(squatter.fd);
}

}  // namespace
}  // namespace server
