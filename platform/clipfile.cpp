#include "platform/clipfile.h"

#include <QtEndian>

Q_LOGGING_CATEGORY(lcSound, "vindoka.sound", QtInfoMsg)

namespace {

// Neither this nor le32 checks the offset; parseWaveClip's size test covers them. The offset need
// not be aligned.
quint16 le16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

quint32 le32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

// The fifth char is the literal's terminating null, left out of the comparison.
bool tagAt(QByteArrayView bytes, qsizetype at, const char (&tag)[5])
{
    return bytes.sliced(at, 4) == QByteArrayView(tag, 4);
}

} // namespace

std::optional<WaveClip> parseWaveClip(QByteArrayView file)
{
    if (file.size() < kWaveHeaderSize)
        return std::nullopt;
    if (!tagAt(file, 0, "RIFF") || !tagAt(file, 8, "WAVE") || !tagAt(file, 12, "fmt ")
        || le32(file, 16) != 16 || !tagAt(file, 36, "data"))
        return std::nullopt;

    WaveClip clip;
    clip.formatTag = le16(file, 20);
    clip.channels = le16(file, 22);
    clip.sampleRate = le32(file, 24);
    clip.byteRate = le32(file, 28);
    clip.blockAlign = le16(file, 32);
    clip.bitsPerSample = le16(file, 34);
    const quint32 dataSize = le32(file, 40);
    const quint32 riffSize = le32(file, 4);

    if (clip.formatTag != 1 || clip.channels == 0 || clip.sampleRate == 0
        || clip.bitsPerSample == 0 || clip.bitsPerSample % 8 != 0)
        return std::nullopt;
    // Mono 16-bit at 44100 Hz needs blockAlign 2 and byteRate 88200. A match also proves
    // blockAlign nonzero, which the modulo below relies on.
    if (clip.blockAlign != clip.channels * (clip.bitsPerSample / 8)
        || clip.byteRate != quint64(clip.sampleRate) * clip.blockAlign)
        return std::nullopt;

    // The data must be in the file and hold whole frames. The RIFF size
    // covers the header after its first 8 bytes and the data, with or
    // without the pad byte of an odd-length data chunk; any other value
    // means the header lies about what follows.
    const qint64 available = file.size() - kWaveHeaderSize;
    // Summed in 64 bits so a huge dataSize cannot wrap. For 1001 data bytes, riffSize may be 1037
    // or 1038.
    const quint64 riffOfData = quint64(dataSize) + (kWaveHeaderSize - 8);
    if (dataSize > available || dataSize % clip.blockAlign != 0
        || (riffSize != riffOfData && riffSize != riffOfData + (dataSize & 1)))
        return std::nullopt;

    clip.pcm = file.sliced(kWaveHeaderSize, dataSize);
    return clip;
}

bool isPlayableClipFormat(const WaveClip &clip)
{
    return clip.formatTag == 1 && clip.channels == 1 && clip.sampleRate == 44100
           && clip.bitsPerSample == 16;
}

std::optional<QByteArrayView> playablePcm(QByteArrayView wave)
{
    const auto clip = parseWaveClip(wave);
    if (!clip || !isPlayableClipFormat(*clip)) {
        qCWarning(lcSound, "not a playable clip (want 44-byte-header PCM, mono, 44100 Hz, 16-bit)");
        return std::nullopt;
    }
    // With its size, so that a trace names each request's clip even when a
    // newer request replaces it before it reaches the server.
    qCDebug(lcSound, "clip at %p, %lld bytes, requested", static_cast<const void *>(clip->pcm.data()),
            static_cast<long long>(clip->pcm.size()));
    return clip->pcm;
}
