#pragma once

// What a clip must be for the player to play it in place: a RIFF WAVE file
// with the plain 44-byte header, PCM, mono, 44100 Hz, 16-bit. The header is
// read here field by field, apart from the program's parser, and the
// parser's reading must agree with it.

#include "platform/clipfile.h"

#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <utility>

// Empty when file is such a clip; otherwise what is wrong with it.
inline QString clipLayoutFault(QByteArrayView file)
{
    const qint64 size = file.size();
    if (size < kWaveHeaderSize)
        return QStringLiteral("%1 bytes, less than a header").arg(size);
    for (const auto &[at, tag] : {std::pair{0, "RIFF"}, {8, "WAVEfmt "}, {36, "data"}}) {
        if (file.sliced(at, qstrlen(tag)) != QByteArrayView(tag))
            return QStringLiteral("no \"%1\" at byte %2").arg(QLatin1String(tag)).arg(at);
    }
    const auto le16 = [&file](qsizetype at) { return qint64(qFromLittleEndian<quint16>(file.data() + at)); };
    const auto le32 = [&file](qsizetype at) { return qint64(qFromLittleEndian<quint32>(file.data() + at)); };
    struct Field
    {
        const char *name;
        qint64 value;
        qint64 wanted;
    };
    const Field fields[] = {
        {"RIFF size", le32(4), size - 8},
        {"format chunk size", le32(16), 16},
        {"format tag", le16(20), 1},
        {"channels", le16(22), 1},
        {"sample rate", le32(24), 44100},
        {"byte rate", le32(28), 88200},
        {"block align", le16(32), 2},
        {"bits per sample", le16(34), 16},
        {"data size", le32(40), size - kWaveHeaderSize},
    };
    for (const Field &field : fields) {
        if (field.value != field.wanted)
            return QStringLiteral("%1 is %2, not %3").arg(QLatin1String(field.name)).arg(field.value).arg(field.wanted);
    }

    const auto parsed = parseWaveClip(file);
    if (!parsed)
        return QStringLiteral("the parser refuses it");
    const Field read[] = {
        {"parsed format tag", parsed->formatTag, 1},
        {"parsed channels", parsed->channels, 1},
        {"parsed sample rate", parsed->sampleRate, 44100},
        {"parsed byte rate", parsed->byteRate, 88200},
        {"parsed block align", parsed->blockAlign, 2},
        {"parsed bits per sample", parsed->bitsPerSample, 16},
        {"parsed frame count", parsed->frameCount(), (size - kWaveHeaderSize) / 2},
        {"parsed data size", parsed->pcm.size(), size - kWaveHeaderSize},
    };
    for (const Field &field : read) {
        if (field.value != field.wanted)
            return QStringLiteral("%1 is %2, not %3").arg(QLatin1String(field.name)).arg(field.value).arg(field.wanted);
    }
    // A view into the given bytes, not a copy: that is what plays in place.
    if (parsed->pcm.data() != file.data() + kWaveHeaderSize)
        return QStringLiteral("the parsed samples are not the file's own bytes");
    if (!isPlayableClipFormat(*parsed))
        return QStringLiteral("the player does not take it");
    return {};
}
