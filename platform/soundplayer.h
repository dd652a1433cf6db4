#pragma once

#include <QByteArrayView>
#include <QObject>

#include <memory>

// Plays an in-memory RIFF WAVE file asynchronously and in place, on a sound
// thread, so that a busy or sleeping GUI thread does not hold the sound up.
// A new request cuts off the clip still playing.
//
// Only the clips' own format is played (44-byte header, PCM, mono,
// 44100 Hz, 16-bit); anything else is refused with a warning.
//
// This is the front half, the same on every platform (soundplayer.cpp);
// the platform's sound service is reached through a backend
// (soundbackend.h). On Linux that is libpulse, which both PulseAudio and
// PipeWire (pipewire-pulse) serve. Without a server the player stays silent
// and waits for one to appear, however late; a server that goes away and
// comes back is found again by itself. Between cues no stream is held, so
// the server may suspend the device. On Windows it is the system's own
// sound service (PlaySound), handed the whole file in memory.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    // Stops the clip and the sound thread, waiting for it only briefly:
    // a thread held up inside the sound library is left to run on (see
    // anyThreadLeftBehind()).
    ~SoundPlayer() override;

    // True once a player has gone without its sound thread ending. Such a
    // process should end with std::_Exit once its own work is done, rather
    // than return from main: the libraries' exit-time teardown would run
    // beside that thread (and may wait for it).
    static bool anyThreadLeftBehind();

    // Returns at once. The bytes must stay valid for the whole process
    // (they are read in place, never copied). Requests that arrive faster
    // than the sound thread takes them collapse into the newest one.
    void play(QByteArrayView wave);

    // The start of the PCM data that the last request handed to the audio
    // sink, or nullptr. For tests that check playback happens in place.
    const char *lastPlayedData() const;

    // The start of the PCM data of the last clip that play() accepted,
    // set before play() returns, with or without a sound server. For tests
    // of which clip a caller chose.
    const char *lastRequestedData() const;

signals:
    // Emitted on the sound thread once a clip has been handed to the sound
    // server (never without one). Connect with a queued connection.
    void clipStarted(const char *pcm, qsizetype bytes);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
