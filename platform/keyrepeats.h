#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;
class QWindow;

// Tells a held key's repeats from fresh presses, for one window, the same on
// every platform: a repeat reaches the window marked as one (isAutoRepeat()),
// whether or not the platform marked it. Every handler, and every box opened
// in the window, can then tell one press from a held key by that flag alone.
//
// A key is known by its scan code (by its key code where there is none), so
// that two keys giving the same character, a digit on the main keyboard and
// on the keypad, are two keys.
//
// A press of a key that is already down is a repeat. On X11 the application
// asks the X server for detectable auto-repeat, so that a held key repeats as
// presses alone. Without that the X server repeats a key as a release and a
// press with one time stamp, and the toolkit leaves the first such pair
// unmarked: only on such a server does a press at the very moment of its own
// key's release count as a repeat. (Elsewhere it is a fresh press, as a
// scripted or on-screen keyboard may send it.)
class KeyRepeats : public QObject
{
public:
    explicit KeyRepeats(QWidget *window);
    ~KeyRepeats() override;

    // The key's identity for these rules: its scan code, or its key code.
    static quint32 physicalKey(const QKeyEvent *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isRepeat(const QKeyEvent *key) const;
    void track(const QKeyEvent *key);

    QWidget *window;
    // Keys down now, and the time stamp of each key's last release.
    QHash<quint32, bool> down;
    QHash<quint32, quint64> releasedAt;
    // An X server that repeats with release and press pairs.
    bool releaseAndPressRepeat = false;
};
