// Leaving the program: the exit button's question, the close question that
// every close request passes, and the goodbye pause; and how a box sits in
// the window and hands the keyboard back.

#include "support/formtesting.h"
#include "platform/dialogs.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

Q_DECLARE_METATYPE(Answer)

// How a box is reached.
enum class Reached { ExitButton, CloseRequest, NotANumber };
Q_DECLARE_METATYPE(Reached)

namespace {

struct Seen
{
    QStringList questions;
    bool formatOk = true;
};

// Answers the boxes in order as they open, noting each question and that
// the box looks as it should.
void answerInTurn(QList<Answer> answers, Seen &seen, QElapsedTimer *lastAnswered)
{
    if (answers.isEmpty())
        return;
    whenBoxOpens([answers, &seen, lastAnswered](QMessageBox *box) mutable {
        seen.questions << box->text();
        auto *yes = box->findChild<QPushButton *>(QStringLiteral("Igen"));
        auto *no = box->findChild<QPushButton *>(QStringLiteral("Nem"));
        seen.formatOk = seen.formatOk && box->windowTitle() == QStringLiteral("Megerősítés")
                        && box->icon() == QMessageBox::Question && yes && no
                        && yes->text() == QStringLiteral("&Igen") && no->text() == QStringLiteral("&Nem")
                        && box->defaultButton() == yes && box->escapeButton() == no
                        && box->buttons().indexOf(yes) < box->buttons().indexOf(no)
                        && QApplication::focusWidget() == yes;
        const Answer answer = answers.takeFirst();
        // The next box is looked for once this one is answered: an access key
        // presses its button only a moment later.
        QObject::connect(box, &QDialog::finished, box, [answers, &seen, lastAnswered] {
            if (lastAnswered)
                lastAnswered->start();
            answerInTurn(answers, seen, lastAnswered);
        });
        answerBox(box, answer);
    });
}

// A click as the window system delivers it: to whatever lies at that point
// of the window, which may be something drawn over the control.
void clickThroughWindow(TForm1 &form, QWidget *control, QPoint at)
{
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, control->mapTo(&form, at));
}

const QString kExitQuestion = QStringLiteral("Biztosan ki akarsz lépni ?");
const QString kCloseQuestion = QStringLiteral("Egészen biztos vagy benne, hogy kilépsz ?");

} // namespace

class LeavingTest : public QObject
{
    Q_OBJECT

private slots:
    void exitButton_data();
    void exitButton();
    void closeRequest_data();
    void closeRequest();
    void exitAnswerHandsStraightOver_data();
    void exitAnswerHandsStraightOver();
    void goodbyePauseKeepsPaintingAndTakesNoInput();
    void boxIsPartOfTheWindowAndModal();
    void digitTypedRightAfterTheAnswer_data();
    void digitTypedRightAfterTheAnswer();
    void boxWithNoWindowOnScreen();
    void windowGoesWithABoxOpen();
};

void LeavingTest::exitButton_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<bool>("closes");
    const QStringList both{kExitQuestion, kCloseQuestion};
    const QStringList stay{"YoullRegretThat", "Revenge"};
    const QStringList leave{"YoullRegretThat", "Revenge", "ByeBye"};
    QTest::newRow("Nem") << QList{Answer::Nem} << QStringList{kExitQuestion} << QStringList{"YoullRegretThat"} << false;
    QTest::newRow("Escape") << QList{Answer::Escape} << QStringList{kExitQuestion} << QStringList{"YoullRegretThat"} << false;
    QTest::newRow("title bar") << QList{Answer::TitleBarClose} << QStringList{kExitQuestion} << QStringList{"YoullRegretThat"} << false;
    QTest::newRow("Alt+N") << QList{Answer::AltN} << QStringList{kExitQuestion} << QStringList{"YoullRegretThat"} << false;
    QTest::newRow("Alt+I, Alt+N") << QList{Answer::AltI, Answer::AltN} << both << stay << false;
    QTest::newRow("Igen, Nem") << QList{Answer::Igen, Answer::Nem} << both << stay << false;
    QTest::newRow("Igen, Escape") << QList{Answer::Igen, Answer::Escape} << both << stay << false;
    QTest::newRow("Enter, Nem") << QList{Answer::Enter, Answer::Nem} << both << stay << false;
    QTest::newRow("Igen, Igen") << QList{Answer::Igen, Answer::Igen} << both << leave << true;
    QTest::newRow("Igen, Enter") << QList{Answer::Igen, Answer::Enter} << both << leave << true;
    QTest::newRow("Enter, title bar") << QList{Answer::Enter, Answer::TitleBarClose} << both << leave << true;
    QTest::newRow("Alt+I, Alt+I") << QList{Answer::AltI, Answer::AltI} << both << leave << true;
}

