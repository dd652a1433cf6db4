#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QPointer>

class QKeyEvent;
class QWidget;

// One press, one answer: the keyboard's way into one window. Every key the
// window system sends the window passes here before any widget in it sees
// it. The gate knows which keys are down, and so tells a held key's repeats
// from fresh presses the same on every platform; the window's handlers and
// the boxes opened in it ask it (isRepeat()). It copies and re-sends nothing.
//
// A key that answered a box acts no more until it is released (spendKeysDown()):
// the gate holds back its repeats, and its release, wherever the keyboard is
// by then. Its next fresh press acts as usual.
//
// A key is known by its scan code (by its key code where there is none), so
// that two keys giving the same character, a digit on the main keyboard and
// on the keypad, are two keys.
//
// How a held key repeats differs. On Wayland the toolkit sends a release and
// a press for each repeat, both marked as repeats (isAutoRepeat()). On X11
// the application asks the X server for detectable auto-repeat, and a held
// key then repeats as presses alone, unmarked: a press of a key that is down
// is a repeat. An X server without that repeats a key as a release and a
// press with one time stamp, which the toolkit does not always mark: only
// there does a press at the very moment of its own key's release count as a
// repeat. (Elsewhere it is a fresh press, as a scripted or on-screen keyboard
// may send it.)
class KeyGate : public QObject
{
    Q_OBJECT
public:
    // The gate of widget's window, made on first use; the window owns it.
    static KeyGate *of(QWidget *widget);
    ~KeyGate() override;

    // The key's identity for these rules: its scan code, or its key code.
    static quint32 physicalKey(const QKeyEvent *key);

    // Whether this press (or shortcut check) is a held key's repeat, or this
    // release a repeat's. The gate judges a key as it reaches the window; a
    // key event sent to a widget directly counts as the event says.
    bool isRepeat(const QKeyEvent *key) const;

    // A box has been answered: every key down now, but the modifiers, has
    // done its work until it is released.
    void spendKeysDown();

    // Fresh presses are numbered as they reach the window: the number of the
    // last one, so far.
    quint64 pressesSoFar() const { return presses; }
    // For a release on its way into the window: the number of the fresh
    // press it ends, or 0 where it ends none (a repeat's release, a second
    // release, a key event sent to a widget directly).
    quint64 pressEndedBy(const QKeyEvent *release) const;

    // Whether the window system repeats a held key as a release and a press
    // with one time stamp; found out on X11 when the gate is made.
    void setReleaseAndPressRepeats(bool pairs) { releaseAndPressRepeat = pairs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeyGate(QWidget *window);
    bool judge(const QKeyEvent *key) const;
    void track(const QKeyEvent *key);

    QPointer<QWidget> window;
    // Keys down now (with their key codes), and the time stamp of each
    // key's last release.
    QHash<quint32, int> down;
    QHash<quint32, quint64> releasedAt;
    // The number of each key's last fresh press, until its release.
    QHash<quint32, quint64> pressNumber;
    quint64 presses = 0;
    // Keys that answered a box, until their next fresh press.
    QSet<quint32> spent;
    // The key event on its way into the window now, and whether it is a repeat.
    struct Judged
    {
        const QKeyEvent *event = nullptr;
        int type = 0;
        quint32 id = 0;
        quint64 timestamp = 0;
        bool repeat = false;
        quint64 pressEnded = 0;
    } current;
    bool releaseAndPressRepeat = false;
};
