// The window as a desktop shows it: run inside a desktop's own compositor
// (tests/with-weston.sh, tests/with-kwin.sh) or a plain X server
// (tests/with-servers.sh). What the pupil sees is read from screenshots of the
// whole desktop; keys and clicks go in from outside, through the compositor's
// own seat, with xdotool, where the desktop has an input device.
//
// A large backdrop window of one colour lies behind the practice window, so
// that see-through corners show that colour and clicks there reach it.

#include "support/formtesting.h"
#include "support/xdotool.h"
#include "platform/dialogs.h"

#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>

namespace {

const QColor kMaroon(128, 0, 0);
const QColor kBackdrop(40, 90, 200);

class Backdrop : public QWidget
{
public:
    Backdrop()
    {
        setWindowTitle(QStringLiteral("backdrop"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, kBackdrop);
        setPalette(p);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// The whole desktop as the pupil sees it.
QImage screenshot()
{
    const QByteArray command = qgetenv("VINDOKA_SCREENSHOT");
    if (command.isEmpty()) {
        // A plain X server without a compositor: the root window holds it all.
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("desktop.png"));
    QProcess shot;
    shot.start(QString::fromLocal8Bit(command), {file});
    if (!shot.waitForFinished(20000)) {
        if (shot.error() == QProcess::Timedout)
            qWarning("screenshot: %s gave no answer within 20 s", command.constData());
        else
            qWarning("screenshot: %s: %s", command.constData(), qPrintable(shot.errorString()));
        return {};
    }
    if (shot.exitCode() != 0) {
        qWarning() << "screenshot failed:" << shot.readAllStandardError();
        return {};
    }
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Where the window lies on the desktop: the bounds of its maroon ground,
// the one maroon thing on the screen.
QRect windowOnScreen(const QImage &desktop)
{
    QRect bounds;
    for (int y = 0; y < desktop.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(desktop.constScanLine(y));
        for (int x = 0; x < desktop.width(); ++x)
            if ((line[x] & 0xffffff) == (kMaroon.rgb() & 0xffffff))
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

QByteArray inputDisplay()
{
    const QByteArray display = qgetenv("VINDOKA_INPUT_DISPLAY");
    if (!display.isEmpty())
        return display;
    // Without a compositor in between, X input goes straight to the server.
    if (QGuiApplication::platformName() == QStringLiteral("xcb") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return qgetenv("DISPLAY");
    return {};
}

// A key tapped as a keyboard taps it: press and release back to back.
// (QTest's own clicks run the event loop between the two, so that a box's
// handler could type its answer while the key that opened it is still down.)
void tap(QWindow *window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
{
    const QPointer<QWindow> alive(window);
    qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
    if (alive)
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
}

// Without an input device the keys are simulated, but only into the window
// that has the desktop's keyboard focus: with none, they are lost as real
// keys would be.
void simulatedKeys(const QList<QByteArray> &names)
{
    for (const QByteArray &name : names) {
        QWindow *focus = QGuiApplication::focusWindow();
        if (!focus)
            continue;
        if (name == "Escape")
            tap(focus, Qt::Key_Escape);
        else if (name == "Tab")
            tap(focus, Qt::Key_Tab);
        else if (name == "Return")
            tap(focus, Qt::Key_Return, {}, QStringLiteral("\r"));
        else if (name.startsWith("alt+"))
            tap(focus, Qt::Key(Qt::Key_A + (name.at(4) - 'a')), Qt::AltModifier);
        else if (name.at(0) >= '0' && name.at(0) <= '9')
            tap(focus, Qt::Key(Qt::Key_0 + (name.at(0) - '0')), {}, QString(QChar(name.at(0))));
        else
            tap(focus, Qt::Key(Qt::Key_A + (name.at(0) - 'a')), {}, QString(QChar(name.at(0))));
        QCoreApplication::processEvents();
        QTest::qWait(80);
    }
}

bool keys(const QList<QByteArray> &names)
{
    if (inputDisplay().isEmpty()) {
        simulatedKeys(names);
        return true;
    }
    return typeKeys(names);
}

// Active, and still so a moment later: an X client's own focus request can
// be taken back by the window manager.
bool staysActive(QWidget *window, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer steady;
    while (clock.elapsed() < timeoutMs) {
        if (!window->isActiveWindow())
            steady.invalidate();
        else if (!steady.isValid())
            steady.start();
        else if (steady.elapsed() >= 300)
            return true;
        QTest::qWait(10);
    }
    return false;
}

bool exerciseShown(const TForm1 &form)
{
    bool ok = false;
    form.Hanyszor->text().toInt(&ok);
    return ok && form.Mennyi->text() == QStringLiteral("2") && form.Annyi->text().isEmpty();
}

const QString kExitQuestion = QStringLiteral("Biztosan ki akarsz lépni ?");
const QString kCloseQuestion = QStringLiteral("Egészen biztos vagy benne, hogy kilépsz ?");

// A click on a control, as the pupil makes it: through the desktop's mouse,
// or where there is none, through the window as the desktop would deliver it.
bool clickOn(TForm1 &form, const QRect &onScreen, QWidget *control)
{
    const QPoint inWindow = control->mapTo(&form, control->rect().center());
    if (inputDisplay().isEmpty()) {
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, inWindow);
        return true;
    }
    return clickAt(onScreen.topLeft() + inWindow);
}

// The desktop asks the window to close, as its title bar's close button
// would: on X the window manager's message, elsewhere the same request
// through the window.
bool requestClose(TForm1 &form)
{
#ifdef XCLOSE_PATH
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        QProcess closer;
        closer.start(QStringLiteral(XCLOSE_PATH), {QString::number(form.winId())});
        QElapsedTimer clock;
        clock.start();
        while (closer.state() != QProcess::NotRunning && clock.elapsed() < 5000)
            QTest::qWait(5);
        return closer.state() == QProcess::NotRunning && closer.exitCode() == 0;
    }
#endif
    QTimer::singleShot(0, &form, [&form] {
        QCloseEvent request;
        QApplication::sendEvent(form.windowHandle(), &request);
    });
    return true;
}

// Counts the presses of one key that reach the window from the desktop.
class PressCounter : public QObject
{
public:
    PressCounter(QWindow *window, int key) : key(key) { window->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == key)
            ++presses;
        return false;
    }

private:
    int key;
};

// How far apart two colours are in lightness: the contrast ratio of their
// relative luminances, from 1 (the same) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// A window of these suites is hidden before it is deleted, and the events
// of its hiding are handled first. Deleted while shown, its last buffer was
// once destroyed while Qt 6.4's Wayland event thread was still dispatching
// an event of it, and libwayland's assertion ended the suite (weston, in a
// sanitizer run).
struct HiddenFirst
{
    void operator()(TForm1 *form) const
    {
        form->hide();
        QTest::qWait(200);
        delete form;
    }
};
using DesktopWindow = std::unique_ptr<TForm1, HiddenFirst>;

class DesktopsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstExerciseAppears();
    void cornersSeeThrough();
    void cornerClicksGoThrough();
    void boxGivesKeyboardBack_data();
    void boxGivesKeyboardBack();
    void heldEnterChecksOnce();
    void heldKeyAtTheExitQuestion_data();
    void heldKeyAtTheExitQuestion();
    void accessLetterThenDigit_data();
    void accessLetterThenDigit();
    void clicksBehindABoxLeaveItTheKeyboard();
    void answerBoxAsItWasAfterABox_data();
    void answerBoxAsItWasAfterABox();
    void boxShowsItsButtonsPlainly();

private:
    DesktopWindow openOnDesktop();
    DesktopWindow readyForInput(QRect &onScreen);
    QRect locate();

    std::unique_ptr<Backdrop> backdrop;
};

void DesktopsTest::initTestCase()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("wayland") && platform != QStringLiteral("xcb"))
        QSKIP("needs a desktop (run through tests/with-weston.sh, with-kwin.sh or with-servers.sh)");
    qInfo("desktop: %s, platform: %s", qgetenv("VINDOKA_DESKTOP").constData(), qPrintable(platform));
    backdrop = std::make_unique<Backdrop>();
    backdrop->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    backdrop->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(backdrop.get()));
    QTest::qWait(300);
}

DesktopWindow DesktopsTest::openOnDesktop()
{
    DesktopWindow form(createWindow(5).release());
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("the window was not exposed");
    return form;
}

// The window's place on the screenshot, once it has an exercise to show.
QRect DesktopsTest::locate()
{
    QTest::qWait(400);   // the compositor draws the new frame
    const QImage desktop = screenshot();
    if (desktop.isNull())
        return {};
    return windowOnScreen(desktop);
}

// Also where the desktop never activates the window (a compositor without
// a keyboard): the exercise comes at about the same moment. That moment is
// counted from the window's first paint, when the desktop has put it on the
// screen; how long the desktop takes to get there is its own affair.
void DesktopsTest::firstExerciseAppears()
{
    DesktopWindow form(createWindow(5).release());
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    QElapsedTimer clock;
    clock.start();
    struct FirstPaint : QObject
    {
        const QElapsedTimer &clock;
        qint64 at = -1;
        explicit FirstPaint(const QElapsedTimer &clock) : clock(clock) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && at < 0)
                at = clock.elapsed();
            return false;
        }
    } firstPaint(clock);
    form->installEventFilter(&firstPaint);
    form->show();
    form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(exerciseShown(*form), 5000);
    const qint64 shownAt = clock.elapsed();
    QVERIFY(firstPaint.at >= 0);
    qInfo("first paint after %lld ms, exercise %lld ms later; window %s", firstPaint.at,
          shownAt - firstPaint.at, form->isActiveWindow() ? "activated" : "never activated");
    QVERIFY2(shownAt - firstPaint.at < 1000, "the first exercise came late");

