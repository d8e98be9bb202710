// The company code's text rules, the code from the command line and program file, the
// endpoint variables, and the "VynServer" INI keys as the installer writes them.
#include "app/company_code.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ask_company_code.h"
#include "app/company_code_text.h"
#include "app/fixed_endpoints.h"
#include "app/program_paths.h"
#include "app/server_ini.h"
#include "app/split_at.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"
#include "resolution_fixture.h"
#include "support/file_bytes.h"

namespace {

using namespace installer;
using resolution_testing::ScopedVariable;

// Pins down the installer's company-code text rules with tables of inputs and expected outputs,
// one table per function, each case labelled by SCOPED_TRACE or a streamed message. The later
// tests set the program path and arguments through ScopedProgramIdentity, dialog answers through
// ScopedUserMessages and environment variables through ScopedVariable. That way the code, the
// endpoints and the INI path come from the test alone and are restored when each scope ends. The
// INI test works in a temporary folder so it can count every file written.
TEST(SplitAtTest, CutsAtTheFirstOccurrence) {
    struct Case {
        std::string text, separator;
        bool found;
        std::string before, after;
    };
    // SplitAt cuts at the first occurrence only, so "a:b:c" gives "a" and "b:c", and an empty side
    // still counts as found. With no separator in the text, or an empty separator, it returns
    // false and writes neither output.
    const std::vector<Case> cases = {
        {"10.1.2.3:9406", ":", true, "10.1.2.3", "9406"},
        {"a:b:c", ":", true, "a", "b:c"},
        {":b", ":", true, "", "b"},
        {"a:", ":", true, "a", ""},
        // After the separator's first character only: callers pass one character.
        {"xaby", "ab", true, "x", "by"},
        {"ACME", ":", false, "untouched", "untouched"},
        {"a:b", "", false, "untouched", "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.separator);
        // Both outputs start as "untouched" so the not-found cases can prove nothing was written.
        std::string before = "untouched", after = "untouched";
        EXPECT_EQ(SplitAt(c.text, c.separator, before, after), c.found);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(after, c.after);
    }
}

TEST(CompanyCodeTextTest, ArgumentsFileNamesAndAddressForms) {
    const std::vector<std::pair<std::string, std::string>> arguments = {
        {"acme.ini", "ACME"},
        {"ACME.INI.bak", "ACME"},
        {"tcp", ""},
        {"TcP", ""},
        {"TCP.ini", ""},
        {"tcpx", "TCPX"},
        {"", ""},
        {".ini", ""},
        {"10.1.2.3:x", "10.1.2.3:X"},
        {"\xe4g.ini", "\xe4G"},  // only ASCII letters change case
    };
    for (const auto& [argument, code] : arguments) {
        EXPECT_EQ(CompanyCodeFromArgument(argument), code) << argument;
    }
    // The name must begin with kProgramName, in any case, at its first character. The rest up to
    // the first dot is upper-cased and cut to 16 characters, so the 20 letters after the prefix
    // become A through P. A bare prefix, a shorter name or a leading dot gives an empty code.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"TolmInstallACME.exe", "ACME"},
        {"TolmInstallACME", "ACME"},
        {"tolminstallacme.exe", "ACME"},
        {"TolmInstallACME.v2.exe", "ACME"},
        {"TolmInstall.exe", ""},
        {"TolmInstall", ""},
        {"TolmInstallABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"Setup.exe", ""},
        {"Tolm", ""},
        {".TolmInstallACME", ""},
    };
    for (const auto& [file, code] : files) {
        EXPECT_EQ(CompanyCodeFromProgramFile(file, kProgramName), code) << file;
    }
    struct Form {
        std::string code;
        std::string hostIp;
        int port;
    };
    // A form is read only with exactly one colon and a whole int after it. No port range is
    // checked here, so "host:-1" keeps -1, and ":5" gives an empty host. A blank, an overflowing
    // number, an empty port or a second colon leave hostIp empty and port 0.
    const std::vector<Form> forms = {
        {"10.1.2.3:9406", "10.1.2.3", 9406},
        {"10.1.2.3:X", "", 0},
        {"ACME", "", 0},
        {"host:-1", "host", -1},
        {":5", "", 5},
        {"a:b:c", "", 0},
        {"h: 5", "", 0},
        {"h:99999999999", "", 0},
        {"h:", "", 0},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.code);
        const AddressForm form = ParseAddressForm(f.code);
        EXPECT_EQ(form.hostIp, f.hostIp);
        EXPECT_EQ(form.port, f.port);
    }
}

TEST(CompanyCodeTextTest, OnlyCodesThatStayInTheProgramsFolderNameAFile) {
    // A lone "." and a non-ASCII byte are allowed; only the characters, sequences and lengths
    // listed below are refused.
    for (const std::string code : {"ACME", "DEMO", "A.B", "A-B_C 1", "\xe4G", "."}) {
        EXPECT_TRUE(CodeCanNameAFile(code)) << code;
    }
    // Refused: empty text, any "..", either slash, a colon, the characters < > " | ? *, NUL, tab,
    // newline and more than 251 characters. The NUL case is built with an explicit length so the
    // byte stays inside the string.
    const std::vector<std::string> refused = {
        "",
        "..",
        "../EVIL",
        "A/B",
        "/ETC/PASSWD",
        "A\\B",
        "C:",
        "10.1.2.3:X",
        "A<B",
        "A>B",
        "A\"B",
        "A|B",
        "A?B",
        "A*B",
        "A..B",
        std::string("A\0B", 3),
        "A\tB",
        "A\nB",
        std::string(252, 'A'),
    };
    for (const std::string& code : refused) EXPECT_FALSE(CodeCanNameAFile(code)) << code;
    // 251 characters is the longest length accepted, one below the refused 252.
    EXPECT_TRUE(CodeCanNameAFile(std::string(251, 'A')));
}

TEST(GetCompanyCodeTest, FromTheFirstArgumentOrTheProgramFile) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string code;
        bool hasArgument;
    };
    // The first argument wins when it gives a code; when it gives an empty one, as "TCP" or "" do,
    // the code comes from the program file. HasFirstArgument is true for any first argument, even
    // an empty one. Arguments after the first are ignored.
    const std::vector<Case> cases = {
        {"/opt/x/TolmInstall", {}, "", false},
        {"/opt/x/TolmInstallACME", {}, "ACME", false},
        {"/opt/x/TolmInstall.exe", {"acme.ini"}, "ACME", true},
        {"/opt/x/TolmInstallACME.exe", {"TCP"}, "ACME", true},
        {"/opt/x/TolmInstallACME.exe", {"shop", "ignored"}, "SHOP", true},
        {"/opt/x/TolmInstallACME.exe", {""}, "ACME", true},
        {"/opt/x/TolmInstall", {"10.1.2.3:9406"}, "10.1.2.3:9406", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // argv[0] is the program path itself, as a started process would see it.
        platform::ScopedProgramIdentity identity(c.program, argv);
        EXPECT_EQ(GetCompanyCode(kProgramName), c.code);
        EXPECT_EQ(HasFirstArgument(), c.hasArgument);
    }
    // The INI path is the program's own file name with its extension replaced by .ini, in the
    // program's folder.
    platform::ScopedProgramIdentity identity("/opt/x/TolmInstall.exe", {"/opt/x/TolmInstall.exe"});
    EXPECT_EQ(ProgramFolder(), "/opt/x");
    EXPECT_EQ(ProgramIniFile(), "/opt/x/TolmInstall.ini");
    EXPECT_EQ(FileBesideProgram("ACME.ini"), "/opt/x/ACME.ini");
}

