// The sound player as a desktop session meets it: a server that starts
// after the program, goes away for a while, or restarts at once, and long
// idle spells between cues. The player runs in a child process on the
// session bus (as the program does), finding the server the way the
// program does (no PULSE_SERVER); the test drives the server through
// $VINDOKA_PULSE_CTL. Cues go to a pipe sink: its monitor and its real
// output are recorded, without keeping it awake. The same suite runs
// against PulseAudio and against PipeWire with pipewire-pulse, which
// resamples: clips are found by correlation, not bit for bit.

#include "platform/soundplayer.h"
#include "support/audiocapture.h"
#include "support/boundedrun.h"
#include "support/sinkrecorder.h"
#include "support/testclips.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QSocketNotifier>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Smoothed noise: still unique in a recording, and smooth enough that a
// resampler's fractional delay hardly lowers its correlation.
std::vector<qint16> cueSamples(qint64 ms, quint32 seed)
{
    const auto noise = noiseSamples(samplesForMs(ms) + 3, seed);
    std::vector<qint16> out(noise.size() - 3);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qint16((noise[i] + noise[i + 1] + noise[i + 2] + noise[i + 3]) / 2);
    return out;
}

double msSince(SteadyTime from, SteadyTime to = steady_clock::now())
{
    return duration<double, std::milli>(to - from).count();
}

// The player in a process of its own, told what to play on its stdin.
class CueChild
{
public:
    // The child's cues go to the pipe sink, whose real output the test
    // records besides its monitor.
    CueChild()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SINK"), qEnvironmentVariable("VINDOKA_TEST_SINK") + QStringLiteral("_pipe"));
        // Found as the program finds it: by the runtime directory, and on
        // the session bus while there is none.
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Stamped by the child on the monotonic clock, which steady_clock reads too.
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_context, [this] {
            m_process.setReadChannel(QProcess::StandardOutput);
            while (m_process.canReadLine())
                m_out.push_back({steady_clock::now(), QString::fromUtf8(m_process.readLine()).trimmed()});
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_context, [this] {
            m_process.setReadChannel(QProcess::StandardError);
            while (m_process.canReadLine()) {
                QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                SteadyTime when = steady_clock::now();
                bool stamped = false;
                const double seconds = line.section(QLatin1Char(' '), 0, 0).toDouble(&stamped);
                if (stamped) {
                    when = SteadyTime(duration_cast<SteadyTime::duration>(duration<double>(seconds)));
                    line = line.section(QLatin1Char(' '), 1);
                }
                m_err.push_back({when, line});
                qInfo("child: %s", qPrintable(line));
            }
        });
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cue-child")});
    }

    ~CueChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Ready once its player is made and it reads its input. A sanitized
    // child on a busy machine can be slow to get there, and a cue sent just
    // after its player is made finds it still connecting, not yet silent.
    bool started()
    {
        return m_process.waitForStarted(5000) && QTest::qWaitFor([this] { return said(QStringLiteral("ready")); }, 30000);
    }
    qint64 pid() const { return m_process.processId(); }

    void play(quint32 seed, qint64 ms)
    {
        m_process.write(QStringLiteral("play %1 %2\n").arg(seed).arg(ms).toUtf8());
        m_process.waitForBytesWritten(1000);
    }

    // Plays a cue and ends it with an empty one, count times, each time a
    // little later after the cue.
    void race(int count)
    {
        m_process.write(QStringLiteral("race %1\n").arg(count).toUtf8());
        m_process.waitForBytesWritten(1000);
    }

    bool said(const QString &line) const
    {
        return std::any_of(m_out.begin(), m_out.end(), [&line](const auto &m) { return m.second == line; });
    }

    // When the child reported the clip handed to the server, if it did.
    std::optional<SteadyTime> startedAt(quint32 seed, SteadyTime notBefore = {}) const
    {
        const QString line = QStringLiteral("started %1").arg(seed);
        for (const auto &[when, text] : m_out) {
            if (text == line && when >= notBefore)
                return when;
        }
        return std::nullopt;
    }

    // The player's messages, and when they came.
    const std::vector<std::pair<SteadyTime, QString>> &messages() const { return m_err; }
    qsizetype countMessages(const QString &part) const
    {
        return std::count_if(m_err.begin(), m_err.end(), [&part](const auto &m) { return m.second.contains(part); });
    }

    // Asks the child to end; returns how long it took, or -1 when it hung.
    qint64 quit()
    {
        QElapsedTimer clock;
        clock.start();
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            return -1;
        return clock.elapsed();
    }

    int exitCode() const { return m_process.exitCode(); }

private:
    QObject m_context;
    QProcess m_process;
    std::vector<std::pair<SteadyTime, QString>> m_out;
    std::vector<std::pair<SteadyTime, QString>> m_err;
};

const QString kBack = QStringLiteral("sound cues play again");
const QString kSilent = QStringLiteral("sound cues stay silent");

// Processor time (user + system, clock ticks) a process has used so far.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are
    // the 14th and 15th of the whole line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// The sound server's own processes, from the pid files of the control scripts.
QList<qint64> serverPids()
{
    QList<qint64> pids;
    const QString dir = qEnvironmentVariable("VINDOKA_SERVER_DIR");
    for (const char *file : {"pulse.pid", "pipewire/pipewire.pid", "pipewire/pipewire-pulse.pid",
                             "pipewire/wireplumber.pid"}) {
        QFile pidFile(dir + QLatin1Char('/') + QLatin1String(file));
        if (pidFile.open(QIODevice::ReadOnly))
            pids << pidFile.readAll().trimmed().toLongLong();
    }
    return pids;
}

