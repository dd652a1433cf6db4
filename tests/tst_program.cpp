// The real program, started as a pupil starts it, on an X server and a sound
// server: it greets, shows its first exercise, and leaves through the exit
// button's two questions with the goodbye cue heard to its end. Without a
// sound server, and with a session bus that stops answering, it still leaves
// as soon as the goodbye pause is over.

#include "support/audiocapture.h"
#include "support/clipsamples.h"
#include "support/testclips.h"
#include "support/windowlook.h"
#include "support/xdotool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <span>

#include <signal.h>

namespace {

// Moves the pointer to a point of the window and clicks there.
bool clickInWindow(const QString &window, QPoint at)
{
    const auto origin = windowOrigin(window);
    return origin && xdotool({"mousemove", QString::number(origin->x() + at.x()), QString::number(origin->y() + at.y())})
           && xdotool({"click", "1"});
}

// The program running under the test's eyes; killed if a test ends early.
class RunningProgram
{
public:
    bool start(const QString &pulseServer = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!pulseServer.isEmpty())
            env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
        return start(env);
    }
    bool start(QProcessEnvironment env)
    {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VINDOKA_EXE), {});
        if (!process.waitForStarted())
            return false;
        window = waitForWindowOf(process.processId());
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

// The state letter of a process (R, S, T for stopped, ...), or 0 when
// there is no such process.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype after = line.lastIndexOf(") ");   // the name may hold anything
    return after < 0 || after + 2 >= line.size() ? 0 : line.at(after + 2);
}

// The processes whose parent is pid.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "PID (NAME) STATE PPID ..."
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(") ") + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children.append(child);
    }
    return children;
}

