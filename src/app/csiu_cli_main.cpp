// The installer without a window: the connection test, the install, and a query through the
// same client stack (see kUsage).
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/console_view.h"
#include "app/csiu_flows.h"
#include "app/enter_company_code_dialog.h"
#include "app/fixed_endpoints.h"
#include "app/install_log.h"
#include "app/installer_texts.h"
#include "app/module_key_setting.h"
#include "app/module_size_setting.h"
#include "app/port_text.h"
#include "app/tls_setting.h"
#include "app/update_key_setting.h"
#include "dataclient/default_settings.h"
#include "datasets/dataset_stream.h"
#include "netclients/winsock.h"
#include "platform/app_services.h"
#include "platform/format_settings.h"
#include "platform/large_buffers.h"
#include "platform/option_parser.h"
#include "platform/process_env.h"
#include "platform/program_version.h"
#include "platform/user_messages.h"

namespace {

// The window's program: the install reads the company code and INI files as it would.
constexpr char kInstallerProgram[] = "TolmInstall";

// The usage up to the options of test-connection, which their table lists.
constexpr char kUsageHead[] =
    "Usage: csiu-cli test-connection [--server HOST] [--port N] [--web-server HOST] "
    "[--web-port N]\n"
    "                                [--timeout SECONDS] [--tls MODE] [--tls-ca FILE]\n"
    "\n"
    "Runs the installer's connection test: the data server over TCP/IP and, only when that\n"
    "fails, through the web server over HTTP. Prints the status texts as they change, both\n"
    "transport states and the result.\n"
    "\n";

// The rest of the usage after those options.
constexpr char kUsageTail[] =
    "\n"
    "Exit code: 0 when a transport worked, 1 when none did, 2 on bad usage.\n"
    "\n"
    "Usage: csiu-cli install [--company CODE] [--server HOST] [--port N] [--web-server HOST]\n"
    "                        [--web-port N] [--timeout SECONDS] [--max-size BYTES]\n"
    "                        [--tls MODE] [--tls-ca FILE]\n"
    "\n"
    "Runs the connection test as above, then installs the Customer Service module over the\n"
    "transport that worked, as the window's two buttons do: the company code is resolved to\n"
    "its data server (--company is what the window takes as its first argument: a code, or\n"
    "ADDRESS:PORT of a data server; without it the INI files beside the program, the\n"
    "directory, or a prompt on a terminal), the server's version is read and the module is\n"
    "downloaded into the current folder by FTP (TCP/IP) or HTTP. Progress shows as a bar on a\n"
    "terminal and as percentage lines otherwise; every run is logged (see CSIU_INSTALL_LOG).\n"
    "--timeout also bounds every wait of the download (connects, the FTP control and data\n"
    "connections, the HTTP fetch); without it FTP waits 60 s and an HTTP read 5 s. A download\n"
    "never takes more bytes than its server announced, nor, without an announcement, more\n"
    "than --max-size (default CSIU_MAX_MODULE_SIZE, else 1073741824), and fails when it moves\n"
    "less than 2048 bytes a second over a wait's span. A broken download is continued by the\n"
    "next run when the server still has the same file.\n"
    "Exit code: 0 installed, 1 failed, 2 bad usage, 3 cancelled.\n"
    "\n"
    "Usage: csiu-cli query [--server HOST] [--port N] [--rows-to-return N] [--packet-rows N]\n"
    "                      [--no-packets-ahead] [--timeout SECONDS] [--tls MODE]\n"
    "                      [--tls-ca FILE] SQL\n"
    "\n"
    "Opens SQL as a query dataset over TCP/IP and prints the number of rows, the fields and\n"
    "the first row. --packet-rows N reads the whole result in packets of N rows (50000 suits a\n"
    "large result), each asked for as soon as the one before starts to arrive, so the server\n"
    "reads a packet while this side takes in the last; it replaces --rows-to-return.\n"
    "--no-packets-ahead asks for each packet only after the one before has been taken in.\n"
    "Exit code 0 when the query opened, 1 when it failed (with the reason).\n"
    "\n"
    "Program updates pushed by a data server must be signed with the Ed25519 public key in the\n"
    "file that CSIU_UPDATE_KEY names (unset or empty: unsigned updates are taken; a file\n"
    "without such a key is refused, exit code 2).\n"
    "\n"
    "Modules must come from their publisher when CSIU_MODULE_KEY names a file holding the\n"
    "publisher's Ed25519 public key (where unset: ModuleKey in the [Publisher] section of the\n"
    "program's INI file): the install then fetches the module's signed manifest and its\n"
    "signature first and refuses, keeping the old module (exit code 1), a module that is not\n"
    "the one signed, another module's manifest, a lower version than the installed one and an\n"
    "expired manifest. A key file that cannot be used is refused (exit code 2).\n"
    "\n"
    "Environment (each HOST or HOST:PORT; unset or empty for the default):\n"
    "  CSIU_DIRECTORY_SERVER  directory server that maps company codes to data servers\n"
    "                         (default localhost:9399)\n"
    "  CSIU_DEMO_SERVER       demo server: the default host of --server and --web-server, and\n"
    "                         the web server of the directory lookup over HTTP (default\n"
    "                         localhost:80)\n"
    "  CSIU_FTP_SERVER        FTP server of the module (default localhost:21)\n"
    "  CSIU_INSTALL_LOG       the install's log file (default TolmInstall.log in the current\n"
    "                         folder)\n"
    "  CSIU_MAX_MODULE_SIZE   the most bytes a module download without an announced size may\n"
    "                         bring (default 1073741824)\n"
    "  CSIU_TLS, CSIU_TLS_CA  the defaults of --tls and --tls-ca; where unset, Mode and CAFile\n"
    "                         in the [TLS] section of the program's INI file (csiu-cli.ini,\n"
    "                         and for install the installer's, TolmInstall.ini)\n"
    "A value that is not of that form is refused (exit code 2).\n"
    "\n"
    "The HTTP route (the test's requests, the directory lookup, the module's download) goes\n"
    "through the web proxy that http_proxy names ([http://][USER[:PASSWORD]@]HOST[:PORT]),\n"
    "except to the servers that no_proxy (or NO_PROXY) lists; https_proxy (or HTTPS_PROXY)\n"
    "for HTTPS. A proxy that asks for credentials is answered with those in its URL, else\n"
    "with those typed at the prompt on a terminal, once for the run. The FTP route and\n"
    "TCP/IP stay direct.\n";

// Result boxes become lines on standard output; the socket's error boxes too, so the user
// sees what the window would have shown.
class PrintingMessages : public platform::UserMessages {
  public:
    void Information(const std::string& text, const std::string&) override { Print("", text); }
    void Warning(const std::string& text, const std::string&) override { Print("warning: ", text); }
    void Error(const std::string& text, const std::string&) override { Print("error: ", text); }
    bool Confirm(const std::string& text, const std::string&) override {
        Print("question (answered No): ", text);
        return false;
    }
    // On a terminal the user types the answer (a web proxy's user name and password); a secret
    // is not echoed. Otherwise there is nobody to ask.
    bool PromptText(const std::string& caption, const std::string& label, std::string& value,
                    bool secret) override {
        if (!::isatty(STDIN_FILENO)) {
            Print("prompt (cancelled): ", label);
            return false;
        }
        // Echo goes off before the question shows: an answer typed as soon as it appears is
        // never printed.
        termios saved{};
        const bool hide = secret && ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (hide) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        const std::string offered = value.empty() || secret ? "" : " [" + value + "]";
        std::printf("%s - %s%s (end of input cancels): ", caption.c_str(), label.c_str(),
                    offered.c_str());
        std::fflush(stdout);
        std::string line;
        const bool answered = static_cast<bool>(std::getline(std::cin, line));
        if (hide) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            std::printf("\n");
        }
        if (!answered) return false;
        // Enter alone keeps a name that was offered.
        if (!line.empty() || secret) value = line;
        return true;
    }
    // On a terminal the user types the code; otherwise there is nobody to ask.
    bool PromptCompanyCode(const std::string&, std::string& code) override {
        if (!::isatty(STDIN_FILENO)) {
            Print("prompt (cancelled): ", platform::kCompanyCodeHeader);
            return false;
        }
        for (;;) {
            std::printf("%s (end of input cancels): ", platform::kCompanyCodeHeader);
            std::fflush(stdout);
            std::string line;
            if (!std::getline(std::cin, line)) return false;
            if (!line.empty()) {
                code = line;
                return true;
            }
            Print("", installer::kCompanyCodeMissing);
        }
    }
    bool PromptLogin(std::string&, std::string&) override {
        Print("prompt (cancelled): ", platform::kLoginDialogHeader);
        return false;
    }

