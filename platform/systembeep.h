#pragma once

#include <QObject>

// The default system beep, observable by tests through beeped().
class SystemBeep : public QObject
{
    Q_OBJECT
public:
    static SystemBeep &instance();
    static void beep();

signals:
    void beeped();
};
