// The sound player's backend on Linux: libpulse, which both PulseAudio and
// PipeWire (pipewire-pulse) serve.
#include "platform/soundbackend.h"

#include "platform/clipfile.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>


namespace {

using Clock = std::chrono::steady_clock;

constexpr pa_sample_spec kClipSpec{PA_SAMPLE_S16LE, 44100, 1};

// A context that could not connect is replaced after this long. With a
// session bus libpulse itself waits for the server's announcement there,
// so this matters only without one or with PULSE_SERVER set.
constexpr pa_usec_t kRetryUsec = 1'000'000;

// A cue asked for while the connection is being made again is played if
// the server answers within this time, and dropped otherwise: a late cue
// would belong to a moment already past.
constexpr auto kPendingCueLifetime = std::chrono::milliseconds(250);

constexpr uint32_t bytesForMs(uint32_t ms)
{
    return 44100 * 2 * ms / 1000;
}

constexpr pa_usec_t usecForBytes(qsizetype bytes)
{
    return pa_usec_t(bytes) * 1'000'000 / (44100 * 2);
}

// The stream's buffer target. The whole clip is written at once, more than
// this, so it does not bound what is queued; it sets the latency the server
// asks of the sink (target less twice the request size), which is also how
// long the sink's buffer holds the clip's end.
constexpr uint32_t kTargetBytes = bytesForMs(40);
constexpr uint32_t kRequestBytes = bytesForMs(10);

// The server starts a new stream once this much is queued: at once, as the
// whole clip comes in one write.
constexpr uint32_t kPrebufBytes = bytesForMs(10);

// Slack after the sink has played the last sample before the stream goes:
// removing a stream drops whatever of it the sink still holds.
constexpr pa_usec_t kEndSlackUsec = 20'000;

// The clip memory is the program's own for the whole process: libpulse
// references it instead of copying it, and never frees it.
void keepClipMemory(void *) {}

timeval inFromNow(pa_usec_t usec)
{
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, usec);
    return tv;
}

} // namespace

// Everything but the SoundBackend calls (made by the owner) runs on
// libpulse's own thread, or under its lock.
class PulseBackend final : public SoundBackend
{
public:
    explicit PulseBackend(SoundHost &host) : host(host) {}
    ~PulseBackend() override;
    bool start() override;
    void wake() override;
    void closeHere() override;

private:
    SoundHost &host;
    pa_threaded_mainloop *loop = nullptr;
    pa_mainloop_api *api = nullptr;
    pa_context *context = nullptr;
    bool ready = false;
    Clock::time_point connectingSince;
    pa_time_event *retryTimer = nullptr;

    // The stream of the clip playing (or being set up), and when it may go.
    pa_stream *stream = nullptr;
    QByteArrayView streamClip;
    Clock::time_point writtenAt;
    pa_time_event *endTimer = nullptr;

    // Streams let go while the server was still creating them: they can
    // only be disconnected once the server has answered.
    std::vector<pa_stream *> abandoned;

    // A cue that waits for the connection.
    QByteArrayView pendingClip;
    Clock::time_point pendingSince;

    // Work from the front half comes without the loop's lock: the sound
    // thread may hold that lock for long while it connects (libpulse asks
    // the session bus then, and waits for its answers). It is told of work
    // through this descriptor.
    int wakeFd = -1;
    pa_io_event *wakeEvent = nullptr;
    bool threadStarted = false;
    bool closing = false;

    void connect();
    void dropContext();
    void scheduleRetry(pa_usec_t usec);
    void reportCueRefused(const char *step);

    void takeRequest();
    void closeDown();
    void startClip(QByteArrayView pcm);
    void dropStream();
    void dropAbandoned();
    void writeClip();
    void finishWhenPlayed();

    static void contextState(pa_context *c, void *self);
    static void streamState(pa_stream *s, void *self);
    static void abandonedState(pa_stream *s, void *self);
    static void woken(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self);
    static void retry(pa_mainloop_api *, pa_time_event *, const timeval *, void *self);
    static void drained(pa_stream *s, int success, void *self);
    static void timingKnown(pa_stream *s, int success, void *self);
    static void clipEnded(pa_mainloop_api *, pa_time_event *, const timeval *, void *self);
};

