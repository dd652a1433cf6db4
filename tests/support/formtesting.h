#pragma once

// Shared helpers for the window's tests: a seeded generator, a window that is
// up and active, and a way to answer the modal boxes it opens.

#include "form/unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

// Suites that need a real window on an X server skip when run on their own,
// outside tests/with-servers.sh.
#define VINDOKA_REQUIRE_X_SERVER()                                                      \
    do {                                                                                \
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))                  \
            QSKIP("needs an X server (run through tests/with-servers.sh)");             \
    } while (false)

// A generator whose "reseed from the clock" always gives the same seed, so
// that a test sees a fixed sequence of exercises.
class SeededRandom : public RandomGenerator
{
public:
    explicit SeededRandom(unsigned seed) { engine.seed(seed); }
    void randomize() override {}  // keep the sequence going instead of restarting it
};

// Creates the window with a seeded generator, not yet shown.
inline std::unique_ptr<TForm1> createWindow(unsigned seed = 1)
{
    QApplication::setApplicationName(QStringLiteral("Vindóka"));
    auto form = std::make_unique<TForm1>();
    form->setRandomGenerator(std::make_unique<SeededRandom>(seed));
    return form;
}

// Shows the window as the program does at start-up and waits for its first
// activation.
inline void showWindow(TForm1 &form)
{
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        qWarning("window did not become active");
}

inline std::unique_ptr<TForm1> openWindow(unsigned seed = 1)
{
    auto form = createWindow(seed);
    showWindow(*form);
    return form;
}

// The table of the exercise on screen, and the right answer to it, read off
// the window as the pupil reads them.
inline int shownTable(const TForm1 &form)
{
    return form.Mennyi->text().toInt();
}

inline int rightAnswer(const TForm1 &form)
{
    const int first = form.Hanyszor->text().toInt();
    const int table = shownTable(form);
    if (form.practice().SzorzasMod)
        return first * table;
    return table ? first / table : 0;
}

inline QStringList cueNames(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &args : spy)
        names << args.at(0).toString();
    return names;
}

// The message box open now: inside the window, or a window of its own when
// there was no window on screen to put it in.
inline QMessageBox *openBox()
{
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        return box;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (auto *box : top->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
    return nullptr;
}

// The text of the box open now, or none.
inline QString openQuestion()
{
    QMessageBox *box = openBox();
    return box && box->isVisible() ? box->text() : QString();
}

// Where the box shows on the screen, with its caption bar: the panel that
// carries it inside the window, or its frame as a window of its own.
inline QRect boxScreenArea(QMessageBox *box)
{
    if (box->isWindow())
        return box->frameGeometry();
    QWidget *panel = box->parentWidget();
    return QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size());
}

// Waits (with a timer, while the test's event loop runs) for a modal message
// box to be up and active, then runs action on it.
inline void whenBoxOpens(std::function<void(QMessageBox *)> action, int timeoutMs = 5000)
{
    auto *poll = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, action = std::move(action), timeoutMs] {
        auto *box = openBox();
        if (box && box->isVisible() && box->isActiveWindow()) {
            poll->stop();
            poll->deleteLater();
            action(box);
        } else if (clock->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            if (QMessageBox *open = openBox())
                qWarning() << "a message box opened, but its window never became active:" << open->text();
            else
                qWarning("no message box opened in time");
        }
    });
    poll->start(5);
}

// Waits until the way out has come to rest: back to practising with no box
// open, or the window gone. Boxes open and answer while the event loop runs.
inline bool waitUntilSettled(TForm1 &form, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&form] {
        return !form.isVisible() || (form.leaving() == TForm1::Leaving::Practising && !openBox());
    }, timeoutMs);
}

// How a test answers a box.
enum class Answer { Igen, Nem, Escape, Enter, TitleBarClose, Ok, AltI, AltN };

inline void answerBox(QMessageBox *box, Answer answer)
{
    switch (answer) {
    case Answer::Igen:
        box->findChild<QPushButton *>(QStringLiteral("Igen"))->click();
        break;
    case Answer::Nem:
        box->findChild<QPushButton *>(QStringLiteral("Nem"))->click();
        break;
    case Answer::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    case Answer::Enter:
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return);
        break;
    case Answer::TitleBarClose:
        if (auto *close = box->isWindow() ? nullptr
                                          : box->parentWidget()->findChild<QToolButton *>(QStringLiteral("BoxClose")))
            close->click();
        else
            box->close();
        break;
    case Answer::Ok:
        box->button(QMessageBox::Ok)->click();
        break;
    case Answer::AltI:   // the access keys, through the window system as typed
    case Answer::AltN:
        QTest::keyClick(box->window()->windowHandle(), answer == Answer::AltI ? Qt::Key_I : Qt::Key_N,
                        Qt::AltModifier);
        break;
    }
}
