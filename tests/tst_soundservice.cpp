// The sound player on Windows' own sound service (soundbackend_windows.cpp),
// run under Wine by the Windows suites: each cue handed over in place and
// off the caller's thread, a second cue after the first, a burst collapsed
// into its newest cue, and a player going away while it plays. What the
// sink then plays is judged from the Linux side (wine_program).

#include "platform/clipfile.h"
#include "platform/soundplayer.h"
#include "support/testclips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <chrono>

using namespace std::chrono;

namespace {

struct Clip
{
    QByteArray file;
    Clip(qint64 ms, quint32 seed) : file(waveFile(noiseSamples(samplesForMs(ms), seed))) {}
    const char *pcm() const { return file.constData() + kWaveHeaderSize; }
    qsizetype bytes() const { return file.size() - kWaveHeaderSize; }
};

// What clipStarted reports, taken on the thread that emits it: when, and
// whether that was the thread that asked. Made before the player it
// watches, so that the player (which signals no more once it is going) goes
// first.
struct StartLog
{
    struct Start
    {
        const char *pcm;
        qsizetype bytes;
        steady_clock::time_point at;
        bool onCallersThread;
    };

    mutable QMutex mutex;
    QList<Start> starts;

    void watch(SoundPlayer &player)
    {
        QThread *caller = QThread::currentThread();
        QObject::connect(
            &player, &SoundPlayer::clipStarted, &player,
            [this, caller](const char *pcm, qsizetype bytes) {
                const QMutexLocker lock(&mutex);
                starts.append({pcm, bytes, steady_clock::now(), QThread::currentThread() == caller});
            },
            Qt::DirectConnection);
    }

    QList<Start> all() const
    {
        const QMutexLocker lock(&mutex);
        return starts;
    }
    qsizetype count() const { return all().size(); }
    const char *last() const
    {
        const QList<Start> s = all();
        return s.isEmpty() ? nullptr : s.last().pcm;
    }
};

double msBetween(steady_clock::time_point from, steady_clock::time_point to)
{
    return duration<double, std::milli>(to - from).count();
}

// Under Wine the first call opens Wine's sound driver; well under a second.
constexpr int kHandOverMs = 5000;
// What play() may take on the caller's thread: no call into the sound
// service (that takes milliseconds), only a lock and a look at the header.
// Wide, for a loaded machine; a call that waited on the service would be
// caught by the thread check below anyway.
constexpr qint64 kPlayCallMs = 50;

} // namespace

class TestSoundService : public QObject
{
    Q_OBJECT

private slots:
    void handsOverEachCueInPlace();
    void burstCollapsesToTheNewest();
    void goesAwayWhilePlaying();
};

void TestSoundService::handsOverEachCueInPlace()
{
    // Static, as the clips of the program are: the player reads them in place
    // and asks that they live as long as the process.
    static const Clip first(1000, 1);
    static const Clip second(400, 2);
    StartLog started;
    SoundPlayer player;
    started.watch(player);

    QElapsedTimer call;
    const steady_clock::time_point firstAsked = steady_clock::now();
    call.start();
    player.play(first.file);
    const qint64 firstCall = call.elapsed();
    QCOMPARE(static_cast<const void *>(player.lastRequestedData()), static_cast<const void *>(first.pcm()));
    if (!QTest::qWaitFor([&] { return started.count() == 1; }, kHandOverMs)) {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("Windows' sound service played nothing, and there is no sound server (PULSE_SERVER) for Wine");
        QFAIL("the first cue was not handed to the sound service");
    }
    // Most of the first clip is still to play when the second comes.
    QTest::qWait(300);
    const steady_clock::time_point secondAsked = steady_clock::now();
    call.restart();
    player.play(second.file);
    const qint64 secondCall = call.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, kHandOverMs);

    const QList<StartLog::Start> s = started.all();
    qInfo("play() returned in %lld and %lld ms; handed over %.1f and %.1f ms after it", firstCall, secondCall,
          msBetween(firstAsked, s[0].at), msBetween(secondAsked, s[1].at));
    // The files themselves went to the service, not copies.
    QCOMPARE(static_cast<const void *>(s[0].pcm), static_cast<const void *>(first.pcm()));
    QCOMPARE(s[0].bytes, first.bytes());
    QCOMPARE(static_cast<const void *>(s[1].pcm), static_cast<const void *>(second.pcm()));
    QCOMPARE(s[1].bytes, second.bytes());
    QCOMPARE(static_cast<const void *>(player.lastPlayedData()), static_cast<const void *>(second.pcm()));
    // The service is called from the player's thread, never the caller's.
    QVERIFY(!s[0].onCallersThread);
    QVERIFY(!s[1].onCallersThread);
    QVERIFY2(firstCall < kPlayCallMs && secondCall < kPlayCallMs,
             qPrintable(QStringLiteral("%1 and %2 ms").arg(firstCall).arg(secondCall)));
}

void TestSoundService::burstCollapsesToTheNewest()
{
    static const std::vector<Clip> clips = [] {
        std::vector<Clip> made;
        for (quint32 seed = 100; seed < 300; ++seed)
            made.emplace_back(60, seed);
        return made;
    }();
    static const Clip last(400, 999);
    StartLog started;
    SoundPlayer player;
    started.watch(player);

    QElapsedTimer burst;
    burst.start();
    for (const Clip &clip : clips)
        player.play(clip.file);
    player.play(last.file);
    const qint64 burstMs = burst.elapsed();
    if (!QTest::qWaitFor([&] { return started.last() == last.pcm(); }, kHandOverMs)) {
        if (started.count() == 0 && qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("Windows' sound service played nothing, and there is no sound server (PULSE_SERVER) for Wine");
        QFAIL("the newest cue of the burst was not handed to the sound service");
    }
    // Nothing older comes after the newest.
    QTest::qWait(200);
    qInfo("201 cues asked for in %lld ms; %lld handed over", burstMs, static_cast<long long>(started.count()));
    QCOMPARE(started.last(), last.pcm());
    QVERIFY2(started.count() < 50, qPrintable(QString::number(started.count())));
}

void TestSoundService::goesAwayWhilePlaying()
{
    static const Clip longClip(2000, 7);
    StartLog started;
    auto player = std::make_unique<SoundPlayer>();
    started.watch(*player);
    player->play(longClip.file);
    if (!QTest::qWaitFor([&] { return started.count() == 1; }, kHandOverMs)) {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("Windows' sound service played nothing, and there is no sound server (PULSE_SERVER) for Wine");
        QFAIL("the cue was not handed to the sound service");
    }
    QTest::qWait(200);
    // Going away stops the clip and ends the thread. Stopping takes the
    // service a few milliseconds (3-18 under Wine), so on a loaded machine
    // the thread may outlast the player's short wait and be left to finish
    // by itself; either way the caller does not wait for the service.
    QElapsedTimer clock;
    clock.start();
    player.reset();
    const qint64 goneMs = clock.elapsed();
    qInfo("a playing player went away in %lld ms, its thread %s", goneMs,
          SoundPlayer::anyThreadLeftBehind() ? "left to finish" : "ended");
    QVERIFY2(goneMs < 1000, qPrintable(QString::number(goneMs)));
}

QTEST_GUILESS_MAIN(TestSoundService)
#include "tst_soundservice.moc"
