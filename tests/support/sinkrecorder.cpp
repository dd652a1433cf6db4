/*
 * Captures what a sink plays, or what is written to a FIFO, and judges how completely a known clip
 * was heard in it. Either source runs on a thread of its own and passes raw bytes to append(),
 * which builds samples and arrival times under a mutex; snapshot() and stop() copy them out under
 * the same mutex. start() and the source's thread talk through m_state: 0 while pending, 1 when
 * recording, -1 on failure. hearCue() works on finished samples only: locate() finds the clip,
 * then windowMatches() follows it in small windows and the gaps are added up.
 */
#include "sinkrecorder.h"

#include "support/boundedrun.h"

#include <QThread>
#include <QtEndian>

#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

constexpr int kRate = 44100;
constexpr pa_sample_spec kFormat{PA_SAMPLE_S16LE, kRate, 1};

double msOf(qsizetype samples)
{
    return double(samples) * 1000.0 / kRate;
}

} // namespace

// The monitor stream, on a libpulse thread of its own.
struct SinkRecorder::Pulse
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;

    // The loop's thread is stopped first, so no callback can run while the stream and context are
    // taken down without the lock. The stream goes before its context, and the loop, which both
    // depend on, goes last. Members still null after a failed start are passed over.
    ~Pulse()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_stop(loop);
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_free(loop);
    }
};

SinkRecorder::SinkRecorder(Source source, QString sinkOrFifo) : m_source(source), m_name(std::move(sinkOrFifo)) {}

SinkRecorder::~SinkRecorder()
{
    stop();
}

// Runs on the source's thread. The time is taken before the mutex, so that waiting for a snapshot
// does not make the piece look late. Bytes need not end on a sample boundary: five bytes give two
// samples, and the fifth waits in m_partial for the next call. A null pointer stands for size
// bytes of silence, which keeps later samples at their right index.
void SinkRecorder::append(const char *bytes, size_t size)
{
    const SteadyTime arrival = steady_clock::now();
    const std::lock_guard lock(m_mutex);
    if (bytes)
        m_partial.append(bytes, qsizetype(size));
    else
        m_partial.append(qsizetype(size), '\0');   // a hole the server left
    const qsizetype whole = m_partial.size() / 2;
    const size_t before = m_samples.size();
    m_samples.resize(before + size_t(whole));
    qFromLittleEndian<qint16>(m_partial.constData(), whole, m_samples.data() + before);
    m_partial.remove(0, whole * 2);
    m_pieces.push_back({qsizetype(m_samples.size()), arrival});
    m_samplesSoFar = qsizetype(m_samples.size());
}

