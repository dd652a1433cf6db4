#include "form/unit1.h"
#include "platform/soundplayer.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The title is the taskbar text and the caption of the plain message box.
    QApplication::setApplicationName(QStringLiteral("Vindóka"));
    QApplication::setApplicationVersion(QStringLiteral(VINDOKA_VERSION));   // from project()
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("hu.vindoka.Vindoka"));

    int status;
    {
        TForm1 window;   // its creation rounds the shapes and greets with "Hello"

        // Shown centred and made the active window, also where no window
        // manager would activate it; its first activation makes the first
        // exercise.
        window.show();
        window.activateWindow();
        status = QApplication::exec();
    }
    // The window is gone, and with it everything of the program's own. A
    // sound thread held up inside the sound library (on a session bus that
    // stopped answering) was left running: the process ends here, before the
    // toolkit's and the libraries' teardown, which would wait for that thread
    // (Qt's D-Bus connections close under a libdbus lock that it holds) or
    // free what it still uses (libpulse's static state).
    if (SoundPlayer::anyThreadLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
