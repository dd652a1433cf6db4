#pragma once

#include <QByteArrayView>
#include <QObject>

// Plays an in-memory RIFF WAVE file asynchronously, in place, on a thread of
// its own. A new request cuts off the clip still playing.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // Returns at once. The bytes must stay valid for the whole process
    // (they are read in place, never copied).
    void play(QByteArrayView wave);

    // The start of the PCM data that the last request handed to the audio
    // sink, or nullptr. For tests that check playback happens in place.
    const char *lastPlayedData() const;

signals:
    // Emitted on the sound thread once a clip has been handed to the sink.
    void clipStarted(const char *pcm, qsizetype bytes);
};