void LeavingTest::exitButton()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, cues);
    QFETCH(bool, closes);
    auto form = openWindow(31);
    QSignalSpy cueSpy(form.get(), &TForm1::cueRequested);
    form->OsztasClick();
    form->Annyi->setText(QStringLiteral("1"));
    form->EllenGombClick();
    const QString exercise = form->Hanyszor->text() + "/" + form->Mennyi->text();
    const PracticeState before = form->practice();
    cueSpy.clear();

    Seen seen;
    QElapsedTimer lastAnswered;
    answerInTurn(answers, seen, &lastAnswered);
    QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    QVERIFY(waitUntilSettled(*form));
    const qint64 pause = lastAnswered.elapsed();

    QCOMPARE(seen.questions, questions);
    QVERIFY(seen.formatOk);
    QCOMPARE(cueNames(cueSpy), cues);
    QCOMPARE(form->isVisible(), !closes);
    if (closes) {
        // The goodbye cue gets its 1,200 ms before the window goes.
        qInfo("the window went %lld ms after the last answer", pause);
        QVERIFY2(pause >= 1200 && pause < 2000, qPrintable(QString::number(pause)));
    } else {
        QTRY_COMPARE(QApplication::focusWidget(), form->Annyi);
        QCOMPARE(form->Hanyszor->text() + "/" + form->Mennyi->text(), exercise);
        QCOMPARE(form->practice().OsszDb, before.OsszDb);
        QCOMPARE(form->practice().RosszDb, before.RosszDb);
        QVERIFY(!form->practice().SzorzasMod);
    }
}

void LeavingTest::closeRequest_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Igen") << Answer::Igen << true;
    QTest::newRow("Enter") << Answer::Enter << true;
    QTest::newRow("title bar") << Answer::TitleBarClose << true;
    QTest::newRow("Nem") << Answer::Nem << false;
    QTest::newRow("Escape") << Answer::Escape << false;
}

void LeavingTest::closeRequest()
{
    QFETCH(Answer, answer);
    QFETCH(bool, closes);
    auto form = openWindow(37);
    QSignalSpy cueSpy(form.get(), &TForm1::cueRequested);
    cueSpy.clear();

    // Any close request other than the exit button's asks only the close question.
    Seen seen;
    answerInTurn({answer}, seen, nullptr);
    // A close event on the native window is what the window system sends.
    QCloseEvent request;
    QApplication::sendEvent(form->windowHandle(), &request);
    QVERIFY(!request.isAccepted());   // not while the question is open
    QVERIFY(waitUntilSettled(*form));

    QCOMPARE(seen.questions, QStringList{kCloseQuestion});
    QVERIFY(seen.formatOk);
    QCOMPARE(cueNames(cueSpy), closes ? QStringList{"ByeBye"} : QStringList{});
    QCOMPARE(form->isVisible(), !closes);
}

void LeavingTest::exitAnswerHandsStraightOver_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("Igen") << Answer::Igen;
    QTest::newRow("Enter") << Answer::Enter;
    QTest::newRow("Alt+I") << Answer::AltI;
}

