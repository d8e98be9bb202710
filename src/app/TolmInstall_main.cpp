// The installer program.
#include <QApplication>

#include "app/installer_texts.h"
#include "app/main_window.h"
#include "app/qt_user_messages.h"
#include "platform/app_services.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    platform::SetApplicationTitle(installer::kApplicationTitle);
    application.setApplicationName(QString::fromLatin1(installer::kApplicationTitle));
    QtUserMessages messages;
    platform::SetUserMessages(&messages);
    QtCursorControl cursor;
    platform::SetCursorControl(&cursor);

    int result = 0;
    {
        TfrmCSIUMain window;
        if (window.Flows().ClientSocket().Host() != installer::kTerminateMarker) {
            window.show();
            result = platform::RunMessageLoop();
        }
    }
    platform::SetCursorControl(nullptr);
    platform::SetUserMessages(nullptr);
    return result;
}
