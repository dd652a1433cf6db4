// The real program, started as a pupil starts it, on an X server and a sound
// server: it greets, shows its first exercise, and leaves through the exit
// button's two questions with the goodbye cue heard to its end.

#include "support/audiocapture.h"
#include "support/clipsamples.h"
#include "support/testclips.h"
#include "support/xdotool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <optional>
#include <span>

namespace {

// Where the window's top left corner is on the screen.
std::optional<QPoint> windowPosition(const QString &window)
{
    QString shell;   // lines of NAME=VALUE
    if (!xdotool({"getwindowgeometry", "--shell", window}, &shell))
        return std::nullopt;
    std::optional<int> x, y;
    for (const QString &line : shell.split('\n')) {
        bool ok = false;
        const int value = line.section('=', 1).toInt(&ok);
        if (ok && line.startsWith(QStringLiteral("X=")))
            x = value;
        else if (ok && line.startsWith(QStringLiteral("Y=")))
            y = value;
    }
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

// Moves the pointer to a point of the window and clicks there.
bool clickInWindow(const QString &window, QPoint at)
{
    const auto origin = windowPosition(window);
    return origin && xdotool({"mousemove", QString::number(origin->x() + at.x()), QString::number(origin->y() + at.y())})
           && xdotool({"click", "1"});
}

// The window's middle as the screen shows it: where the boxes open.
QImage windowMiddle(const QString &window)
{
    const auto origin = windowPosition(window);
    if (!origin)
        return {};
    return QGuiApplication::primaryScreen()->grabWindow(0, origin->x() + 395 - 60, origin->y() + 154 - 30, 120, 60).toImage();
}

// Waits for a box to cover the window's middle, and returns how it looks
// there once it is drawn (two looks in a row agree): unlike each of the
// pictures given, the window without a box or a box answered before. A
// null image when none came.
QImage waitForBox(const QString &window, const QList<QImage> &before, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    QImage last;
    while (clock.elapsed() < timeoutMs) {
        const QImage now = windowMiddle(window);
        if (!now.isNull() && !before.contains(now)) {
            if (now == last)
                return now;
            last = now;
        } else {
            last = QImage();
        }
        QTest::qWait(50);
    }
    return {};
}

// The program running under the test's eyes; killed if a test ends early.
class RunningProgram
{
public:
    bool start(const QString &pulseServer = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!pulseServer.isEmpty())
            env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VINDOKA_EXE), {});
        if (!process.waitForStarted())
            return false;
        window = waitForWindow(QStringLiteral("Vindóka"));
        if (window.isEmpty())
            qWarning() << "no window; the program is" << process.state() << "exit" << process.exitStatus()
                       << process.exitCode() << "and said:" << process.readAllStandardError();
        return !window.isEmpty();
    }
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QProcess process;
    QString window;
};

struct Clips
{
    std::vector<qint16> hello = clipSamples(QStringLiteral("HELLO"));
    std::vector<qint16> dragon = clipSamples(QStringLiteral("DRAGONBALL"));
    std::vector<qint16> regret = clipSamples(QStringLiteral("YOULLREGRETTHAT"));
    std::vector<qint16> revenge = clipSamples(QStringLiteral("REVENGE"));
    std::vector<qint16> bye = clipSamples(QStringLiteral("BYEBYE"));
};

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void greetsThenShowsTheFirstExercise();
    void leavesThroughBothQuestions();
    void worksWithoutASoundServer();
};

void ProgramTest::initTestCase()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run through tests/with-servers.sh)");
    if (xdotoolPath().isEmpty())
        QSKIP("xdotool is not installed");
}

void ProgramTest::greetsThenShowsTheFirstExercise()
{
    // "Hello" sounds only between the window's creation and its first
    // activation, a few tens of milliseconds, before the first exercise's
    // "DragonBall" cuts it short. When the activation comes before the server
    // has begun the greeting's stream, nothing of it is heard; so the start
    // gets a few tries, while "DragonBall" must be heard whole every time.
    const Clips clips;
    double heardMs = -1;
    for (int attempt = 1; attempt <= 3 && heardMs < 0; ++attempt) {
        MonitorRecorder recorder;
        QVERIFY(recorder.start());
        {
            RunningProgram program;
            QVERIFY(program.start());
            QTest::qWait(1500);
        }
        const Recording heard = recorder.stop();

        const ClipMatch dragon = findClip(heard.samples, clips.dragon);
        QVERIFY(dragon.heardWhole(qsizetype(clips.dragon.size())));
        const auto helloOnset = std::span(clips.hello).subspan(kMonitorHeadLoss, 32);
        const auto beforeDragon = std::span(heard.samples).first(size_t(dragon.at + dragon.matchBegin));
        const auto onset = std::search(beforeDragon.begin(), beforeDragon.end(), helloOnset.begin(), helloOnset.end());
        if (onset == beforeDragon.end()) {
            qInfo("try %d: Hello was not heard before DragonBall", attempt);
            continue;
        }
        // The greeting can be shorter than findClip's probe, so its exact run
        // is followed from the onset by hand.
        const qsizetype onsetAt = qsizetype(onset - beforeDragon.begin());
        qsizetype matched = 0;
        while (onsetAt + matched < qsizetype(heard.samples.size())
               && kMonitorHeadLoss + matched < qsizetype(clips.hello.size())
               && heard.samples[size_t(onsetAt + matched)] == clips.hello[size_t(kMonitorHeadLoss + matched)])
            ++matched;
        const qsizetype helloEnd = kMonitorHeadLoss + matched;   // clip samples heard up to here
        QVERIFY(helloEnd < qsizetype(clips.hello.size()));       // cut short, not whole
        QVERIFY(onsetAt + matched <= dragon.at + dragon.matchBegin + samplesForMs(5));
        heardMs = double(helloEnd) * 1000.0 / 44100.0;
        qInfo("try %d: Hello was heard for %.1f ms before DragonBall cut it short", attempt, heardMs);
    }
    QVERIFY2(heardMs > 0, "Hello was not heard in three starts");
}

