#include "platform/systembeep.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

SystemBeep &SystemBeep::instance()
{
    static SystemBeep beeper;
    return beeper;
}

void SystemBeep::beep()
{
#ifdef Q_OS_WIN
    // Windows' own beep, the sound the user has chosen for it, whichever
    // platform plugin draws the window (the offscreen one has no beep).
    MessageBeep(0);
#else
    QApplication::beep();
#endif
    emit instance().beeped();
}
