// The small client program that the program-update test runs and updates, built twice from this
// file: update-test-client-v1 and update-test-client-v2 (UPDATE_TEST_CLIENT_VERSION). It logs in
// to rda-server with ltLoginNoDlg and its version, shows a pushed update in the installer's
// update window, and appends what happens to a log file: its version, process id, arguments and
// folder when it starts, the window's texts each time it is painted, every message it would show
// the user, and how it ends. It ends once the server has told its version and no update is under
// way, when an update restarts it, or after 60 s.
//
// Usage: update-test-client-vN --port N --log FILE [more arguments, kept as they are]
// The update key comes from CSIU_UPDATE_KEY, as in the installer's programs.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <string>
#include <vector>

#include "app/client_update_form.h"
#include "app/update_key_setting.h"
#include "dataclient/client_socket.h"
#include "dataclient/default_settings.h"
#include "platform/app_services.h"
#include "platform/process_env.h"
#include "platform/user_messages.h"

#ifndef UPDATE_TEST_CLIENT_VERSION
#error "UPDATE_TEST_CLIENT_VERSION names the version this build reports"
#endif

namespace {

constexpr char kVersion[] = UPDATE_TEST_CLIENT_VERSION;
constexpr int kLifetimeMs = 60000;

// Appends whole lines; the old and the new program write to the same file.
class Log {
  public:
    explicit Log(const std::string& path) : path_(path) {}
    void Line(const std::string& text) const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) return;
        const std::string line = text + "\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
        ::close(fd);
    }

  private:
    std::string path_;
};

// The installer's update window, recording what it shows whenever it is painted.
class RecordingForm : public TClientUpdateForm {
  public:
    explicit RecordingForm(const Log& log) : log_(log) {}
    void ShowWindow() override {
        TClientUpdateForm::ShowWindow();
        shown_ = true;
        Record("show");
    }
    void Repaint() override {
        TClientUpdateForm::Repaint();
        // Showing paints too; that is recorded as the showing.
        if (shown_) Record("paint");
    }
    void CloseWindow() override {
        TClientUpdateForm::CloseWindow();
        Record("close");
    }

  private:
    void Record(const char* what) {
        log_.Line(std::string("window ") + what + " title=[" + windowTitle().toStdString() +
                  "] status=[" + lblStatus->text().toStdString() +
                  "] bar=" + std::to_string(ProgressBar->value()) + "/" +
                  std::to_string(ProgressBar->maximum()) + (isVisible() ? " visible" : " hidden") +
                  ((windowFlags() & Qt::WindowStaysOnTopHint) ? " on-top" : ""));
    }
    const Log& log_;
    bool shown_ = false;
};

class LoggedMessages : public platform::ConsoleUserMessages {
  public:
    explicit LoggedMessages(const Log& log) : log_(log) {}
    void Information(const std::string& text, const std::string&) override { Show(text); }
    void Warning(const std::string& text, const std::string&) override { Show(text); }
    void Error(const std::string& text, const std::string&) override { Show(text); }

  private:
    void Show(const std::string& text) { log_.Line("message: " + text); }
    const Log& log_;
};

std::string ValueOf(const std::vector<std::string>& arguments, const std::string& option) {
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option) return arguments[i + 1];
    }
    return {};
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const std::vector<std::string> arguments = platform::CommandLineArguments();
    const std::string logPath = ValueOf(arguments, "--log");
    const int port = std::atoi(ValueOf(arguments, "--port").c_str());
    if (logPath.empty() || port <= 0) return 2;
    const Log log(logPath);
    std::string started =
        "start version " + std::string(kVersion) + " pid " + std::to_string(::getpid()) + " args";
    for (std::size_t i = 1; i < arguments.size(); ++i) started += " [" + arguments[i] + "]";
    log.Line(started + " in " + platform::CurrentFolder());

    LoggedMessages messages(log);
    platform::SetUserMessages(&messages);
    const std::string keyProblem = installer::UpdateKeySettingProblem();
    if (!keyProblem.empty()) {
        log.Line("message: " + keyProblem);
        return 2;
    }
    rda::SetClientUpdateWindowFactory([&log] { return std::make_unique<RecordingForm>(log); });

    bool ranOut = false;
    bool noUpdate = false;
    int result = 0;
    {
        TRdaClientSocket socket;
        socket.SetEncryption(etRdaEncrypt);
        socket.OnDisconnect = [](TRdaCustomClientSocket*) {};
        socket.AutoLoginDlg = ltLoginNoDlg;
        socket.SetUserName(rda::kDemoUserName);
        socket.SetPassword(rda::kDemoPassword);
        socket.ApplicationVersion = kVersion;
        installer::ApplyUpdateKey(socket);
        // The server tells its version after the login reply and after whatever the login brought,
        // so an update has either begun by then or is not coming.
        socket.OnServerUtilityInfoEvent = [&](TRdaClientSocket*, int code, TRdaParamList&) {
            if (code != rda::server_info::kVersion || platform::TerminateRequested()) return;
            if (socket.ProgressBar) return;
            noUpdate = true;
            platform::RequestTerminate();
        };
        QTimer::singleShot(kLifetimeMs, [&] {
            ranOut = true;
            platform::RequestTerminate();
        });
        platform::Guarded([&] {
            socket.SetAddress("127.0.0.1");
            socket.SetPort(port);
            socket.ConnectAndWait();
        });
        if (!socket.Active() && !platform::TerminateRequested()) {
            log.Line("end version " + std::string(kVersion) + ": no connection");
            result = 4;
        } else {
            platform::RunMessageLoop();
            if (ranOut) {
                log.Line("end version " + std::string(kVersion) + ": no answer in time");
                result = 3;
            } else if (noUpdate) {
                log.Line("end version " + std::string(kVersion) + ": kept running");
            } else {
                log.Line("end version " + std::string(kVersion) + ": restarting for the update");
            }
        }
    }
    rda::SetClientUpdateWindowFactory({});
    platform::SetUserMessages(nullptr);
    return result;
}