    // One exercise only, also when an activation comes later on.
    QTest::qWait(300);
    form->activateWindow();
    QTest::qWait(300);
    QCOMPARE(cueNames(cues), QStringList{"DragonBall"});

    // And the window is on the screen at its full size.
    const QRect where = locate();
    QCOMPARE(where.size(), QSize(790, 308));
}

void DesktopsTest::cornersSeeThrough()
{
    auto form = openOnDesktop();
    QTRY_VERIFY_WITH_TIMEOUT(exerciseShown(*form), 2000);
    QTest::qWait(400);
    const QImage desktop = screenshot();
    QVERIFY(!desktop.isNull());
    const QRect w = windowOnScreen(desktop);
    QCOMPARE(w.size(), QSize(790, 308));
    auto at = [&](int x, int y) { return QColor(desktop.pixel(w.x() + x, w.y() + y)); };
    // The backdrop's blue, perhaps darkened by a shadow the desktop draws
    // around its windows (the same hue, less light); neither maroon nor black.
    auto showsBackdrop = [](const QColor &c) {
        const double k = c.blueF() / kBackdrop.blueF();
        return k >= 0.25 && std::abs(c.red() - k * kBackdrop.red()) <= 12
               && std::abs(c.green() - k * kBackdrop.green()) <= 12;
    };

    const int r = w.width() - 1, b = w.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b), QPoint(2, 1), QPoint(r - 1, b - 2)})
        QVERIFY2(showsBackdrop(at(corner.x(), corner.y())),
                 qPrintable(QStringLiteral("corner pixel %1,%2 is %3").arg(corner.x()).arg(corner.y()).arg(at(corner.x(), corner.y()).name())));
    // Past the 10 px arc the edges are the window's own.
    for (const QPoint edge : {QPoint(12, 0), QPoint(0, 12), QPoint(r - 12, b), QPoint(r, b - 12), QPoint(5, 5)})
        QCOMPARE(at(edge.x(), edge.y()), kMaroon);

    // A rounded control still shows the window's maroon at its cut corner.
    const QPoint button = form->KilepGomb->mapTo(form.get(), QPoint(0, 0));
    QCOMPARE(at(button.x(), button.y()), kMaroon);
    QVERIFY(at(button.x() + 20, button.y() + 16) != kMaroon);
}

