#pragma once

// What a screen reader is told beyond the controls' own names and roles: the
// means. What is said, and when, is the narrator's (form/narrator.h).
//
// The screen readers a build meets differ by generation, and each generation
// has a source file of its own, picked by CMake by Qt's version:
//
// - announcer_notification.cpp: Qt before 6.8, with Orca 43. While the
//   keyboard focus stays where it is, Orca speaks a widget whose role is
//   "notification" when that widget is shown. It says nothing for Alert
//   events, nor for a changed name or description, of the focused widget or
//   of another. A notification inside a status bar is spoken without its
//   role word ("értesítés"), and the labels inside it are what Orca speaks
//   and puts on the braille line as its message. Orca speaks a notification
//   shown before the focus moves first, and says by itself that text the
//   program selected is selected ("kijelölve").
// - announcer_announcement.cpp: Qt 6.8 and later (Orca 48, and Windows),
//   with Qt's own announcement event, which Orca 48 speaks and shows in
//   braille as a flash message. Orca 48 handles the focus before any
//   announcement, even one sent ahead of it, and reads the focused widget
//   again whenever its name changes: so a change of the focused widget's
//   name is never sent (QuietName below), and what must come first where the
//   keyboard moves is read as the head of the new focus's name. It ignores a
//   selection that no key made.
//
// Both readers read radio buttons as a group only inside an object whose
// role is a grouping: a plain frame is taken for a window of its own.

#include <QStringList>
#include <QWidget>

class QAccessibleEvent;
class QLabel;
class QMessageBox;
class QuietName;

// What this build's screen reader generation does by itself.
struct ScreenReader
{
    // It says that text the program selected is selected.
    bool tellsSelection;
    // It keeps a widget's name as it last read it, until told of a change,
    // but reads it afresh, silently, when told that the widget it reads now
    // takes the focus again.
    bool keepsNames;
    // It shows a dialog on the braille line by its focused button alone.
    bool dialogTextOnButton;
    // What must be heard before it reads the widget the keyboard moves to
    // goes at the head of that widget's name (the reader reads the focus
    // before any announcement); otherwise it is announced before the move.
    bool newsInFocusName;
    // It says a group's name again before every radio of the group that the
    // keyboard moves to: it knows a radio's group only by a member-of
    // relation, which Qt does not give.
    bool repeatsGroupName;
};
extern const ScreenReader screenReader;

// Speaks short texts through a screen reader without moving the focus. It
// draws nothing, takes no clicks and no focus (a widget of no size, hidden
// where the announcement event serves; before it, a status bar with a
// notification in it that is hidden and shown again with each text, as the
// text of the label inside it, so that a text equal to the last one is
// spoken again too).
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
    // Speaks what was said so that it is heard first when the keyboard moves
    // to the widget that `next` names: before the screen reader reads it.
    void speakWith(QuietName *next);
    // Forgets what was said and not yet spoken.
    void discard();

    // The text spoken last.
    QString spoken() const { return last; }
    // The text an accessibility event carries to the screen reader if it is
    // this announcer speaking, as the reader gets it; a null string if not.
    QString heard(QAccessibleEvent *event) const;

private:
    // The generation's own: the widgets it speaks through, and speaking.
    void build();
    void deliver(const QString &text);
    QString take();

    QStringList pending;
    QString last;
    QWidget *notification = nullptr;
    QLabel *message = nullptr;
    bool scheduled = false;
};

// A control's name for a screen reader that is read whenever the control is
// read (as the keyboard comes to it, by "where am I"), but whose changes are
// not told: the control's accessible interface reads the name from a
// property (a text box gets an interface of the program's own for it; a
// button has the modal layer's, which reads it too). A change of a widget's
// own accessible name is always sent, and Orca 48 then reads the control
// again. The control's accessible name at the start is the first name.
class QuietName : public QObject
{
    Q_OBJECT
public:
    explicit QuietName(QWidget *named);

    void setName(const QString &name);
    // News read before the name the next time the widget is read, or after
    // it (a sequel); each goes when the widget loses the keyboard, or with
    // the next name.
    void setNews(const QString &news);
    void setSequel(const QString &sequel);
    // The box's name or description changed while it has the keyboard: a
    // screen reader that keeps what it read of it (Orca 48) is made to read
    // it afresh the next time, and the braille line shows it as it is now,
    // without a word.
    void readAfresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QWidget *named;
    QString lasting;
    QString news;
    QString sequel;
};

// The name a screen reader is to read for the widget, if it has a QuietName;
// a null string otherwise.
QString quietNameOf(const QWidget *widget);

// Shows a panel to a screen reader as a named group, as a group box would be,
// without changing how it looks. Radio buttons in it are read with the
// group's name when the focus comes to them from outside the group; where
// the reader would say it with every move inside (screenReader.
// repeatsGroupName), the group has no name while the keyboard moves from
// radio to radio.
void exposeAsGroup(QWidget *panel);

// Shows a panel to a screen reader as a modal dialog named by its caption,
// and the box that fills it as a part with no name of its own, so that the
// box's text is read once, with the dialog. Where the reader puts only the
// focused button on the braille line (screenReader.dialogTextOnButton), the
// text is read as the head of the first button's name instead, and not with
// the dialog: once, and on the braille line.
void exposeAsModalDialog(QWidget *panel, QMessageBox *box);