// Playback streams of process pid: all of them, or those running (not corked).
int streamsOf(qint64 pid, bool runningOnly = false)
{
    QByteArray list;
    if (!runBounded(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")}, 5000, &list))
        return -1;
    int running = 0;
    const QString text = QString::fromUtf8(list);
    for (const QString &block : text.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)) {
        if (block.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid))
            && (!runningOnly || block.contains(QStringLiteral("Corked: no"))))
            ++running;
    }
    return running;
}

} // namespace

// A failed check in the helper ends the test that called it.
#define HEARD_WHOLE(child, ...)                                                         \
    do {                                                                                \
        cueIsHeardWhole(child, __VA_ARGS__);                                            \
        if (QTest::currentTestFailed())                                                 \
            return;                                                                     \
    } while (false)

class TestSoundRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void serverStartedAfterTheProgram();
    void tenSecondOutage();
    void quickRestart();
    void idleHoldsNoStreamAndUsesNoProcessor();
    void playerOutlivesTheApplication();
    void judgeTellsFaultsApart_data();
    void judgeTellsFaultsApart();
    void cuesComeThroughWhole_data();
    void cuesComeThroughWhole();
    void streamsDroppedWhileBeingCreatedGo();
    void soak();
    void playNeverWaitsForTheBus_data();
    void playNeverWaitsForTheBus();

private:
    bool server(const char *what);
    static void logCuesBack(const CueChild &child, SteadyTime back);
    enum class CueCase { Plain, AfterSuspend, QuickSuccession, AfterRestart };
    static QString caseName(CueCase c)
    {
        switch (c) {
        case CueCase::AfterSuspend: return QStringLiteral("after a suspend");
        case CueCase::QuickSuccession: return QStringLiteral("in quick succession");
        case CueCase::AfterRestart: return QStringLiteral("after a restart");
        default: return QStringLiteral("cue");
        }
    }
    // Plays a 600 ms cue and checks that it was heard whole: on the test
    // sink's monitor (Plain), or on the pipe sink's monitor and real output.
    void cueIsHeardWhole(CueChild &child, quint32 seed, CueCase cueCase = CueCase::Plain);
    struct CueVerdict
    {
        QStringList faults;
        // Every fault may be the server's alone (faultMayBeTheServers).
        bool mayBeTheServers = true;
    };
    CueVerdict hearOneCue(CueChild &child, quint32 seed, CueCase cueCase);
    void listen(const QString &sink);
    static bool onPipeWire();
    static QString testSink();
    static QString pipeSink();
    static QString pipeFifo();

    // How the cues of each case and place came through, for the log.
    struct Tally
    {
        int cues = 0, whole = 0, heads = 0, tails = 0, dropouts = 0, missing = 0;
        std::vector<double> onsets;
        void add(const CueHearing &h, double onsetMs)
        {
            if (h.found)
                onsets.push_back(onsetMs);
            ++cues;
            whole += h.whole();
            missing += !h.found;
            heads += h.headLostMs > 0;
            tails += h.tailLostMs > 0;
            dropouts += int(h.dropouts.size());
        }
    };
    std::map<QString, Tally> m_tally;

    std::unique_ptr<SinkRecorder> m_monitor;
    std::unique_ptr<SinkRecorder> m_output;
    QString m_listening;
    QString m_control;
    SteadyTime m_serverBack;
    std::vector<double> m_onsets;
};

void TestSoundRecovery::initTestCase()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    m_control = qEnvironmentVariable("VINDOKA_PULSE_CTL");
    if (m_control.isEmpty() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("run through tests/with-servers.sh --session-bus: a server to control and a session bus");
}

void TestSoundRecovery::cleanup()
{
    // Each test leaves the server running for the next one.
    if (!MonitorRecorder::serverReachable())
        QVERIFY(server("start"));
}

void TestSoundRecovery::cleanupTestCase()
{
    m_monitor.reset();
    m_output.reset();
    for (auto &[name, t] : m_tally) {
        std::sort(t.onsets.begin(), t.onsets.end());
        const double median = t.onsets.empty() ? 0 : t.onsets[t.onsets.size() / 2];
        qInfo("%s: %d cues, %d whole, %d not heard, %d heads lost, %d tails lost, %d dropouts; onset median %.1f ms",
              qPrintable(name), t.cues, t.whole, t.missing, t.heads, t.tails, t.dropouts, median);
    }
    if (m_onsets.empty())
        return;
    std::sort(m_onsets.begin(), m_onsets.end());
    qInfo("cue onsets heard: median %.1f ms, range %.1f..%.1f ms", m_onsets[m_onsets.size() / 2],
          m_onsets.front(), m_onsets.back());
}

bool TestSoundRecovery::server(const char *what)
{
    // The script bounds its own waits (a stop takes up to 3 s a daemon, a
    // start up to 25 s, the lock up to 90 s); this bound only catches the
    // script itself hanging.
    const bool ok = runBounded(m_control, {QString::fromLatin1(what)}, 150000);
    m_serverBack = steady_clock::now();
    return ok;
}

// When the player said that cues play again, against when the server was back.
void TestSoundRecovery::logCuesBack(const CueChild &child, SteadyTime back)
{
    for (const auto &[when, text] : child.messages()) {
        if (text.contains(kBack))
            qInfo("cues back %.0f ms after the server control script saw the server answer", msSince(back, when));
    }
}

// What the player has said so far, for a failure's message.
static QString saidBy(const CueChild &child)
{
    QStringList said;
    for (const auto &[when, text] : child.messages())
        said << text;
    return said.join(QStringLiteral(" | "));
}