void DesktopsTest::cornerClicksGoThrough()
{
    if (inputDisplay().isEmpty())
        QSKIP("this desktop has no input device");
    auto form = openOnDesktop();
    QTRY_VERIFY_WITH_TIMEOUT(exerciseShown(*form), 2000);
    const QRect w = locate();
    QCOMPARE(w.size(), QSize(790, 308));
    QSignalSpy cues(form.get(), &TForm1::cueRequested);

    // The window's own ground below the credits strip answers a click...
    QVERIFY(clickAt(w.topLeft() + QPoint(395, 302)));
    QTRY_COMPARE(cueNames(cues), QStringList{"LeaveMeAlone"});
    // ...a corner pixel does not: the click reaches the window behind.
    const int before = backdrop->presses;
    QVERIFY(clickAt(w.topLeft() + QPoint(1, 1)));
    QTRY_COMPARE(backdrop->presses, before + 1);
    QVERIFY(clickAt(w.bottomRight() - QPoint(1, 1)));
    QTRY_COMPARE(backdrop->presses, before + 2);
    QCOMPARE(cueNames(cues), QStringList{"LeaveMeAlone"});
}

void DesktopsTest::boxGivesKeyboardBack_data()
{
    // How the exit button is reached, then the keys that answer each box.
    QTest::addColumn<bool>("typeLetter");
    QTest::addColumn<QList<QList<QByteArray>>>("answers");
    QTest::addColumn<QString>("afterwards");
    QTest::newRow("exit, Escape") << false << QList<QList<QByteArray>>{{"Escape"}} << QStringLiteral("5");
    QTest::newRow("exit, Tab Return (Nem)") << false << QList<QList<QByteArray>>{{"Tab", "Return"}} << QStringLiteral("5");
    QTest::newRow("exit, Return (Igen), close question Escape")
        << false << QList<QList<QByteArray>>{{"Return"}, {"Escape"}} << QStringLiteral("5");
    QTest::newRow("not a number, OK") << true << QList<QList<QByteArray>>{{"Return"}} << QStringLiteral("5");
}

