// The sound player: the clip format it accepts, playback in place, and
// what a real PulseAudio server hears: whole clips bit-exact, cut-offs,
// onset latency, bursts, and a server that dies and comes back.

#include "platform/clipfile.h"
#include "platform/soundplayer.h"
#include "support/audiocapture.h"
#include "support/boundedrun.h"
#include "support/testclips.h"
#include "support/waveclipcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>

using namespace std::chrono;

namespace {

double msBetween(SteadyTime from, SteadyTime to)
{
    return duration<double, std::milli>(to - from).count();
}

struct Clip
{
    std::vector<qint16> samples;
    QByteArray file;

    Clip(qint64 ms, quint32 seed) : samples(noiseSamples(samplesForMs(ms), seed)), file(waveFile(samples)) {}
    const char *pcm() const { return file.constData() + kWaveHeaderSize; }
    std::span<const qint16> span() const { return samples; }
};

// Records what the player's clipStarted reports, on the test's thread.
// The connection dies with the log, so a report still queued when a test
// ends is dropped rather than written into a finished test's stack.
struct StartLog
{
    QObject context;
    QList<const char *> pcm;
    QList<qsizetype> bytes;

    explicit StartLog(SoundPlayer &player)
    {
        QObject::connect(&player, &SoundPlayer::clipStarted, &context,
                         [this](const char *p, qsizetype n) { pcm << p; bytes << n; },
                         Qt::QueuedConnection);
    }
};

// A new player connects to the server on its own thread, and a cue asked
// for before that is dropped unless the connection comes within a quarter of
// a second (by then it would come late). On a busy machine connecting may take
// longer, so a case about playback starts from a player that has played a
// short silence. A cue can wait for the connection only that long, so asking
// again once a second never starts two.
bool connectPlayer(SoundPlayer &player)
{
    static const QByteArray silence = waveFile(std::vector<qint16>(samplesForMs(10), 0));
    QObject context;
    bool started = false;
    QObject::connect(&player, &SoundPlayer::clipStarted, &context, [&started] { started = true; },
                     Qt::QueuedConnection);
    for (int attempt = 0; attempt < 10; ++attempt) {
        player.play(silence);
        if (QTest::qWaitFor([&started] { return started; }, 1000))
            return true;
    }
    qWarning("the player did not connect to the sound server in 10 s");
    return false;
}

QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    names.sort();
    return names;
}

void setLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void setLe16(QByteArray &bytes, qsizetype at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT

private slots:
    void parsesOurLayout();
    void refusesOtherLayouts_data();
    void refusesOtherLayouts();
    void onlyTheClipFormatIsPlayable_data();
    void onlyTheClipFormatIsPlayable();
    void shippedClipsArePlayable();

    void silentWithoutServer();
    void playsInPlace();
    void refusedClipPlaysNothing();
    void clipIsHeardWholeAndBitExact();
    void newClipCutsOffTheOld();
    void burstCollapsesToTheLastClip();
    void survivesServerRestart();
};

void TestSoundPlayer::parsesOurLayout()
{
    const Clip clip(20, 1);
    QCOMPARE(clip.file.size(), kWaveHeaderSize + qsizetype(clip.samples.size() * 2));
    const QString fault = clipLayoutFault(clip.file);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Bytes after the data chunk (alignment in a resource) do not matter.
    QByteArray padded = clip.file + QByteArray(3, '\0');
    QVERIFY(parseWaveClip(padded));
    // A header with no samples is a valid, empty clip.
    QCOMPARE(parseWaveClip(waveFile({}))->pcm.size(), 0);
}

