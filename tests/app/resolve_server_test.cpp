// Company code and server resolution from start to end, over a program folder of the test's
// own, with the directory (rda-server) on loopback reached over TCP/IP or through the web
// gateway: which source answers, what the user is shown, when the LAN probe runs, what is
// written back.
#include "app/resolve_server.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/company_code.h"
#include "app/port_text.h"
#include "app/program_paths.h"
#include "resolution_fixture.h"
#include "watched_port.h"

// Each case names only what differs from the defaults of ResolutionCase.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using installer::ServerLocation;
using installer::ServerResolution;
using Outcome = installer::ResolutionOutcome;
using resolution_testing::IniValues;
using resolution_testing::WriteIni;

// Cases() is a free function and cannot read the fixture's dataPort_, which is known only once the
// data server is listening, so an INI entry names its port with this marker and the loop puts the
// real port number in its place before writing the file.
constexpr char kProbe[] = "<probe>";  // stands for the data server's port in IniValues

// One queued answer to the company-code dialog, handed to QueueCompanyCode: code is the text
// entered and accept false dismisses the dialog, which the cases expect to end as kCancelled.
struct DialogAnswer {
    std::string code;
    bool accept = true;
};

// Describes one resolution case. The defaults are TolmInstall with no arguments, no INI files,
// TCP/IP and no dialog answers, and they expect an empty code, a default location, kFound, no
// dialogs, boxes, lookups or probe, and no own INI. Designated initializers must name the members
// in this order.
struct ResolutionCase {
    std::string name;
    std::string program = "TolmInstall";
    std::vector<std::string> arguments;
    std::map<std::string, IniValues> iniFiles;  // in the program's folder
    std::string transport = "TCP/IP";
    std::vector<DialogAnswer> dialog;
    // Expected:
    std::string code;                      // GetCompanyCode
    // kDataPort here is swapped for the fixture's dataPort_ before the ports are compared.
    ServerLocation location;               // a port of -2 stands for the data server's port
    Outcome outcome = Outcome::kFound;     // kCancelled: with an empty location
    int dialogs = 0;                       // company-code dialogs opened
    int errorBoxes = 0;                    // "incorrect Company Code" boxes
    // On TCP/IP these are counted as connections the directory server accepted; on HTTP they are
    // counted as requests the gateway received.
    int lookups = 0;                       // connections the directory served
    bool probed = false;                   // the data server's echo probe was asked
    // "<missing>" is the default OwnIniValue passes to ReadString, so it means no file or no key.
    // "<data port>" is replaced by dataPort_ before the comparison.
    std::string ownIniPort = "<missing>";  // VynServerPort of the program's own INI afterwards
};

// Used only in expected locations and never written to a file or a directory row, so it cannot be
// confused with a port that resolution really returned.
constexpr int kDataPort = -2;