  private:
    static void Print(const char* prefix, std::string text) {
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
            text.replace(at, 2, "\n");
        std::printf("%s%s\n", prefix, text.c_str());
        std::fflush(stdout);
    }
};

namespace option = platform::option;
using platform::OptionRow;

// Where the help's option texts start.
constexpr std::size_t kHelpColumn = 21;

constexpr std::int32_t kMaxTimeoutSeconds = 24 * 60 * 60;

// --timeout SECONDS as the socket's silence bound in milliseconds, and whether it was given:
// only then does it bound the install's downloads too.
struct Timeout {
    int ms = rda::kDefaultSilenceTimeoutMs;
    bool given = false;
};

// The commands' tables: a refused value's reason is what its row needs.
platform::OptionTable Table() {
    return platform::OptionTable("{needs}", kHelpColumn);
}

// A row of those tables: none words its own refusal. `help` empty: not listed in the usage;
// `needs`: the reason a refused value gets.
OptionRow Row(std::string name, std::string value, platform::OptionKind kind, std::string help = {},
              std::string needs = {}) {
    return {std::move(name), std::move(value), std::move(kind),
            std::move(help), std::move(needs), {}};
}

// --port N, --web-port N: stored as the text of the window's edit, which it stands for. The
// edit reads text that is no number as its default port; typed as an option it is a mistake.
option::Custom PortInto(std::string& target) {
    return {[&target](const std::string& value) {
        const auto port = installer::PortFromOptionText(value);
        if (port) target = std::to_string(*port);
        return port.has_value();
    }};
}

