#pragma once

// What a screen reader is told beyond the controls' own names and roles.
//
// Measured with Orca 43 on Qt 6.4: while the keyboard focus stays where it is
// (the answer box), Orca speaks a widget whose role is "notification" when
// that widget is shown. It says nothing for Alert events, nor for a changed
// name or description, of the focused widget or of another. It reads radio
// buttons as a group only inside an object whose role is a grouping: a plain
// frame is taken for a window of its own.
//
// A notification inside a status bar is spoken without its role word
// ("értesítés"), and the labels inside it are what Orca speaks and puts on
// the braille line as its message; a notification without labels leaves the
// line blank for five seconds. Qt 6.8 has an announcement event of its own,
// which Orca 48 speaks and shows in braille: there it is used instead.

#include <QStringList>
#include <QWidget>

class QLabel;

// Speaks short texts through a screen reader without moving the focus. It
// draws nothing, takes no clicks and no focus: a status bar of no size, with
// a notification in it that is hidden and shown again with each text, as the
// text of the label inside it, so that a text equal to the last one is
// spoken again too.
//
// Texts said while one handler runs are joined, in the order they were said,
// and spoken as one once control is back in the event loop: a verdict and
// the exercise after it come as one message, heard in one go and shown whole
// in braille. speakNow() speaks them at once, so that they come before what
// the screen reader says next of the focus or the selection.
class Announcer : public QWidget
{
    Q_OBJECT
public:
    explicit Announcer(QWidget *window);

    void say(const QString &text);
    void speakNow();
    // Forgets what was said and not yet spoken.
    void discard();

    // The text spoken last.
    QString spoken() const { return last; }

private:
    QStringList pending;
    QString last;
    QWidget *notification = nullptr;
    QLabel *message = nullptr;
    bool scheduled = false;
};

// Shows a panel to a screen reader as a named group, as a group box would be,
// without changing how it looks. Radio buttons in it are read with the
// group's name when the focus comes to them.
void exposeAsGroup(QWidget *panel);
