// The installer's connection test without a window:
//   csiu-cli test-connection [--server HOST] [--port N] [--web-server HOST] [--web-port N]
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/console_view.h"
#include "app/csiu_flows.h"
#include "app/fixed_endpoints.h"
#include "app/installer_texts.h"
#include "app/update_key_setting.h"
#include "datasets/dataset_stream.h"
#include "netclients/winsock.h"
#include "platform/app_services.h"
#include "platform/format_settings.h"
#include "platform/option_parser.h"
#include "platform/user_messages.h"

namespace {

const std::string kUsage =
    "Usage: csiu-cli test-connection [--server HOST] [--port N] [--web-server HOST] "
    "[--web-port N]\n"
    "\n"
    "Runs the installer's connection test: the data server over TCP/IP and, only when that\n"
    "fails, through the web server over HTTP. Prints the status texts as they change, both\n"
    "transport states and the result.\n"
    "\n"
    "  --server HOST      data server (default: localhost)\n"
    "  --port N           data server port (default: " +
    std::to_string(installer::kDefaultRdaPort) +
    ")\n"
    "  --web-server HOST  web server (default: localhost)\n"
    "  --web-port N       web server port (default: " +
    std::to_string(installer::kDefaultWebPort) +
    ")\n"
    "\n"
    "Exit code: 0 when a transport worked, 1 when none did, 2 on bad usage.\n"
    "\n"
    "Usage: csiu-cli query [--server HOST] [--port N] [--rows-to-return N] SQL\n"
    "\n"
    "Opens SQL as a query dataset over TCP/IP and prints the number of rows, the fields and\n"
    "the first row. Exit code 0 when the query opened, 1 when it failed.\n"
    "\n"
    "Program updates pushed by a data server must be signed with the Ed25519 public key in the\n"
    "file that CSIU_UPDATE_KEY names (unset or empty: unsigned updates are taken; a file\n"
    "without such a key is refused, exit code 2).\n"
    "\n"
    "Environment (each HOST or HOST:PORT; unset or empty for the default):\n"
    "  CSIU_DIRECTORY_SERVER  directory server that maps company codes to data servers\n"
    "                         (default localhost:9399)\n"
    "  CSIU_DEMO_SERVER       demo server: the default host of --server and --web-server, and\n"
    "                         the web server of the directory lookup over HTTP (default\n"
    "                         localhost:80)\n"
    "  CSIU_FTP_SERVER        FTP server of the module (default localhost:21)\n"
    "A value that is not of that form is refused (exit code 2).\n";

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
    bool PromptText(const std::string&, const std::string& label, std::string&, bool) override {
        Print("prompt (cancelled): ", label);
        return false;
    }
    bool PromptCompanyCode(const std::string&, std::string&) override {
        Print("prompt (cancelled): ", platform::kCompanyCodeHeader);
        return false;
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

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "csiu-cli: %s\n\n", problem);
    std::fputs(kUsage.c_str(), problem ? stderr : stdout);
    return problem ? 2 : 0;
}

// The arguments after the command.
std::vector<std::string> Arguments(int argc, char* argv[]) {
    return std::vector<std::string>(argv + 2, argv + argc);
}

platform::OptionParser::ValueHandler Store(std::string& target) {
    return [&target](const std::string& value) {
        target = value;
        return std::string();
    };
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

// Opens one query through the same client stack the installer uses.
int RunQuery(int argc, char* argv[]) {
    std::string host = installer::DefaultDemoServerHost();
    std::string port = std::to_string(installer::kDefaultRdaPort);
    std::string rows = "-1";
    std::string sql;
    platform::OptionParser parser;
    parser.Value("--server", Store(host));
    parser.Value("--port", Store(port));
    parser.Value("--rows-to-return", Store(rows));
    parser.Plain([&](const std::string& argument) {
        if (!sql.empty()) return false;
        sql = argument;
        return true;
    });
    if (int exit = UsageOf(parser.Parse(Arguments(argc, argv))); exit >= 0) return exit;
    std::int32_t portNumber = 0, rowsToReturn = 0;
    if (sql.empty()) return Usage("no SQL given");
    if (!platform::TryStrToInt(port, portNumber)) return Usage("the port is not a number");
    if (!platform::TryStrToInt(rows, rowsToReturn))
        return Usage("--rows-to-return is not a number");

    QCoreApplication application(argc, argv);
    platform::SetApplicationTitle(installer::kApplicationTitle);
    PrintingMessages messages;
    platform::SetUserMessages(&messages);
    int result = 1;
    {
        TRdaClientSocket socket;
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        installer::ApplyUpdateKey(socket);
        TRdaClientDataSet dataSet("Query");
        dataSet.SetRdaClientSocket(&socket);
        dataSet.SetReadOnly(true);
        dataSet.RowsToReturn = rowsToReturn;
        platform::Guarded([&] {
            socket.SetAddress(TNetWinsock::Instance().HostToAddress(host));
            socket.SetPort(portNumber);
            socket.ConnectAndWait();
            if (!socket.Active()) return;
            dataSet.SQL().Add(sql);
            dataSet.Open();
            if (!dataSet.Active()) return;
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
            result = 0;
            dataSet.Close();
            socket.DisconnectAndWait();
        });
    }
    platform::SetUserMessages(nullptr);
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    datasets::InstallParamDataSetLoader();
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return Usage(nullptr);
    const std::string endpointProblem = installer::EndpointSettingsProblem();
    if (!endpointProblem.empty()) {
        std::fprintf(stderr, "csiu-cli: %s\n", endpointProblem.c_str());
        return 2;
    }
    const std::string updateKeyProblem = installer::UpdateKeySettingProblem();
    if (!updateKeyProblem.empty()) {
        std::fprintf(stderr, "csiu-cli: %s\n", updateKeyProblem.c_str());
        return 2;
    }
    const std::string demoHost = installer::DefaultDemoServerHost();
    ConsoleViewSettings settings{demoHost, "9406", demoHost, "80", installer::kDefaultRdaHttpDll};
    if (command == "query") return RunQuery(argc, argv);
    if (command != "test-connection") return Usage(("unknown command: " + command).c_str());
    platform::OptionParser parser;
    parser.Value("--server", Store(settings.rdaServer));
    parser.Value("--port", Store(settings.rdaPort));
    parser.Value("--web-server", Store(settings.webServer));
    parser.Value("--web-port", Store(settings.webPort));
    if (int exit = UsageOf(parser.Parse(Arguments(argc, argv))); exit >= 0) return exit;

    QCoreApplication application(argc, argv);
    platform::SetApplicationTitle(installer::kApplicationTitle);
    PrintingMessages messages;
    platform::SetUserMessages(&messages);
    int result = 1;
    {
        ConsoleInstallerView view(settings, stdout);
        TCSIUMainFlows flows(view);
        flows.FormCreate();
        platform::Guarded([&] { flows.btnTestConnectionClick(); });
        result = flows.TCPIPStatus == installer::kSuccess || flows.HTTPStatus == installer::kSuccess
                     ? 0
                     : 1;
    }
    platform::SetUserMessages(nullptr);
    return result;
}
