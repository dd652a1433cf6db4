/*
 * Records what a sound sink plays by reading 16-bit mono samples from a parec child process, and
 * finds known clips in the result. start() launches a thread whose run() gathers samples, notes
 * when each piece arrived and estimates when sample 0 was rendered; stop() joins that thread and
 * hands everything over as a Recording. The vectors and m_start have no lock: start() and stop()
 * touch them only while the thread is not running, and watch it through the flags and
 * m_renderedUntil.
 */
#include "audiocapture.h"

#include "support/boundedrun.h"

#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

constexpr int kRate = 44100;
constexpr auto kStartTimeout = std::chrono::seconds(3);
constexpr auto kCatchUpTimeout = std::chrono::seconds(3);

} // namespace

SteadyTime Recording::timeOf(qsizetype index) const
{
    // Multiplied before dividing to keep the fraction of a second: index 22050 lies 500 ms after
    // the start.
    return start + std::chrono::nanoseconds(qint64(index) * 1'000'000'000 / kRate);
}

SteadyTime Recording::arrivalOf(qsizetype index) const
{
    // A piece's end is exclusive: with ends 100 and 250, index 100 falls in the second piece. An
    // index past the last piece gets that piece's arrival.
    const auto holding = std::find_if(pieces.begin(), pieces.end(), [index](const Piece &p) { return p.end > index; });
    return holding != pieces.end() ? holding->arrival : pieces.empty() ? SteadyTime() : pieces.back().arrival;
}

qsizetype Recording::firstArrivedAfter(SteadyTime t) const
{
    const auto first = std::find_if(pieces.begin(), pieces.end(), [t](const Piece &p) { return p.arrival > t; });
    if (first == pieces.end())
        return qsizetype(samples.size());
    // A piece begins where the one before it ended.
    return first == pieces.begin() ? 0 : std::prev(first)->end;
}

MonitorRecorder::MonitorRecorder(QString sink, int latencyMs) : m_latencyMs(latencyMs)
{
    if (sink.isEmpty())
        sink = qEnvironmentVariable("VINDOKA_TEST_SINK");
    m_device = sink.isEmpty() ? QStringLiteral("@DEFAULT_MONITOR@") : sink + QStringLiteral(".monitor");
}

MonitorRecorder::~MonitorRecorder()
{
    if (m_thread)
        stop();
}

bool MonitorRecorder::serverExpected()
{
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

bool MonitorRecorder::serverReachable()
{
    QByteArray info;
    return runBounded(QStringLiteral("pactl"), {QStringLiteral("info")}, 5000, &info);
}

bool MonitorRecorder::start()
{
    if (m_thread)
        return false;
    // Reset before the thread exists, since a flag left from an earlier run would end the wait
    // below at once.
    m_stopRequested = false;
    m_flowing = false;
    m_failed = false;
    m_samplesSoFar = 0;
    m_renderedUntil = 0;
    m_samples.clear();
    m_pieces.clear();
    m_thread = QThread::create([this] { run(); });
    m_thread->start();

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!m_flowing && !m_failed && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(2);
    if (m_flowing)
        return true;
    // Joins the thread so that a later start() is possible. After a timeout without samples
    // m_renderedUntil is still 0, so this waits out the catch-up time as well.
    stop();
    return false;
}

Recording MonitorRecorder::stop()
{
    if (!m_thread)
        return {};
    // On a busy machine parec's pieces come late: stopping at once would cut
    // off the end of a cue the sink has already played.
    const SteadyTime asked = std::chrono::steady_clock::now();
    const SteadyTime deadline = asked + kCatchUpTimeout;
    while (!m_failed && m_renderedUntil.load() < asked.time_since_epoch().count()
           && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(2);
    m_stopRequested = true;
    // The join must come before the vectors are moved out, as run() appends to them until it ends.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    return Recording{std::move(m_samples), m_start, std::move(m_pieces)};
}

void MonitorRecorder::run()
{
    QProcess parec;
    parec.start(QStringLiteral("parec"),
                {QStringLiteral("--device=") + m_device, QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=%1").arg(m_latencyMs)});
    if (!parec.waitForStarted(3000)) {
        m_failed = true;
        return;
    }

    // Each chunk's arrival time bounds from above when its last sample was
    // rendered; the smallest (arrival - position) over all chunks is the
    // closest estimate of when sample 0 was rendered.
    bool haveStart = false;
    QByteArray pending;
    while (!m_stopRequested) {
        // The short wait lets a stop request be noticed even while no data comes.
        if (!parec.waitForReadyRead(20)) {
            if (parec.state() == QProcess::NotRunning) {
                m_failed = true;
                break;
            }
            continue;
        }
        const SteadyTime arrival = std::chrono::steady_clock::now();
        pending += parec.readAllStandardOutput();
        // A read may end in the middle of a sample: of 5 bytes, 2 samples are converted and the
        // odd byte stays in pending for the next chunk.
        const qsizetype whole = pending.size() / 2;
        const size_t before = m_samples.size();
        m_samples.resize(before + size_t(whole));
        qFromLittleEndian<qint16>(pending.constData(), whole, m_samples.data() + before);
        pending.remove(0, whole * 2);

        const auto span = std::chrono::nanoseconds(qint64(m_samples.size()) * 1'000'000'000 / kRate);
        const SteadyTime candidate = arrival - span;
        // The estimate only moves earlier: 4410 samples by 150 ms put sample 0 at 50 ms, and 8820
        // by 230 ms then put it at 30 ms, which wins.
        if (!haveStart || candidate < m_start) {
            m_start = candidate;
            haveStart = true;
        }
        m_pieces.push_back({qsizetype(m_samples.size()), arrival});
        m_samplesSoFar = qsizetype(m_samples.size());
        // Reckoned from the best start so far, not from this arrival, so a late chunk does not
        // make stop() take newer sound as already recorded.
        m_renderedUntil = (m_start + span).time_since_epoch().count();
        if (!m_samples.empty())
            m_flowing = true;
    }

    parec.terminate();
    if (!parec.waitForFinished(2000)) {
        parec.kill();
        parec.waitForFinished(2000);
    }
}

qsizetype firstNonSilent(std::span<const qint16> samples, int threshold, qsizetype from)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < qsizetype(samples.size()); ++i) {
        if (std::abs(int(samples[size_t(i)])) > threshold)
            return i;
    }
    return -1;
}

ClipMatch findClip(std::span<const qint16> recording, std::span<const qint16> clip,
                   qsizetype from)
{
    const qsizetype clipSize = qsizetype(clip.size());
    const qsizetype recSize = qsizetype(recording.size());
    if (clipSize == 0 || from < 0 || from >= recSize)
        return {};

    // Past the head the monitor may lose, 256 samples long: unique in
    // noise and in speech alike. Very short clips are probed from sample 0.
    const qsizetype probeAt = clipSize >= kMonitorHeadLoss + 256 ? kMonitorHeadLoss : 0;
    const qsizetype probeLength = std::min<qsizetype>(256, clipSize - probeAt);
    const auto probe = clip.subspan(size_t(probeAt), size_t(probeLength));
    // Only the first exact hit is examined; from limits where the probe may lie, not where the
    // clip begins.
    const auto hit = std::search(recording.begin() + from, recording.end(), probe.begin(), probe.end());
    if (hit == recording.end())
        return {};

    const qsizetype hitIndex = qsizetype(hit - recording.begin());
    ClipMatch match;
    // This can be negative when the recording begins inside the clip: a probe taken at clip index
    // 100 and found at 40 gives -60.
    match.at = hitIndex - probeAt;
    qsizetype begin = probeAt;
    // Grows the match back towards the clip's head to learn how much of it survived; the check
    // against 0 guards against a negative match.at.
    while (begin > 0 && match.at + begin - 1 >= 0
           && recording[size_t(match.at + begin - 1)] == clip[size_t(begin - 1)])
        --begin;
    qsizetype end = probeAt + probeLength;
    while (end < clipSize && match.at + end < recSize
           && recording[size_t(match.at + end)] == clip[size_t(end)])
        ++end;
    // Both bounds are clip indices, the end exclusive; a whole match runs from 0 to clipSize.
    match.matchBegin = begin;
    match.matchEnd = end;
    return match;
}