// Whole seconds as TryStrToInt reads them, a leading '+' included as it always was; that is
// why this is no option::Time, which refuses a sign.
OptionRow TimeoutRow(Timeout& timeout) {
    auto take = [&timeout](const std::string& value) {
        std::int32_t seconds = 0;
        if (!platform::TryStrToInt(value, seconds) || seconds < 1 || seconds > kMaxTimeoutSeconds)
            return false;
        timeout.ms = seconds * 1000;
        timeout.given = true;
        return true;
    };
    return Row("--timeout", "SECONDS", option::Custom{take},
               "how long a connection attempt, a send or a wait for a reply may see\n"
               "nothing move before it fails; the test then goes on to the next\n"
               "transport (default: " +
                   std::to_string(rda::kDefaultSilenceTimeoutMs / 1000) + ")",
               "expected whole seconds from 1 to " + std::to_string(kMaxTimeoutSeconds));
}

// --tls MODE and --tls-ca FILE over what the environment and the INI file say.
struct TlsOption {
    std::optional<TRdaTlsMode> mode;
    std::optional<std::string> caFile;

    TRdaTlsSettings Over(TRdaTlsSettings configured) const {
        if (mode) configured.Mode = *mode;
        if (caFile) configured.CaFile = *caFile;
        return configured;
    }
};