void PulseBackend::connect()
{
    dropContext();
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vindóka");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "hu.vindoka.Vindoka");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "hu.vindoka.Vindoka");
    context = pa_context_new_with_proplist(api, nullptr, props);
    pa_proplist_free(props);
    if (!context) {
        scheduleRetry(kRetryUsec);
        return;
    }
    connectingSince = Clock::now();
    pa_context_set_state_callback(context, &PulseBackend::contextState, this);
    // NOFAIL: while there is no server, libpulse waits on the session bus
    // for one to take its name, instead of failing at once.
    pa_context *c = context;
    if (pa_context_connect(c, nullptr, pa_context_flags_t(PA_CONTEXT_NOFAIL | PA_CONTEXT_NOAUTOSPAWN), nullptr)
            < 0
        && c == context) {
        // Not replaced already by the state callback. Without a server to
        // try and without a bus to wait on, libpulse fails with no error set.
        const int error = pa_context_errno(c);
        host.silent(error != PA_OK ? pa_strerror(error) : "no sound server, and no session bus to wait on for one");
        dropContext();
        scheduleRetry(kRetryUsec);
    }
}

void PulseBackend::dropContext()
{
    dropStream();
    // Their context ends them on the server.
    dropAbandoned();
    ready = false;
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

void PulseBackend::scheduleRetry(pa_usec_t usec)
{
    if (closing || retryTimer)
        return;
    const timeval when = inFromNow(usec);
    retryTimer = api->time_new(api, &when, &PulseBackend::retry, this);
}

void PulseBackend::retry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
{
    auto *d = static_cast<PulseBackend *>(self);
    api->time_free(event);
    d->retryTimer = nullptr;
    d->connect();
}

void PulseBackend::reportCueRefused(const char *step)
{
    // A server going away fails its streams too; that is said once, by the
    // connection's own report.
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    const int error = pa_context_errno(context);
    host.refused(step, error, pa_strerror(error));
}

void PulseBackend::contextState(pa_context *c, void *self)
{
    auto *d = static_cast<PulseBackend *>(self);
    if (c != d->context)
        return;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        d->ready = true;
        d->host.back();
        if (!d->pendingClip.isEmpty() && Clock::now() - d->pendingSince < kPendingCueLifetime)
            d->startClip(d->pendingClip);
        d->pendingClip = {};
        return;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const bool wasReady = d->ready;
        d->host.silent(wasReady ? "the sound server went away" : "no sound server");
        // A failed context cannot be revived: a new one takes its place,
        // at once after a working connection broke (a quick restart is
        // caught that way), otherwise after a pause.
        d->dropContext();
        if (wasReady)
            d->connect();
        else
            d->scheduleRetry(kRetryUsec);
        return;
    }
    default:
        return;
    }
}