// "&Igen" on the exit question asks the close question at once, in the same
// turn: the window stays covered, the keyboard goes from one box to the
// other without touching the answer box (a screen reader would announce it),
// and no close event goes round through the window. "&Igen" there starts the
// pause the same way.
void LeavingTest::exitAnswerHandsStraightOver()
{
    QFETCH(Answer, answer);
    auto form = openWindow(41);
    QWidget *layer = form->findChild<QWidget *>(QStringLiteral("ModalLayer"));
    QVERIFY(layer);

    struct Watch : QObject
    {
        QObject *answerBox = nullptr;
        QObject *layer = nullptr;
        QObject *window = nullptr;
        QStringList seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == answerBox && event->type() == QEvent::FocusIn)
                seen << QStringLiteral("answer box focused");
            else if (watched == layer && event->type() == QEvent::Hide)
                seen << QStringLiteral("layer hidden");
            else if (watched == window && event->type() == QEvent::Close)
                seen << QStringLiteral("close event");
            return false;
        }
    } watch;
    watch.answerBox = form->Annyi;
    watch.layer = layer;
    watch.window = form.get();

    QStringList questions;
    whenBoxOpens([&](QMessageBox *exitBox) {
        questions << exitBox->text();
        form->Annyi->installEventFilter(&watch);
        layer->installEventFilter(&watch);
        form->installEventFilter(&watch);
        answerBox(exitBox, answer);
        whenBoxOpens([&](QMessageBox *closeBox) {
            questions << closeBox->text();
            if (QApplication::focusWidget() != closeBox->defaultButton())
                watch.seen << QStringLiteral("close question without the keyboard");
            answerBox(closeBox, Answer::Igen);
        });
    });
    QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    QTRY_COMPARE(form->leaving(), TForm1::Leaving::Pausing);

    QCOMPARE(questions, (QStringList{kExitQuestion, kCloseQuestion}));
    QVERIFY2(watch.seen.isEmpty(), qPrintable(watch.seen.join(QStringLiteral(", "))));
    QVERIFY(layer->isVisible());
    QCOMPARE(QApplication::focusWidget(), layer);
    form->Annyi->removeEventFilter(&watch);
    layer->removeEventFilter(&watch);
    form->removeEventFilter(&watch);
}