std::vector<OptionRow> TlsRows(TlsOption& tls) {
    auto mode = [&tls](const std::string& value) {
        tls.mode = ParseTlsMode(value);
        return tls.mode.has_value();
    };
    auto caFile = [&tls](const std::string& value) {
        if (!installer::CaFileProblem(value).empty()) return false;
        tls.caFile = value;
        return true;
    };
    return {
        Row("--tls", "MODE", option::Custom{mode},
            "TLS on the direct route to the data and directory servers: off,\n"
            "require (encrypted) or verify-full (encrypted, the certificate\n"
            "checked against --tls-ca and the server's name) (default: off)",
            installer::kTlsModeExpectation),
        Row("--tls-ca", "FILE", option::Custom{caFile},
            "PEM file of the certificate authorities verify-full trusts\n"
            "(default: the system's)",
            "expected a file that can be read"),
    };
}

// The host texts are taken as given, an empty one too: the window's edits hold them.
std::vector<OptionRow> DataServerRows(std::string& host, std::string& port) {
    return {
        Row("--server", "HOST", option::Into(host, true), "data server (default: localhost)"),
        Row("--port", "N", PortInto(port),
            "data server port (default: " + std::to_string(installer::kDefaultRdaPort) + ")",
            installer::kPortOptionExpectation),
    };
}

std::vector<OptionRow> WebServerRows(std::string& host, std::string& port) {
    return {
        Row("--web-server", "HOST", option::Into(host, true), "web server (default: localhost)"),
        Row("--web-port", "N", PortInto(port),
            "web server port (default: " + std::to_string(installer::kDefaultWebPort) + ")",
            installer::kPortOptionExpectation),
    };
}

// The options test-connection and install share: where the window's edits point, and how long
// the client waits while nothing moves. Their rows are the options the usage lists.
platform::OptionTable ServerTable(ConsoleViewSettings& settings, Timeout& timeout, TlsOption& tls) {
    platform::OptionTable table = Table();
    table.Add(DataServerRows(settings.rdaServer, settings.rdaPort))
        .Add(WebServerRows(settings.webServer, settings.webPort))
        .Add(TimeoutRow(timeout))
        .Add(TlsRows(tls));
    return table;
}

std::string UsageText() {
    ConsoleViewSettings unused;
    Timeout none;
    TlsOption noTls;
    return kUsageHead + ServerTable(unused, none, noTls).Help() + kUsageTail;
}

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "csiu-cli: %s\n\n", problem);
    std::fputs(UsageText().c_str(), problem ? stderr : stdout);
    return problem ? 2 : 0;
}

// The arguments after the command.
std::vector<std::string> Arguments(int argc, char* argv[]) {
    return std::vector<std::string>(argv + 2, argv + argc);
}

// Why a failing command ends, on standard error.
int Failed(const std::string& why) {
    std::fprintf(stderr, "csiu-cli: %s\n", why.c_str());
    return 1;
}

// The exit code when the command line ends the program (help or bad usage), else -1.
int UsageOf(const platform::OptionParser::Outcome& outcome) {
    using Kind = platform::OptionParser::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::kHelp:
            return Usage(nullptr);
        case Kind::kUnknown:
            return Usage(("unknown option: " + outcome.argument).c_str());
        case Kind::kMissingValue:
            return Usage(("missing value for " + outcome.argument).c_str());
        case Kind::kBadValue:
            return Usage(("bad value for " + outcome.argument + ": " + outcome.reason).c_str());
        case Kind::kDone:
            break;
    }
    return -1;
}

// What "csiu-cli query" was asked to do.
struct QueryOptions {
    std::string host = installer::DefaultDemoServerHost();
    std::string port = std::to_string(installer::kDefaultRdaPort);
    std::string rows = "-1";
    std::string packetRows;
    std::string sql;
    Timeout timeout;
    TlsOption tls;
    bool packetsAhead = true;
    // From the texts above, once they are checked.
    std::int32_t portNumber = 0;
    std::int32_t rowsToReturn = 0;
    std::int32_t packetSize = 0;
};

