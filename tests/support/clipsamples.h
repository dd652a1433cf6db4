#pragma once

// The samples of one of the program's own clips, read from the committed
// WAVE file, to look for in a recording.

#include "platform/clipfile.h"
#include "support/audiocapture.h"
#include "support/testclips.h"

#include <QFile>
#include <QtEndian>

#include <vector>

inline std::vector<qint16> clipSamples(const QString &resourceName)
{
    QFile file(QStringLiteral(VINDOKA_SOUNDS_DIR "/") + resourceName + QStringLiteral(".wav"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto clip = parseWaveClip(bytes);
    if (!clip)
        return {};
    std::vector<qint16> samples(clip->pcm.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(clip->pcm.data() + 2 * i);
    return samples;
}

// Heard to its last sample, bit for bit. The server may lose a few
// milliseconds at the head of a stream in its monitor, so the head is
// allowed to differ.
inline bool heardWhole(const ClipMatch &match, const std::vector<qint16> &clip)
{
    return match.found() && match.matchBegin <= samplesForMs(10)
           && match.matchEnd == qsizetype(clip.size());
}
