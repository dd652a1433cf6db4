#pragma once

// The samples of one of the program's own clips, read from the committed
// WAVE file, to look for in a recording.

#include "platform/clipfile.h"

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