// --rows-to-return and --packet-rows stay texts until the command line is read whole, so a
// refusal of either names the option in words of its own.
platform::OptionTable QueryTable(QueryOptions& query) {
    platform::OptionTable table = Table();
    table.Add(DataServerRows(query.host, query.port))
        .Add(TimeoutRow(query.timeout))
        .Add(TlsRows(query.tls));
    table.Add({
        Row("--rows-to-return", "N", option::Into(query.rows, true)),
        Row("--packet-rows", "N", option::Into(query.packetRows, true)),
        Row("--no-packets-ahead", "", option::Set(query.packetsAhead, false)),
    });
    table.Plain([&query](const std::string& argument) {
        if (!query.sql.empty()) return false;
        query.sql = argument;
        return true;
    });
    return table;
}

// The exit code when the command line ends the program (help or bad usage), else -1.
int ParseQueryOptions(int argc, char* argv[], QueryOptions& query) {
    if (int exit = UsageOf(QueryTable(query).Parse(Arguments(argc, argv))); exit >= 0) return exit;
    if (query.sql.empty()) return Usage("no SQL given");
    if (!platform::TryStrToInt(query.port, query.portNumber))
        return Usage("the port is not a number");
    if (!platform::TryStrToInt(query.rows, query.rowsToReturn))
        return Usage("--rows-to-return is not a number");
    if (!query.packetRows.empty() &&
        (!platform::TryStrToInt(query.packetRows, query.packetSize) || query.packetSize < 1))
        return Usage("--packet-rows is not a number of rows");
    return -1;
}

// The row count, the field names and the first row of an open dataset.
void PrintResult(TRdaClientDataSet& dataSet) {
    dataSet.Last();
    std::printf("rows: %d\n", dataSet.RecordCount());
    std::string names;
    for (int i = 0; i < dataSet.Fields().Count(); ++i) {
        names += (i ? ", " : "") + dataSet.Fields()[i].FieldName();
    }
    std::printf("fields: %s\n", names.c_str());
    dataSet.First();
    if (!dataSet.IsEmpty()) {
        std::string values;
        for (int i = 0; i < dataSet.Fields().Count(); ++i) {
            values += (i ? ", " : "") + dataSet.Fields()[i].AsString();
        }
        std::printf("first row: %s\n", values.c_str());
    }
}

// Connects, opens the query and prints it; empty when that worked, else why not (an error
// raised on the way has been printed already).
std::string OpenAndPrint(const QueryOptions& query) {
    TRdaClientSocket socket;
    socket.SetEncryption(etRdaEncrypt);
    socket.SetSilenceTimeoutMs(query.timeout.ms);
    socket.SetTls(query.tls.Over(installer::ConfiguredTls()));
    socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
    installer::ApplyUpdateKey(socket);
    TRdaClientDataSet dataSet("Query");
    dataSet.SetRdaClientSocket(&socket);
    dataSet.SetReadOnly(true);
    dataSet.RowsToReturn = query.packetSize > 0 ? query.packetSize : query.rowsToReturn;
    dataSet.FetchAllPackets = query.packetSize > 0;
    dataSet.PacketsAhead = query.packetsAhead;
    const std::string server = query.host + ":" + query.port;
    // This names the step the query ended in.
    std::string why = "the query failed";
    platform::Guarded([&] {
        socket.SetAddress(TNetWinsock::Instance().HostToAddress(query.host));
        socket.SetPort(query.portNumber);
        socket.ConnectAndWait();
        if (!socket.Active()) {
            why = "no connection could be made to the data server at " + server;
            return;
        }
        dataSet.SQL().Add(query.sql);
        dataSet.Open();
        if (!dataSet.Active()) {
            why = "the data server at " + server +
                  " closed the connection before the query's reply was complete";
            return;
        }
        PrintResult(dataSet);
        why.clear();
        dataSet.Close();
        socket.DisconnectAndWait();
    });
    return why;
}

