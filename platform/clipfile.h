#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QtGlobal>

#include <optional>

// The sound clips are complete RIFF WAVE files with the plain 44-byte
// layout: a "fmt " chunk of exactly 16 bytes followed at once by the
// "data" chunk. This reads that layout and nothing else, so a clip is
// either understood whole or refused.
struct WaveClip
{
    quint16 formatTag = 0;      // 1 = integer PCM
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
    QByteArrayView pcm;         // points into the parsed bytes, no copy

    qint64 frameCount() const { return blockAlign ? pcm.size() / blockAlign : 0; }
};

inline constexpr qsizetype kWaveHeaderSize = 44;

// Returns the header fields and a view of the samples, or nothing when the
// bytes are not a consistent 44-byte-header PCM WAVE file.
std::optional<WaveClip> parseWaveClip(QByteArrayView file);

// True for the one format the player's sink is opened with:
// PCM, mono, 44100 Hz, 16-bit.
bool isPlayableClipFormat(const WaveClip &clip);

// The samples of a clip the player can play, or nothing, with a warning,
// when the bytes are no such clip.
std::optional<QByteArrayView> playablePcm(QByteArrayView wave);

// The sound player's messages (QT_LOGGING_RULES="vindoka.sound.debug=true"
// traces each cue).
Q_DECLARE_LOGGING_CATEGORY(lcSound)