void DesktopsTest::boxGivesKeyboardBack()
{
    QFETCH(bool, typeLetter);
    QFETCH(QList<QList<QByteArray>>, answers);
    QFETCH(QString, afterwards);
    auto form = openOnDesktop();
    QTRY_VERIFY_WITH_TIMEOUT(exerciseShown(*form), 2000);
    if (inputDisplay().isEmpty() && !staysActive(form.get(), 3000))
        QSKIP("this desktop has no input device and activates no window");
    QVERIFY(staysActive(form.get(), 3000));
    const QRect w = locate();
    QCOMPARE(w.size(), QSize(790, 308));

    struct Seen
    {
        int boxes = 0;
        bool inWindow = true;
        QPoint offCentre;   // of the last box, from the window's centre
        QString drawn;      // what the screenshot shows where the first box's caption bar is
    };
    auto seen = std::make_shared<Seen>();
    auto remaining = std::make_shared<QList<QList<QByteArray>>>(answers);
    auto answerNext = std::make_shared<std::function<void()>>();
    // The chain refers to itself; it is cut when the test ends, however it ends.
    const auto cutChain = qScopeGuard([answerNext] { *answerNext = nullptr; });
    *answerNext = [&form, w, seen, remaining, answerNext] {
        whenBoxOpens([&form, w, seen, remaining, answerNext](QMessageBox *box) {
            ++seen->boxes;
            seen->inWindow = seen->inWindow && box->window() == form.get();
            seen->offCentre = boxScreenArea(box).center() - form->geometry().center();
            if (seen->boxes == 1 && !box->isWindow()) {
                // The desktop shows the caption bar where the window has it.
                QWidget *panel = box->parentWidget();
                QTest::qWait(300);
                const QImage desktop = screenshot();
                const QPoint inBar = w.topLeft() + panel->mapTo(form.get(), QPoint(panel->width() * 3 / 5, 5));
                const QColor expected = panel->findChild<QWidget *>(QStringLiteral("BoxCaption"))
                                            ->palette().color(QPalette::Highlight);
                const QColor shown = desktop.isNull() ? QColor() : QColor(desktop.pixel(inBar));
                if (shown != expected)
                    seen->drawn = QStringLiteral("%1 instead of %2 at %3,%4")
                                      .arg(shown.name(), expected.name()).arg(inBar.x()).arg(inBar.y());
            }
            QList<QByteArray> answer = remaining->takeFirst();
            // After the last answer a digit follows at once: it must not be lost.
            if (remaining->isEmpty())
                answer << "5";
            // An answered box goes as soon as the event loop runs on.
            const QPointer<QMessageBox> answered(box);
            keys(answer);
            // The next box is looked for only once this one is gone.
            QTRY_VERIFY_WITH_TIMEOUT(!answered || !answered->isVisible(), 3000);
            if (!remaining->isEmpty())
                (*answerNext)();
        }, 8000);
    };
    (*answerNext)();
    // A box left open is closed after a while, so that the failure shows
    // instead of the run hanging in the box's loop.
    QTimer watchdog;
    QElapsedTimer waited;
    waited.start();
    connect(&watchdog, &QTimer::timeout, this, [&waited] {
        if (waited.elapsed() < 15000)
            return;
        if (QMessageBox *box = openBox()) {
            qWarning() << "closing a box left open:" << box->text() << "visible" << box->isVisible()
                       << "active" << box->isActiveWindow() << "focus" << QGuiApplication::focusWindow();
            box->done(int(QMessageBox::Cancel));
        }
    });
    watchdog.start(500);

    if (typeLetter)
        QVERIFY(keys({"x", "Return"}));
    else if (inputDisplay().isEmpty())
        QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    else
        QVERIFY(clickAt(w.topLeft() + form->KilepGomb->geometry().center()));

    QTRY_COMPARE_WITH_TIMEOUT(seen->boxes, int(answers.size()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!openBox(), 5000);
    QVERIFY(form->isVisible());
    // The box is part of the window, centred over it, and the desktop shows it there.
    QVERIFY(seen->inWindow);
    QVERIFY2(seen->offCentre.manhattanLength() <= 2,
             qPrintable(QStringLiteral("box off centre by %1,%2").arg(seen->offCentre.x()).arg(seen->offCentre.y())));
    QVERIFY2(seen->drawn.isEmpty(), qPrintable(seen->drawn));

    // The digit typed right after the last answer is in the answer box, which
    // still has the keyboard.
    QTRY_COMPARE_WITH_TIMEOUT(form->Annyi->text(), afterwards, 3000);
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    QVERIFY(staysActive(form.get(), 1000));
}

// The window up, active and located on the screen, with its first exercise.
DesktopWindow DesktopsTest::readyForInput(QRect &onScreen)
{
    auto form = openOnDesktop();
    if (!QTest::qWaitFor([&] { return exerciseShown(*form); }, 2000))
        qWarning("no exercise was shown");
    if (!staysActive(form.get(), 3000))
        qWarning("the window did not stay active");
    onScreen = locate();
    return form;
}

// Enter held down for 2 s after a wrong answer: the keyboard repeats it, and
// it still checks the answer once.
void DesktopsTest::heldEnterChecksOnce()
{
    if (inputDisplay().isEmpty())
        QSKIP("holding a key down needs this desktop's own keyboard");
    QRect w;
    auto form = readyForInput(w);
    QVERIFY(form->isActiveWindow());
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    PressCounter returns(form->windowHandle(), Qt::Key_Return);

    QVERIFY(keys({"9", "9"}));   // never a product of the table of 2
    QTRY_COMPARE(form->Annyi->text(), QStringLiteral("99"));
    QVERIFY(holdKey("Return", 2000));
    QTest::qWait(300);

    qInfo("Enter reached the window %d times while it was held", returns.presses);
    QVERIFY2(returns.presses >= 5, "the keyboard did not repeat the held key");
    QCOMPARE(cueNames(cues).count(QStringLiteral("Missed")), 1);
    QCOMPARE(form->practice().OsszDb, 1);
    QCOMPARE(form->practice().RosszDb, 1);
    QCOMPARE(form->Annyi->selectedText(), QStringLiteral("99"));
}

void DesktopsTest::heldKeyAtTheExitQuestion_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("duringHold");
    // Enter answers "&Igen" as it goes down; the close question that opens
    // then takes none of its repeats.
    QTest::newRow("Enter") << QByteArray("Return") << kCloseQuestion;
    // Space on the focused "&Igen" answers when it comes up, as a dialog
    // window's button does.
    QTest::newRow("Space") << QByteArray("space") << kExitQuestion;
    // "n" answers "&Nem" as it goes down; its repeats type nothing into the
    // answer box that has the keyboard again.
    QTest::newRow("n") << QByteArray("n") << QString();
    QTest::newRow("Alt+N") << QByteArray("alt+n") << QString();
}

