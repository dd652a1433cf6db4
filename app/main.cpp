#include "form/unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The title is the taskbar text and the caption of the plain message box.
    QApplication::setApplicationName(QStringLiteral("Vindóka"));
    QApplication::setApplicationVersion(QStringLiteral(VINDOKA_VERSION));   // from project()
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("hu.vindoka.Vindoka"));

    TForm1 window;   // its creation rounds the shapes and greets with "Hello"

    // Shown centred and made the active window, also where no window manager
    // would activate it; its first activation makes the first exercise.
    window.show();
    window.activateWindow();
    return QApplication::exec();
}