// Opens one query through the same client stack the installer uses.
int RunQuery(int argc, char* argv[]) {
    QueryOptions query;
    if (int exit = ParseQueryOptions(argc, argv, query); exit >= 0) return exit;
    QCoreApplication application(argc, argv);
    platform::SetApplicationTitle(installer::kApplicationTitle);
    PrintingMessages messages;
    platform::SetUserMessages(&messages);
    const std::string why = OpenAndPrint(query);
    platform::SetUserMessages(nullptr);
    return why.empty() ? 0 : Failed(why);
}

ConsoleViewSettings DefaultServerSettings() {
    const std::string demoHost = installer::DefaultDemoServerHost();
    return {demoHost, std::to_string(installer::kDefaultRdaPort), demoHost,
            std::to_string(installer::kDefaultWebPort), installer::kDefaultRdaHttpDll};
}

// Why a transport's check failed, as the window's log has it.
void PrintCheckError(const std::string& transport, const std::string& text) {
    std::printf("error: the %s test failed: %s\n", transport.c_str(), text.c_str());
    std::fflush(stdout);
}

bool TestWorked(const TCSIUMainFlows& flows) {
    return flows.TCPIPStatus == installer::kSuccess || flows.HTTPStatus == installer::kSuccess;
}

int RunTestConnection(int argc, char* argv[]) {
    ConsoleViewSettings settings = DefaultServerSettings();
    Timeout timeout;
    TlsOption tls;
    const platform::OptionTable table = ServerTable(settings, timeout, tls);
    if (int exit = UsageOf(table.Parse(Arguments(argc, argv))); exit >= 0) return exit;

    QCoreApplication application(argc, argv);
    platform::SetApplicationTitle(installer::kApplicationTitle);
    PrintingMessages messages;
    platform::SetUserMessages(&messages);
    int result = 1;
    {
        ConsoleInstallerView view(settings, stdout);
        TCSIUMainFlows flows(view);
        flows.ClientSocket().SetSilenceTimeoutMs(timeout.ms);
        flows.ClientSocket().SetTls(tls.Over(flows.ClientSocket().Tls()));
        flows.OnCheckError = PrintCheckError;
        flows.FormCreate();
        platform::Guarded([&] { flows.btnTestConnectionClick(); });
        result = TestWorked(flows) ? 0 : 1;
    }
    platform::SetUserMessages(nullptr);
    return result;
}

// What "csiu-cli install" was asked to do.
struct InstallOptions {
    ConsoleViewSettings settings = DefaultServerSettings();
    Timeout timeout;
    TlsOption tls;
    std::string company;
    bool companyGiven = false;
    std::int64_t maxModuleSize = installer::MaxModuleSize();
};

// The exit code when the command line ends the program (help or bad usage), else -1.
int ParseInstallOptions(int argc, char* argv[], InstallOptions& install) {
    auto company = [&install](const std::string& value) {
        install.company = value;
        install.companyGiven = true;
        return true;
    };
    auto maxSize = [&install](const std::string& value) {
        const auto bytes = installer::ParseModuleSize(value);
        if (bytes) install.maxModuleSize = *bytes;
        return bytes.has_value();
    };
    platform::OptionTable table = ServerTable(install.settings, install.timeout, install.tls);
    table.Add({
        Row("--company", "CODE", option::Custom{company}),
        Row("--max-size", "BYTES", option::Custom{maxSize}, "",
            "expected a number of bytes from 1 to 4611686018427387904"),
    });
    return UsageOf(table.Parse(Arguments(argc, argv)));
}

// The install over the transport the connection test found; prints the result and gives the
// exit code.
int TestAndInstall(TCSIUMainFlows& flows, const installer::InstallLog& log) {
    flows.FormCreate();
    platform::Guarded([&] { flows.btnTestConnectionClick(); });
    if (!TestWorked(flows)) {
        std::printf("result: no transport reached the server; nothing was installed\n");
        return 1;
    }
    platform::Guarded([&] { flows.btnInstallClientClick(); });
    if (flows.ClientSocket().Host() == installer::kTerminateMarker) {
        std::printf("result: cancelled; nothing was installed\n");
        return 3;
    }
    if (platform::TerminateRequested()) {
        std::printf("result: installed %s\n", flows.Installer().DownloadFileName.c_str());
        return 0;
    }
    std::printf("result: not installed (details in %s)\n", log.Path().c_str());
    return 1;
}