// A key held down for 2 s at the exit question answers it once: the close
// question that follows stays open, and "&Nem" there keeps the program. The
// wrong answer typed before stays as it was, selected.
void DesktopsTest::heldKeyAtTheExitQuestion()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, duringHold);
    if (inputDisplay().isEmpty())
        QSKIP("holding a key down needs this desktop's own keyboard");
    QRect w;
    auto form = readyForInput(w);
    QVERIFY(form->isActiveWindow());
    QVERIFY(keys({"9", "9", "Return"}));   // never a product of the table of 2
    QTRY_COMPARE(form->practice().RosszDb, 1);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    const bool goesOn = !duringHold.isEmpty();

    struct
    {
        QString first;
        QString duringHold;
        QString afterHold;
        bool checked = false;
    } seen;
    QObject scope;   // ends the timers below with the test, however it ends
    whenBoxOpens([&](QMessageBox *box) {
        seen.first = box->text();
        // The key goes down now and stays down; the box must be free to
        // react meanwhile, so nothing here waits for it.
        auto *hold = new QProcess(&scope);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(inputDisplay()));
        hold->setProcessEnvironment(env);
        hold->start(xdotoolPath(), {"keydown", key, "sleep", "2", "keyup", key});
        QTimer::singleShot(1500, &scope, [&] { seen.duringHold = openQuestion(); });
        QTimer::singleShot(2800, &scope, [&] {
            seen.afterHold = openQuestion();
            // Whatever is open goes with "&Nem", so that the run goes on.
            if (!seen.afterHold.isEmpty())
                keys({"alt+n"});
            seen.checked = true;
        });
    }, 8000);
    QVERIFY(clickOn(*form, w, form->KilepGomb));
    QTRY_VERIFY_WITH_TIMEOUT(seen.checked, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(openQuestion().isEmpty(), 3000);

    QCOMPARE(seen.first, kExitQuestion);
    QCOMPARE(seen.duringHold, duringHold);
    QCOMPARE(seen.afterHold, goesOn ? kCloseQuestion : QString());
    QCOMPARE(cueNames(cues).count(QStringLiteral("Revenge")), goesOn ? 1 : 0);
    QVERIFY(!cueNames(cues).contains(QStringLiteral("ByeBye")));
    QVERIFY(form->isVisible());
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    QCOMPARE(form->Annyi->text(), QStringLiteral("99"));
    QCOMPARE(form->Annyi->selectedText(), QStringLiteral("99"));
    QCOMPARE(form->practice().OsszDb, 1);
}

