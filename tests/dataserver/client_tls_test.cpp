// The direct route under TLS, against the reference server on loopback with certificates made
// for the test: each mode, the failures a client must tell apart, clear clients next to TLS ones
// on one port, and what a relay on the path sees.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dataclient/client_socket.h"
#include "dataclient/tls_settings.h"
#include "dataserver/rda_server.h"
#include "platform/user_messages.h"
#include "serverbase/server_log.h"
#include "support/loopback_peer.h"
#include "support/pump_events.h"
#include "support/qt_app.h"
#include "support/recording_data_set.h"
#include "support/recording_relay.h"
#include "support/test_certificates.h"

namespace {

using namespace std::chrono_literals;

constexpr char kSql[] = "SELECT \"Comp_Name\", \"Version Number\" FROM SY_MASTR";
// The demo database's company: readable in a reply that travels in the clear.
constexpr char kCompany[] = "Demo Company";

class ClientTlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        options.database_path = folder.filePath("demo.sqlite").toStdString();
        options.encryption = etNoEncryption;
    }
    void TearDown() override {
        if (socket && socket->Active()) socket->DisconnectAndWait();
        socket.reset();
        relay.reset();
        server.Stop();
    }

    // The server with this certificate (none: clear only), behind a relay that keeps the bytes.
    void StartServer(const testsupport::CertificateFiles* certificate, bool required = false) {
        if (certificate) {
            options.tls_cert_file = certificate->certificate;
            options.tls_key_file = certificate->key;
            options.tls_required = required;
        }
        server.Start(0, options);
        relay = std::make_unique<testsupport::RecordingRelay>(server.Port());
    }
    // A client of the relay, no byte cipher: a frame in the clear would show its SQL as text.
    TRdaClientSocket& Client(TRdaTlsMode mode, const std::string& caFile) {
        socket = std::make_unique<TRdaClientSocket>();
        socket->SetEncryption(etNoEncryption);
        socket->OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket->SetSilenceTimeoutMs(3000);
        socket->SetAddress("127.0.0.1");
        // Without a server started here the caller names the port.
        if (relay) socket->SetPort(relay->Port());
        socket->SetTls({mode, caFile});
        return *socket;
    }
    // The select's error text, or the exception's message.
    std::string Select(testsupport::RecordingDataSet& dataSet) {
        std::string error;
        try {
            socket->SendSelect(&dataSet, "", error, "", 0, -1, kSql);
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return error;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> texts;
        for (const auto& shown : messages.Shown())
            if (shown.kind == platform::MessageKind::Error) texts.push_back(shown.text);
        return texts;
    }

    QTemporaryDir folder;
    testsupport::TestCertificates certs;
    server::ServerOptions options;
    server::RdaServer server{server::ServerLog::Silent()};
    std::unique_ptr<testsupport::RecordingRelay> relay;
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    std::unique_ptr<TRdaClientSocket> socket;
};

TEST(TlsModeText, ParsesTheThreeModesAndNothingElse) {
    EXPECT_EQ(ParseTlsMode("off"), TRdaTlsMode::kOff);
    EXPECT_EQ(ParseTlsMode("require"), TRdaTlsMode::kRequire);
    EXPECT_EQ(ParseTlsMode("verify-full"), TRdaTlsMode::kVerifyFull);
    for (const char* text : {"", "on", "Require", "verify", "verify-ca", "off "})
        EXPECT_FALSE(ParseTlsMode(text).has_value()) << text;
    for (TRdaTlsMode mode : {TRdaTlsMode::kOff, TRdaTlsMode::kRequire, TRdaTlsMode::kVerifyFull})
        EXPECT_EQ(ParseTlsMode(TlsModeName(mode)), mode);
}

// Every mode gets its rows from a server that offers TLS; with TLS on, nothing of the protocol
// crosses the relay in the clear, and with it off the wire is what it always was.
TEST_F(ClientTlsTest, EveryModeGetsItsRowsAndOnlyOffIsReadableOnThePath) {
    StartServer(&certs.server);
    struct Case {
        TRdaTlsMode mode;
        std::string caFile;
    };
    const std::vector<Case> cases = {{TRdaTlsMode::kOff, ""},
                                     {TRdaTlsMode::kRequire, ""},
                                     {TRdaTlsMode::kRequire, certs.other_ca.certificate},
                                     {TRdaTlsMode::kVerifyFull, certs.ca.certificate}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(TlsModeName(cases[i].mode)) + " " + cases[i].caFile);
        TRdaClientSocket& s = Client(cases[i].mode, cases[i].caFile);
        s.ConnectAndWait();
        ASSERT_TRUE(s.Active());
        testsupport::RecordingDataSet dataSet;
        EXPECT_EQ(Select(dataSet), "");
        ASSERT_EQ(dataSet.events.size(), 2u);
        EXPECT_NE(dataSet.events[1].find(kCompany), std::string::npos) << dataSet.events[1];
        s.RemoveDataSet(&dataSet);
        s.DisconnectAndWait();

        const auto index = static_cast<int>(i);
        const std::string sent = relay->BytesOf(index, true);
        const std::string received = relay->BytesOf(index, false);
        const bool tls = cases[i].mode != TRdaTlsMode::kOff;
        EXPECT_EQ(sent.find("FROM SY_MASTR") == std::string::npos, tls);
        EXPECT_EQ(received.find(kCompany) == std::string::npos, tls);
        ASSERT_GE(sent.size(), 3u);
        // A TLS handshake record, or a frame's length field.
        EXPECT_EQ(sent.compare(0, 2, "\x16\x03") == 0, tls);
        EXPECT_EQ(relay->FramesOf(index).empty(), tls);
    }
    EXPECT_TRUE(Errors().empty());
}

