#pragma once

#include "form/practicestate.h"
#include "ui_unit1.h"
#include "platform/randomgenerator.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class Announcer;
class QuietName;
class ModalLayer;
enum class BoxResult;
class ClickFilter;
class KeyGate;
class QAbstractButton;
class QButtonGroup;
class SoundPlayer;

// The practice window. Every control of the layout is a field of this class
// (from Ui::TForm1), and every reaction of the program is one of its handlers.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    const PracticeState &practice() const { return state; }
    // Tests fix the seed through their own generator.
    void setRandomGenerator(std::unique_ptr<RandomGenerator> generator);
    SoundPlayer &soundPlayer() { return *sound; }

    // Where the way out stands: practising, one of the two questions open,
    // the goodbye pause, or the window allowed to close.
    enum class Leaving { Practising, AskingExit, AskingClose, Pausing, Closing };
    Leaving leaving() const { return leavingState; }

public slots:
    void EllenGombClick(QObject *Sender = nullptr);
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void GeneralasClick(QObject *Sender = nullptr);
    void KilepGombClick(QObject *Sender = nullptr);
    void NullazasClick(QObject *Sender = nullptr);
    void OsztasClick(QObject *Sender = nullptr);
    void BeallaitasClick(QObject *Sender = nullptr);
    void NePiszkaljClick(QObject *Sender = nullptr);
    void Szoveg(const QString &Name);

signals:
    // Every cue the window asks for, in order, whether or not it can sound.
    void cueRequested(const QString &name);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void bindEvents();
    // A box or the goodbye pause lies over the window: nothing beneath acts.
    bool behindABox() const;
    void loadPicture();
    void showCounter(QLabel *label, std::int32_t value);
    void showFeedback(const QString &text);
    void firstActivation();
    void keyboardToAnswer();
    void tableByArrow(QAbstractButton *radio, bool forward);
    void describeAnswerBox();
    void tellScore();
    // The three counters as the window shows them, in words.
    QString scoreAloud() const;
    void exitQuestionAnswered(BoxResult result);
    bool closeRequested(QObject *Sender);
    void closeQuestionAnswered(BoxResult result);
    void goodbyePauseOver();
    int checkedTable() const;
    // The exercise shown, in words a screen reader reads out.
    QString exerciseAloud() const;

    // The id of "Véletlen" among the table radios, whose ids are their tables.
    static constexpr int randomTableId = 0;
    static constexpr std::chrono::milliseconds goodbyePause{1200};

    PracticeState state;
    std::unique_ptr<RandomGenerator> random;
    SoundPlayer *sound = nullptr;
    ClickFilter *passiveClicks = nullptr;
    KeyGate *keyGate = nullptr;
    Announcer *announcer = nullptr;
    // The answer box's name: the exercise.
    QuietName *answerName = nullptr;
    ModalLayer *modalLayer = nullptr;
    // The table radio checked last by the pupil.
    QAbstractButton *chosenTable = nullptr;
    QButtonGroup *tableButtons = nullptr;
    bool activatedOnce = false;
    // A table radio is being chosen with an arrow key: it keeps the keyboard.
    bool choosingByArrow = false;
    // An answer has been checked: the answer box no longer needs its hint.
    bool checkedOnce = false;
    Leaving leavingState = Leaving::Practising;
    // The goodbye pause: the cue gets its time, the window stays painted.
    QTimer goodbye;
};

// The exercise as a child reads it out in class: "6-szor 2 mennyi?",
// "12 osztva 3-mal mennyi?" (first and second as the panels show them).
QString exerciseInWords(bool multiplication, int first, int second);

// The single window of the program, set before its construction finishes.
extern TForm1 *Form1;
