#pragma once

#include <QByteArrayView>

#include <memory>
#include <optional>

// The sound player is split in two. The front half (soundplayer.cpp) is the
// same everywhere: it checks the clip, keeps the newest request, says what
// happens (the trace, silence once per spell) and decides how a player goes
// away. A backend (soundbackend_<name>.cpp, picked by platform/CMakeLists.txt)
// owns the sound thread and the platform's sound service, nothing else.

// A clip as the backend is handed it: the whole RIFF WAVE file and its
// samples, both read in place, valid for the whole process.
struct SoundCue
{
    QByteArrayView wave;
    QByteArrayView pcm;   // empty: only cut off the clip playing
};

// What the front half does for the backend. Called on the sound thread.
class SoundHost
{
public:
    struct Work
    {
        std::optional<SoundCue> cue;   // the newest request, if one came
        bool close = false;            // the player is going: end the thread
    };

    // What waits since the last call; requests that came meanwhile have
    // collapsed into the newest.
    virtual Work takeWork() = 0;

    // The cue of these samples reached the sound service: traced, kept for
    // lastPlayedData() and signalled (clipStarted). Also ends a silent spell.
    virtual void handedOver(QByteArrayView pcm) = 0;
    // The clip has played to its end and nothing of the player's is held.
    virtual void playedOut() = 0;

    // Cues stay silent because of WHY (a sound server gone, none there):
    // said once per silent spell, however many cues come meanwhile.
    virtual void silent(const char *why) = 0;
    // The sound service is there again: said once, if silence was said.
    virtual void back() = 0;
    // The service refused one cue (STEP failed with CODE, REASON). Said
    // once per CODE, until a cue is handed over again; a CODE of 0 (no
    // error known) is not said.
    virtual void refused(const char *step, int code, const char *reason) = 0;

    // The backend has ended its thread's work for good (after close): no
    // code of the player's runs on that thread past this call. True when the
    // owner stopped waiting for it: the backend is then left to the thread,
    // never destroyed, and should release what it can itself.
    virtual bool closedDown() = 0;

protected:
    ~SoundHost() = default;
};

class SoundBackend
{
public:
    // Called once the thread has closed down (closedDown() returned false)
    // or after closeHere(): ends and joins what is left of the thread.
    virtual ~SoundBackend() = default;

    // Starts the sound thread, on the owner's thread. False when there is
    // no thread that can be asked for work (the backend has said why); the
    // player then stays silent and closes with closeHere().
    virtual bool start() = 0;
    // Work waits (SoundHost::takeWork()): wake the sound thread for it.
    // Returns at once, from any thread.
    virtual void wake() = 0;
    // Ends everything on the owner's thread, for a backend whose start()
    // failed.
    virtual void closeHere() = 0;
};

// The backend this build was made with.
std::unique_ptr<SoundBackend> makeSoundBackend(SoundHost &host);