void DesktopsTest::accessLetterThenDigit_data()
{
    QTest::addColumn<QList<QByteArray>>("typed");
    QTest::addColumn<QString>("openAfter");
    QTest::addColumn<QString>("answerBoxAfter");
    // "n" answers "&Nem" at once: the 5 typed right behind it replaces the
    // wrong answer.
    QTest::newRow("n5") << QList<QByteArray>{"n", "5"} << QString() << QStringLiteral("5");
    QTest::newRow("i") << QList<QByteArray>{"i"} << kCloseQuestion << QStringLiteral("99");
}

// An access letter typed at the exit question, in one burst with what follows.
void DesktopsTest::accessLetterThenDigit()
{
    QFETCH(QList<QByteArray>, typed);
    QFETCH(QString, openAfter);
    QFETCH(QString, answerBoxAfter);
    QRect w;
    auto form = readyForInput(w);
    if (inputDisplay().isEmpty() && !form->isActiveWindow())
        QSKIP("this desktop has no input device and activates no window");
    QVERIFY(keys({"9", "9", "Return"}));   // never a product of the table of 2
    QTRY_COMPARE(form->practice().RosszDb, 1);

    struct
    {
        bool opened = false;
        QString openAfter = QStringLiteral("(not seen)");
    } seen;
    QObject scope;
    whenBoxOpens([&](QMessageBox *) {
        seen.opened = true;
        if (inputDisplay().isEmpty())
            simulatedKeys(typed);   // no time between them here: one burst
        else
            typeKeys(typed, 0);
        QTimer::singleShot(500, &scope, [&] {
            seen.openAfter = openQuestion();
            // Whatever is still open goes with "&Nem", so that the run goes on.
            for (int i = 0; i < 2 && openBox(); ++i)
                answerBox(openBox(), Answer::Nem);
        });
    }, 8000);
    QVERIFY(clickOn(*form, w, form->KilepGomb));
    QTRY_VERIFY_WITH_TIMEOUT(seen.openAfter != QStringLiteral("(not seen)"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(openQuestion().isEmpty(), 3000);

    QVERIFY(seen.opened);
    QCOMPARE(seen.openAfter, openAfter);
    QCOMPARE(form->Annyi->text(), answerBoxAfter);
    QVERIFY(form->isVisible());
}

// Clicks on the answer box and on a button behind an open box do nothing and
// leave the keyboard in the box: Escape then answers it.
void DesktopsTest::clicksBehindABoxLeaveItTheKeyboard()
{
    QRect w;
    auto form = readyForInput(w);
    if (inputDisplay().isEmpty() && !form->isActiveWindow())
        QSKIP("this desktop has no input device and activates no window");
    const QString exercise = form->Hanyszor->text() + "/" + form->Mennyi->text();
    QSignalSpy cues(form.get(), &TForm1::cueRequested);

    struct
    {
        bool opened = false;
        bool escapeAnswered = false;
    } seen;
    whenBoxOpens([&](QMessageBox *box) {
        seen.opened = true;
        const QPointer<QMessageBox> open(box);
        clickOn(*form, w, form->Annyi);
        clickOn(*form, w, form->Nullazas);
        keys({"Escape"});
        seen.escapeAnswered = QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 2000);
        if (!seen.escapeAnswered)
            box->done(int(QMessageBox::Cancel));   // so that the failure shows instead of a hang
    }, 8000);
    QVERIFY(clickOn(*form, w, form->KilepGomb));
    QTRY_VERIFY_WITH_TIMEOUT(seen.opened, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!openBox(), 5000);

    QVERIFY(seen.escapeAnswered);
    QVERIFY(form->isVisible());
    QCOMPARE(cueNames(cues), QStringList{"YoullRegretThat"});
    QCOMPARE(form->Hanyszor->text() + "/" + form->Mennyi->text(), exercise);
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
}

void DesktopsTest::answerBoxAsItWasAfterABox_data()
{
    QTest::addColumn<bool>("closeFromDesktop");
    QTest::newRow("exit button") << false;
    QTest::newRow("window-system close") << true;
}

// A wrong answer stays selected for another try; after a box answered
// "&Nem" it is still selected, so a digit typed at once replaces it.
void DesktopsTest::answerBoxAsItWasAfterABox()
{
    QFETCH(bool, closeFromDesktop);
    QRect w;
    auto form = readyForInput(w);
    if (inputDisplay().isEmpty() && !form->isActiveWindow())
        QSKIP("this desktop has no input device and activates no window");
    QVERIFY(keys({"9", "9", "Return"}));   // never a product of the table of 2
    QTRY_COMPARE(form->practice().RosszDb, 1);
    QCOMPARE(form->Annyi->selectedText(), QStringLiteral("99"));

    bool opened = false;
    bool answered = false;
    whenBoxOpens([&](QMessageBox *box) {
        opened = true;
        const QPointer<QMessageBox> open(box);
        keys({"alt+n", "5"});
        answered = QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 3000);
        if (!answered)
            box->done(int(QMessageBox::Cancel));   // so that the failure shows instead of a hang
    }, 8000);
    if (closeFromDesktop)
        QVERIFY(requestClose(*form));
    else
        QVERIFY(clickOn(*form, w, form->KilepGomb));
    QTRY_VERIFY_WITH_TIMEOUT(opened, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!openBox(), 5000);
    QVERIFY(answered);

    QTRY_COMPARE_WITH_TIMEOUT(form->Annyi->text(), QStringLiteral("5"), 3000);
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    QVERIFY(form->isVisible());
}

