#pragma once

// What a screen reader is told beyond the controls' own names and roles.
//
// Measured with Orca 43 on Qt 6.4: while the keyboard focus stays where it is
// (the answer box), Orca speaks a widget whose role is "notification" when
// that widget is shown, and reads its name then. It says nothing for Alert
// events, nor for a changed name or description, of the focused widget or of
// another. And it reads radio buttons as a group only inside an object whose
// role is a grouping: a plain frame is taken for a window of its own.

#include <QStringList>
#include <QWidget>

// Speaks short texts through a screen reader without moving the focus. A
// notification nobody sees: it draws nothing, takes no clicks and no focus.
// Each time it speaks it is hidden and shown again with its new text as its
// name, so that a text equal to the last one is spoken again too.
//
// Texts said while one handler runs are joined, in the order they were said,
// and spoken as one once control is back in the event loop: a verdict and
// the exercise after it come as one notification rather than the second
// cutting off the first.
class Announcer : public QWidget
{
    Q_OBJECT
public:
    explicit Announcer(QWidget *window);

    void say(const QString &text);
    // Forgets what was said and not yet spoken.
    void discard();

    // The text spoken last.
    QString spoken() const { return accessibleName(); }

private:
    void speak();

    QStringList pending;
};

// Shows a panel to a screen reader as a named group, as a group box would be,
// without changing how it looks. Radio buttons in it are read with the
// group's name when the focus comes to them.
void exposeAsGroup(QWidget *panel);