bool SinkRecorder::start()
{
    // A recorder that is already running is left alone; stop() has to come before another start().
    if (m_thread || m_pulse)
        return false;
    m_state = 0;
    m_stopRequested = false;
    if (m_source == Source::Output) {
        m_thread = QThread::create([this] { runFifo(); });
        m_thread->start();
    } else {
        m_pulse = std::make_unique<Pulse>();
        Pulse &p = *m_pulse;
        p.loop = pa_threaded_mainloop_new();
        // Held until the context is set up and its connection requested; the loop's thread starts
        // only after the unlock, and the callbacks run on that thread.
        pa_threaded_mainloop_lock(p.loop);
        p.context = pa_context_new(pa_threaded_mainloop_get_api(p.loop), "vindoka-test-recorder");
        pa_context_set_state_callback(
            p.context,
            [](pa_context *c, void *self) {
                auto *r = static_cast<SinkRecorder *>(self);
                const pa_context_state_t state = pa_context_get_state(c);
                if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                    r->m_state = -1;
                    return;
                }
                if (state != PA_CONTEXT_READY)
                    return;
                pa_proplist *props = pa_proplist_new();
                // PipeWire: a passive node does not keep its sink running.
                pa_proplist_sets(props, "node.passive", "true");
                pa_stream *s = pa_stream_new_with_proplist(c, "monitor", &kFormat, nullptr, props);
                pa_proplist_free(props);
                // Kept in Pulse, so that its destructor releases the stream.
                r->m_pulse->stream = s;
                pa_stream_set_read_callback(
                    s,
                    [](pa_stream *st, size_t, void *self) {
                        auto *rec = static_cast<SinkRecorder *>(self);
                        const void *data;
                        size_t n;
                        // A peek with n above 0 may still give null data, which marks a hole;
                        // append() fills it with silence. Each such peek, hole or not, needs its
                        // drop, or the same piece would be returned again.
                        while (pa_stream_readable_size(st) > 0 && pa_stream_peek(st, &data, &n) == 0 && n > 0) {
                            rec->append(static_cast<const char *>(data), n);
                            pa_stream_drop(st);
                        }
                    },
                    r);
                pa_stream_set_state_callback(
                    s,
                    [](pa_stream *st, void *self) {
                        auto *rec = static_cast<SinkRecorder *>(self);
                        if (pa_stream_get_state(st) == PA_STREAM_FAILED)
                            rec->m_state = -1;
                    },
                    r);
                pa_buffer_attr attr;
                attr.maxlength = uint32_t(-1);
                attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
                // Two bytes per sample: 44100 * 2 * 5 / 1000 asks for 441 bytes at a time.
                attr.fragsize = kRate * 2 * 5 / 1000;   // 5 ms pieces
                const QByteArray device = (r->m_name + QStringLiteral(".monitor")).toUtf8();
                // PulseAudio: a stream that does not keep its sink from suspending.
                if (pa_stream_connect_record(s, device.constData(), &attr,
                                             pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY
                                                               | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND
                                                               | PA_STREAM_DONT_MOVE))
                    < 0)
                    r->m_state = -1;
                else
                    // pipewire-pulse answers a passive stream on a sleeping
                    // sink only once the sink wakes; it records from then on.
                    r->m_state = 1;
            },
            this);
        // Without autospawn, a server that is not running makes the start fail instead of being
        // launched.
        if (pa_context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            m_state = -1;
        pa_threaded_mainloop_unlock(p.loop);
        pa_threaded_mainloop_start(p.loop);
    }
    const auto deadline = steady_clock::now() + seconds(3);
    // Both sources report through m_state from their own threads. If it is still 0 after three
    // seconds, that counts as failure too, and stop() below takes down whatever was set up.
    while (m_state == 0 && steady_clock::now() < deadline)
        QThread::msleep(2);
    if (m_state == 1)
        return true;
    stop();
    return false;
}

void SinkRecorder::runFifo()
{
    const QByteArray path = m_name.toLocal8Bit();
    // Opened for writing too, so that the open does not wait for the writer
    // and a writer coming and going never shows us an end of file.
    const int fd = open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_state = -1;
        return;
    }
    // What the pipe held before is old.
    char drain[65536];
    // The descriptor does not block, so read() returns -1 once the pipe is empty and the loop
    // ends. This has to come before m_state becomes 1, so that what is written after start()
    // returns is not thrown away.
    while (read(fd, drain, sizeof drain) > 0) {
    }
    m_state = 1;
    while (!m_stopRequested) {
        pollfd pfd{fd, POLLIN, 0};
        // The 20 ms limit lets the loop see m_stopRequested even when nothing is written; stop()
        // waits for this thread to end.
        if (poll(&pfd, 1, 20) <= 0)
            continue;
        const ssize_t n = read(fd, drain, sizeof drain);
        if (n > 0)
            append(drain, size_t(n));
    }
    close(fd);
}

// Copies samples and pieces under one lock, so that they agree even while recording goes on. The
// start time is the first piece's arrival less its own length: a first piece of 441 samples puts
// it 10 ms before that arrival. With no pieces it stays at the clock's epoch.
Recording SinkRecorder::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    Recording r{m_samples, SteadyTime(), m_pieces};
    if (!m_pieces.empty())
        r.start = m_pieces.front().arrival - nanoseconds(qint64(m_pieces.front().end) * 1'000'000'000 / kRate);
    return r;
}

// The order matters: the request is set before the wait, which would otherwise not end, and both
// sources are gone before the copy, so nothing is appended between copying and clearing. Calling
// it again, as the destructor may, returns an empty recording.
Recording SinkRecorder::stop()
{
    m_stopRequested = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_pulse.reset();
    // snapshot() takes the mutex itself, so it runs before the lock below.
    Recording r = snapshot();
    const std::lock_guard lock(m_mutex);
    m_samples.clear();
    m_pieces.clear();
    // A left-over half sample would otherwise shift every byte of the next recording.
    m_partial.clear();
    m_samplesSoFar = 0;
    return r;
}

QString sinkState(const QString &sink)
{
    QByteArray sinks;
    if (!runBounded(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks"), QStringLiteral("short")},
                    5000, &sinks))
        return {};
    for (const QString &line : QString::fromUtf8(sinks).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // In pactl's short list the name is the second tab-separated field and the state the last.
        // value() gives an empty string for a line with too few fields, such as the blank one at
        // the end.
        if (fields.value(1) == sink)
            return fields.last().trimmed();
    }
    return {};
}