// A session bus of the test's own, with the accessibility bus beside it on
// request, that can be made to stop answering the way a hung bus daemon does:
// its connections stay open, and nothing comes back.
class PrivateBus
{
public:
    // Empty when the bus is up, or why it is not.
    QString start(const QString &dir, bool accessibility)
    {
        const QString daemonPath = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemonPath.isEmpty())
            return QStringLiteral("dbus-daemon is not installed (dbus-daemon)");
        // No service folders: nothing is started on demand, so each case has
        // just the buses it asks for.
        QFile config(dir + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus's configuration");
        config.write("<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:dir=" + dir.toUtf8() + "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        daemon.start(daemonPath, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
            return QStringLiteral("the session bus did not start: ") + QString::fromUtf8(daemon.readAllStandardError());
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        if (!accessibility)
            return {};

        const QString launcherPath = qEnvironmentVariable("VINDOKA_AT_SPI_BUS_LAUNCHER");
        if (launcherPath.isEmpty() || launcherPath.endsWith(QStringLiteral("NOTFOUND")))
            return QStringLiteral("at-spi-bus-launcher is not installed (at-spi2-core)");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        launcher.setProcessEnvironment(env);
        launcher.start(launcherPath, {QStringLiteral("--launch-immediately")});
        if (!launcher.waitForStarted(5000))
            return QStringLiteral("at-spi-bus-launcher did not start");
        // Up once it hands out the accessibility bus's address.
        for (int attempt = 0; attempt < 50; ++attempt) {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                       QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
            if (!ask.waitForFinished(2000))
                ask.kill();
            if (ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0)
                return {};
            QTest::qWait(100);
        }
        return QStringLiteral("the accessibility bus did not come up");
    }

    // Stops the session bus's daemon and the accessibility bus's; true once
    // every one of them is seen stopped.
    bool stopAnswering()
    {
        QList<qint64> daemons{daemon.processId()};
        if (launcher.state() != QProcess::NotRunning) {
            // The accessibility bus is a daemon the launcher started.
            const QList<qint64> accessibilityBus = childrenOf(launcher.processId());
            if (accessibilityBus.isEmpty())
                return false;
            daemons += accessibilityBus;
        }
        for (const qint64 pid : daemons) {
            if (::kill(pid_t(pid), SIGSTOP) != 0)
                return false;
            stopped.append(pid);
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
            if (std::all_of(stopped.begin(), stopped.end(), [](qint64 pid) { return processState(pid) == 'T'; }))
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    ~PrivateBus()
    {
        for (const qint64 pid : std::as_const(stopped))
            ::kill(pid_t(pid), SIGCONT);
        if (launcher.state() != QProcess::NotRunning) {
            // The launcher's own bus goes with it.
            for (const qint64 pid : childrenOf(launcher.processId()))
                ::kill(pid_t(pid), SIGTERM);
            end(launcher);
        }
        end(daemon);
    }

    QString address;

private:
    static void end(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QProcess daemon;
    QProcess launcher;
    QList<qint64> stopped;
};

// What the program's sound player said at debug level (category
// vindoka.sound), in the order it said it: each clip asked for, each clip
// handed to the sound server, and each played to its end. A clip is named
// by the address and the size of its samples; each event has its time since
// the program's start.
struct SoundEvent
{
    enum Kind { Requested, Handed, PlayedOut } kind;
    QString address;
    qsizetype bytes = 0;   // PlayedOut: none
    double atMs = 0;
};

QList<SoundEvent> soundEvents(const QString &said)
{
    // Written with QT_MESSAGE_PATTERN="%{time process} %{category}: %{message}".
    static const QRegularExpression clipLine(QStringLiteral(
        R"(^\s*([0-9.]+) vindoka\.sound: clip at (\S+), (\d+) bytes, (requested|handed to the server)$)"));
    static const QRegularExpression playedOut(
        QStringLiteral(R"(^\s*([0-9.]+) vindoka\.sound: clip played to its end; stream closed$)"));
    QList<SoundEvent> events;
    for (const QString &line : said.split('\n')) {
        if (const auto m = clipLine.match(line); m.hasMatch())
            events.append({m.captured(4) == QLatin1String("requested") ? SoundEvent::Requested : SoundEvent::Handed,
                           m.captured(2), m.captured(3).toLongLong(), m.captured(1).toDouble() * 1000});
        else if (const auto m = playedOut.match(line); m.hasMatch())
            events.append({SoundEvent::PlayedOut, {}, 0, m.captured(1).toDouble() * 1000});
    }
    return events;
}

// The longest exact run of a clip's samples at the start of heard, taking
// the clip from any of its first headAllowance + 1 samples (the part of a
// cue's head the monitor may lose): where in the clip it began, and how long.
struct HeadRun
{
    qsizetype clipFrom = 0;
    qsizetype length = 0;
};

HeadRun headRun(std::span<const qint16> heard, std::span<const qint16> clip, qsizetype headAllowance)
{
    HeadRun best;
    for (qsizetype from = 0; from <= headAllowance && from < qsizetype(clip.size()); ++from) {
        qsizetype length = 0;
        while (length < qsizetype(heard.size()) && from + length < qsizetype(clip.size())
               && heard[size_t(length)] == clip[size_t(from + length)])
            ++length;
        if (length > best.length)
            best = {from, length};
    }
    return best;
}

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
    void greetsThenShowsTheFirstExercise_data();
    void greetsThenShowsTheFirstExercise();
    void leavesThroughBothQuestions();
    void worksWithoutASoundServer();
    void leavesAtOnceWhenTheBusStops_data();
    void leavesAtOnceWhenTheBusStops();
};

void ProgramTest::initTestCase()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run through tests/with-servers.sh)");
    if (xdotoolPath().isEmpty())
        QSKIP("xdotool is not installed");
}

void ProgramTest::greetsThenShowsTheFirstExercise_data()
{
    QTest::addColumn<bool>("slowServer");
    QTest::newRow("a server that answers at once") << false;
    // Each connection begun 150 ms late (support/slowconnect.cpp): the
    // first exercise's cue is asked for before the greeting can be handed
    // over, and so the greeting never starts.
    QTest::newRow("a server slow to answer") << true;
}

void ProgramTest::greetsThenShowsTheFirstExercise()
{
    // The window greets with "Hello" as it is built, and its first exercise,
    // made just before the first paint, asks for "DragonBall" a few
    // milliseconds later. One cue sounds at a time: a new one stops the one
    // still playing, and one not yet handed to the sound server is never
    // played. How much of the greeting is heard, if any, is therefore the
    // machine's and the server's affair. What the rules fix is this: "Hello"
    // is asked for first and "DragonBall" next; "DragonBall" is heard whole;
    // before it there is silence, or the greeting from its beginning; once
    // "DragonBall" has begun, nothing of the greeting.
    QFETCH(bool, slowServer);
    const Clips clips;
    const auto nameOf = [&clips](qsizetype bytes) {
        if (bytes == qsizetype(clips.hello.size() * sizeof(qint16)))
            return QStringLiteral("Hello");
        if (bytes == qsizetype(clips.dragon.size() * sizeof(qint16)))
            return QStringLiteral("DragonBall");
        return QStringLiteral("a clip of %1 bytes").arg(bytes);
    };
    // DragonBall is over once the player says a clip handed over as
    // DragonBall has played to its end.
    const auto dragonBallPlayedOut = [&nameOf](const QList<SoundEvent> &events) {
        bool handed = false;
        for (const SoundEvent &event : events) {
            if (event.kind == SoundEvent::Handed)
                handed = nameOf(event.bytes) == QLatin1String("DragonBall");
            else if (event.kind == SoundEvent::PlayedOut && handed)
                return true;
        }
        return false;
    };

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    QString said;
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString rules = env.value(QStringLiteral("QT_LOGGING_RULES"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   rules + (rules.isEmpty() ? "" : ";") + QStringLiteral("vindoka.sound.debug=true"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category}: %{message}"));
        if (slowServer)
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VINDOKA_SLOW_CONNECT));
        RunningProgram program;
        QVERIFY(program.start(env));
        // However long the start takes on a busy machine, the test waits for
        // the player's own word that the cue is over, not for a set time.
        QElapsedTimer waiting;
        waiting.start();
        while (!dragonBallPlayedOut(soundEvents(said)) && waiting.elapsed() < 20000) {
            QTest::qWait(50);
            said += QString::fromUtf8(program.process.readAllStandardError());
        }
        program.process.kill();
        QVERIFY(program.process.waitForFinished(5000));
        said += QString::fromUtf8(program.process.readAllStandardError());
    }
    const Recording heard = recorder.stop();