// Each add() moves one case into the list, and the test runs them in this order against the same
// servers.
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
    add({.name = "address form with port 0 is not found yet: the directory, then the dialog",
         .arguments = {"10.1.2.3:0"},
         .dialog = {{"Cancel", true}},
         .code = "10.1.2.3:0",
         .outcome = Outcome::kCancelled,
         .dialogs = 1,
         .errorBoxes = 1,
         .lookups = 1});
    // "y" is upper-cased to "Y". The directory has no such row, which gives one lookup and one
    // error box, and then the dialog is cancelled by typed text.
    add({.name = "address form unknown to the directory: error box, then the dialog",
         .arguments = {"10.1.2.3:y"},
         .dialog = {{"Cancel", true}},
         .code = "10.1.2.3:Y",
         .outcome = Outcome::kCancelled,
         .dialogs = 1,
         .errorBoxes = 1,
         .lookups = 1});

    // ---- INI files in each position of the order
    add({.name = "TolmInstall without INI files: vynDefault.ini, own INI, then the dialog",
         .dialog = {{"cancel", true}},
         .code = "",
         .outcome = Outcome::kCancelled,
         .dialogs = 1});
    // The own INI is still 9503 afterwards, so a location that an INI file answers is not written
    // back.
    add({.name = "vynDefault.ini before the program's own INI",
         .iniFiles = {{"vynDefault.ini", {"default.example", "", "9502"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"default.example", "", 9502},
         .ownIniPort = "9503"});
    // With vynDefault.ini missing, the program's own TolmInstall.ini is the next source in the
    // order.
    add({.name = "the program's own INI when vynDefault.ini is missing",
         .iniFiles = {{"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"own.example", "", 9503},
         .ownIniPort = "9503"});
    // The code ACME comes from the program name. ACME.ini is read before TolmInstallACME.ini, and
    // neither is rewritten.
    add({.name = "TolmInstallACME: ACME.ini first",
         .program = "TolmInstallACME",
         .iniFiles = {{"ACME.ini", {"acme-ini.example", "", "9501"}},
                      {"TolmInstallACME.ini", {"own.example", "", "9503"}}},
         .code = "ACME",
         .location = {"acme-ini.example", "", 9501},
         .ownIniPort = "9503"});
    // vynDefault.ini exists here but is skipped: a code taken from the program name leads from
    // ACME.ini straight to the own INI.
    add({.name = "TolmInstallACME: its own INI when ACME.ini is missing (no argument)",
         .program = "TolmInstallACME",
         .iniFiles = {{"TolmInstallACME.ini", {"own.example", "", "9503"}},
                      {"vynDefault.ini", {"default.example", "", "9502"}}},
         .code = "ACME",
         .location = {"own.example", "", 9503},
         .ownIniPort = "9503"});
    // Neither ACME.ini nor the own INI exists, so the directory is asked without a dialog. Its row
    // creates TolmInstallACME.ini with port 9406.
    add({.name = "TolmInstallACME without INI files: the directory, no dialog, written back",
         .program = "TolmInstallACME",
         .code = "ACME",
         .location = {"acme.example", "127.0.0.3", 9406},
         .lookups = 1,
         .ownIniPort = "9406"});
    // A port of -1 gives kStop and returns vynDefault.ini's location as it stands. The own INI is
    // never consulted, as its untouched 9503 shows.
    add({.name = "VynServerPort -1 ends at once",
         .iniFiles = {{"vynDefault.ini", {"neg.example", "127.0.0.1", "-1"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"neg.example", "127.0.0.1", -1},
         .outcome = Outcome::kStop,
         .ownIniPort = "9503"});
    // vynDefault.ini's port 0 counts as not found, so its host zero.example is dropped and the own
    // INI's location is used instead.
    add({.name = "VynServerPort 0 means not found yet: the next file answers",
         .iniFiles = {{"vynDefault.ini", {"zero.example", "", "0"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"own.example", "", 9503},
         .ownIniPort = "9503"});
    // The text "x" in VynServerPort reads as 0, the same as the case above.
    add({.name = "a port that is no number reads as 0: the next file answers",
         .iniFiles = {{"vynDefault.ini", {"default.example", "", "x"}},
                      {"TolmInstall.ini", {"own.example", "", "9503"}}},
         .location = {"own.example", "", 9503},
         .ownIniPort = "9503"});

    // ---- the dialog loop
    add({.name = "dialog cancelled",
         .dialog = {{"DEMO", false}},
         .outcome = Outcome::kCancelled,
         .dialogs = 1});
    // The empty entry is still looked up (one lookup) and fails with an error box. The second
    // entry, "cancel", ends the loop without a lookup.
    add({.name = "an empty entry is a code nobody knows",
         .dialog = {{"", true}, {"cancel", true}},
         .outcome = Outcome::kCancelled,
         .dialogs = 2,
         .errorBoxes = 1,
         .lookups = 1});
    // "nosuch" costs a lookup and an error box. "acme.ini" is then looked up as the ACME row,
    // which makes a second lookup, and no ACME.ini file exists to answer it. The row's 9406 is
    // written back.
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
    // "shop" finds SHOP.ini before any lookup. Nothing is written back, so the own INI stays
    // missing.
    add({.name = "the code's INI file answers inside the loop",
         .iniFiles = {{"SHOP.ini", {"shop.example", "", "9505"}}},
         .dialog = {{"shop", true}},
         .location = {"shop.example", "", 9505},
         .dialogs = 1});
    // "o'hara" is upper-cased and matches the O'HARA row with port 9422, so the quote is taken as
    // part of the code.
    add({.name = "a quote in the code stays inside the SQL text",
         .dialog = {{"o'hara", true}},
         .location = {"ohara.example", "", 9422},
         .dialogs = 1,
         .lookups = 1,
         .ownIniPort = "9422"});
    // The ZEROPORT row exists but its port is 0, so the result matches the "an empty entry" case:
    // one lookup, one error box, a second dialog, then cancel.
    add({.name = "a directory row with port 0 reads like no row: error box, the dialog again",
         .dialog = {{"zeroport", true}, {"cancel", true}},
         .outcome = Outcome::kCancelled,
         .dialogs = 2,
         .errorBoxes = 1,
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
    // The same LOCAL row over HTTP: the lookup is counted as a gateway request, the probe counter
    // stays unchanged, and the host is kept.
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
    // The same INI file through HTTP: no probe runs, so the host ini.example stays.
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
    // SUB/SHOP.ini is written below the program folder but is not read. SUB/SHOP is not a
    // directory row either, so an error box follows, and the dialog is then dismissed with accept
    // false.
    add({.name = "a code with a folder separator never reads a file below it",
         .arguments = {"sub/shop"},
         .iniFiles = {{"SUB/SHOP.ini", {"below.example", "", "9507"}}},
         .dialog = {{"", false}},
         .code = "SUB/SHOP",
         .outcome = Outcome::kCancelled,
         .dialogs = 1,
         .errorBoxes = 1,
         .lookups = 1});
    return cases;
}

// The fixture provides the servers, the scripted messages, the endpoint variables and the flows,
// and these tests read them directly.
class ResolveServerTest : public resolution_testing::ResolutionFixture {};

// Servers, message script and flows persist across all cases, so each counter is read before
// resolution and checked as a difference afterwards.
TEST_F(ResolveServerTest, EveryPathThroughResolution) {
    for (const ResolutionCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh program folder for each case.
        std::filesystem::remove_all(programFolder_);
        std::filesystem::create_directories(programFolder_);
        // The "../EVIL.ini" entry is written one level above the program folder, where remove_all
        // does not reach, so it is deleted here separately.
        std::filesystem::remove(std::filesystem::path(programFolder_).parent_path() / "EVIL.ini");
        for (const auto& [file, values] : c.iniFiles) {
            IniValues v = values;
            // This works on a copy, so the case table itself keeps the marker.
            if (v.port == kProbe) v.port = std::to_string(dataPort_);
            WriteIni(InProgramFolder(file), v);
        }
        const std::string program = InProgramFolder(c.program);
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The program path and its argument list stay in place for this iteration's scope.
        // GetCompanyCode reads the code from them, and the INI files are looked for beside the
        // program.
        platform::ScopedProgramIdentity identity(program, arguments);
        // The transport is set again for each case, because an HTTP case would otherwise leave the
        // flows on the gateway for the TCP/IP cases after it.
        UseTransport(c.transport);
        for (const DialogAnswer& a : c.dialog) messages_.QueueCompanyCode(a.code, a.accept);
        // Only boxes shown during this case are counted as error boxes below.
        messages_.ClearShown();
        const int dialogsBefore = messages_.CompanyCodePrompts();
        const auto lookupsBefore = directory_.ConnectionsAccepted();
        const auto gatewayBefore = gateway_.Requests().size();
        const auto probesBefore = dataServer_.EchoConnectionsAccepted();

        // The code is worked out first from the arguments and the program name, and resolution
        // then starts from that code; an empty code means resolution must find it from INI files
        // or the dialog.
        const std::string code = installer::GetCompanyCode(installer::kProgramName);
        EXPECT_EQ(code, c.code);
        const ServerResolution resolution = installer::ResolveServer(flows_->ClientSocket(), code);
        const ServerLocation& found = resolution.location;

        ServerLocation expected = c.location;
        if (expected.Port == kDataPort) expected.Port = dataPort_;
        EXPECT_EQ(resolution.outcome, c.outcome);
        EXPECT_EQ(found.Host, expected.Host);
        EXPECT_EQ(found.HostIP, expected.HostIP);
        EXPECT_EQ(found.Port, expected.Port);
        EXPECT_EQ(messages_.CompanyCodePrompts() - dialogsBefore, c.dialogs);
        int errorBoxes = 0;
        // Every error-kind box must be the incorrect company code text; any other error box fails
        // the case as well as being counted.
        for (const auto& box : messages_.Shown()) {
            if (box.kind == platform::MessageKind::Error) {
                EXPECT_EQ(box.text, installer::kIncorrectCompanyCode);
                ++errorBoxes;
            }
        }
        EXPECT_EQ(errorBoxes, c.errorBoxes);
        // Through the gateway, the directory's connection count would not rise once per lookup, so
        // gateway requests are counted instead.
        if (c.transport == "HTTP") {
            // Through the gateway, which holds one session's connection to the directory.
            EXPECT_EQ(gateway_.Requests().size() - gatewayBefore, static_cast<size_t>(c.lookups));
        } else {
            EXPECT_EQ(directory_.ConnectionsAccepted() - lookupsBefore, c.lookups);
        }
        EXPECT_EQ(dataServer_.EchoConnectionsAccepted() - probesBefore, c.probed ? 1 : 0);
        // The "<data port>" marker is resolved here because the port written back is only known at
        // run time.
        const std::string ownPort =
            c.ownIniPort == "<data port>" ? std::to_string(dataPort_) : c.ownIniPort;
        EXPECT_EQ(OwnIniValue(c.program, "VynServerPort"), ownPort);
    }
}

// The own INI's port 0 counts as not found, so the dialog answer "local" reaches the LOCAL row.
// The probe drops the host from the result, but the written-back file keeps host, IP and port.
TEST_F(ResolveServerTest, TheWriteBackKeepsTheHostTheLanRuleDrops) {
    const std::string program = InProgramFolder("TolmInstall");
    platform::ScopedProgramIdentity identity(program, {program});
    WriteIni(InProgramFolder("TolmInstall.ini"), {"", "", "0"});
    messages_.QueueCompanyCode("local");
    const ServerLocation found = installer::ResolveServer(flows_->ClientSocket(), "").location;
    EXPECT_EQ(found.Host, "");
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerHost"), "local.example");
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerHostIP"), "127.0.0.1");
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerPort"), std::to_string(dataPort_));
    // The next run needs no lookup: the program's own INI answers.
    const auto lookupsBefore = directory_.ConnectionsAccepted();
    // On the second run the own INI answers with local.example. The probe drops that host again,
    // so the result equals the first one, and no directory lookup is made.
    const ServerResolution again = installer::ResolveServer(flows_->ClientSocket(), "");
    EXPECT_EQ(again, (ServerResolution{Outcome::kFound, found}));
    EXPECT_EQ(directory_.ConnectionsAccepted(), lookupsBefore);
}

// With the directory stopped, the lookup for "acme" throws ERdaConnectException out of
// ResolveServer, and the message names the directory's address and port.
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
    // After the failure the socket is left with no login challenge, no connect action, no web
    // server and no connection, the state it is checked for here.
    EXPECT_EQ(socket.AutoLoginDlg, ltNoChallenge);
    EXPECT_EQ(socket.ConnectAction, caNone);
    EXPECT_FALSE(socket.WebServer().UseWebServer());
    EXPECT_FALSE(socket.Active());
    EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerPort"), "<missing>");
}

// What "<folder>" stands for in an expected message.
std::string InFolder(std::string text, const std::string& folder) {
    const std::string marker = "<folder>";
    // Only the first "<folder>" is replaced; a message without the marker is returned unchanged.
    const auto at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), folder);
    return text;
}

// Each source that can name a port rejects one outside 1 to 65535 with EPortOutOfRange, and the
// message names the source. The SHOP.ini case writes 0x11170, which is 65536 + 4464 = 70000, and
// the message reports it as 70000.
TEST_F(ResolveServerTest, APortOutOfRangeIsAClearErrorWhereverItIsRead) {
    struct PortCase {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, IniValues> iniFiles;
        std::vector<std::string> dialog;
        std::string message;  // "<folder>" stands for the program's folder
        // Only the directory cases connect to the directory; the INI and address cases stay at 0.
        int lookups = 0;
    };
    const std::vector<PortCase> cases = {
        {"a directory row above 65535",
         {},
         {},
         {"bigport"},
         "The directory row for BIGPORT names port 70000, which is not a port (1 to 65535).",
         1},
        {"a directory row below 0",
         {},
         {},
         {"negative"},
         "The directory row for NEGATIVE names port -1, which is not a port (1 to 65535).",
         1},
        {"a directory row for the code of the first argument",
         {"neglocal"},
         {},
         {},
         "The directory row for NEGLOCAL names port -1, which is not a port (1 to 65535).",
         1},
        {"vynDefault.ini above 65535",
         {},
         {{"vynDefault.ini", {"big.example", "", "70000"}}},
         {},
         "The INI file <folder>/vynDefault.ini names port 70000, which is not a port (1 to "
         "65535)."},
        {"the program's own INI file at 65536",
         {},
         {{"TolmInstall.ini", {"", "", "65536"}}},
         {},
         "The INI file <folder>/TolmInstall.ini names port 65536, which is not a port (1 to "
         "65535)."},
        {"the code's INI file in the dialog loop",
         {},
         {{"SHOP.ini", {"", "", "0x11170"}}},
         {"shop"},
         "The INI file <folder>/SHOP.ini names port 70000, which is not a port (1 to 65535)."},
        {"the address form above 65535",
         {"127.0.0.1:70000"},
         {},
         {},
         "The command line argument 127.0.0.1:70000 names port 70000, which is not a port (1 to "
         "65535)."},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(programFolder_);
        std::filesystem::create_directories(programFolder_);
        // These files are written as given, with no kProbe marker to replace.
        for (const auto& [file, values] : c.iniFiles) WriteIni(InProgramFolder(file), values);
        const std::string program = InProgramFolder("TolmInstall");
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        platform::ScopedProgramIdentity identity(program, arguments);
        for (const std::string& code : c.dialog) messages_.QueueCompanyCode(code, true);
        messages_.ClearShown();
        const auto lookupsBefore = directory_.ConnectionsAccepted();
        // Data server connections and echo probes must both stay unchanged, showing the rejected
        // port was never used to connect.
        const auto dataBefore = dataServer_.ConnectionsAccepted();
        const auto probesBefore = dataServer_.EchoConnectionsAccepted();

        const std::string code = installer::GetCompanyCode(installer::kProgramName);
        try {
            installer::ResolveServer(flows_->ClientSocket(), code);
            ADD_FAILURE() << "resolved";
        } catch (const installer::EPortOutOfRange& e) {
            EXPECT_EQ(e.Message(), InFolder(c.message, installer::ProgramFolder()));
        }
        EXPECT_EQ(directory_.ConnectionsAccepted() - lookupsBefore, c.lookups);
        EXPECT_EQ(dataServer_.ConnectionsAccepted(), dataBefore);
        EXPECT_EQ(dataServer_.EchoConnectionsAccepted(), probesBefore);
        // No error box of resolution's own (the company code prompts are recorded too).
        for (const auto& box : messages_.Shown()) {
            EXPECT_NE(box.kind, platform::MessageKind::Error) << box.text;
        }
        // The socket is not left connected after the exception.
        EXPECT_FALSE(flows_->ClientSocket().Active());
        // Nothing written back that the next run would read.
        EXPECT_EQ(OwnIniValue("TolmInstall", "VynServerPort"),
                  c.iniFiles.count("TolmInstall.ini") ? "65536" : "<missing>");
    }
}

// A port of -1 in vynDefault.ini gives kStop with the location as read. RequireResolvedPort then
// refuses -1 with a message that names the company code only when the code is not empty.
TEST_F(ResolveServerTest, ANegativePortEndsResolutionButIsNoPortToConnectTo) {
    const std::string program = InProgramFolder("TolmInstall");
    platform::ScopedProgramIdentity identity(program, {program});
    WriteIni(InProgramFolder("vynDefault.ini"), {"neg.example", "127.0.0.1", "-1"});
    const ServerResolution resolution = installer::ResolveServer(flows_->ClientSocket(), "");
    EXPECT_EQ(resolution,
              (ServerResolution{Outcome::kStop, ServerLocation{"neg.example", "127.0.0.1", -1}}));
    const ServerLocation& found = resolution.location;
    struct Case {
        std::string code;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"",
              "The data server setting that was found names port -1, which is not a port (1 "
              "to 65535)."},
             {"ACME",
              "The data server setting that was found for company code ACME names port "
              "-1, which is not a port (1 to 65535)."}}) {
        try {
            installer::RequireResolvedPort(found, c.code);
            ADD_FAILURE() << "accepted";
        } catch (const installer::EPortOutOfRange& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // Ports inside the range come back unchanged, and 65535 is still accepted.
    EXPECT_EQ(installer::RequireResolvedPort({"", "10.1.2.3", 9406}, "10.1.2.3:9406"), 9406);
    EXPECT_EQ(installer::RequireResolvedPort({"", "", 65535}, ""), 65535);
}

// What one source's port says about the search: resolution asks the next source only when the
// port is 0, and a port below 0 ends it without being taken for a server found.
TEST(ResolutionOutcomeTest, ASourcesPortSaysWhetherTheSearchGoesOn) {
    // OutcomeOf is decided by the port alone; both the full location and the empty one must give
    // the same outcome.
    struct Case {
        int port;
        Outcome outcome;
    };
    for (const Case& c : std::vector<Case>{{1, Outcome::kFound},
                                           {9406, Outcome::kFound},
                                           {65535, Outcome::kFound},
                                           // refused where it is read, not here
                                           {70000, Outcome::kFound},
                                           {0, Outcome::kNotFound},
                                           {-1, Outcome::kStop},
                                           {-65536, Outcome::kStop}}) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(installer::OutcomeOf({"host.example", "10.1.2.3", c.port}), c.outcome);
        EXPECT_EQ(installer::OutcomeOf({"", "", c.port}), c.outcome);
    }
}

// The whole TCP/IP install from the company code on: a port out of range ends it with the
// clear error, and nothing is connected to at the port the value would become in 16 bits.
TEST_F(ResolveServerTest, AnInstallWithAPortOutOfRangeConnectsNowhere) {
    // cutTo16Bits is the value a port would become if kept in 16 bits: 70000 − 65536 = 4464, and
    // −1 becomes 65535.
    struct InstallCase {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, IniValues> iniFiles;
        std::uint16_t cutTo16Bits;
        std::string message;  // a part of the error's text
    };
    const std::vector<InstallCase> cases = {
        {"directory row 70000",
         {"bigport"},
         {},
         4464,
         "The directory row for BIGPORT names port 70000, which is not a port (1 to 65535)."},
        {"directory row -1",
         {"neglocal"},
         {},
         65535,
         "The directory row for NEGLOCAL names port -1, which is not a port (1 to 65535)."},
        {"INI file 70000",
         {},
         {{"vynDefault.ini", {"", "127.0.0.1", "70000"}}},
         4464,
         "/vynDefault.ini names port 70000, which is not a port (1 to 65535)."},
        // Resolution ends with it; the install refuses it before connecting.
        {"INI file -1",
         {},
         {{"vynDefault.ini", {"", "127.0.0.1", "-1"}}},
         65535,
         "names port -1, which is not a port (1 to 65535)."},
        {"address form 70000",
         {"127.0.0.1:70000"},
         {},
         4464,
         "The command line argument 127.0.0.1:70000 names port 70000, which is not a port (1 to "
         "65535)."},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(programFolder_);
        std::filesystem::create_directories(programFolder_);
        for (const auto& [file, values] : c.iniFiles) WriteIni(InProgramFolder(file), values);
        const std::string program = InProgramFolder("TolmInstall");
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        platform::ScopedProgramIdentity identity(program, arguments);
        // Listens at the cut port so that any connection the install makes there is counted.
        testsupport::WatchedPort watched(c.cutTo16Bits);
        // If the port is already taken, no connection can be watched there, and only the error and
        // the data server's count are checked.
        if (!watched.Listening()) {
            std::printf("note: port %u is in use here; only the error is checked\n",
                        static_cast<unsigned>(watched.Port()));
        }
        const auto dataBefore = dataServer_.ConnectionsAccepted();
        try {
            // The TCP/IP install resolves the server from the program identity above and must
            // throw before it connects anywhere.
            flows_->InstallTCPIPClient();
            ADD_FAILURE() << "installed";
        } catch (const installer::EPortOutOfRange& e) {
            // Only part of the text is compared, because INI messages start with the program
            // folder's path.
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
        // No connection reached the cut port and none reached the data server, so the out-of-range
        // value was never used to connect.
        EXPECT_EQ(watched.Connections(), 0);
        EXPECT_EQ(dataServer_.ConnectionsAccepted(), dataBefore);
        EXPECT_FALSE(flows_->ClientSocket().Active());
    }
}

}  // namespace