TEST(AskCompanyCodeTest, TheEntryInUpperCaseOrCancel) {
    platform::ScriptedUserMessages messages;
    platform::ScopedUserMessages scoped{messages};
    // Answers are used in queue order, one per AskCompanyCode call; an answer queued with false
    // stands for a cancelled dialog.
    messages.QueueCompanyCode("acme.ini");
    messages.QueueCompanyCode("cancel");
    // A cancelled dialog yields "CANCEL" whatever was typed, the same as typing cancel, which is
    // only upper-cased.
    messages.QueueCompanyCode("DEMO", false);
    messages.QueueCompanyCode("10.1.2.3:9406");
    EXPECT_EQ(AskCompanyCode("VynTolmInstall"), "ACME");
    EXPECT_EQ(AskCompanyCode("VynTolmInstall"), "CANCEL");
    EXPECT_EQ(AskCompanyCode("VynTolmInstall"), "CANCEL");
    EXPECT_EQ(AskCompanyCode("VynTolmInstall"), "10.1.2.3:9406");
    // With the queue empty the dialog counts as cancelled yet is still shown, which is why five
    // calls record five dialogs.
    EXPECT_EQ(AskCompanyCode("VynTolmInstall"), "CANCEL");  // nothing left to answer
    const auto shown = messages.Shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].caption, "VynTolmInstall");
    EXPECT_EQ(shown[0].text, "Please Enter Your Company Code");
}

