#pragma once

#include <QObject>
#include <QString>

class Announcer;
class OpenBox;
class QAbstractButton;
class QuietName;
class TForm1;

// Everything a screen reader is told of the practice window beyond the
// controls' own names: the verdicts, the exercises and the confirmations as
// announcements, the exercise in the answer box's name, the counters in its
// description, the exercise an arrow brought before the radio's name, and
// the table radios read as one group. It follows what the
// window signals (direct connections, so a thing told in the middle of a
// handler comes before what the handler does next) and reads the rest off
// the window as a pupil would. How its words reach this build's screen
// reader is the announcer's (platform/announcer.h).
//
// What is said while one handler runs is spoken as one message when control
// is back in the event loop, unless the keyboard comes to the answer box
// meanwhile: then it is heard before the answer box is read, and the
// exercise is in the answer box's name.
class Narrator : public QObject
{
    Q_OBJECT
public:
    // Made by the window, which owns it.
    explicit Narrator(TForm1 *form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void exerciseShown();
    void answerChecked(bool right);
    void countersShown();
    void tableChosen(QAbstractButton *radio, bool byArrow);
    // The exercise on the panels, and the counters, in words.
    QString exerciseAloud() const;
    QString scoreAloud() const;

    TForm1 *form;
    Announcer *announcer;
    // The answer box's name: the exercise.
    QuietName *answerName;
    // The first exercise is read with the answer box as the window opens.
    bool started = false;
    // The table radio an arrow just chose, which takes the keyboard next.
    QAbstractButton *arrowRadio = nullptr;
    // An answer has been checked: the answer box no longer needs its hint.
    bool counting = false;
};

// The exercise as a child reads it out in class: "6-szor 2 mennyi?",
// "12 osztva 3-mal mennyi?" (first and second as the panels show them).
QString exerciseInWords(bool multiplication, int first, int second);