bool TestSoundRecovery::onPipeWire()
{
    return qEnvironmentVariable("VINDOKA_PULSE_CTL").endsWith(QStringLiteral("pipewire-server.sh"));
}

// Records a sink's monitor (passively) and, for the pipe sink, its real
// output too, from before the idle spell that a cue may follow. A server
// restart ends the recording; the next call starts a new one.
void TestSoundRecovery::listen(const QString &sink)
{
    if (m_listening == sink && m_monitor && m_monitor->recording()
        && (!m_output || m_output->recording()))
        return;
    m_monitor = std::make_unique<SinkRecorder>(SinkRecorder::Source::Monitor, sink);
    m_output.reset();
    m_listening = sink;
    QVERIFY2(m_monitor->start(), "the sink's monitor cannot be recorded");
    if (sink == pipeSink()) {
        m_output = std::make_unique<SinkRecorder>(SinkRecorder::Source::Output, pipeFifo());
        QVERIFY2(m_output->start(), qPrintable(QStringLiteral("cannot read %1").arg(pipeFifo())));
    }
}

QString TestSoundRecovery::testSink()
{
    return qEnvironmentVariable("VINDOKA_TEST_SINK");
}

QString TestSoundRecovery::pipeSink()
{
    return testSink() + QStringLiteral("_pipe");
}

QString TestSoundRecovery::pipeFifo()
{
    return qEnvironmentVariable("VINDOKA_SERVER_DIR") + QLatin1Char('/') + pipeSink() + QStringLiteral(".fifo");
}

// A lost head is a fault on every server. PipeWire drops a quantum (256
// frames at 48 kHz, 5.3 ms) now and then at a random place, at the monitor
// and at the real output alike, with any player: that much passes there, and
// is logged. A quantum dropped among the clip's last samples leaves nothing
// good after it, so it shows as a lost tail (2.1 ms once, in the soak beside
// other suites); up to a quantum of tail passes there too. The measure is
// coarse by up to two 1.5 ms windows.
constexpr double kQuantumMs = 5.3 + 2 * 1.5;

static bool headAndEndCameThrough(const CueHearing &heard, bool pipeWire)
{
    return heard.found && heard.headLostMs == 0
        && (heard.tailLostMs == 0 || (pipeWire && heard.tailLostMs <= kQuantumMs));
}

static QString faultIn(const CueHearing &heard, bool pipeWire)
{
    if (!headAndEndCameThrough(heard, pipeWire))
        return heard.describe();
    if (!heard.dropouts.empty() && (!pipeWire || heard.longestDropoutMs() > kQuantumMs))
        return heard.describe();
    return {};
}

// A fault that may be the server's alone (see below): gaps inside a cue
// whose head and end came through, or a loss at the real output of a cue
// that the sink's monitor heard whole.
static bool faultMayBeTheServers(const CueHearing &heard, bool wholeAtTheMonitor, bool pipeWire)
{
    return !faultIn(heard, pipeWire).isEmpty() && (headAndEndCameThrough(heard, pipeWire) || wholeAtTheMonitor);
}

// The player hands the server a whole cue in one write, so a gap inside a
// cue whose head and end came through is the server's doing; so is what the
// real output lost of a cue that the monitor, which hears what the sink
// mixes, had whole. On a loaded machine PipeWire now and then drops more
// than a quantum (two gaps of 10.7 ms at once, seen once), and its pipe
// sink once lost the first 10.2 ms of the first cue of a run at its output
// alone. There a cue whose faults may all be the server's is played again,
// with a clip of its own, and the second must be whole: a player at fault
// would fail again. Anything else, and every fault on PulseAudio, fails at
// once.
void TestSoundRecovery::cueIsHeardWhole(CueChild &child, quint32 seed, CueCase cueCase)
{
    const CueVerdict first = hearOneCue(child, seed, cueCase);
    if (QTest::currentTestFailed() || first.faults.isEmpty())
        return;
    const QString firstFaults = first.faults.join(QStringLiteral(", "));
    if (first.mayBeTheServers && onPipeWire()) {
        constexpr quint32 kRetrySeedOffset = 50000;
        const quint32 again = seed + kRetrySeedOffset;
        qInfo("cue %u %s: maybe the server's, played again as cue %u", seed, qPrintable(firstFaults), again);
        const CueVerdict second = hearOneCue(child, again, cueCase);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(second.faults.isEmpty(),
                 qPrintable(QStringLiteral("cue %1 %2, and again cue %3 %4; the player said: %5")
                                .arg(seed).arg(firstFaults).arg(again)
                                .arg(second.faults.join(QStringLiteral(", ")), saidBy(child))));
        return;
    }
    QFAIL(qPrintable(QStringLiteral("cue %1 %2; the player said: %3").arg(seed).arg(firstFaults, saidBy(child))));
}

