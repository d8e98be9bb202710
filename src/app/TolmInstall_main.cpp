// The installer program. `TolmInstall --screenshot FILE.png` saves a picture of the window as
// it starts (works with QT_QPA_PLATFORM=offscreen) and ends.
#include <QApplication>
#include <QPixmap>
#include <cstring>

#include "app/client_update_form.h"
#include "app/fixed_endpoints.h"
#include "app/installer_texts.h"
#include "app/main_window.h"
#include "app/module_key_setting.h"
#include "app/module_size_setting.h"
#include "app/qt_user_messages.h"
#include "app/tls_setting.h"
#include "app/update_key_setting.h"
#include "datasets/dataset_stream.h"
#include "platform/app_services.h"
#include "platform/large_buffers.h"
#include "platform/program_version.h"

int main(int argc, char* argv[]) {
    if (platform::AnswerVersionRequest(argc, argv, "TolmInstall")) return 0;
    platform::KeepLargeBuffersOffTheHeap();
    QApplication application(argc, argv);
    platform::SetApplicationTitle(installer::kApplicationTitle);
    application.setApplicationName(QString::fromLatin1(installer::kApplicationTitle));
    datasets::InstallParamDataSetLoader();
    QtUserMessages messages;
    platform::SetUserMessages(&messages);
    QtCursorControl cursor;
    platform::SetCursorControl(&cursor);
    InstallClientUpdateForm();

    // A moved endpoint that cannot be used is said once, before the window shows a host
    // taken from it; so is an update key or a module key that cannot be used.
    std::string settingProblem = installer::EndpointSettingsProblem();
    if (settingProblem.empty()) settingProblem = installer::UpdateKeySettingProblem();
    if (settingProblem.empty()) settingProblem = installer::MaxModuleSizeSettingProblem();
    if (settingProblem.empty()) settingProblem = installer::TlsSettingProblem();
    if (settingProblem.empty()) settingProblem = installer::ModuleKeySettingProblem();
    if (!settingProblem.empty()) {
        messages.Error(settingProblem, installer::kApplicationTitle);
        platform::SetCursorControl(nullptr);
        platform::SetUserMessages(nullptr);
        return 2;
    }

    int result = 0;
    {
        TfrmCSIUMain window;
        if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
            window.show();
            platform::ProcessMessages();
            result = window.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
        } else if (window.Flows().ClientSocket().Host() != installer::kTerminateMarker) {
            window.show();
            result = platform::RunMessageLoop();
        }
    }
    platform::SetCursorControl(nullptr);
    platform::SetUserMessages(nullptr);
    return result;
}
