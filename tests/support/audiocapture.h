#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <span>
#include <vector>

class QThread;

// Sound tests run against the private PulseAudio server that
// tests/with-servers.sh starts. Without that script (PULSE_SERVER unset)
// they skip; with it, an unreachable server is a failure, never a skip.
#define VINDOKA_REQUIRE_SOUND_SERVER()                                                  \
    do {                                                                                \
        if (!MonitorRecorder::serverExpected())                                         \
            QSKIP("PULSE_SERVER is unset: run through tests/with-servers.sh");          \
        if (!MonitorRecorder::serverReachable())                                        \
            QFAIL("PULSE_SERVER is set but the sound server does not answer");          \
    } while (false)

using SteadyTime = std::chrono::steady_clock::time_point;

// What a MonitorRecorder heard: mono 16-bit samples at 44100 Hz, and when
// the server rendered them.
struct Recording
{
    std::vector<qint16> samples;
    // Steady-clock time at which samples[0] left the server's mixer,
    // estimated from the chunk that arrived soonest after it was rendered.
    // Good to a few milliseconds: it errs late by that chunk's transport
    // delay, and a new stream is mixed in a little ahead of the sink's
    // playback position, which makes onsets look early by up to that much.
    SteadyTime start;

    // The pieces as they came from the server: samples recorded up to and
    // including each, and when it arrived. A sample has certainly been
    // rendered by the arrival of its piece, which makes arrival the
    // dependable clock for onsets (the null sink mixes a little ahead of
    // its clock, so times rebuilt from sample counts can come out early).
    struct Piece
    {
        qsizetype end;
        SteadyTime arrival;
    };
    std::vector<Piece> pieces;

    SteadyTime timeOf(qsizetype index) const;
    // Arrival of the piece holding sample index (of the last piece past the end).
    SteadyTime arrivalOf(qsizetype index) const;
    // The first sample that arrived after time t; samples.size() if none did.
    qsizetype firstArrivedAfter(SteadyTime t) const;
};

// Records the monitor of a sink with parec, on a thread of its own so that
// chunk arrival times do not depend on the test's event loop.
class MonitorRecorder
{
public:
    // sink: the sink whose monitor to record; empty means $VINDOKA_TEST_SINK,
    // or the server's default sink when that is unset too. latencyMs: the
    // size of the pieces asked of the server, hence of the arrival times'
    // granularity.
    explicit MonitorRecorder(QString sink = {}, int latencyMs = 5);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    static bool serverExpected();   // PULSE_SERVER is set
    static bool serverReachable();  // pactl info answers within 3 s

    // Starts parec and waits (at most 3 s) until samples flow, so that
    // anything played after a successful start() is captured.
    bool start();
    // Samples recorded so far; safe to call while recording.
    qsizetype samplesRecorded() const { return m_samplesSoFar.load(); }
    // Stops parec and returns everything recorded since start(), up to what
    // the sink rendered before the call (waiting up to 3 s for it to come).
    Recording stop();

private:
    void run();

    QString m_device;
    int m_latencyMs;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_flowing{false};
    std::atomic<bool> m_failed{false};
    std::atomic<qsizetype> m_samplesSoFar{0};
    // When the sink rendered the last sample recorded so far.
    std::atomic<SteadyTime::rep> m_renderedUntil{0};
    std::vector<qint16> m_samples;
    std::vector<Recording::Piece> m_pieces;
    SteadyTime m_start;
};

// The first sample whose magnitude exceeds threshold, from index from on;
// -1 when there is none. The null sink's silence is exact zeros.
qsizetype firstNonSilent(std::span<const qint16> samples, int threshold = 0, qsizetype from = 0);

// The monitor loses the first few milliseconds of each new stream: the
// server rewinds the sink to start the stream at once, and the monitor has
// already passed on the silence being replaced. 2-5 ms were seen; a clip
// whose exact run begins within this allowance was heard from its start.
inline constexpr qsizetype kMonitorHeadLoss = 441;   // 10 ms at 44100 Hz

// Where a clip occurs in a recording. A short stretch a little way into the
// clip (past the lost head) locates it, so a clip cut short is still found;
// from there the run of bit-exact samples is extended both ways.
struct ClipMatch
{
    qsizetype at = 0;          // recording index of the clip's sample 0 (may be < 0)
    qsizetype matchBegin = 0;  // first clip sample of the exact run
    qsizetype matchEnd = 0;    // one past the last clip sample of the run; 0: not found

    bool found() const { return matchEnd > 0; }
    // Heard bit-exact to the last sample, from no later than the head allowance.
    bool heardWhole(qsizetype clipSize, qsizetype headAllowance = kMonitorHeadLoss) const
    {
        return found() && matchBegin <= headAllowance && matchEnd == clipSize;
    }
    // Recording index one past the last matching sample.
    qsizetype endInRecording() const { return at + matchEnd; }
};

ClipMatch findClip(std::span<const qint16> recording, std::span<const qint16> clip,
                   qsizetype from = 0);
