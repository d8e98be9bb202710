// Company code and server resolution from start to end, over a program folder of the test's
// own, with the directory (rda-server) on loopback reached over TCP/IP or through the web
// gateway: which source answers, what the user is shown, when the LAN probe runs, what is
// written back.
#include "app/resolve_server.h"

#include <gtest/gtest.h>

#include "app/company_code.h"
#include "resolution_fixture.h"

// Each case names only what differs from the defaults of ResolutionCase.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using installer::ServerLocation;
using resolution_testing::IniValues;
using resolution_testing::WriteIni;

constexpr char kProbe[] = "<probe>";  // stands for the data server's port in IniValues

struct DialogAnswer {
    std::string code;
    bool accept = true;
};

struct ResolutionCase {
    std::string name;
    std::string program = "TolmInstall";
    std::vector<std::string> arguments;
    std::map<std::string, IniValues> iniFiles;  // in the program's folder
    std::string transport = "TCP/IP";
    std::vector<DialogAnswer> dialog;
    // Expected:
    std::string code;                      // GetCompanyCode
    ServerLocation location;               // a port of -2 stands for the data server's port
    int dialogs = 0;                       // company-code dialogs opened
    int errorBoxes = 0;                    // "incorrect Company Code" boxes
    int lookups = 0;                       // connections the directory served
    bool probed = false;                   // the data server's echo probe was asked
    std::string ownIniPort = "<missing>";  // VynServerPort of the program's own INI afterwards
};

constexpr int kDataPort = -2;

