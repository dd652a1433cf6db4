/*
 * Makes test sounds in memory: repeatable pseudo-random samples, and the WAVE bytes that wrap
 * them, written front to back through one advancing pointer.
 */
#include "testclips.h"

#include <QtEndian>

#include <cstring>

std::vector<qint16> noiseSamples(qsizetype count, quint32 seed, qint16 amplitude)
{
    std::vector<qint16> samples(static_cast<size_t>(count));
    // The added 1 gives seed 0 a non-zero state; from zero, xorshift would yield nothing but
    // zeros.
    quint32 state = seed * 2654435761u + 1;
    for (auto &s : samples) {
        // xorshift32: cheap, deterministic and never stuck at zero.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // With amplitude 12000 the remainder runs from 0 to 24000, so the difference lies between
        // -12000 and 12000.
        const qint32 centred = qint32(state % (2u * quint32(amplitude) + 1)) - amplitude;
        // Exact zeros look like the server's silence; keep them out.
        s = qint16(centred == 0 ? 1 : centred);
    }
    return samples;
}

QByteArray waveFile(std::span<const qint16> samples, quint32 sampleRate, quint16 channels)
{
    const quint32 dataSize = quint32(samples.size() * sizeof(qint16));
    const quint16 blockAlign = quint16(channels * 2);
    QByteArray file(44 + qsizetype(dataSize), Qt::Uninitialized);
    char *p = file.data();
    auto put16 = [&p](quint16 v) { qToLittleEndian(v, p); p += 2; };
    auto put32 = [&p](quint32 v) { qToLittleEndian(v, p); p += 4; };
    auto tag = [&p](const char *t) { memcpy(p, t, 4); p += 4; };

    tag("RIFF");
    // Counts what follows the first 8 bytes: 44 - 8 = 36 header bytes plus the samples.
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(sampleRate);
    put32(sampleRate * blockAlign);
    put16(blockAlign);
    put16(16);
    tag("data");
    put32(dataSize);
    for (qint16 s : samples)
        put16(quint16(s));
    return file;
}
