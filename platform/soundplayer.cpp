// The front half of the sound player, the same for every backend: the clip
// checked, the newest request kept, what happens said (the trace the suites
// read, silence once per spell), and the rules for going away.
#include "platform/soundplayer.h"

#include "platform/clipfile.h"
#include "platform/soundbackend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// How long a player going away waits for the sound thread to close down.
// That takes well under a millisecond, unless the thread is held up inside
// the sound library: libpulse on a session bus that has stopped answering
// blocks for libdbus's 25 s timeout in one call.
constexpr auto kCloseWait = std::chrono::milliseconds(50);

} // namespace

struct SoundPlayer::Private final : SoundHost
{
    SoundPlayer *q = nullptr;
    std::unique_ptr<SoundBackend> backend;
    bool running = false;   // a sound thread that takes work

    // The newest request, and the player's going away, handed over under
    // this lock alone: the sound thread may be held up for long inside the
    // sound library, and play() must not wait for it.
    std::mutex requestMutex;
    std::optional<SoundCue> request;
    bool closeRequested = false;
    bool closed = false;        // by the sound thread, for good
    bool leftBehind = false;    // the owner stopped waiting for that
    std::condition_variable closedChanged;

    // What the sound thread does outside this object, logging and the
    // owner's signal, under this lock; never once the owner has gone
    // without it (see ~SoundPlayer).
    std::mutex ownerMutex;
    bool ownerGone = false;
    Private *nextLeftBehind = nullptr;

    // The sound thread's own.
    bool silentSpell = false;
    int refusal = 0;   // the last refusal said, until a cue is handed over

    std::atomic<const char *> lastPlayed{nullptr};
    std::atomic<const char *> lastRequested{nullptr};

    template<typename Say>
    void toOwner(Say &&say)
    {
        const std::lock_guard lock(ownerMutex);
        if (!ownerGone)
            say();
    }

    Work takeWork() override
    {
        const std::lock_guard lock(requestMutex);
        return {std::exchange(request, std::nullopt), closeRequested};
    }

    void handedOver(QByteArrayView pcm) override
    {
        back();
        refusal = 0;
        lastPlayed = pcm.data();
        toOwner([this, pcm] {
            qCDebug(lcSound, "clip at %p, %lld bytes, handed to the server", static_cast<const void *>(pcm.data()),
                    static_cast<long long>(pcm.size()));
            emit q->clipStarted(pcm.data(), pcm.size());
        });
    }

    void playedOut() override
    {
        toOwner([] { qCDebug(lcSound, "clip played to its end; stream closed"); });
    }

    void silent(const char *why) override
    {
        if (!silentSpell)
            toOwner([why] { qCInfo(lcSound, "%s: sound cues stay silent until the sound server answers", why); });
        silentSpell = true;
    }

    void back() override
    {
        if (silentSpell)
            toOwner([] { qCInfo(lcSound, "the sound server answers: sound cues play again"); });
        silentSpell = false;
    }

    void refused(const char *step, int code, const char *reason) override
    {
        if (code == refusal)
            return;
        refusal = code;
        toOwner([step, reason] { qCWarning(lcSound, "the sound server refused a cue (%s: %s)", step, reason); });
    }

    bool closedDown() override
    {
        const std::lock_guard lock(requestMutex);
        closed = true;
        closedChanged.notify_all();
        return leftBehind;
    }
};

namespace {
// Players whose sound thread was left running (see ~SoundPlayer), in a
// list that keeps them reachable, as they are meant to stay.
std::atomic<void *> playersLeftBehind{nullptr};
} // namespace

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->backend = makeSoundBackend(*d);
    d->running = d->backend->start();
}

SoundPlayer::~SoundPlayer()
{
    {
        // From here on the sound thread neither logs nor signals: both would
        // reach an owner that is going, or a process that is ending.
        const std::lock_guard lock(d->ownerMutex);
        d->ownerGone = true;
    }
    if (!d->running) {
        d->backend->closeHere();
        return;
    }

    // The thread is asked to close down, as it is asked to play, and given
    // a short while: it may be held up inside the sound library.
    std::unique_lock lock(d->requestMutex);
    d->closeRequested = true;
    d->backend->wake();
    if (d->closedChanged.wait_for(lock, kCloseWait, [this] { return d->closed; })) {
        lock.unlock();
        // Past closedDown() the thread runs no code of ours; the backend
        // joins it.
        d->backend.reset();
        return;
    }

    // Still held up. The thread is left with everything it uses (this
    // player's state and backend, never freed), and says nothing more; it
    // closes down by itself once the library returns. A process ending now
    // should do so without its exit-time teardown (anyThreadLeftBehind()):
    // a lock that the thread holds (libdbus's) would stall that teardown,
    // and the library's static state would be freed under the thread's feet.
    d->leftBehind = true;
    lock.unlock();
    Private *p = d.release();
    void *head = playersLeftBehind.load();
    do
        p->nextLeftBehind = static_cast<Private *>(head);
    while (!playersLeftBehind.compare_exchange_weak(head, p));
}

bool SoundPlayer::anyThreadLeftBehind()
{
    return playersLeftBehind.load() != nullptr;
}

void SoundPlayer::play(QByteArrayView wave)
{
    const auto pcm = playablePcm(wave);
    if (!pcm)
        return;
    d->lastRequested = pcm->data();
    // The request waits in its slot, where a newer one replaces it, and the
    // sound thread is woken to take it.
    {
        const std::lock_guard lock(d->requestMutex);
        d->request = SoundCue{wave, *pcm};
    }
    if (d->running)
        d->backend->wake();
}

const char *SoundPlayer::lastPlayedData() const
{
    return d->lastPlayed;
}

const char *SoundPlayer::lastRequestedData() const
{
    return d->lastRequested;
}