void TestSoundPlayer::refusesOtherLayouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = Clip(10, 2).file;
    const quint32 dataSize = quint32(good.size() - 44);
    auto patched = [&good](auto &&change) {
        QByteArray bytes = good;
        change(bytes);
        return bytes;
    };

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header cut short") << good.first(43);
    QTest::newRow("data cut short") << good.first(good.size() - 2);
    QTest::newRow("not RIFF") << patched([](QByteArray &b) { b.replace(0, 4, "RIFX"); });
    QTest::newRow("not WAVE") << patched([](QByteArray &b) { b.replace(8, 4, "AVI "); });
    QTest::newRow("no fmt chunk first") << patched([](QByteArray &b) { b.replace(12, 4, "LIST"); });
    QTest::newRow("fmt chunk of 18 bytes") << patched([](QByteArray &b) { setLe32(b, 16, 18); });
    QTest::newRow("no data chunk at 36") << patched([](QByteArray &b) { b.replace(36, 4, "fact"); });
    QTest::newRow("float samples") << patched([](QByteArray &b) { setLe16(b, 20, 3); });
    QTest::newRow("no channels") << patched([](QByteArray &b) { setLe16(b, 22, 0); });
    QTest::newRow("block align disagrees") << patched([](QByteArray &b) { setLe16(b, 32, 4); });
    QTest::newRow("byte rate disagrees") << patched([](QByteArray &b) { setLe32(b, 28, 44100); });
    QTest::newRow("RIFF size disagrees") << patched([](QByteArray &b) { setLe32(b, 4, 36 + 2 * quint32(b.size())); });
    QTest::newRow("data size past the end")
        << patched([dataSize](QByteArray &b) { setLe32(b, 40, dataSize + 2); setLe32(b, 4, 36 + dataSize + 2); });
    QTest::newRow("half a frame")
        << patched([dataSize](QByteArray &b) { setLe32(b, 40, dataSize - 1); setLe32(b, 4, 36 + dataSize - 1); });
}

void TestSoundPlayer::refusesOtherLayouts()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!parseWaveClip(bytes));
}

void TestSoundPlayer::onlyTheClipFormatIsPlayable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("playable");
    const auto samples = noiseSamples(64, 3);
    QTest::newRow("mono 44100 16-bit") << waveFile(samples) << true;
    QTest::newRow("stereo") << waveFile(samples, 44100, 2) << false;
    QTest::newRow("22050 Hz") << waveFile(samples, 22050) << false;
    QByteArray eightBit = waveFile(samples);
    setLe32(eightBit, 28, 44100);   // byte rate
    setLe16(eightBit, 32, 1);       // block align
    setLe16(eightBit, 34, 8);       // bits per sample
    QTest::newRow("8-bit") << eightBit << false;
}

void TestSoundPlayer::onlyTheClipFormatIsPlayable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, playable);
    const auto parsed = parseWaveClip(bytes);
    QVERIFY(parsed);
    QCOMPARE(isPlayableClipFormat(*parsed), playable);
}

void TestSoundPlayer::shippedClipsArePlayable()
{
    const QDir sounds(QStringLiteral(VINDOKA_SOUNDS_DIR));
    const QStringList names = sounds.entryList({QStringLiteral("*.wav")}, QDir::Files);
    QCOMPARE(names.size(), 9);
    for (const QString &name : names) {
        QFile file(sounds.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString fault = clipLayoutFault(file.readAll());
        QVERIFY2(fault.isEmpty(), qPrintable(name + QStringLiteral(": ") + fault));
    }
}

// Without a server the player must stay quiet: no hang, no crash, no
// stream of warnings. The sound backend is set up once per process, so a
// child process plays without a server.
void TestSoundPlayer::silentWithoutServer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("none")));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--play-without-server")});
    QVERIFY(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("played 50, started 0")), qPrintable(out + err));
    const auto warnings = err.count(QStringLiteral("warning: ")) + err.count(QStringLiteral("critical: "));
    QVERIFY2(warnings <= 1, qPrintable(err));
    // 50 cues 10 ms apart plus start-up and shutdown.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestSoundPlayer::playsInPlace()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    const Clip clip(100, 4);
    SoundPlayer player;
    QVERIFY(connectPlayer(player));
    StartLog started(player);
    player.play(clip.file);
    // Known before play() returns, server or not.
    QCOMPARE(static_cast<const void *>(player.lastRequestedData()), static_cast<const void *>(clip.pcm()));
    QTRY_COMPARE_WITH_TIMEOUT(started.pcm.size(), 1, 3000);
    QCOMPARE(static_cast<const void *>(started.pcm.first()), static_cast<const void *>(clip.pcm()));
    QCOMPARE(started.bytes.first(), clip.file.size() - kWaveHeaderSize);
    QCOMPARE(static_cast<const void *>(player.lastPlayedData()), static_cast<const void *>(clip.pcm()));
}