// The window's flows with the command line's settings and limits, logging to `log`.
int Install(const InstallOptions& install, installer::InstallLog& log) {
    ConsoleInstallerView view(install.settings, stdout);
    TCSIUMainFlows flows(view);
    flows.ClientSocket().SetSilenceTimeoutMs(install.timeout.ms);
    flows.ClientSocket().SetTls(install.tls.Over(flows.ClientSocket().Tls()));
    // --timeout bounds the downloads' waits too; without it each keeps its own.
    if (install.timeout.given) flows.Installer().DownloadTimeoutMs = install.timeout.ms;
    flows.Installer().DownloadLimits.maxUnannouncedBytes = install.maxModuleSize;
    flows.SetInstallLog(&log);
    flows.Installer().OnInstallError = [](const std::string& text) {
        std::printf("error: %s\n", text.c_str());
        std::fflush(stdout);
    };
    flows.OnCheckError = PrintCheckError;
    log.Write("csiu-cli install" +
              (install.companyGiven ? " --company " + install.company : std::string()));
    return TestAndInstall(flows, log);
}

// The connection test, then the install over the transport that worked, as the window runs
// them one click after the other.
int RunInstall(int argc, char* argv[]) {
    InstallOptions install;
    if (int exit = ParseInstallOptions(argc, argv, install); exit >= 0) return exit;

    QCoreApplication application(argc, argv);
    platform::SetApplicationTitle(installer::kApplicationTitle);
    PrintingMessages messages;
    platform::SetUserMessages(&messages);
    // The flows read the company code and the INI files as the window would: the installer
    // beside this program, started with the code as its first argument.
    const std::string folder = std::filesystem::path(platform::ProgramFilePath()).parent_path();
    std::vector<std::string> programArguments{kInstallerProgram};
    if (install.companyGiven) programArguments.push_back(install.company);
    platform::ScopedProgramIdentity identity(folder + "/" + kInstallerProgram, programArguments);
    installer::InstallLog log;
    if (!log.IsOpen()) std::fprintf(stderr, "csiu-cli: %s\n", log.Error().c_str());
    const int result = Install(install, log);
    platform::SetUserMessages(nullptr);
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (platform::AnswerVersionRequest(argc, argv, "csiu-cli")) return 0;
    platform::KeepLargeBuffersOffTheHeap();
    datasets::InstallParamDataSetLoader();
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return Usage(nullptr);
    const std::string endpointProblem = installer::EndpointSettingsProblem();
    if (!endpointProblem.empty()) {
        std::fprintf(stderr, "csiu-cli: %s\n", endpointProblem.c_str());
        return 2;
    }
    const std::string sizeProblem = installer::MaxModuleSizeSettingProblem();
    if (!sizeProblem.empty()) {
        std::fprintf(stderr, "csiu-cli: %s\n", sizeProblem.c_str());
        return 2;
    }
    const std::string updateKeyProblem = installer::UpdateKeySettingProblem();
    if (!updateKeyProblem.empty()) {
        std::fprintf(stderr, "csiu-cli: %s\n", updateKeyProblem.c_str());
        return 2;
    }
    const std::string tlsProblem = installer::TlsSettingProblem();
    if (!tlsProblem.empty()) {
        std::fprintf(stderr, "csiu-cli: %s\n", tlsProblem.c_str());
        return 2;
    }
    const std::string moduleKeyProblem = installer::ModuleKeySettingProblem();
    if (!moduleKeyProblem.empty()) {
        std::fprintf(stderr, "csiu-cli: %s\n", moduleKeyProblem.c_str());
        return 2;
    }
    if (command == "query") return RunQuery(argc, argv);
    if (command == "test-connection") return RunTestConnection(argc, argv);
    if (command == "install") return RunInstall(argc, argv);
    return Usage(("unknown command: " + command).c_str());
}