void LeavingTest::goodbyePauseKeepsPaintingAndTakesNoInput()
{
    auto form = openWindow(43);
    QSignalSpy cueSpy(form.get(), &TForm1::cueRequested);
    cueSpy.clear();
    const QString exercise = form->Hanyszor->text() + "/" + form->Mennyi->text();

    int paints = 0;
    struct PaintCounter : QObject
    {
        int &count;
        explicit PaintCounter(int &count) : count(count) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paintCounter(paints);
    form->installEventFilter(&paintCounter);

    struct DuringPause
    {
        bool ran = false;
        bool boxGone = false;
        bool windowShown = false;
        bool repainted = false;
        QStringList laterQuestions;
    } during;
    QElapsedTimer sinceAnswer;
    whenBoxOpens([&](QMessageBox *box) {
        sinceAnswer.start();
        answerBox(box, Answer::Igen);
        QTimer::singleShot(300, form.get(), [&] {
            during.ran = true;
            during.boxGone = openBox() == nullptr;
            during.windowShown = form->isVisible();
            const int paintsBefore = paints;
            form->update();
            QTest::qWait(50);
            during.repainted = paints > paintsBefore;

            // Typing, an answer, clicks on a button and a table, and a second
            // close request: none of them may do anything.
            whenBoxOpens([&](QMessageBox *late) {
                during.laterQuestions << late->text();
                answerBox(late, Answer::Nem);
            }, 800);
            QTest::keyClick(form->windowHandle(), Qt::Key_5);
            QTest::keyClick(form->windowHandle(), Qt::Key_Return);
            clickThroughWindow(*form, form->Nullazas, form->Nullazas->rect().center());
            clickThroughWindow(*form, form->RB7, QPoint(5, 8));
            QCloseEvent again;
            QApplication::sendEvent(form->windowHandle(), &again);
        });
    });
    QCloseEvent request;
    QApplication::sendEvent(form->windowHandle(), &request);
    QVERIFY(waitUntilSettled(*form));
    const qint64 pause = sinceAnswer.elapsed();

    QVERIFY(during.ran);
    QVERIFY(during.boxGone);
    QVERIFY(during.windowShown);
    QVERIFY(during.repainted);
    QTest::qWait(900);   // anything held back would arrive now
    QCOMPARE(during.laterQuestions, QStringList{});
    QCOMPARE(cueNames(cueSpy), QStringList{"ByeBye"});
    QVERIFY(!form->isVisible());
    QCOMPARE(form->Annyi->text(), QString());
    QVERIFY(form->RB2->isChecked());
    QCOMPARE(form->practice().OsszDb, 0);
    QCOMPARE(form->Hanyszor->text() + "/" + form->Mennyi->text(), exercise);
    qInfo("the window went %lld ms after the answer", pause);
    QVERIFY2(pause >= 1200 && pause < 2000, qPrintable(QString::number(pause)));
}

void LeavingTest::boxIsPartOfTheWindowAndModal()
{
    auto form = openWindow(17);
    const PracticeState before = form->practice();
    const QString exercise = form->Hanyszor->text() + "/" + form->Mennyi->text();
    const bool table2 = form->RB2->isChecked();

    struct
    {
        bool opened = false;
        bool inWindow = false;
        QPoint offCentre;
        QString caption;
        QString afterTextClick;
        QStringList tabStops;
        QStringList laterQuestions;
        bool escapeAnswered = false;
    } seen;
    whenBoxOpens([&](QMessageBox *box) {
        seen.opened = true;
        seen.inWindow = box->window() == form.get();
        const QRect area = boxScreenArea(box);
        seen.offCentre = area.center() - form->geometry().center();
        if (auto *caption = box->parentWidget()->findChild<QLabel *>())
            seen.caption = caption->text();
        // A click on the question leaves the keyboard on the button, where
        // Space and Enter answer.
        if (auto *question = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            clickThroughWindow(*form, question, question->rect().center());
            seen.afterTextClick = QApplication::focusWidget()->objectName();
        }
        // Tab goes round the box's two buttons only.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.tabStops << QApplication::focusWidget()->objectName();
        }
        // Nothing in the window behind reacts, and a close request from the
        // window system asks no second question.
        whenBoxOpens([&](QMessageBox *late) {
            if (late != box) {
                seen.laterQuestions << late->text();
                answerBox(late, Answer::Nem);
            }
        }, 500);
        clickThroughWindow(*form, form->Nullazas, form->Nullazas->rect().center());
        clickThroughWindow(*form, form->RB7, QPoint(5, 8));
        clickThroughWindow(*form, form->Annyi, form->Annyi->rect().center());
        QTest::keyClick(form->windowHandle(), Qt::Key_5);
        QCloseEvent request;
        QApplication::sendEvent(form->windowHandle(), &request);
        QTest::qWait(600);
        QVERIFY(box->isVisible());
        // The clicks behind the box left the keyboard in it: Escape answers it.
        const QPointer<QMessageBox> open(box);   // an answered box goes soon after
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
        seen.escapeAnswered = !open || !open->isVisible();
        if (!seen.escapeAnswered)
            answerBox(box, Answer::Nem);
    });
    QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    QVERIFY(waitUntilSettled(*form));

    QVERIFY(seen.opened);
    QVERIFY(seen.inWindow);
    QVERIFY2(seen.offCentre.manhattanLength() <= 2,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(seen.offCentre.x()).arg(seen.offCentre.y())));
    QCOMPARE(seen.caption, QStringLiteral("Megerősítés"));
    QCOMPARE(seen.afterTextClick, QStringLiteral("Igen"));
    QCOMPARE(seen.tabStops, (QStringList{"Nem", "Igen", "Nem"}));
    QCOMPARE(seen.laterQuestions, QStringList{});
    QVERIFY(seen.escapeAnswered);
    QVERIFY(form->isVisible());
    QCOMPARE(form->practice().OsszDb, before.OsszDb);
    QCOMPARE(form->Hanyszor->text() + "/" + form->Mennyi->text(), exercise);
    QCOMPARE(form->RB2->isChecked(), table2);
    QVERIFY(!form->RB7->isChecked());

    // The keyboard is back in the answer box the moment the box has gone.
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    QCOMPARE(form->Annyi->text(), QString());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
    QCOMPARE(form->Annyi->text(), QStringLiteral("5"));
}