void PulseBackend::startClip(QByteArrayView pcm)
{
    if (!ready) {
        // A connection attempt under way may still carry this cue; only a
        // longer wait means there is no server.
        if (Clock::now() - connectingSince > kPendingCueLifetime)
            host.silent("no sound server");
        pendingClip = pcm;
        pendingSince = Clock::now();
        // A context that waits longer than a retry's pause may have missed
        // the server's arrival; asking again costs nothing but this cue's
        // own connection attempt.
        if (!retryTimer && Clock::now() - connectingSince > std::chrono::microseconds(kRetryUsec))
            connect();
        return;
    }
    // A stream still being set up just takes the newer clip: a burst of
    // requests costs one stream.
    if (stream && pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        streamClip = pcm;
        return;
    }
    dropStream();

    pa_stream *s = pa_stream_new(context, "cue", &kClipSpec, nullptr);
    if (!s) {
        reportCueRefused("new stream");
        return;
    }
    pa_buffer_attr attr;
    // The server's default maximum (megabytes) holds any clip whole.
    attr.maxlength = uint32_t(-1);
    attr.tlength = kTargetBytes;
    // A clip shorter than the pre-buffer would wait for it forever.
    attr.prebuf = std::min(kPrebufBytes, uint32_t(pcm.size()));
    attr.minreq = kRequestBytes;
    attr.fragsize = uint32_t(-1);
    stream = s;
    streamClip = pcm;
    pa_stream_set_state_callback(s, &PulseBackend::streamState, this);
    if (pa_stream_connect_playback(s, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        reportCueRefused("connecting a stream");
        dropStream();
    }
}

void PulseBackend::dropStream()
{
    if (endTimer) {
        api->time_free(endTimer);
        endTimer = nullptr;
    }
    if (!stream)
        return;
    pa_stream *s = std::exchange(stream, nullptr);
    streamClip = {};
    if (pa_stream_get_state(s) == PA_STREAM_CREATING) {
        // libpulse refuses to disconnect a stream the server has not yet
        // answered for; it is disconnected as soon as it has.
        pa_stream_set_state_callback(s, &PulseBackend::abandonedState, this);
        abandoned.push_back(s);
        return;
    }
    pa_stream_set_state_callback(s, nullptr, nullptr);
    // Disconnecting makes the server drop what it still holds of the clip
    // at once: that is how a new cue cuts the old one.
    if (pa_stream_get_state(s) == PA_STREAM_READY)
        pa_stream_disconnect(s);
    pa_stream_unref(s);
}

void PulseBackend::abandonedState(pa_stream *s, void *self)
{
    auto *d = static_cast<PulseBackend *>(self);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        // Nothing was written to it; this ends it on the server, and the
        // state callback comes once more with TERMINATED.
        pa_stream_disconnect(s);
        return;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(s, nullptr, nullptr);
        std::erase(d->abandoned, s);
        pa_stream_unref(s);
        return;
    default:
        return;
    }
}

void PulseBackend::dropAbandoned()
{
    for (pa_stream *s : std::exchange(abandoned, {})) {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
    }
}

void PulseBackend::woken(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self)
{
    eventfd_t count;
    eventfd_read(fd, &count);
    static_cast<PulseBackend *>(self)->takeRequest();
}

void PulseBackend::takeRequest()
{
    const SoundHost::Work work = host.takeWork();
    if (work.close) {
        closeDown();
        return;
    }
    if (!work.cue || closing)
        return;
    if (work.cue->pcm.isEmpty()) {
        // An empty clip still ends the one before it, and that is all it does.
        pendingClip = {};
        dropStream();
    } else {
        startClip(work.cue->pcm);
    }
}

// Ends everything of the player's on the server and in libpulse, and the
// sound thread's loop: on the sound thread, or under the loop's lock.
void PulseBackend::closeDown()
{
    if (closing)
        return;
    closing = true;
    pendingClip = {};
    if (retryTimer)
        api->time_free(std::exchange(retryTimer, nullptr));
    if (wakeEvent)
        api->io_free(std::exchange(wakeEvent, nullptr));
    dropContext();
    // The loop returns once this dispatch is over, and the thread ends.
    api->quit(api, 0);
    // An owner that stopped waiting left the rest to this thread: the loop
    // itself cannot be freed from inside it, but its wake-up can. (The
    // owner frees neither once it has stopped waiting.)
    if (host.closedDown() && wakeFd >= 0)
        close(std::exchange(wakeFd, -1));
}

void PulseBackend::streamState(pa_stream *s, void *self)
{
    auto *d = static_cast<PulseBackend *>(self);
    if (s != d->stream)
        return;
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        d->writeClip();
        return;
    case PA_STREAM_FAILED:
        d->reportCueRefused("stream");
        d->dropStream();
        return;
    case PA_STREAM_TERMINATED:
        // The context's own state says whether the server is gone.
        d->dropStream();
        return;
    default:
        return;
    }
}

void PulseBackend::writeClip()
{
    const QByteArrayView pcm = streamClip;
    if (pa_stream_write(stream, pcm.data(), size_t(pcm.size()), &keepClipMemory, 0, PA_SEEK_RELATIVE) < 0) {
        reportCueRefused("writing the clip");
        dropStream();
        return;
    }
    writtenAt = Clock::now();
    finishWhenPlayed();
    host.handedOver(pcm);
}