std::vector<ResolutionCase> Cases() {
    std::vector<ResolutionCase> cases;
    auto add = [&](ResolutionCase c) { cases.push_back(std::move(c)); };

    // ---- the command line and the program's file name
    add({.name = "acme.ini names ACME, whose INI answers",
         .arguments = {"acme.ini"},
         .iniFiles = {{"ACME.ini", {"acme-ini.example", "127.0.0.3", "9501"}},
                      {"vynDefault.ini", {"default.example", "", "9502"}}},
         .code = "ACME",
         .location = {"acme-ini.example", "127.0.0.3", 9501}});
    add({.name = "TCP in any case counts as no argument: the file name's code, own INI skipped",
         .program = "TolmInstallACME",
         .arguments = {"tCp"},
         .iniFiles = {{"TolmInstallACME.ini", {"own.example", "", "9503"}}},
         .code = "ACME",
         .location = {"acme.example", "127.0.0.3", 9406},
         .lookups = 1,
         .ownIniPort = "9406"});
    add({.name = "address form: no INI file, no probe",
         .arguments = {"10.1.2.3:9406"},
         .iniFiles = {{"vynDefault.ini", {"default.example", "", "9502"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .code = "10.1.2.3:9406",
         .location = {"", "10.1.2.3", 9406},
         .ownIniPort = "9503"});
    add({.name = "address form with a port that is no number goes to the directory",
         .arguments = {"10.1.2.3:x"},
         // A colon is no file name character on the desktop: its INI file is never read.
         .iniFiles = {{"10.1.2.3:X.ini", {"colon.example", "", "9504"}}},
         .code = "10.1.2.3:X",
         .location = {"tenx.example", "", 9420},
         .lookups = 1,
         .ownIniPort = "9420"});
    add({.name = "address form unknown to the directory: error box, then the dialog",
         .arguments = {"10.1.2.3:y"},
         .dialog = {{"Cancel", true}},
         .code = "10.1.2.3:Y",
         .location = {"TERMINATE", "", 0},
         .dialogs = 1,
         .errorBoxes = 1,
         .lookups = 1});

    // ---- INI files in each position of the order
    add({.name = "TolmInstall without INI files: vynDefault.ini, own INI, then the dialog",
         .dialog = {{"cancel", true}},
         .code = "",
         .location = {"TERMINATE", "", 0},
         .dialogs = 1});
    add({.name = "vynDefault.ini before the program's own INI",
         .iniFiles = {{"vynDefault.ini", {"default.example", "", "9502"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"default.example", "", 9502},
         .ownIniPort = "9503"});
    add({.name = "the program's own INI when vynDefault.ini is missing",
         .iniFiles = {{"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"own.example", "", 9503},
         .ownIniPort = "9503"});
    add({.name = "TolmInstallACME: ACME.ini first",
         .program = "TolmInstallACME",
         .iniFiles = {{"ACME.ini", {"acme-ini.example", "", "9501"}},
                      {"TolmInstallACME.ini", {"own.example", "", "9503"}}},
         .code = "ACME",
         .location = {"acme-ini.example", "", 9501},
         .ownIniPort = "9503"});
    add({.name = "TolmInstallACME: its own INI when ACME.ini is missing (no argument)",
         .program = "TolmInstallACME",
         .iniFiles = {{"TolmInstallACME.ini", {"own.example", "", "9503"}},
                      {"vynDefault.ini", {"default.example", "", "9502"}}},
         .code = "ACME",
         .location = {"own.example", "", 9503},
         .ownIniPort = "9503"});
    add({.name = "TolmInstallACME without INI files: the directory, no dialog, written back",
         .program = "TolmInstallACME",
         .code = "ACME",
         .location = {"acme.example", "127.0.0.3", 9406},
         .lookups = 1,
         .ownIniPort = "9406"});
    add({.name = "VynServerPort -1 ends at once",
         .iniFiles = {{"vynDefault.ini", {"neg.example", "127.0.0.1", "-1"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"neg.example", "127.0.0.1", -1},
         .ownIniPort = "9503"});
    add({.name = "a port that is no number reads as 0: the next file answers",
         .iniFiles = {{"vynDefault.ini", {"default.example", "", "x"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"own.example", "", 9503},
         .ownIniPort = "9503"});

    // ---- the dialog loop
    add({.name = "dialog cancelled",
         .dialog = {{"DEMO", false}},
         .location = {"TERMINATE", "", 0},
         .dialogs = 1});
    add({.name = "an empty entry is a code nobody knows",
         .dialog = {{"", true}, {"cancel", true}},
         .location = {"TERMINATE", "", 0},
         .dialogs = 2,
         .errorBoxes = 1,
         .lookups = 1});
    add({.name = "unknown code: error box, the dialog again, then a known one",
         .dialog = {{"nosuch", true}, {"acme.ini", true}},
         .location = {"acme.example", "127.0.0.3", 9406},
         .dialogs = 2,
         .errorBoxes = 1,
         .lookups = 2,
         .ownIniPort = "9406"});
    add({.name = "a typed code is never read in the address form",
         .dialog = {{"10.1.2.3:X", true}},
         .location = {"tenx.example", "", 9420},
         .dialogs = 1,
         .lookups = 1,
         .ownIniPort = "9420"});
    add({.name = "the code's INI file answers inside the loop",
         .iniFiles = {{"SHOP.ini", {"shop.example", "", "9505"}}},
         .dialog = {{"shop", true}},
         .location = {"shop.example", "", 9505},
         .dialogs = 1});
    add({.name = "a quote in the code stays inside the SQL text",
         .dialog = {{"o'hara", true}},
         .location = {"ohara.example", "", 9422},
         .dialogs = 1,
         .lookups = 1,
         .ownIniPort = "9422"});
    add({.name = "a negative port from the directory ends the loop unwritten",
         .dialog = {{"negative", true}},
         .location = {"negative.example", "", -1},
         .dialogs = 1,
         .lookups = 1});

    // ---- the LAN rule
    add({.name = "directory row without LAN address: no probe",
         .dialog = {{"nolan", true}},
         .location = {"nolan.example", "", kDataPort},
         .dialogs = 1,
         .lookups = 1,
         .ownIniPort = "<data port>"});
    add({.name = "the probe answers: host dropped after the write-back",
         .dialog = {{"local", true}},
         .location = {"", "127.0.0.1", kDataPort},
         .dialogs = 1,
         .lookups = 1,
         .probed = true,
         .ownIniPort = "<data port>"});
    add({.name = "nothing answers at the LAN address: host kept",
         .dialog = {{"acme", true}},
         .location = {"acme.example", "127.0.0.3", 9406},
         .dialogs = 1,
         .lookups = 1,
         .ownIniPort = "9406"});
    add({.name = "the HTTP route never probes",
         .transport = "HTTP",
         .dialog = {{"local", true}},
         .location = {"local.example", "127.0.0.1", kDataPort},
         .dialogs = 1,
         .lookups = 1,
         .ownIniPort = "<data port>"});
    add({.name = "an INI file's LAN address that answers drops the host too",
         .iniFiles = {{"vynDefault.ini", {"ini.example", "127.0.0.1", kProbe}}},
         .location = {"", "127.0.0.1", kDataPort},
         .probed = true});
    add({.name = "on HTTP the INI file's host is kept without a probe",
         .iniFiles = {{"vynDefault.ini", {"ini.example", "127.0.0.1", kProbe}}},
         .transport = "HTTP",
         .location = {"ini.example", "127.0.0.1", kDataPort}});

    // ---- codes that must not name a file
    add({.name = "a code with a path never reads a file outside the program's folder",
         .arguments = {"../evil"},
         .iniFiles = {{"../EVIL.ini", {"outside.example", "", "9506"}}},
         .code = "../EVIL",
         .location = {"evil.example", "", 9421},
         .lookups = 1,
         .ownIniPort = "9421"});
    add({.name = "a code with a folder separator never reads a file below it",
         .arguments = {"sub/shop"},
         .iniFiles = {{"SUB/SHOP.ini", {"below.example", "", "9507"}}},
         .dialog = {{"", false}},
         .code = "SUB/SHOP",
         .location = {"TERMINATE", "", 0},
         .dialogs = 1,
         .errorBoxes = 1,
         .lookups = 1});
    return cases;
}

class ResolveServerTest : public resolution_testing::ResolutionFixture {};

TEST_F(ResolveServerTest, EveryPathThroughResolution) {
    for (const ResolutionCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh program folder for each case.
        std::filesystem::remove_all(programFolder_);
        std::filesystem::create_directories(programFolder_);
        std::filesystem::remove(std::filesystem::path(programFolder_).parent_path() / "EVIL.ini");
        for (const auto& [file, values] : c.iniFiles) {
            IniValues v = values;
            if (v.port == kProbe) v.port = std::to_string(dataPort_);
            WriteIni(InProgramFolder(file), v);
        }
        const std::string program = InProgramFolder(c.program);
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        platform::ScopedProgramIdentity identity(program, arguments);
        UseTransport(c.transport);
        for (const DialogAnswer& a : c.dialog) messages_.QueueCompanyCode(a.code, a.accept);
        messages_.ClearShown();
        const int dialogsBefore = messages_.CompanyCodePrompts();
        const auto lookupsBefore = directory_.ConnectionsAccepted();
        const auto gatewayBefore = gateway_.Requests().size();
        const auto probesBefore = dataServer_.EchoConnectionsAccepted();

        const std::string code = installer::GetCompanyCode(installer::kProgramName);
        EXPECT_EQ(code, c.code);
        const ServerLocation found = installer::ResolveServer(flows_->ClientSocket(), code);

        ServerLocation expected = c.location;
        if (expected.Port == kDataPort) expected.Port = dataPort_;
        EXPECT_EQ(found.Host, expected.Host);
        EXPECT_EQ(found.HostIP, expected.HostIP);
        EXPECT_EQ(found.Port, expected.Port);
        EXPECT_EQ(messages_.CompanyCodePrompts() - dialogsBefore, c.dialogs);
        int errorBoxes = 0;
        for (const auto& box : messages_.Shown()) {
            if (box.kind == platform::MessageKind::Error) {
                EXPECT_EQ(box.text, installer::kIncorrectCompanyCode);
                ++errorBoxes;
            }
        }
        EXPECT_EQ(errorBoxes, c.errorBoxes);
        if (c.transport == "HTTP") {
            // Through the gateway, which holds one session's connection to the directory.
            EXPECT_EQ(gateway_.Requests().size() - gatewayBefore, static_cast<size_t>(c.lookups));
        } else {
            EXPECT_EQ(directory_.ConnectionsAccepted() - lookupsBefore, c.lookups);
        }
        EXPECT_EQ(dataServer_.EchoConnectionsAccepted() - probesBefore, c.probed ? 1 : 0);
        const std::string ownPort =
            c.ownIniPort == "<data port>" ? std::to_string(dataPort_) : c.ownIniPort;
        EXPECT_EQ(OwnIniValue(c.program, "VynServerPort"), ownPort);
    }
}

TEST_F(ResolveServerTest, TheWriteBackKeepsTheHostTheLanRuleDrops) {
    const std::string program = InProgramFolder("TolmInstall");
    platform::ScopedProgramIdentity identity(program, {program});
    WriteIni(InProgramFolder("TolmInstall.ini"), {"", "", "0"});
    messages_.QueueCompanyCode("local");
    const ServerLocation found = installer::ResolveServer(flows_->ClientSocket(), "");
    EXPECT_EQ(found.Host, "");
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerHost"), "local.example");
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerHostIP"), "127.0.0.1");
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerPort"), std::to_string(dataPort_));
    // The next run needs no lookup: the program's own INI answers.
    const auto lookupsBefore = directory_.ConnectionsAccepted();
    const ServerLocation again = installer::ResolveServer(flows_->ClientSocket(), "");
    EXPECT_EQ(again, found);
    EXPECT_EQ(directory_.ConnectionsAccepted(), lookupsBefore);
}

TEST_F(ResolveServerTest, DirectoryErrorsReachTheCallerAndTheSocketIsPutBack) {
    const std::string program = InProgramFolder("TolmInstall");
    platform::ScopedProgramIdentity identity(program, {program});
    directory_.Stop();
    messages_.QueueCompanyCode("acme");
    TRdaClientSocket& socket = flows_->ClientSocket();
    try {
        installer::ResolveServer(socket, "");
        ADD_FAILURE() << "resolved without the directory";
    } catch (const ERdaConnectException& e) {
        EXPECT_EQ(e.Message(),
                  "The company code could not be looked up: the directory server at 127.0.0.1:" +
                      std::to_string(directory_.Port()) +
                      " could not be reached.\r\nPlease contact your Supplier for further "
                      "assistance.");
    }
    // Not taken for an unknown code: no error box of its own, no second dialog.
    EXPECT_EQ(messages_.CompanyCodePrompts(), 1);
    for (const auto& box : messages_.Shown()) EXPECT_NE(box.text, installer::kIncorrectCompanyCode);
    EXPECT_EQ(socket.AutoLoginDlg, ltNoChallenge);
    EXPECT_EQ(socket.ConnectAction, caNone);
    EXPECT_FALSE(socket.WebServer().UseWebServer());
    EXPECT_FALSE(socket.Active());
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerPort"), "<missing>");
}

}  // namespace
