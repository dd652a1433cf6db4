#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>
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
    // Steady-clock time at which samples[0] left the server's mixer.
    // Estimated from the chunk that arrived soonest after it was rendered,
    // so it errs late by at most that chunk's transport delay.
    SteadyTime start;

    SteadyTime timeOf(qsizetype index) const;
};

// Records the monitor of a sink with parec, on a thread of its own so that
// chunk arrival times do not depend on the test's event loop.
class MonitorRecorder
{
public:
    // sink: the sink whose monitor to record; empty means $VINDOKA_TEST_SINK,
    // or the server's default sink when that is unset too.
    explicit MonitorRecorder(QString sink = {});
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
    // Stops parec and returns everything recorded since start().
    Recording stop();

private:
    void run();

    QString m_device;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_flowing{false};
    std::atomic<bool> m_failed{false};
    std::atomic<qsizetype> m_samplesSoFar{0};
    std::vector<qint16> m_samples;
    SteadyTime m_start;
};

// The first sample whose magnitude exceeds threshold, from index from on;
// -1 when there is none. The null sink's silence is exact zeros.
qsizetype firstNonSilent(std::span<const qint16> samples, int threshold = 0, qsizetype from = 0);

// Where a clip occurs in a recording. A short stretch a little way into the
// clip locates it (the clip's first samples may not be heard as they are,
// and a clip cut short is still found); from there the run of bit-exact
// samples is extended both ways.
struct ClipMatch
{
    qsizetype at = 0;          // recording index of the clip's sample 0 (may be < 0)
    qsizetype matchBegin = 0;  // first clip sample of the exact run
    qsizetype matchEnd = 0;    // one past the last clip sample of the run; 0: not found

    bool found() const { return matchEnd > 0; }
    // The clip was heard bit-exact from sample 0 to its end.
    bool whole(qsizetype clipSize) const { return found() && matchBegin == 0 && matchEnd == clipSize; }
    // Recording index one past the last matching sample.
    qsizetype endInRecording() const { return at + matchEnd; }
};

ClipMatch findClip(std::span<const qint16> recording, std::span<const qint16> clip,
                   qsizetype from = 0);
