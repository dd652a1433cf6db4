// The window as a desktop shows it: run inside a desktop's own compositor
// (tests/with-weston.sh, tests/with-kwin.sh) or a plain X server
// (tests/with-servers.sh). What the pupil sees is read from screenshots of the
// whole desktop; keys and clicks go in from outside, through the compositor's
// own seat, with xdotool, where the desktop has an input device.
//
// A large backdrop window of one colour lies behind the practice window, so
// that see-through corners show that colour and clicks there reach it.

#include "support/formtesting.h"

#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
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
    if (!shot.waitForFinished(20000) || shot.exitCode() != 0) {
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

// Sends input through the desktop's seat, as a real keyboard and mouse would.
bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(inputDisplay()));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

bool clickAt(QPoint p)
{
    // From off the desktop into it: weston's X11 backend follows the pointer
    // only from the moment it enters its window. Now and then it places the
    // entering pointer off; one more small move puts it right.
    const QString x = QString::number(p.x()), y = QString::number(p.y());
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("5000"), QStringLiteral("5000"),
                    QStringLiteral("sleep"), QStringLiteral("0.1"),
                    QStringLiteral("mousemove"), QString::number(p.x() + 3), y,
                    QStringLiteral("sleep"), QStringLiteral("0.1"),
                    QStringLiteral("mousemove"), x, y,
                    QStringLiteral("sleep"), QStringLiteral("0.1"),
                    QStringLiteral("click"), QStringLiteral("1")});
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
            QTest::keyClick(focus, Qt::Key_Escape);
        else if (name == "Tab")
            QTest::keyClick(focus, Qt::Key_Tab);
        else if (name == "Return")
            QTest::keyClick(focus, Qt::Key_Return);
        else
            QTest::keyClick(focus, name.at(0));
        QTest::qWait(80);
    }
}

bool keys(const QList<QByteArray> &names)
{
    if (inputDisplay().isEmpty()) {
        simulatedKeys(names);
        return true;
    }
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")};
    for (const QByteArray &name : names)
        arguments << QString::fromLatin1(name);
    return xdotool(arguments);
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

} // namespace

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

private:
    std::unique_ptr<TForm1> openOnDesktop();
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

std::unique_ptr<TForm1> DesktopsTest::openOnDesktop()
{
    auto form = createWindow(5);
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
    auto form = createWindow(5);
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
            keys(answer);
            // The next box is looked for only once this one is gone.
            QPointer<QMessageBox> answered(box);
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

QTEST_MAIN(DesktopsTest)
#include "tst_desktops.moc"