// Each failure says what failed, and leaves the socket without a connection, as a refused
// connection does, so that a connection test goes on to the next route.
TEST_F(ClientTlsTest, FailedHandshakesSayWhatFailed) {
    struct Case {
        const char* name;
        const testsupport::CertificateFiles* serverCertificate;  // null: a clear-only server
        std::string caFile;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"unknown CA", &certs.server, certs.other_ca.certificate,
         "signed by an unknown certificate authority"},
        {"system store only", &certs.server, "", "signed by an unknown certificate authority"},
        {"name mismatch", &certs.other_name, certs.ca.certificate,
         "is not for 127.0.0.1 (name mismatch)"},
        {"expired", &certs.expired, certs.ca.certificate, "has expired"},
        {"CA file missing", &certs.server, folder.filePath("none.pem").toStdString(),
         "could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.ClearShown();
        server.Stop();
        StartServer(c.serverCertificate);
        TRdaClientSocket& s = Client(TRdaTlsMode::kVerifyFull, c.caFile);
        const auto started = std::chrono::steady_clock::now();
        s.ConnectAndWait();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_FALSE(s.Active());
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("TLS with the server at 127.0.0.1 on Port:" +
                                      std::to_string(relay->Port()) + " failed: ",
                                  0),
                  0u)
            << errors[0];
        EXPECT_NE(errors[0].find(c.expected), std::string::npos) << errors[0];
    }
}

// A TLS client of a server that speaks only the clear protocol: the server takes the handshake
// for the start of a frame and waits for the rest, so the client learns it from the connection's
// end or from its own bound, never from a hang.
TEST_F(ClientTlsTest, ATlsClientOfAClearOnlyServerFailsWithinItsBound) {
    options.first_message_timeout = 500ms;
    StartServer(nullptr);
    TRdaClientSocket& s = Client(TRdaTlsMode::kRequire, "");
    const auto started = std::chrono::steady_clock::now();
    s.ConnectAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(s.Active());
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !Errors().empty(); }, 1s));
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("TLS handshake"), std::string::npos) << errors[0];
}

// A server that takes the connection and then says nothing: the handshake ends at the socket's
// silence bound with that said, not in a hang.
TEST_F(ClientTlsTest, AHandshakeThatGetsNoAnswerEndsAtTheSilenceBound) {
    testsupport::LoopbackPeer silent(testsupport::peers::StaySilent(5000));
    TRdaClientSocket& s = Client(TRdaTlsMode::kRequire, "");
    s.SetSilenceTimeoutMs(700);
    s.SetPort(silent.Port());
    const auto started = std::chrono::steady_clock::now();
    s.ConnectAndWait();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(s.Active());
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no TLS handshake reply came within 700 ms"), std::string::npos)
        << errors[0];
}

// A clear client of a server that wants TLS hears why; a TLS client of the same server is
// served.
TEST_F(ClientTlsTest, AClearClientOfATlsOnlyServerIsToldTlsIsRequired) {
    StartServer(&certs.server, /*required=*/true);
    {
        TRdaClientSocket& s = Client(TRdaTlsMode::kOff, "");
        s.ConnectAndWait();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !Errors().empty(); }, 3s));
        const std::vector<std::string> errors = Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find("accepts only TLS connections"), std::string::npos) << errors[0];
    }
    messages.ClearShown();
    TRdaClientSocket& s = Client(TRdaTlsMode::kVerifyFull, certs.ca.certificate);
    s.ConnectAndWait();
    ASSERT_TRUE(s.Active());
    testsupport::RecordingDataSet dataSet;
    EXPECT_EQ(Select(dataSet), "");
    EXPECT_EQ(dataSet.events.size(), 2u);
    s.RemoveDataSet(&dataSet);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