TestSoundRecovery::CueVerdict TestSoundRecovery::hearOneCue(CueChild &child, quint32 seed, CueCase cueCase)
{
    CueVerdict verdict;
    const QString sink = pipeSink();
    listen(sink);
    if (QTest::currentTestFailed())
        return verdict;
    if (cueCase == CueCase::AfterSuspend) {
        // Played into a sleeping sink: wait until it sleeps.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(sinkState(sink), QStringLiteral("SUSPENDED"), 8000); }();
        if (QTest::currentTestFailed())
            return verdict;
    }
    const auto clip = cueSamples(600, seed);
    // PulseAudio's null sink renders ahead of the clock, its monitor with
    // it: the cue may land a little before the samples recorded so far.
    // (Each cue's clip is its own, so looking back cannot find an older one.)
    const qsizetype lookBack = samplesForMs(300);
    const qsizetype monitorFrom = std::max<qsizetype>(0, m_monitor->samplesRecorded() - lookBack);
    const qsizetype outputFrom = m_output ? std::max<qsizetype>(0, m_output->samplesRecorded() - lookBack) : 0;
    const SteadyTime asked = steady_clock::now();
    child.play(seed, 600);
    // Until the recordings hold the clip and a little more. The monitor's
    // samples arrive well behind the sink (PipeWire's graph and the
    // recorder's own buffer), and none come while the sink sleeps.
    const qsizetype enough = lookBack + qsizetype(clip.size()) + samplesForMs(250);
    // A recording still short by then shows as a lost tail.
    (void)QTest::qWaitFor([&] {
        return m_monitor->samplesRecorded() - monitorFrom >= enough
            && (!m_output || m_output->samplesRecorded() - outputFrom >= enough);
    }, 3000);
    if (!child.startedAt(seed, asked)) {
        QTest::qFail(qPrintable(QStringLiteral("cue %1 was not handed to the server").arg(seed)), __FILE__, __LINE__);
        return verdict;
    }

    struct Heard
    {
        const char *where;
        SinkRecorder *recorder;
        qsizetype from;
        double headAllowanceMs;
    };
    // PulseAudio's monitor misses a few ms at the head of a stream that
    // starts the sink; its real output misses nothing.
    const Heard places[] = {{"monitor", m_monitor.get(), monitorFrom, 10.0},
                            {"output", m_output.get(), outputFrom, 0.0}};
    bool wholeAtTheMonitor = false;
    for (const Heard &place : places) {
        if (!place.recorder)
            continue;
        const Recording rec = place.recorder->snapshot();
        const CueHearing heard = hearCue(rec.samples, clip, place.from, place.headAllowanceMs);
        // From the request to the arrival of the piece holding the clip's
        // first sample: rough (the request crosses a pipe, and a piece is
        // 5 ms), but enough to see a server that buffers for long.
        const double onsetMs = heard.found ? msSince(asked, rec.arrivalOf(heard.at)) : 0;
        if (heard.found)
            m_onsets.push_back(onsetMs);
        m_tally[QStringLiteral("%1 at the %2").arg(caseName(cueCase), QLatin1String(place.where))].add(heard, onsetMs);
        qInfo("cue %u at the %s: %s", seed, place.where, qPrintable(heard.describe()));
        QString fault = faultIn(heard, onPipeWire());
        const bool atTheMonitor = place.recorder == m_monitor.get();
        if (atTheMonitor)
            wholeAtTheMonitor = fault.isEmpty();
        // Where the real output is recorded too, it decides: what is missing
        // only at the monitor is the recorder's loss, not the listener's
        // (PulseAudio's monitor misses up to ~10 ms of the head of a cue
        // that wakes the sink; PipeWire's now and then a quantum or three).
        const bool outputJudges = atTheMonitor && m_output;
        if (!fault.isEmpty() && outputJudges && heard.found) {
            qInfo("cue %u: left to the output to judge: at the monitor, %s", seed, qPrintable(fault));
            fault.clear();
        }
        if (!fault.isEmpty()) {
            verdict.faults << QStringLiteral("at the %1: %2").arg(QLatin1String(place.where), fault);
            verdict.mayBeTheServers = verdict.mayBeTheServers
                && faultMayBeTheServers(heard, !atTheMonitor && wholeAtTheMonitor, onPipeWire());
        }
    }
    return verdict;
}

void TestSoundRecovery::serverStartedAfterTheProgram()
{
    QVERIFY(server("stop"));
    CueChild child;
    QVERIFY(child.started());
    QTest::qWait(1000);
    child.play(1, 300);   // into the void
    QTest::qWait(500);
    // Waiting for the server is no busy loop.
    const qint64 before = cpuTicks(child.pid());
    QTest::qWait(2000);
    const qint64 waitTicks = cpuTicks(child.pid()) - before;
    qInfo("waiting 2 s for a server cost the player %lld ticks", waitTicks);
    QVERIFY2(waitTicks <= 2, qPrintable(QString::number(waitTicks)));
    QVERIFY(server("start"));
    const SteadyTime back = m_serverBack;

    // A cue asked for one second after the server is there is heard.
    QTest::qWait(int(std::max(0.0, 1000 - msSince(back))));
    HEARD_WHOLE(child, 2);
    QCOMPARE(child.countMessages(kSilent), 1);
    QCOMPARE(child.countMessages(kBack), 1);
    logCuesBack(child, back);
    const qint64 quitMs = child.quit();
    QVERIFY2(quitMs >= 0 && quitMs < 1000, qPrintable(QString::number(quitMs)));
    QCOMPARE(child.exitCode(), 0);
}

void TestSoundRecovery::tenSecondOutage()
{
    CueChild child;
    QVERIFY(child.started());
    HEARD_WHOLE(child, 10);

    QVERIFY(server("stop"));
    QTest::qWait(10000);
    QVERIFY(server("start"));
    const SteadyTime back = m_serverBack;
    QTest::qWait(int(std::max(0.0, 1000 - msSince(back))));
    HEARD_WHOLE(child, 11);
    logCuesBack(child, back);
    QCOMPARE(child.countMessages(kSilent), 1);
    QCOMPARE(child.countMessages(kBack), 1);
    const qint64 quitMs = child.quit();
    QVERIFY2(quitMs >= 0 && quitMs < 1000, qPrintable(QString::number(quitMs)));
}