TEST(EndpointTest, HostOrHostAndPort) {
    struct Case {
        std::string text;
        std::optional<Endpoint> endpoint;
        std::string problem;
    };
    // Without a colon the default port is used. The port must be plain decimal digits from 1 to
    // 65535: a sign, a blank, hex or a second colon is "not a number", while a digit string too
    // long for any integer is reported as out of range. The host must be non-empty, hold no blank
    // or control character and have at most 127 characters. On success the problem text stays
    // empty.
    const std::vector<Case> cases = {
        {"localhost", Endpoint{"localhost", 9399}, ""},
        {"dir.example.com:9400", Endpoint{"dir.example.com", 9400}, ""},
        {"127.0.0.1:1", Endpoint{"127.0.0.1", 1}, ""},
        {"h:65535", Endpoint{"h", 65535}, ""},
        {"h:", std::nullopt, "the port after ':' is missing"},
        {"h:0", std::nullopt, "the port is not from 1 to 65535"},
        {"h:65536", std::nullopt, "the port is not from 1 to 65535"},
        {"h:99999999999999999999", std::nullopt, "the port is not from 1 to 65535"},
        {"h:+80", std::nullopt, "the port is not a number"},
        {"h: 80", std::nullopt, "the port is not a number"},
        {"h:0x50", std::nullopt, "the port is not a number"},
        {"h:80:81", std::nullopt, "the port is not a number"},
        {":80", std::nullopt, "the host name is missing"},
        {"", std::nullopt, "the host name is missing"},
        {"my host", std::nullopt, "the host name holds a blank or a control character"},
        {std::string("h\0x", 3), std::nullopt,
         "the host name holds a blank or a control character"},
        {std::string(128, 'h'), std::nullopt, "the host name is longer than 127 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string problem;
        EXPECT_EQ(ParseEndpoint(c.text, 9399, &problem), c.endpoint);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(EndpointTest, TheVariablesMoveTheEndpointsAndABadOneIsAClearError) {
    // Whatever the machine's environment says, the defaults first.
    {
        // An empty variable counts as unset, so each endpoint falls back to localhost with its own
        // port: 9399, 80 and 21.
        ScopedVariable directory(kDirectoryServerVariable, "");
        ScopedVariable demo(kDemoServerVariable, "");
        ScopedVariable ftp(kFtpServerVariable, "");
        EXPECT_EQ(DirectoryServer(), (Endpoint{"localhost", 9399}));
        EXPECT_EQ(DemoServer(), (Endpoint{"localhost", 80}));
        EXPECT_EQ(FtpServer(), (Endpoint{"localhost", 21}));
        EXPECT_EQ(DefaultDemoServerHost(), "localhost");
        EXPECT_EQ(EndpointSettingsProblem(), "");
    }
    // A value without a port keeps the default port, so dir.example gets 9399.
    ScopedVariable directory(kDirectoryServerVariable, "dir.example");
    ScopedVariable demo(kDemoServerVariable, "127.0.0.2:8080");
    ScopedVariable ftp(kFtpServerVariable, "ftp.example:2121");
    EXPECT_EQ(DirectoryServer(), (Endpoint{"dir.example", 9399}));
    EXPECT_EQ(DemoServer(), (Endpoint{"127.0.0.2", 8080}));
    EXPECT_EQ(FtpServer(), (Endpoint{"ftp.example", 2121}));
    // The default demo host follows the host part of the demo variable.
    EXPECT_EQ(DefaultDemoServerHost(), "127.0.0.2");

    // This second ScopedVariable on the FTP variable overrides the first while both live. The
    // problem text names the variable, quotes its value and gives the default used when it is
    // unset.
    ScopedVariable bad(kFtpServerVariable, "ftp.example:ftp");
    const std::string text =
        "CSIU_FTP_SERVER=\"ftp.example:ftp\" cannot be used: the port is not a number. Set it to "
        "HOST or HOST:PORT, or unset it for localhost:21.";
    EXPECT_EQ(EndpointSettingsProblem(), text);
    // Reading the bad endpoint throws EEndpointSetting carrying the same text that
    // EndpointSettingsProblem returns.
    try {
        FtpServer();
        ADD_FAILURE() << "accepted";
    } catch (const EEndpointSetting& e) {
        EXPECT_EQ(e.Message(), text);
    }
}

using testsupport::ReadAll;

TEST(ServerIniTest, WritesGoToTheProgramsOwnFileOnly) {
    QTemporaryDir dir;
    // Only the path is used; no program file is created, so the folder holds only what the INI
    // writes create.
    const std::string program = dir.filePath("TolmInstallACME").toStdString();
    platform::ScopedProgramIdentity identity(program, {program});
    const std::string own = dir.filePath("TolmInstallACME.ini").toStdString();

    // A missing file reads as a default ServerLocation.
    EXPECT_EQ(ReadServerIni(own), ServerLocation{});  // missing file
    WriteServerIni("", "", 9406);
    // Lines end in CRLF under a single section, and with both texts empty only the port key is
    // written.
    EXPECT_EQ(ReadAll(own), "[VynServer]\r\nVynServerPort=9406\r\n");
    WriteServerIni("data.example", "10.1.2.3", 9407);
    EXPECT_EQ(ReadServerIni(own), (ServerLocation{"data.example", "10.1.2.3", 9407}));
    // Empty texts never overwrite what is there.
    WriteServerIni("", "", 9408);
    EXPECT_EQ(ReadServerIni(own), (ServerLocation{"data.example", "10.1.2.3", 9408}));

    // The web keys are appended after the existing ones, which keep their places and values.
    WriteWebServerIni("web.example", "127.0.0.1", "isapi/RdaHttp.dll", 8080);
    EXPECT_EQ(ReadAll(own),
              "[VynServer]\r\nVynServerPort=9408\r\nVynServerHost=data.example\r\n"
              "VynServerHostIP=10.1.2.3\r\nWebServerHost=web.example\r\nWebServerPort=8080\r\n"
              "WebVynServerLANIP=127.0.0.1\r\nWebISAPIDLL=isapi/RdaHttp.dll\r\n");
    // Nothing else was written beside the program.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