    const QList<SoundEvent> events = soundEvents(said);
    QStringList requested, handedOver;
    for (const SoundEvent &event : events) {
        if (event.kind == SoundEvent::Requested)
            requested.append(nameOf(event.bytes));
        else if (event.kind == SoundEvent::Handed)
            handedOver.append(nameOf(event.bytes));
    }
    QVERIFY2(!events.isEmpty(), qPrintable(QStringLiteral("the player said nothing of its cues: ") + said));
    QCOMPARE(requested, (QStringList{QStringLiteral("Hello"), QStringLiteral("DragonBall")}));
    // The greeting reaches the server before DragonBall or not at all.
    const bool helloStarted = handedOver.size() == 2;
    if (helloStarted)
        QCOMPARE(handedOver, (QStringList{QStringLiteral("Hello"), QStringLiteral("DragonBall")}));
    else
        QCOMPARE(handedOver, QStringList{QStringLiteral("DragonBall")});
    QVERIFY2(dragonBallPlayedOut(events), "DragonBall was not played to its end");

    const ClipMatch dragon = findClip(heard.samples, clips.dragon);
    QVERIFY2(dragon.heardWhole(qsizetype(clips.dragon.size())), "DragonBall was not heard whole");
    // After it: nothing, the greeting least of all.
    QVERIFY2(firstNonSilent(heard.samples, 0, dragon.endInRecording()) < 0,
             "something was heard after DragonBall");
    // Before it: silence, or the greeting from its first samples on (less
    // the head the monitor loses), then silence again.
    const qsizetype dragonOnset = dragon.at + dragon.matchBegin;
    const auto beforeDragon = std::span<const qint16>(heard.samples).first(size_t(dragonOnset));
    const qsizetype greetingAt = firstNonSilent(beforeDragon);
    if (greetingAt < 0) {
        qInfo("none of Hello was heard (%s)",
              helloStarted ? "handed over, and cut off before it reached the sink" : "never handed over");
        return;
    }
    QVERIFY2(helloStarted, "something was heard before DragonBall, though only DragonBall was handed over");
    const HeadRun greeting = headRun(beforeDragon.subspan(size_t(greetingAt)), clips.hello, kMonitorHeadLoss);
    QVERIFY2(greeting.length > 0, "something other than the beginning of Hello was heard before DragonBall");
    const qsizetype greetingEnd = greetingAt + greeting.length;
    QVERIFY2(firstNonSilent(beforeDragon, 0, greetingEnd) < 0,
             qPrintable(QStringLiteral("after %1 ms of Hello, something else was heard before DragonBall")
                            .arg(double(greeting.length) * 1000.0 / 44100.0)));
    qInfo("Hello was heard up to %.1f ms into it (from %.1f ms on, at the monitor); DragonBall began %.1f ms later",
          double(greeting.clipFrom + greeting.length) * 1000.0 / 44100.0, double(greeting.clipFrom) * 1000.0 / 44100.0,
          double(dragonOnset - greetingEnd) * 1000.0 / 44100.0);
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
    // Timed from before the key is sent: the program has it while xdotool
    // is still running, and xdotool may take a while to return under load.
    QElapsedTimer sinceLastAnswer;
    sinceLastAnswer.start();
    QVERIFY(xdotool({"key", "Return"}));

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

void ProgramTest::leavesAtOnceWhenTheBusStops_data()
{
    // Without any server named, libpulse waits on the session bus for one to
    // appear, and asks the bus again on every connection attempt; with an
    // address named, it only tries that.
    QTest::addColumn<bool>("serverNamed");
    // Qt's accessibility bridge on, as with a screen reader: it talks to
    // both buses, and both stop.
    QTest::addColumn<bool>("accessibility");
    QTest::newRow("no sound server") << false << false;
    QTest::newRow("no sound server, accessibility on") << false << true;
    QTest::newRow("named server absent") << true << false;
    QTest::newRow("named server absent, accessibility on") << true << true;
}

// A desktop whose session bus hangs while the program runs, and no sound
// server: "&Igen" at the close question still ends the program as soon as
// the goodbye pause is over.
void ProgramTest::leavesAtOnceWhenTheBusStops()
{
    QFETCH(bool, serverNamed);
    QFETCH(bool, accessibility);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PrivateBus bus;
    const QString whyNoBus = bus.start(dir.path(), accessibility);
    if (!whyNoBus.isEmpty())
        QSKIP(qPrintable(whyNoBus));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    // Not the machine's system bus, which libpulse would ask as well.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-system-bus")));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    if (accessibility)
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // A runtime folder with no server's socket in it; the client
    // configuration of tests/with-servers.sh forbids spawning one.
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (serverNamed)
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-sound-server")));
    else
        env.remove(QStringLiteral("PULSE_SERVER"));
    // What is timed is leaving: a sanitizer build's leak check at the exit
    // is left out here (the other suites look for leaks).
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));

    RunningProgram program;
    QVERIFY(program.start(env));
    QTest::qWait(1500);   // the greeting, the first exercise, the player's first try for a server
    QCOMPARE(program.process.state(), QProcess::Running);
    QVERIFY2(bus.stopAnswering(), "the bus daemons could not be stopped");

    const QImage withoutBox = windowMiddle(program.window);
    QVERIFY(!withoutBox.isNull());
    QProcess closer;
    closer.start(QStringLiteral(XCLOSE_PATH), {program.window});
    QVERIFY(closer.waitForFinished(5000));
    QVERIFY2(!waitForBox(program.window, {withoutBox}).isNull(), "no close question came up");
    QTest::qWait(300);
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    QVERIFY(xdotool({"key", "Return"}));   // "&Igen" is the default
    const bool ended = program.process.state() == QProcess::NotRunning || program.process.waitForFinished(5000);
    const qint64 ms = sinceAnswer.elapsed();
    qInfo("the program ended %lld ms after the answer", ended ? ms : -1);
    QVERIFY2(ended, "still running 5 s after the answer");
#ifdef VINDOKA_SANITIZED
    // An instrumented program, beside three other suites on two cores, once
    // took 1,777 ms; alone it takes 1,240-1,290 ms. What counts here is that
    // it ends, soon: a program that waits on the bus does not end at all.
    constexpr qint64 limit = 3000;
#else
    constexpr qint64 limit = 1500;
#endif
    QVERIFY2(ms >= 1150 && ms < limit, qPrintable(QString::number(ms)));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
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
