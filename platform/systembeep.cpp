/*
 * Rings the application's beep, then emits beeped() from one shared instance.
 */
#include "platform/systembeep.h"

#include <QApplication>

SystemBeep &SystemBeep::instance()
{
    static SystemBeep beeper;
    return beeper;
}

void SystemBeep::beep()
{
    QApplication::beep();
    emit instance().beeped();
}
