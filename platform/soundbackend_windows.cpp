// The sound player's backend on Windows: the system's own sound service,
// PlaySound, handed the whole clip file where it lies in memory. The service
// plays it asynchronously, reading it in place (no copy, no decoding of
// ours), and cuts off the sound it was playing when handed a new one.
//
// PlaySound returns in a few milliseconds, but it is not promised to: it
// opens the sound device, and a busy audio service can keep it waiting. So
// it is called on a thread of the player's own, never on the window's.
#include "platform/soundbackend.h"

#include "platform/clipfile.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <windows.h>
#include <mmsystem.h>

namespace {

// SND_NODEFAULT: a cue the service cannot play stays silent. Without it the
// service would play the system's default sound in its place, which is
// what a wrong answer's beep sounds like.
constexpr DWORD kCueFlags = SND_MEMORY | SND_ASYNC | SND_NODEFAULT;

class WindowsBackend final : public SoundBackend
{
public:
    explicit WindowsBackend(SoundHost &host) : host(host) {}

    ~WindowsBackend() override
    {
        if (thread.joinable())
            thread.join();
    }

    bool start() override
    {
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            qCWarning(lcSound, "the sound thread did not start: sound cues stay silent");
            return false;
        }
        return true;
    }

    void wake() override
    {
        {
            const std::lock_guard lock(wakeMutex);
            woken = true;
        }
        wakeUp.notify_one();
    }

    // No thread ever ran, so nothing was played.
    void closeHere() override { host.closedDown(); }

private:
    void run();

    SoundHost &host;
    std::thread thread;
    std::mutex wakeMutex;
    std::condition_variable wakeUp;
    bool woken = false;
};

void stopPlaying()
{
    PlaySoundW(nullptr, nullptr, 0);
}

void WindowsBackend::run()
{
    for (;;) {
        {
            std::unique_lock lock(wakeMutex);
            wakeUp.wait(lock, [this] { return woken; });
            woken = false;
        }
        const SoundHost::Work work = host.takeWork();
        if (work.close) {
            // The service reads the clip in place: nothing of it may play on
            // once the player has gone, as its owner may free it then.
            stopPlaying();
            host.closedDown();
            return;
        }
        if (!work.cue)
            continue;
        if (work.cue->pcm.isEmpty()) {
            // An empty clip still ends the one before it, and that is all it does.
            stopPlaying();
            continue;
        }
        // The whole file, header and all: the service reads the format from it.
        if (PlaySoundW(reinterpret_cast<LPCWSTR>(work.cue->wave.data()), nullptr, kCueFlags))
            host.handedOver(work.cue->pcm);
        else
            host.silent("Windows' sound service played no cue");
    }
}

} // namespace

std::unique_ptr<SoundBackend> makeSoundBackend(SoundHost &host)
{
    return std::make_unique<WindowsBackend>(host);
}