void TestSoundRecovery::quickRestart()
{
    CueChild child;
    QVERIFY(child.started());
    HEARD_WHOLE(child, 20);

    const SteadyTime before = steady_clock::now();
    QVERIFY(server("restart"));
    qInfo("server restarted in %.0f ms", msSince(before, m_serverBack));
    const SteadyTime back = m_serverBack;
    QTest::qWait(int(std::max(0.0, 1000 - msSince(back))));
    HEARD_WHOLE(child, 21);
    logCuesBack(child, back);
    // Whatever was said while it was away, the last word is that cues play.
    QVERIFY(!child.messages().empty());
    QVERIFY2(child.messages().back().second.contains(kBack), qPrintable(child.messages().back().second));
}

void TestSoundRecovery::idleHoldsNoStreamAndUsesNoProcessor()
{
    CueChild child;
    QVERIFY(child.started());
    HEARD_WHOLE(child, 30);

    // Held while it plays ...
    child.play(31, 2000);
    QTest::qWait(500);
    QCOMPARE(streamsOf(child.pid(), true), 1);
    // ... and let go a while after its end.
    QTest::qWait(1500 + 2000);
    QCOMPARE(streamsOf(child.pid(), true), 0);

    const QList<qint64> servers = serverPids();
    const qint64 childBefore = cpuTicks(child.pid());
    std::vector<qint64> serversBefore;
    for (qint64 pid : servers)
        serversBefore.push_back(cpuTicks(pid));
    QTest::qWait(10000);
    const qint64 childTicks = cpuTicks(child.pid()) - childBefore;
    qint64 serverTicks = 0;
    for (qsizetype i = 0; i < servers.size(); ++i)
        serverTicks += cpuTicks(servers[i]) - serversBefore[size_t(i)];
    qInfo("idle for 10 s: the player used %lld ticks, the sound server %lld", childTicks, serverTicks);
    QCOMPARE(childTicks, 0);

    // The next cue is still heard.
    HEARD_WHOLE(child, 32);
}