void TestSoundPlayer::refusedClipPlaysNothing()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    const Clip clip(600, 5);
    QByteArray broken = Clip(300, 6).file;
    broken.replace(12, 4, "junk");

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    SoundPlayer player;
    QVERIFY(connectPlayer(player));
    StartLog started(player);
    player.play(clip.file);
    QTRY_COMPARE_WITH_TIMEOUT(started.pcm.size(), 1, 3000);
    QTest::qWait(100);

    // Refused outright: it neither plays nor cuts off the clip playing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a playable clip")));
    player.play(broken);
    QCOMPARE(static_cast<const void *>(player.lastRequestedData()), static_cast<const void *>(clip.pcm()));
    QTest::qWait(800);
    const Recording heard = recorder.stop();
    QCOMPARE(started.pcm.size(), 1);
    QCOMPARE(static_cast<const void *>(player.lastPlayedData()), static_cast<const void *>(clip.pcm()));
    const ClipMatch match = findClip(heard.samples, clip.span());
    QVERIFY(match.heardWhole(qsizetype(clip.samples.size())));
    QCOMPARE(firstNonSilent(heard.samples, 0, match.endInRecording()), -1);
}

void TestSoundPlayer::clipIsHeardWholeAndBitExact()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    // Several cues give a median onset; each must be heard whole.
    std::vector<Clip> clips;
    for (quint32 seed = 10; seed < 15; ++seed)
        clips.emplace_back(500, seed);

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    SoundPlayer player;
    QVERIFY(connectPlayer(player));
    std::vector<SteadyTime> requested;
    for (const Clip &clip : clips) {
        requested.push_back(steady_clock::now());
        player.play(clip.file);
        QTest::qWait(700);
    }
    const Recording heard = recorder.stop();

    std::vector<double> onsets;
    for (size_t i = 0; i < clips.size(); ++i) {
        const auto clip = clips[i].span();
        const ClipMatch match = findClip(heard.samples, clip);
        QVERIFY2(match.found(), qPrintable(QStringLiteral("clip %1 not heard").arg(i)));
        // Everything after the head is bit-exact to the last sample ...
        QCOMPARE(match.matchEnd, qsizetype(clip.size()));
        QVERIFY2(match.matchBegin <= kMonitorHeadLoss, qPrintable(QString::number(match.matchBegin)));
        // ... and what the head lost was replaced by silence, not noise.
        const qsizetype headAt = std::max<qsizetype>(match.at, 0);
        QCOMPARE(firstNonSilent(heard.samples, 0, headAt), match.at + match.matchBegin);
        onsets.push_back(msBetween(requested[i], heard.timeOf(match.at + match.matchBegin)));
    }
    std::sort(onsets.begin(), onsets.end());
    const double median = onsets[onsets.size() / 2];
    qInfo("onset after play(): median %.1f ms, range %.1f..%.1f ms", median, onsets.front(), onsets.back());
    QVERIFY2(median <= 25.0, qPrintable(QString::number(median)));
}

void TestSoundPlayer::newClipCutsOffTheOld()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    const Clip first(1000, 20);
    const Clip second(400, 21);

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    SoundPlayer player;
    QVERIFY(connectPlayer(player));
    player.play(first.file);
    QTest::qWait(300);
    const SteadyTime cut = steady_clock::now();
    player.play(second.file);
    QTest::qWait(700);
    const Recording heard = recorder.stop();

    const ClipMatch a = findClip(heard.samples, first.span());
    const ClipMatch b = findClip(heard.samples, second.span());
    QVERIFY(a.found());
    QVERIFY(b.found());
    // The first clip stopped short, near the moment the second was asked
    // for, and nothing of it came later, neither alone nor mixed into the
    // second, which is heard whole and bit-exact.
    QVERIFY2(a.matchEnd < qsizetype(first.samples.size()) / 2, qPrintable(QString::number(a.matchEnd)));
    const double stoppedAfter = msBetween(cut, heard.timeOf(a.endInRecording()));
    qInfo("first clip stopped %.1f ms after the second was requested", stoppedAfter);
    QVERIFY2(stoppedAfter < 30.0, qPrintable(QString::number(stoppedAfter)));
    QVERIFY(b.heardWhole(qsizetype(second.samples.size())));
    QCOMPARE(firstNonSilent(heard.samples, 0, a.endInRecording()), b.at + b.matchBegin);
    QCOMPARE(firstNonSilent(heard.samples, 0, b.endInRecording()), -1);
}

