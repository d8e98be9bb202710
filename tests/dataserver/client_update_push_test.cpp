// Program updates the server pushes: its options, the files it reads, and which logins get the
// update (the messages after the login reply).
#include "dataserver/client_update_push.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "dataclient/protocol_codes.h"
#include "dataserver/request_handler.h"
#include "dataserver/server_options.h"
#include "protocol_helpers.h"
#include "support/file_bytes.h"

namespace server {
namespace {

using testing::AsReceived;
using testing::Request;

using testsupport::WriteAll;

// Checks how the server pushes a client program update: the command-line options and how they
// depend on each other, the loading of the update and signature files with their refusals, and
// which logins get the update messages after the login reply. The fixture builds HandlerSettings
// that hold the same ClientUpdatePush object the test keeps in push_, so a change to push_ after
// SetUp reaches the next login. Each Login runs one login request through a fresh RequestHandler
// and returns the replies decoded as a client receives them.
TEST(ClientUpdateOptionsTest, TheUpdateNeedsItsVersionAndTheSignatureNeedsTheUpdate) {
    const CommandLine full =
        ParseCommandLine({"--client-update", "new.bin", "--client-update-version", "2",
                          "--client-update-signature", "new.sig", "--port", "0"});
    EXPECT_EQ(full.error, "");
    EXPECT_EQ(full.options.client_update.file, "new.bin");
    EXPECT_EQ(full.options.client_update.version, "2");
    EXPECT_EQ(full.options.client_update.signature_file, "new.sig");
    EXPECT_FALSE(ParseCommandLine({}).options.client_update.Enabled());

    // Each argument list must fail with exactly this text. A signature given with a version but no
    // update is reported through the version option, not the signature.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--client-update", "new.bin"},
         "--client-update: needs --client-update-version, the version clients have once they run "
         "the update"},
        {{"--client-update-version", "2"}, "--client-update-version: needs --client-update"},
        {{"--client-update-signature", "s", "--client-update-version", "2"},
         "--client-update-version: needs --client-update"},
        {{"--client-update-signature", "s"}, "--client-update-signature: needs --client-update"},
        {{"--client-update", "", "--client-update-version", "2"},
         "--client-update: needs a file path"},
        {{"--client-update", "a", "--client-update-version"},
         "--client-update-version: needs a value"},
    };
    for (const auto& [args, error] : refused) EXPECT_EQ(ParseCommandLine(args).error, error);
    const std::string help = HelpText();
    // The help text must name all three options, the first two with their argument placeholder.
    for (const char* option :
         {"--client-update FILE", "--client-update-version V", "--client-update-signature"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(ClientUpdateOptionsTest, FilesThatCannotBeSentStopTheStartWithTheirName) {
    QTemporaryDir dir;
    const std::string update = dir.filePath("new.bin").toStdString();
    const std::string empty = dir.filePath("empty.bin").toStdString();
    const std::string signature = dir.filePath("new.sig").toStdString();
    const std::string shortSignature = dir.filePath("short.sig").toStdString();
    WriteAll(update, "new program");
    WriteAll(empty, "");
    // The 64-byte signature loads; the 63-byte one is refused with its size in the message.
    WriteAll(signature, std::string(64, 's'));
    WriteAll(shortSignature, std::string(63, 's'));

    const auto loaded = LoadClientUpdatePush({update, "2", signature});
    EXPECT_EQ(loaded->program, "new program");
    EXPECT_EQ(loaded->version, "2");
    EXPECT_EQ(loaded->signature, std::string(64, 's'));
    // An empty signature path loads no signature at all rather than failing.
    EXPECT_FALSE(LoadClientUpdatePush({update, "2", ""})->signature.has_value());

    const std::vector<std::pair<ClientUpdateOptions, std::string>> refused = {
        {{update + ".missing", "2", ""},
         "Cannot read the client update " + update + ".missing: No such file or directory"},
        {{empty, "2", ""}, "The client update " + empty + " is empty"},
        {{update, "2", shortSignature},
         "The client update signature " + shortSignature +
             " has 63 bytes; an Ed25519 signature has 64"},
        {{update, "2", dir.path().toStdString()},
         "Cannot read the client update signature " + dir.path().toStdString() + ": not a file"},
    };
    // LoadClientUpdatePush must throw for every case; one that returns is recorded as a failure
    // and the loop goes on to the next case.
    for (const auto& [options, message] : refused) {
        try {
            LoadClientUpdatePush(options);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST(LoginVersionTest, TheVersionIsTheTextBeforeTheClientInformation) {
    // The version is the text up to the first \x02; with no \x02 the whole text is the version,
    // and empty text gives an empty version.
    EXPECT_EQ(LoginApplicationVersion("6.251\x02"), "6.251");
    EXPECT_EQ(LoginApplicationVersion("2\x02:NeedPatcher=\x02"), "2");
    EXPECT_EQ(LoginApplicationVersion("2"), "2");
    EXPECT_EQ(LoginApplicationVersion(""), "");
}

class ClientUpdateLoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        auto push = std::make_shared<ClientUpdatePush>();
        push->version = "2";
        // The explicit length of 11 keeps the embedded NUL; built from the literal alone the
        // string would stop at "new". The note checked below counts these 11 bytes.
        push->program = std::string("new\0program", 11);
        push_ = push;
        auto s = std::make_shared<HandlerSettings>();
        s->database_path = testing::MakeTestDatabase(dir_);
        s->users = {{"QORVA", "GATEPASS"}};
        s->version_text = kServerVersionText;
        s->client_update = push_;
        settings_ = s;
    }

    std::vector<TRdaStringLine> Login(const std::vector<testing::Field>& fields) {
        RequestHandler handler(settings_);
        TRdaStringLine request = Request(rda::token::kLogin, 0, fields);
        HandlerResult result = handler.Handle(request);
        note_ = result.note;
        std::vector<TRdaStringLine> replies;
        // AsReceived turns each reply into the line a client would read, so that Token and
        // ReadStream work on it.
        for (auto& r : result.replies) replies.push_back(AsReceived(std::move(r).TakeLine()));
        return replies;
    }

    std::vector<int> Tokens(const std::vector<TRdaStringLine>& replies) {
        std::vector<int> tokens;
        for (const auto& r : replies) tokens.push_back(r.Token());
        return tokens;
    }

    QTemporaryDir dir_;
    std::shared_ptr<ClientUpdatePush> push_;
    std::shared_ptr<const HandlerSettings> settings_;
    std::string note_;
};

TEST_F(ClientUpdateLoginTest, AcceptedLoginsOfAnotherVersionGetTheUpdateAfterTheirReply) {
    const std::vector<int> pushed = {rda::token::kLogin, rda::token::kClientUpdateBegins,
                                     rda::token::kClientUpdateData};
    const std::vector<int> notPushed = {rda::token::kLogin};
    struct Case {
        const char* what;
        std::vector<testing::Field> fields;
        std::vector<int> tokens;
    } cases[] = {
        {"version 1", {1, "QORVA", "GATEPASS", "prog", "1\x02"}, pushed},
        {"version 2 with client information",
         {1, "QORVA", "GATEPASS", "prog", "2\x02:NeedPatcher=\x02"},
         notPushed},
        {"a version that only begins like it", {1, "QORVA", "GATEPASS", "prog", "2.0\x02"}, pushed},
        {"no version field", {1, "QORVA", "GATEPASS"}, pushed},
        {"refused login", {1, "QORVA", "wrong", "prog", "1\x02"}, notPushed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TRdaStringLine> replies = Login(c.fields);
        EXPECT_EQ(Tokens(replies), c.tokens);
        // Only cases that got the update have the begin and data replies to check further.
        if (replies.size() < 3) continue;
        EXPECT_EQ(replies[1].FieldCount(), 0);
        // With no signature loaded, the data reply carries a single stream: the program.
        EXPECT_EQ(replies[2].FieldCount(), 1) << "unsigned: the program alone";
        EXPECT_EQ(replies[2].ReadStream(), push_->program);
        EXPECT_NE(note_.find("client update (11 bytes) pushed"), std::string::npos) << note_;
    }

    // push_ is the object the settings hold, so this login sees the signature. The data reply then
    // carries two streams, read in order: the program, then the signature.
    push_->signature = std::string(64, '\x7f');
    std::vector<TRdaStringLine> replies = Login({1, "QORVA", "GATEPASS", "prog", "1\x02"});
    ASSERT_EQ(Tokens(replies), pushed);
    ASSERT_EQ(replies[2].FieldCount(), 2);
    EXPECT_EQ(replies[2].ReadStream(), push_->program);
    EXPECT_EQ(replies[2].ReadStream(), std::string(64, '\x7f'));
}

}  // namespace
}  // namespace server