// The default button shows it has the keyboard from the moment the box
// opens, just as after moving there with Tab; the caption bar's close button
// stands out from the caption as its text does.
void DesktopsTest::boxShowsItsButtonsPlainly()
{
    auto form = openOnDesktop();
    QTRY_VERIFY_WITH_TIMEOUT(exerciseShown(*form), 2000);
    const bool active = staysActive(form.get(), 3000);

    struct
    {
        bool opened = false;
        QImage atOpen, afterTabs;
        double closeContrast = 0;
        double captionContrast = 0;
    } seen;
    QObject scope;
    QTimer::singleShot(500, &scope, [&] {
        QMessageBox *box = openBox();
        if (!box)
            return;
        seen.opened = true;
        auto *yes = box->findChild<QPushButton *>(QStringLiteral("Igen"));
        if (QApplication::focusWidget() == yes) {   // only where the window has the keyboard
            seen.atOpen = yes->grab().toImage();
            QTest::keyClick(yes, Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            seen.afterTabs = yes->grab().toImage();
        }

        QWidget *panel = box->parentWidget();
        const QPalette captionColours = panel->findChild<QWidget *>(QStringLiteral("BoxCaption"))->palette();
        const QColor caption = captionColours.color(QPalette::Highlight);
        seen.captionContrast = contrast(captionColours.color(QPalette::HighlightedText), caption);
        const QImage close = panel->findChild<QToolButton *>(QStringLiteral("BoxClose"))->grab().toImage();
        for (int y = 0; y < close.height(); ++y)
            for (int x = 0; x < close.width(); ++x)
                seen.closeContrast = std::max(seen.closeContrast, contrast(QColor(close.pixel(x, y)), caption));
        box->done(int(QMessageBox::Cancel));
    });
    bool answered = false;
    connect(confirm(form->Annyi, kExitQuestion), &OpenBox::answered, this, [&answered] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);

    QVERIFY(seen.opened);
    // The cross reads as well as the caption's text does, at any scale: at
    // twice the scale a bitmap blown up would blur it.
    qInfo("the close button's strongest contrast with the caption: %.2f (the caption's text: %.2f)",
          seen.closeContrast, seen.captionContrast);
    QVERIFY2(seen.closeContrast >= 0.95 * seen.captionContrast, qPrintable(QString::number(seen.closeContrast)));
    if (!active)
        QSKIP("this desktop activates no window: no button has the keyboard");
    QVERIFY(!seen.atOpen.isNull());
    QCOMPARE(seen.atOpen, seen.afterTabs);
}

QTEST_MAIN(DesktopsTest)
#include "tst_desktops.moc"
