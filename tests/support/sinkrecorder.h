#pragma once

#include "audiocapture.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class QThread;

// Records what a sink plays without keeping it awake, so that a cue after
// an idle spell meets a suspended sink as it would without the recorder.
// Two sources: the sink's monitor, through a stream that does not hold the
// sink (PulseAudio: no inhibiting of auto-suspend; PipeWire: a passive
// node), or the sink's real output, a FIFO that a pipe sink writes into.
// Either way nothing arrives while the sink sleeps; the pieces' arrival
// times, not sample positions, are the clock.
class SinkRecorder
{
public:
    enum class Source { Monitor, Output };
    // sink: the sink whose monitor to record (Monitor), or the FIFO's path
    // (Output).
    SinkRecorder(Source source, QString sinkOrFifo);
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder &) = delete;
    SinkRecorder &operator=(const SinkRecorder &) = delete;

    // Connects (at most 3 s); anything the sink plays from then on is
    // recorded. Waits for no data: a suspended sink sends none.
    bool start();
    qsizetype samplesRecorded() const { return m_samplesSoFar.load(); }
    // Connected, and not cut off by the server going away.
    bool recording() const { return m_state == 1; }
    // Samples recorded so far, with their arrival; safe while recording.
    Recording snapshot() const;
    Recording stop();

private:
    struct Pulse;
    void runFifo();
    void append(const char *bytes, size_t size);

    Source m_source;
    QString m_name;
    QThread *m_thread = nullptr;
    std::unique_ptr<Pulse> m_pulse;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int> m_state{0};   // 0 connecting, 1 recording, -1 failed
    std::atomic<qsizetype> m_samplesSoFar{0};
    mutable std::mutex m_mutex;
    std::vector<qint16> m_samples;
    std::vector<Recording::Piece> m_pieces;
    QByteArray m_partial;
};

// The state `pactl list sinks short` gives for a sink: RUNNING, IDLE,
// SUSPENDED, or empty when there is no such sink.
QString sinkState(const QString &sink);

// How a cue came through: located by its first samples, then followed in
// short windows, each compared with the clip where the clip should be.
// Windows that fail between good ones are dropouts (a stretch of the clip
// missing or replaced, or silence let in that moves the rest later); failing
// windows before the first good one are a lost head, after the last one a
// lost tail.
struct CueHearing
{
    struct Dropout
    {
        double atMs;       // position in the clip
        double lengthMs;   // clip time missing, or silence let in
    };
    bool found = false;
    qsizetype at = -1;          // recording index of the clip's first sample
    double headLostMs = 0;
    double tailLostMs = 0;
    std::vector<Dropout> dropouts;

    bool whole() const { return found && headLostMs == 0 && tailLostMs == 0 && dropouts.empty(); }
    double longestDropoutMs() const;
    // "heard whole", "2 dropouts of 5.8, 5.8 ms at 120.1, 402.0 ms",
    // "head lost (12.3 ms)", "not heard".
    QString describe() const;
};

// headAllowanceMs: so much missing at the head is not counted (a monitor
// artefact of PulseAudio's null sink, which its real output does not have).
CueHearing hearCue(std::span<const qint16> recording, std::span<const qint16> clip, qsizetype from = 0,
                   double headAllowanceMs = 0);
