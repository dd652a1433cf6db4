#pragma once

#include "form/practicestate.h"
#include "ui_unit1.h"
#include "platform/randomgenerator.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class ModalLayer;
enum class BoxResult;
class ClickFilter;
class KeyGate;
class Narrator;
class OpenBox;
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

    // What happens on the window, each as it happens, for the narrator
    // (form/narrator.h), which tells a screen reader what it needs beyond the
    // controls' own names. Received through direct connections: what is told
    // in the middle of a handler comes before what the handler does next.
    // A new exercise is on the panels.
    void exerciseShown();
    // The answer was a number, checked: the verdict is on the feedback button.
    void answerChecked(bool right);
    // The counters on the window changed.
    void countersShown();
    void operationSwitched(bool multiplication);
    void countersReset();
    // F2: the pupil asks for the counters.
    void scoreAsked();
    // A table radio was checked; with an arrow, it keeps the keyboard.
    void tableChosen(QAbstractButton *radio, bool byArrow);
    // A box opened over the window.
    void boxOpened(OpenBox *box);
    // The goodbye pause begins.
    void leavingNow();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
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
    void tellScore();
    void exitQuestionAnswered(BoxResult result);
    bool closeRequested(QObject *Sender);
    void closeQuestionAnswered(BoxResult result);
    void goodbyePauseOver();
    int checkedTable() const;

    // The id of "Véletlen" among the table radios, whose ids are their tables.
    static constexpr int randomTableId = 0;
    static constexpr std::chrono::milliseconds goodbyePause{1200};

    PracticeState state;
    std::unique_ptr<RandomGenerator> random;
    SoundPlayer *sound = nullptr;
    ClickFilter *passiveClicks = nullptr;
    KeyGate *keyGate = nullptr;
    Narrator *narrator = nullptr;
    ModalLayer *modalLayer = nullptr;
    // The table radio checked last by the pupil.
    QAbstractButton *chosenTable = nullptr;
    QButtonGroup *tableButtons = nullptr;
    bool activatedOnce = false;
    // A table radio is being chosen with an arrow key: it keeps the keyboard.
    bool choosingByArrow = false;
    Leaving leavingState = Leaving::Practising;
    // The goodbye pause: the cue gets its time, the window stays painted.
    QTimer goodbye;
};

// The single window of the program, set before its construction finishes.
extern TForm1 *Form1;