namespace {

// Correlation of a stretch of the recording with one of the clip; quiet
// stretches of the clip match quiet recording.
bool windowMatches(std::span<const qint16> rec, qsizetype recAt, std::span<const qint16> clip, qsizetype clipAt,
                   qsizetype n)
{
    // A window reaching over either edge of the recording counts as not heard.
    if (recAt < 0 || recAt + n > qsizetype(rec.size()))
        return false;
    double ab = 0, aa = 0, bb = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = rec[size_t(recAt + i)], y = clip[size_t(clipAt + i)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // The energy of n samples at a root mean square of 200. Below that, shape says little, so only
    // the level is compared: a clip window at 150 accepts a recording up to 300, twice its level.
    const double quiet = double(n) * 200.0 * 200.0;
    if (bb < quiet)
        return aa < std::max(quiet, 4 * bb);
    // Loud enough, and shaped like the clip; the level may differ a little.
    return aa > 0.25 * bb && ab / std::sqrt(aa * bb) >= 0.8;
}

// Where the clip's stretch [clipAt, clipAt + n) lies in the recording near
// guess (within reach samples either way); -1 when nowhere.
qsizetype locate(std::span<const qint16> rec, std::span<const qint16> clip, qsizetype clipAt, qsizetype n,
                 qsizetype guess, qsizetype reach, double threshold)
{
    // Starting from the threshold means that a position must beat it, not just equal it; among
    // equal scores the earliest stays.
    double best = threshold;
    qsizetype bestAt = -1;
    double bb = 0;
    for (qsizetype i = 0; i < n; ++i)
        bb += double(clip[size_t(clipAt + i)]) * clip[size_t(clipAt + i)];
    // A silent stretch has no shape to look for, and would make the score divide by zero.
    if (bb <= 0)
        return -1;
    const qsizetype lo = std::max<qsizetype>(0, guess - reach);
    const qsizetype hi = std::min<qsizetype>(qsizetype(rec.size()) - n, guess + reach);
    if (hi < lo)
        return -1;
    // The energy of every stretch from running sums: most of a recording is
    // quiet (the sink slept), and a stretch far quieter than the clip's is
    // passed over without correlating it.
    std::vector<double> energy(size_t(hi - lo + n + 1), 0.0);
    for (qsizetype i = 0; i < hi - lo + n; ++i) {
        const double x = rec[size_t(lo + i)];
        // energy[k] is the sum of the first k squares from lo, so any stretch costs one
        // subtraction: with lo 100 and n 4, position 102 is energy[6] - energy[2].
        energy[size_t(i + 1)] = energy[size_t(i)] + x * x;
    }
    const qint16 *const probe = clip.data() + clipAt;
    for (qsizetype pos = lo; pos <= hi; ++pos) {
        const double aa = energy[size_t(pos - lo + n)] - energy[size_t(pos - lo)];
        // A quarter of the energy is half the amplitude. The test also keeps aa above zero for the
        // division below.
        if (aa <= bb * 0.25)
            continue;
        const qint16 *const x = rec.data() + pos;
        double ab = 0;
        for (qsizetype i = 0; i < n; ++i)
            ab += double(x[i]) * probe[i];
        const double score = ab / std::sqrt(aa * bb);
        if (score > best) {
            best = score;
            bestAt = pos;
        }
    }
    return bestAt;
}

} // namespace

double CueHearing::longestDropoutMs() const
{
    double longest = 0;
    for (const Dropout &d : dropouts)
        longest = std::max(longest, d.lengthMs);
    return longest;
}

QString CueHearing::describe() const
{
    if (!found)
        return QStringLiteral("not heard");
    QStringList parts;
    if (headLostMs > 0)
        parts << QStringLiteral("head lost (%1 ms)").arg(headLostMs, 0, 'f', 1);
    if (tailLostMs > 0)
        parts << QStringLiteral("tail lost (%1 ms)").arg(tailLostMs, 0, 'f', 1);
    if (!dropouts.empty()) {
        QStringList lengths, positions;
        for (const Dropout &d : dropouts) {
            lengths << QString::number(d.lengthMs, 'f', 1);
            positions << QString::number(d.atMs, 'f', 1);
        }
        // Lengths and positions go in with one arg() call and are listed in the same order, so the
        // first length belongs to the first position.
        parts << QStringLiteral("%1 dropout(s) of %2 ms at %3 ms")
                     .arg(dropouts.size())
                     .arg(lengths.join(QStringLiteral(", ")), positions.join(QStringLiteral(", ")));
    }
    return parts.isEmpty() ? QStringLiteral("heard whole") : parts.join(QStringLiteral("; "));
}

CueHearing hearCue(std::span<const qint16> recording, std::span<const qint16> clip, qsizetype from,
                   double headAllowanceMs)
{
    constexpr qsizetype kWindow = 64;     // 1.5 ms: finer than a 5 ms quantum
    constexpr qsizetype kProbe = 1024;    // long enough to be unique
    constexpr qsizetype kSlack = 3;       // a resampler's fractional shifts
    constexpr qsizetype kResync = 2205;   // 50 ms either way
    const qsizetype clipSize = qsizetype(clip.size());
    CueHearing h;
    // A clip shorter than one probe, 1024 samples or about 23 ms, is reported as not heard.
    if (clipSize < kProbe || from >= qsizetype(recording.size()))
        return h;

    // By its first samples; when they are not there, by later ones, which
    // tells a lost head from a cue not heard at all.
    const auto rec = recording.subspan(size_t(std::max<qsizetype>(from, 0)));
    qsizetype offset = -1;   // recording index of clip sample 0
    for (qsizetype probeAt = 0; probeAt + kProbe <= clipSize && offset < 0; probeAt += kProbe / 2) {
        // Guess 0 with the whole length as reach searches all of rec. A hit at 5000 for the probe
        // at 512 puts clip sample 0 at 4488.
        const qsizetype hit = locate(rec, clip, probeAt, kProbe, 0, qsizetype(rec.size()), 0.7);
        if (hit >= 0)
            offset = hit - probeAt;
    }
    if (offset == -1)
        return h;
    h.found = true;
    h.at = offset + from;

    // firstGood is the first window heard and lastGoodEnd the end of the latest one. badFrom is
    // where an open gap began, -1 when there is none, and shiftAtBad is the offset at that moment.
    qsizetype firstGood = -1, lastGoodEnd = 0, badFrom = -1;
    qsizetype shiftAtBad = 0;
    for (qsizetype w = 0; w < clipSize; w += kWindow) {
        const qsizetype n = std::min(kWindow, clipSize - w);
        bool good = false;
        // A shift that fits is not kept: the next window starts again from the same offset, and
        // only the resync below moves it.
        for (qsizetype s = -kSlack; s <= kSlack && !good; ++s)
            good = windowMatches(rec, offset + w + s, clip, w, n);
        if (!good && firstGood >= 0 && w + 256 <= clipSize) {
            // Maybe the rest comes earlier or later: a stretch skipped or
            // silence let in.
            const qsizetype moved = locate(rec, clip, w, 256, offset + w, kResync, 0.9);
            if (moved >= 0 && std::abs(moved - (offset + w)) > kSlack) {
                // With no gap open yet, this window opens one that is closed in the same pass, so
                // a clean skip is still recorded.
                if (badFrom < 0) {
                    badFrom = w;
                    shiftAtBad = offset;
                }
                offset = moved - w;
                good = true;
            }
        }
        if (!good) {
            // Bad windows before the first good one open no gap; they count as lost head.
            if (firstGood >= 0 && badFrom < 0) {
                badFrom = w;
                shiftAtBad = offset;
            }
            continue;
        }
        if (firstGood < 0)
            firstGood = w;
        if (badFrom >= 0) {
            // Takes the larger of clip time unheard and the jump in offset. Three bad windows that
            // resume at the same offset give 192 samples, 4.4 ms; a clean skip of 220 samples has
            // no bad windows but moves the offset by 220, 5.0 ms.
            const qsizetype missing = std::max(w - badFrom, std::abs(offset - shiftAtBad));
            h.dropouts.push_back({msOf(badFrom), msOf(missing)});
            badFrom = -1;
        }
        lastGoodEnd = w + n;
    }
    // The probe was located, yet no single window passed, so the cue counts as not heard.
    if (firstGood < 0) {
        h.found = false;
        return h;
    }
    // With an allowance of 10 ms, a first good window at 384 (8.7 ms) reports 0, while one at 448
    // (10.2 ms) is reported in full.
    h.headLostMs = msOf(firstGood) <= headAllowanceMs ? 0 : msOf(firstGood);
    // A gap still open at the end was not added to dropouts and shows up only here: a clip of
    // 10000 samples last heard at 9600 lost 9.1 ms.
    h.tailLostMs = msOf(clipSize - lastGoodEnd);
    return h;
}