void PulseBackend::finishWhenPlayed()
{
    // The server reports the drain once it has taken the last sample from
    // the stream; the sink still plays what it holds after that.
    if (pa_operation *op = pa_stream_drain(stream, &PulseBackend::drained, this))
        pa_operation_unref(op);
}

void PulseBackend::drained(pa_stream *s, int success, void *self)
{
    auto *d = static_cast<PulseBackend *>(self);
    // A drain cut short by a newer clip, or by a stream gone, is not the end.
    if (s != d->stream || !success)
        return;
    if (pa_operation *op = pa_stream_update_timing_info(s, &PulseBackend::timingKnown, self))
        pa_operation_unref(op);
}

void PulseBackend::timingKnown(pa_stream *s, int success, void *self)
{
    auto *d = static_cast<PulseBackend *>(self);
    if (s != d->stream || d->endTimer)
        return;
    pa_usec_t latency = 0;
    int negative = 0;
    if (!success || pa_stream_get_latency(s, &latency, &negative) < 0 || negative)
        latency = 0;
    // Held until the sink has played what it still has of the clip; then
    // no stream of ours is left, and the server may suspend the device.
    // A server may report the drain before the clip can have been played
    // (pipewire-pulse did, once, right after a restart, and the clip was cut
    // off in the middle): the stream stays for at least the clip's own length.
    const auto sinceWrite = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - d->writtenAt);
    const pa_usec_t clipLength = usecForBytes(d->streamClip.size());
    const pa_usec_t clipLeft = clipLength > pa_usec_t(sinceWrite.count()) ? clipLength - pa_usec_t(sinceWrite.count()) : 0;
    const timeval when = inFromNow(clipLeft + latency + kEndSlackUsec);
    d->endTimer = d->api->time_new(d->api, &when, &PulseBackend::clipEnded, self);
}

void PulseBackend::clipEnded(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
{
    auto *d = static_cast<PulseBackend *>(self);
    api->time_free(event);
    d->endTimer = nullptr;
    d->host.playedOut();
    d->dropStream();
}

bool PulseBackend::start()
{
    loop = pa_threaded_mainloop_new();
    api = pa_threaded_mainloop_get_api(loop);
    pa_threaded_mainloop_set_name(loop, "vindoka-sound");
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd >= 0)
        wakeEvent = api->io_new(api, wakeFd, PA_IO_EVENT_INPUT, &PulseBackend::woken, this);
    if (!wakeEvent)
        qCWarning(lcSound, "the sound thread cannot be woken: sound cues stay silent");
    // Connected ahead of the first cue, which then starts without waiting
    // for the connection; on the sound thread, as connecting may wait on
    // the session bus.
    scheduleRetry(0);
    threadStarted = pa_threaded_mainloop_start(loop) >= 0;
    if (!threadStarted)
        qCWarning(lcSound, "the sound thread did not start: sound cues stay silent");
    return threadStarted && wakeEvent;
}

void PulseBackend::wake()
{
    // Never the loop's lock: the thread holds it for as long as it is
    // inside libpulse, and libpulse, waiting on the session bus for a sound
    // server, makes blocking calls there (each up to libdbus's 25 s when the
    // bus has stopped answering).
    if (wakeFd >= 0)
        eventfd_write(wakeFd, 1);
}

void PulseBackend::closeHere()
{
    // No thread, or no way to ask it: the loop's lock it is.
    if (threadStarted)
        pa_threaded_mainloop_lock(loop);
    closeDown();
    if (threadStarted)
        pa_threaded_mainloop_unlock(loop);
}

PulseBackend::~PulseBackend()
{
    // The thread has left closeDown() and runs no code of ours: freeing the
    // loop joins it.
    pa_threaded_mainloop_free(loop);
    if (wakeFd >= 0)
        close(wakeFd);
}

std::unique_ptr<SoundBackend> makeSoundBackend(SoundHost &host)
{
    return std::make_unique<PulseBackend>(host);
}