// A player may be destroyed after the application object, as a global or
// a leaked window's would be; that must neither hang nor crash.
void TestSoundRecovery::playerOutlivesTheApplication()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PULSE_SERVER"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--outlive-app")});
    QVERIFY(child.waitForFinished(20000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(out.startsWith(QStringLiteral("destroyed in ")), qPrintable(out));
    const int ms = out.section(QLatin1Char(' '), 2, 2).toInt();
    qInfo("player destroyed after the application in %d ms", ms);
    QVERIFY2(ms < 500, qPrintable(out));
}

void TestSoundRecovery::judgeTellsFaultsApart_data()
{
    // A recording made from a 600 ms clip: cut [cutAt, cutAt + cutMs) out
    // of it, or let silence of -cutMs in at cutAt.
    QTest::addColumn<double>("cutAtMs");
    QTest::addColumn<double>("cutMs");
    QTest::addColumn<QString>("verdict");
    // Whether the case fails a cue, on PulseAudio and on PipeWire.
    QTest::addColumn<bool>("faultOnPulseAudio");
    QTest::addColumn<bool>("faultOnPipeWire");
    // Whether PipeWire's fault may be the server's alone, for which the cue
    // is played again (any fault does, at the output, where the monitor
    // heard the cue whole).
    QTest::addColumn<bool>("playedAgainOnPipeWire");
    QTest::newRow("whole") << 0.0 << 0.0 << QStringLiteral("heard whole") << false << false << false;
    QTest::newRow("head lost") << 0.0 << 90.0 << QStringLiteral("head lost (90.") << true << true << false;
    QTest::newRow("quantum of the head lost") << 0.0 << 5.3 << QStringLiteral("head lost (") << true << true << false;
    QTest::newRow("tail lost") << 500.0 << 100.0 << QStringLiteral("tail lost (") << true << true << false;
    QTest::newRow("quantum of the tail lost") << 594.7 << 5.3 << QStringLiteral("tail lost (") << true << false << false;
    QTest::newRow("quantum skipped") << 300.0 << 5.3 << QStringLiteral("1 dropout(s) of 5.") << true << false << false;
    QTest::newRow("quantum of silence let in") << 120.0 << -5.3 << QStringLiteral("1 dropout(s) of 5.") << true
                                               << false << false;
    QTest::newRow("longer dropout") << 300.0 << 20.0 << QStringLiteral("1 dropout(s) of 2") << true << true << true;
}

void TestSoundRecovery::judgeTellsFaultsApart()
{
    QFETCH(double, cutAtMs);
    QFETCH(double, cutMs);
    QFETCH(QString, verdict);
    QFETCH(bool, faultOnPulseAudio);
    QFETCH(bool, faultOnPipeWire);
    QFETCH(bool, playedAgainOnPipeWire);
    const auto clip = cueSamples(600, 7);
    std::vector<qint16> rec(size_t(samplesForMs(200)), 0);
    const auto at = clip.begin() + samplesForMs(qint64(cutAtMs));
    const qsizetype n = qsizetype(std::abs(cutMs) * 44.1);
    rec.insert(rec.end(), clip.begin(), at);
    if (cutMs < 0)
        rec.insert(rec.end(), size_t(n), 0);
    rec.insert(rec.end(), cutMs > 0 ? at + n : at, clip.end());
    rec.insert(rec.end(), size_t(samplesForMs(200)), 0);
    const CueHearing heard = hearCue(rec, clip);
    QVERIFY2(heard.describe().startsWith(verdict), qPrintable(heard.describe()));
    QCOMPARE(!faultIn(heard, false).isEmpty(), faultOnPulseAudio);
    QCOMPARE(!faultIn(heard, true).isEmpty(), faultOnPipeWire);
    QCOMPARE(faultMayBeTheServers(heard, false, true), playedAgainOnPipeWire);
    QCOMPARE(faultMayBeTheServers(heard, true, true), faultOnPipeWire);
}

void TestSoundRecovery::cuesComeThroughWhole_data()
{
    QTest::addColumn<int>("cueCase");
    QTest::newRow("after a suspend") << int(CueCase::AfterSuspend);
    QTest::newRow("in quick succession") << int(CueCase::QuickSuccession);
    QTest::newRow("after a restart") << int(CueCase::AfterRestart);
}

// The cases where a server may lose a cue's head or tail, judged by the
// pipe sink's monitor and by its real output at once. VINDOKA_CUE_ROUNDS
// cues each (3 unless set; more for a measurement).
void TestSoundRecovery::cuesComeThroughWhole()
{
    QFETCH(int, cueCase);
    const auto which = CueCase(cueCase);
    const int rounds = qEnvironmentVariableIsSet("VINDOKA_CUE_ROUNDS") ? qEnvironmentVariableIntValue("VINDOKA_CUE_ROUNDS") : 3;
    CueChild child;
    QVERIFY(child.started());
    for (int round = 0; round < rounds; ++round) {
        if (which == CueCase::AfterRestart) {
            QVERIFY(server("restart"));
            const SteadyTime back = m_serverBack;
            listen(pipeSink());
            QTest::qWait(int(std::max(0.0, 1000 - msSince(back))));
        }
        HEARD_WHOLE(child, quint32(100 + 10 * cueCase + round), which);
    }
}

namespace {

// What a process holds: threads, open files, resident memory (kB).
struct Holdings
{
    int threads = -1;
    int files = -1;
    qint64 rssKb = -1;
};

Holdings holdingsOf(qint64 pid)
{
    Holdings h;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:"))
                h.threads = line.mid(8).trimmed().toInt();
            else if (line.startsWith("VmRSS:"))
                h.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    h.files = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
    return h;
}

} // namespace

// Built with AddressSanitizer (GCC says so one way, Clang another).
#if defined(__SANITIZE_ADDRESS__)
#define VINDOKA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VINDOKA_UNDER_ASAN 1
#endif
#endif
#ifndef VINDOKA_UNDER_ASAN
#define VINDOKA_UNDER_ASAN 0
#endif

// A long session under a restless server: killed and started again after
// 0 to VINDOKA_SOAK_MAX_OUTAGE_MS (10 s unless set), or restarted at once,
// VINDOKA_SOAK_CHANGES times (skipped unless set), with cues asked for all
// along. Every cue asked for a second or more after the server is back must
// reach it: the player hands it over and its stream, the player's only one,
// plays on the server. Finding the server again is the player's own work,
// which its report and the server's stream list show as they happen; the
// ear judges the first cue and the one after the last change. The player
// must not hang; its threads, open files and memory must not grow from the
// first restart to the last.
void TestSoundRecovery::soak()
{
    const int changes = qEnvironmentVariableIntValue("VINDOKA_SOAK_CHANGES");
    if (changes <= 0)
        QSKIP("VINDOKA_SOAK_CHANGES is not set (bench/soak.sh sets it)");
    const int maxOutageMs = qEnvironmentVariableIsSet("VINDOKA_SOAK_MAX_OUTAGE_MS")
                                ? qEnvironmentVariableIntValue("VINDOKA_SOAK_MAX_OUTAGE_MS")
                                : 10000;
    QRandomGenerator random(quint32(qEnvironmentVariableIntValue("VINDOKA_SOAK_SEED")) ^ 0x5eed);
    CueChild child;
    QVERIFY(child.started());
    QTest::qWait(1000);
    HEARD_WHOLE(child, 1000);

    // A few clips, used over and over: the child keeps every clip it was
    // given, and new ones would grow it. A clip comes back after a dozen
    // others, far behind where the next cue is looked for.
    Holdings first;
    Holdings half;
    quint32 cue = 0, voidCue = 0;
    const auto nextSeed = [&cue] { return 1001 + cue++ % 12; };
    const auto nextVoidSeed = [&voidCue] { return 2001 + voidCue++ % 6; };
    int kills = 0, restarts = 0, judged = 0, voidCues = 0;
    QElapsedTimer clock;
    clock.start();
    for (int change = 0; change < changes; ++change) {
        if (random.bounded(3) == 0) {
            ++restarts;
            QVERIFY(server("restart"));
        } else {
            ++kills;
            QVERIFY(server("stop"));
            const int outageMs = int(random.bounded(maxOutageMs + 1));
            // Cues into the void meanwhile, as a pupil goes on answering.
            for (int waited = 0; waited < outageMs; waited += 700) {
                child.play(nextVoidSeed(), 300);
                ++voidCues;
                QTest::qWait(std::min(700, outageMs - waited));
            }
            QVERIFY(server("start"));
        }
        const SteadyTime back = m_serverBack;
        // Cues in the first second after the server is back may be lost.
        if (random.bounded(2) == 0) {
            child.play(nextVoidSeed(), 300);
            ++voidCues;
        }
        QTest::qWait(int(std::max(0.0, 1000 - msSince(back))));
        if (change == changes - 1) {
            HEARD_WHOLE(child, nextSeed());
        } else {
            const quint32 seed = nextSeed();
            const SteadyTime asked = steady_clock::now();
            child.play(seed, 600);
            QVERIFY2(QTest::qWaitFor([&] { return child.startedAt(seed, asked).has_value(); }, 3000),
                     qPrintable(QStringLiteral("change %1: cue %2 was not handed to the server; the player said: %3")
                                    .arg(change).arg(seed).arg(saidBy(child))));
            // While the 600 ms cue plays.
            int streams = -1, playing = -1;
            (void)QTest::qWaitFor([&] {
                streams = streamsOf(child.pid());
                playing = streamsOf(child.pid(), true);
                return streams == 1 && playing == 1;
            }, 400);
            QVERIFY2(streams == 1 && playing == 1,
                     qPrintable(QStringLiteral("change %1: the server lists %2 streams of the player, %3 playing")
                                    .arg(change).arg(streams).arg(playing)));
        }
        ++judged;
        if (change == 0)
            first = holdingsOf(child.pid());
        if (change == changes / 2) {
            // Halfway, for telling growth from settling.
            half = holdingsOf(child.pid());
            qInfo("soak: halfway the player held %d threads, %d files, %lld kB", half.threads, half.files, half.rssKb);
        }
    }
    const Holdings last = holdingsOf(child.pid());
    qInfo("soak: %d changes (%d kills with outages up to %d ms, %d restarts) in %.0f s; %d cues judged, all played; "
          "%d more asked while the server was away or just back",
          changes, kills, maxOutageMs, restarts, clock.elapsed() / 1000.0, judged, voidCues);
    qInfo("soak: the player held %d threads, %d files, %lld kB after the first change; %d, %d, %lld kB after the last",
          first.threads, first.files, first.rssKb, last.threads, last.files, last.rssKb);
    QCOMPARE(last.threads, first.threads);
    // Files counted at one moment may include a stream's shared memory or a
    // socket being replaced; a leak would add one or more at every change.
    QVERIFY2(last.files <= first.files + 2, qPrintable(QStringLiteral("%1 -> %2").arg(first.files).arg(last.files)));
#if VINDOKA_UNDER_ASAN
    // AddressSanitizer keeps freed memory in quarantine, so the resident size
    // grows whatever the player does; LeakSanitizer checks the child for
    // leaks when it ends instead.
    qInfo("soak: resident size not judged under AddressSanitizer");
#else
    // Memory settles over the first changes (allocator pools, libpulse's
    // caches: about 1 MB here); a leak would go on growing in the second
    // half as in the first.
    QVERIFY2(last.rssKb <= first.rssKb + 2048, qPrintable(QStringLiteral("%1 -> %2 kB").arg(first.rssKb).arg(last.rssKb)));
    QVERIFY2(last.rssKb <= half.rssKb + 512,
             qPrintable(QStringLiteral("%1 kB halfway -> %2 kB").arg(half.rssKb).arg(last.rssKb)));
#endif
    const qint64 quitMs = child.quit();
    QVERIFY2(quitMs >= 0 && quitMs < 1000, qPrintable(QString::number(quitMs)));
    QCOMPARE(child.exitCode(), 0);
}

// A cue ended by an empty one, at every moment of its stream's creation:
// a stream the server was still creating when it was let go must not stay
// on the server, silent, for good.
void TestSoundRecovery::streamsDroppedWhileBeingCreatedGo()
{
    CueChild child;
    QVERIFY(child.started());
    QTest::qWait(500);
    child.race(60);
    QTRY_VERIFY_WITH_TIMEOUT(child.said("raced"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(streamsOf(child.pid()), 0, 3000);
}

void TestSoundRecovery::playNeverWaitsForTheBus_data()
{
    QTest::addColumn<bool>("stalled");
    // The player goes while the bus still stalls, as when the program ends
    // on a desktop whose bus has hung.
    QTest::addColumn<bool>("goesWhileStalled");
    // What the player says of its silence; empty for nothing.
    QTest::addColumn<QString>("cause");
    // A bus that takes connections and never answers: libpulse, waiting
    // there for a server, blocks whatever thread asks it to connect.
    QTest::newRow("stalled bus") << true << false << QStringLiteral("no sound server");
    // The sound thread is held up from its first try on, and never gets to
    // say anything.
    QTest::newRow("bus stalled to the end") << true << true << QString();
    // No bus at all: libpulse gives up without an error of its own.
    QTest::newRow("no bus") << false << false << QStringLiteral("no session bus");
}

// With no sound server the player waits on the session bus for one. Neither
// building the player, nor asking for cues, nor its going away may wait with
// it: they run on the window's thread, and the program's end waits for the
// last.
void TestSoundRecovery::playNeverWaitsForTheBus()
{
    QFETCH(bool, stalled);
    QFETCH(bool, goesWhileStalled);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString busPath = dir.filePath(QStringLiteral("bus"));
    QLocalServer bus;
    std::vector<QLocalSocket *> held;
    if (stalled) {
        QVERIFY(bus.listen(busPath));
        QObject::connect(&bus, &QLocalServer::newConnection, &bus, [&] {
            while (QLocalSocket *s = bus.nextPendingConnection())
                held.push_back(s);
        });
    }
    // Lets the stalled calls fail, so that the child can go on or end.
    const auto releaseBus = [&] {
        for (QLocalSocket *s : held)
            s->abort();
        bus.close();
    };

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PULSE_SERVER"));
    // A runtime folder without a server in it, and no system bus.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busPath);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--time-calls")});
    QVERIFY(child.waitForStarted(5000));
    const auto cleanUp = qScopeGuard([&] {
        releaseBus();
        child.closeWriteChannel();
        if (!child.waitForFinished(30000))
            child.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 15000);
    const QString out = QString::fromUtf8(child.readLine()).trimmed();
    if (stalled)
        QVERIFY2(!held.empty(), "the player never asked the bus");
    QString said;
    if (!goesWhileStalled) {
        releaseBus();
        // Said once libpulse has given up on the bus.
        QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(child.readAllStandardError())).contains(cause), 10000);
    }
    child.write("end\n");
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 5000);
    const QString gone = QString::fromUtf8(child.readLine()).trimmed();
    // (It may have ended already: the wait for its line runs the event loop.)
    QVERIFY2(child.state() == QProcess::NotRunning || child.waitForFinished(2000),
             "the child did not end after its player went");
    said += QString::fromUtf8(child.readAllStandardError());
    qInfo("%s; %s; the player said: %s", qPrintable(out), qPrintable(gone), qPrintable(said.trimmed()));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // "built in N ms, slowest of M cues N ms"
    const QStringList words = out.split(QLatin1Char(' '));
    QCOMPARE(words.value(0), QStringLiteral("built"));
    const int builtMs = words.value(2).toInt();
    const int slowestMs = words.value(8).toInt();
    // Loose against a loaded machine; a bus round trip blocks for seconds.
    QVERIFY2(builtMs < 100 && slowestMs < 100, qPrintable(out));
    // "destroyed in N ms, thread ended|left running"
    const QStringList goneWords = gone.split(QLatin1Char(' '));
    QCOMPARE(goneWords.value(0), QStringLiteral("destroyed"));
    QVERIFY2(goneWords.value(2).toInt() < 300, qPrintable(gone));
    // Only a thread held up in a bus call is left to the process's end.
    QVERIFY2(gone.endsWith(goesWhileStalled ? QStringLiteral("left running") : QStringLiteral("ended")), qPrintable(gone));
    QVERIFY2(!said.contains(QStringLiteral("OK")), qPrintable(said));
    if (cause.isEmpty()) {
        QVERIFY2(said.trimmed().isEmpty(), qPrintable(said));
    } else {
        QVERIFY2(said.contains(cause), qPrintable(said));
        QCOMPARE(said.count(kSilent), 1);
    }
}

// Times building a player and asking it for cues, without a server:
// prints "built in N ms, slowest of M cues N ms"; then, once a line comes on
// stdin, times the player's going away: "destroyed in N ms, thread ended" (or
// "left running").
static int timeCalls(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    static const QByteArray clip = waveFile(cueSamples(100, 50));
    QElapsedTimer clock;
    clock.start();
    auto player = std::make_unique<SoundPlayer>();
    const qint64 built = clock.elapsed();
    qint64 slowest = 0;
    constexpr int kCues = 8;
    // Spread over more than the player's retry pause, so that some cues
    // come while it would connect again.
    for (int i = 0; i < kCues; ++i) {
        clock.restart();
        player->play(clip);
        slowest = std::max(slowest, clock.elapsed());
        QTest::qWait(300);
    }
    printf("built in %lld ms, slowest of %d cues %lld ms\n", static_cast<long long>(built), kCues,
           static_cast<long long>(slowest));
    fflush(stdout);

    // Then the player goes, when the test says so (or is gone itself).
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        line[0] = 0;
    clock.restart();
    player.reset();
    const bool leftRunning = SoundPlayer::anyThreadLeftBehind();
    printf("destroyed in %lld ms, thread %s\n", static_cast<long long>(clock.elapsed()),
           leftRunning ? "left running" : "ended");
    fflush(stdout);
    // As the program ends.
    if (leftRunning)
        std::_Exit(0);
    return 0;
}

static int outliveApp(int argc, char **argv)
{
    static const QByteArray clip = waveFile(cueSamples(300, 40));
    SoundPlayer *player = nullptr;
    {
        QCoreApplication app(argc, argv);
        player = new SoundPlayer;
        player->play(clip);
        QTest::qWait(200);
    }
    QElapsedTimer clock;
    clock.start();
    delete player;
    printf("destroyed in %lld ms\n", static_cast<long long>(clock.elapsed()));
    return 0;
}

// The child: plays what it is told on stdin ("play SEED MS", "quit") and
// says on stdout when each clip was handed to the server.
static int cueChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::map<quint32, QByteArray> clips;   // alive as long as the player may read them
    int status = 0;
    {
        SoundPlayer player;
        QObject::connect(
            &player, &SoundPlayer::clipStarted, &app,
            [&clips](const char *pcm, qsizetype) {
                for (const auto &[seed, file] : clips) {
                    if (file.constData() + 44 == pcm)
                        printf("started %u\n", seed);
                }
                fflush(stdout);
            },
            Qt::QueuedConnection);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QByteArray pending;
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                app.quit();
                return;
            }
            pending.append(buffer, n);
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QList<QByteArray> words = pending.first(end).split(' ');
                pending.remove(0, end + 1);
                if (words.value(0) == "quit") {
                    app.quit();
                } else if (words.value(0) == "race" && words.size() == 2) {
                    static const QByteArray cue = waveFile(cueSamples(200, 77));
                    static const QByteArray empty = waveFile({});
                    const int count = words[1].toInt();
                    for (int i = 0; i < count; ++i) {
                        player.play(cue);
                        // 0 to 3 ms: the server answers a new stream within about that.
                        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i * 50);
                        while (std::chrono::steady_clock::now() < until) {
                        }
                        player.play(empty);
                        QThread::msleep(10);
                    }
                    printf("raced\n");
                    fflush(stdout);
                } else if (words.value(0) == "play" && words.size() == 3) {
                    const quint32 seed = words[1].toUInt();
                    auto [it, inserted] = clips.try_emplace(seed, waveFile(cueSamples(words[2].toLongLong(), seed)));
                    player.play(it->second);
                }
            }
        });
        QTimer::singleShot(0, &app, [] {
            printf("ready\n");
            fflush(stdout);
        });
        status = app.exec();
    }
    return status;
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--cue-child") == 0)
        return cueChild(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--outlive-app") == 0)
        return outliveApp(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--time-calls") == 0)
        return timeCalls(argc, argv);
    QCoreApplication app(argc, argv);
    TestSoundRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundrecovery.moc"