void LeavingTest::digitTypedRightAfterTheAnswer_data()
{
    QTest::addColumn<QString>("typedFirst");
    QTest::addColumn<Reached>("reached");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("exit question, Nem") << QString() << Reached::ExitButton << Answer::Nem;
    QTest::newRow("exit question, Escape") << QString() << Reached::ExitButton << Answer::Escape;
    QTest::newRow("wrong answer, exit question, Nem") << QStringLiteral("99") << Reached::ExitButton << Answer::Nem;
    QTest::newRow("wrong answer, close request, Nem") << QStringLiteral("99") << Reached::CloseRequest << Answer::Nem;
    QTest::newRow("not a number, OK") << QStringLiteral("x") << Reached::NotANumber << Answer::Ok;
    QTest::newRow("not a number, Enter") << QStringLiteral("x") << Reached::NotANumber << Answer::Enter;
}

// A key already on its way when the box is answered reaches the window
// through the window system, before the code that asked has carried on. It
// must act on the answer box as that code leaves it: with its whole text
// selected, so that the digit replaces a wrong answer or a letter, however
// the box was reached.
void LeavingTest::digitTypedRightAfterTheAnswer()
{
    QFETCH(QString, typedFirst);
    QFETCH(Reached, reached);
    QFETCH(Answer, answer);
    auto form = openWindow(23);
    if (reached != Reached::NotANumber && !typedFirst.isEmpty()) {
        QTest::keyClicks(form->Annyi, typedFirst);
        QTest::keyClick(form->Annyi, Qt::Key_Return);
        QCOMPARE(form->practice().RosszDb, 1);
        QCOMPARE(form->Annyi->text(), typedFirst);
    }
    bool answered = false;
    whenBoxOpens([&](QMessageBox *box) {
        answerBox(box, answer);
        QTest::keyClick(form->windowHandle(), Qt::Key_5);
        answered = true;
    });
    switch (reached) {
    case Reached::ExitButton:
        QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
        break;
    case Reached::CloseRequest: {
        QCloseEvent request;
        QApplication::sendEvent(form->windowHandle(), &request);
        break;
    }
    case Reached::NotANumber:
        QTest::keyClicks(form->Annyi, typedFirst);
        QTest::keyClick(form->Annyi, Qt::Key_Return);
        break;
    }
    QTRY_VERIFY(answered);
    QTRY_COMPARE(form->Annyi->text(), QStringLiteral("5"));
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    QVERIFY(form->isVisible());
}

// The window may go while a box is open in it: the box goes with it, and the
// question is never answered.
void LeavingTest::windowGoesWithABoxOpen()
{
    auto *window = new QWidget;
    auto *asking = new QLineEdit(window);
    window->resize(400, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    OpenBox *open = confirm(asking, kExitQuestion);
    int answers = 0;
    connect(open, &OpenBox::answered, this, [&answers] { ++answers; });
    const QPointer<QMessageBox> box(open->messageBox());
    QVERIFY(box && box->isVisible());
    delete window;
    QVERIFY(!box);
    QTest::qWait(50);
    QCOMPARE(answers, 0);
}

// With no window on screen to hold it, a box still opens, as a window of its
// own, and still answers as it should.
void LeavingTest::boxWithNoWindowOnScreen()
{
    auto form = createWindow();   // never shown
    bool ownWindow = false;
    whenBoxOpens([&](QMessageBox *box) {
        ownWindow = box->isWindow() && box->isModal();
        answerBox(box, Answer::Escape);
    });
    QList<BoxResult> results;
    connect(confirm(form->Annyi, kExitQuestion), &OpenBox::answered, this,
            [&results](BoxResult result) { results << result; });
    QTRY_COMPARE(results, QList{BoxResult::No});
    QVERIFY(ownWindow);
}

QTEST_MAIN(LeavingTest)
#include "tst_leaving.moc"