void TestSoundPlayer::burstCollapsesToTheLastClip()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    std::vector<Clip> clips;
    for (quint32 seed = 100; seed < 300; ++seed)
        clips.emplace_back(60, seed);
    const Clip last(400, 999);

    SoundPlayer player;
    QVERIFY(connectPlayer(player));
    StartLog started(player);
    // Warm up: the backend's own threads belong to the process, not to a cue.
    player.play(clips.front().file);
    QTRY_COMPARE_WITH_TIMEOUT(started.pcm.size(), 1, 3000);
    const QStringList threadsBefore = threadNames();

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    for (const Clip &clip : clips)
        player.play(clip.file);
    player.play(last.file);
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<const void *>(started.pcm.last()),
                              static_cast<const void *>(last.pcm()), 3000);
    QTest::qWait(600);
    const Recording heard = recorder.stop();

    // No thread per cue, and the recorder's own is gone again (the kernel
    // may list it for a moment after it has finished).
    QTRY_COMPARE_WITH_TIMEOUT(threadNames(), threadsBefore, 1000);
    QVERIFY2(started.pcm.size() < 50, qPrintable(QString::number(started.pcm.size())));
    const ClipMatch match = findClip(heard.samples, last.span());
    QVERIFY(match.heardWhole(qsizetype(last.samples.size())));
    QCOMPARE(firstNonSilent(heard.samples, 0, match.endInRecording()), -1);
}

void TestSoundPlayer::survivesServerRestart()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    const QString control = qEnvironmentVariable("VINDOKA_PULSE_CTL");
    if (control.isEmpty())
        QSKIP("VINDOKA_PULSE_CTL is unset: the server cannot be restarted here");
    auto server = [&control](const char *what) {
        // The script bounds its own waits; this only catches it hanging.
        return runBounded(control, {QString::fromLatin1(what)}, 150000);
    };

    const Clip longClip(2000, 30);
    const Clip whileDown(300, 31);
    const Clip afterwards(400, 32);
    SoundPlayer player;
    QVERIFY(connectPlayer(player));
    StartLog started(player);
    player.play(longClip.file);
    QTRY_COMPARE_WITH_TIMEOUT(started.pcm.size(), 1, 3000);
    auto second = std::make_unique<SoundPlayer>();
    QVERIFY(connectPlayer(*second));
    second->play(longClip.file);
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<const void *>(second->lastPlayedData()),
                              static_cast<const void *>(longClip.pcm()), 3000);

    // The server dies mid-clip; cues meanwhile must not crash or hang, and
    // a player whose stream died goes away at once.
    QVERIFY(server("stop"));
    QTest::qWait(200);
    player.play(whileDown.file);
    QElapsedTimer destruction;
    destruction.start();
    second.reset();
    QVERIFY2(destruction.elapsed() < 1000, qPrintable(QString::number(destruction.elapsed())));
    QTest::qWait(200);
    QVERIFY(server("start"));

    // Once it is back, a cue sounds again (the backend reconnects on its
    // own schedule, so keep asking for a while).
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    QElapsedTimer clock;
    clock.start();
    bool restarted = false;
    while (!restarted && clock.elapsed() < 15000) {
        const qsizetype before = started.pcm.size();
        player.play(afterwards.file);
        QTest::qWait(700);
        restarted = started.pcm.size() > before && started.pcm.last() == afterwards.pcm();
    }
    const Recording heard = recorder.stop();
    QVERIFY2(restarted, "no cue started after the server came back");
    qInfo("a cue sounded again %lld ms after the server came back", qint64(clock.elapsed()));
    const ClipMatch match = findClip(heard.samples, afterwards.span());
    QVERIFY(match.heardWhole(qsizetype(afterwards.samples.size())));
}

// The child of silentWithoutServer: cues with no server to play them.
static int playWithoutServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Clip clip(200, 7);
    int started = 0;
    {
        SoundPlayer player;
        QObject::connect(&player, &SoundPlayer::clipStarted, &app, [&started] { ++started; },
                         Qt::QueuedConnection);
        for (int i = 0; i < 50; ++i) {
            player.play(clip.file);
            QTest::qWait(10);
        }
    }
    QCoreApplication::processEvents();
    printf("played 50, started %d\n", started);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--play-without-server") == 0)
        return playWithoutServer(argc, argv);
    QCoreApplication app(argc, argv);
    TestSoundPlayer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundplayer.moc"
