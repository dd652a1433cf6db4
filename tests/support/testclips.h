#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <span>
#include <vector>

// Clips made in code for the sound tests. Noise rather than a tone: a
// periodic signal would match itself at many offsets, while noise from a
// given seed occurs in a recording only where it was played.
std::vector<qint16> noiseSamples(qsizetype count, quint32 seed, qint16 amplitude = 12000);

// A complete WAVE file in the clips' own layout: 44-byte header, 16-bit PCM.
QByteArray waveFile(std::span<const qint16> samples, quint32 sampleRate = 44100,
                    quint16 channels = 1);

constexpr qsizetype samplesForMs(qint64 ms, quint32 sampleRate = 44100)
{
    return qsizetype(ms * sampleRate / 1000);
}