void ProgramTest::leavesThroughBothQuestions()
{
    const Clips clips;
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    RunningProgram program;
    QVERIFY(program.start());
    QTest::qWait(1500);   // the greeting and the first exercise's cue

    // The exit button sits at (408, 224), 369 x 33, in the window.
    const QImage withoutBox = windowMiddle(program.window);
    QVERIFY(!withoutBox.isNull());
    QVERIFY(clickInWindow(program.window, {592, 240}));

    const QImage exitQuestion = waitForBox(program.window, {withoutBox});
    QVERIFY2(!exitQuestion.isNull(), "no box came up for the exit button");
    QTest::qWait(300);
    QVERIFY(xdotool({"key", "Return"}));   // "&Igen" is the default

    // The close question takes the exit question's place at once, and reads
    // otherwise; the key is handled only after it is up.
    QVERIFY2(!waitForBox(program.window, {withoutBox, exitQuestion}).isNull(),
             "the exit question was not followed by another");
    QTest::qWait(300);
    QElapsedTimer sinceLastAnswer;
    QVERIFY(xdotool({"key", "Return"}));
    sinceLastAnswer.start();

    // The pause is over when the window goes: 1,200 ms for the goodbye cue.
    // The process ends after that, once it has torn the window and the sound
    // thread down (and, in a sanitizer build, looked for leaks: seconds on a
    // busy machine).
    QVERIFY(waitForWindowHidden(program.window, 5000));
    const qint64 pause = sinceLastAnswer.elapsed();
    // (It may have ended already: the wait for the window runs the event loop.)
    QTRY_COMPARE_WITH_TIMEOUT(program.process.state(), QProcess::NotRunning, 15000);
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(pause >= 1150 && pause < 3000, qPrintable(QString::number(pause)));
    qInfo("the window went %lld ms after the last answer; the program ended %lld ms after it", pause,
          qint64(sinceLastAnswer.elapsed()));

    QTest::qWait(200);
    const Recording heard = recorder.stop();
    // "YoullRegretThat" under the first question, "Revenge" under the second
    // (cut short by the next cue, or over before it: that depends on how soon
    // the test answers), and "ByeBye" whole, bit for bit.
    const ClipMatch regret = findClip(heard.samples, clips.regret);
    const ClipMatch revenge = findClip(heard.samples, clips.revenge);
    const ClipMatch bye = findClip(heard.samples, clips.bye);
    QVERIFY(regret.found());
    QVERIFY(revenge.found());
    QVERIFY(bye.heardWhole(qsizetype(clips.bye.size())));
    QVERIFY(regret.at < revenge.at && revenge.at < bye.at);
    QVERIFY(revenge.endInRecording() <= bye.at + bye.matchBegin + samplesForMs(5));
}

void ProgramTest::worksWithoutASoundServer()
{
    RunningProgram program;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(program.start(QStringLiteral("unix:/nonexistent/vindoka-no-server")));
    qInfo("the window was up %lld ms after the start, with no sound server", clock.elapsed());
    QVERIFY(clock.elapsed() < 5000);

    // Cues are asked for as usual: a passive click, a new table, a switch.
    for (const QPoint at : {QPoint(60, 250), QPoint(60, 65), QPoint(590, 180), QPoint(60, 40)}) {
        QVERIFY(clickInWindow(program.window, at));
        QTest::qWait(100);
    }
    QTest::qWait(500);
    QCOMPARE(program.process.state(), QProcess::Running);

    // A window system close with "&Igen" ends it, goodbye pause included.
    const QImage withoutBox = windowMiddle(program.window);
    QProcess closer;
    closer.start(QStringLiteral(XCLOSE_PATH), {program.window});
    QVERIFY(closer.waitForFinished(5000));
    QVERIFY(!waitForBox(program.window, {withoutBox}).isNull());
    QTest::qWait(300);
    QVERIFY(xdotool({"key", "Return"}));
    // The pause, then the teardown (with a leak check in a sanitizer build).
    QTRY_COMPARE_WITH_TIMEOUT(program.process.state(), QProcess::NotRunning, 15000);
    QCOMPARE(program.process.exitCode(), 0);

    // Silence is reported once, not on every cue.
    const QStringList messages = QString::fromUtf8(program.process.readAllStandardError())
                                     .split('\n', Qt::SkipEmptyParts);
    qInfo() << "what the program said:" << messages;
    QVERIFY2(messages.size() <= 2, qPrintable(messages.join(" | ")));
}

// Screenshots need the X server; without one the suite still starts, to skip.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_program.moc"
