/*
 * Looks for a known waveform in a recording whose samples have been altered, by comparing shape
 * instead of values. correlateClip slides one stretch of the clip along the recording and turns
 * the best position into the place of clip sample 0. correlatedRun takes such a place and measures
 * how much of the clip follows it, window by window. Scores are divided by both energies, so a
 * change of volume alone does not lower them.
 */
#include "clipcorrelation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Normalised correlation of a and b (same length).
double correlation(const qint16 *a, const qint16 *b, qsizetype n)
{
    double ab = 0, aa = 0, bb = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = a[i], y = b[i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

} // namespace

CorrelationMatch correlateClip(std::span<const qint16> recording, std::span<const qint16> clip,
                               qsizetype probeAt, qsizetype probeLength, double threshold, qsizetype from)
{
    const qsizetype recSize = qsizetype(recording.size());
    // An empty probe, or one reaching outside the clip, gives the default result: not found, at
    // -1.
    if (probeAt < 0 || probeLength <= 0 || probeAt + probeLength > qsizetype(clip.size()))
        return {};
    const qint16 *probe = clip.data() + probeAt;

    // Energy of the sliding recording window, kept up to date as it moves,
    // so that each position costs one dot product.
    CorrelationMatch best;
    double probeEnergy = 0;
    for (qsizetype i = 0; i < probeLength; ++i)
        probeEnergy += double(probe[i]) * probe[i];
    if (probeEnergy <= 0)
        return {};
    double windowEnergy = 0;
    const qsizetype first = std::max<qsizetype>(from, 0);
    if (first + probeLength > recSize)
        return {};
    for (qsizetype i = 0; i < probeLength; ++i)
        windowEnergy += double(recording[size_t(first + i)]) * recording[size_t(first + i)];
    for (qsizetype pos = first; pos + probeLength <= recSize; ++pos) {
        if (pos > first) {
            const double out = recording[size_t(pos - 1)];
            const double in = recording[size_t(pos + probeLength - 1)];
            // Adding and subtracting squares as the window moves can leave a tiny negative rest in
            // floating point; the clamp keeps the square root below valid.
            windowEnergy = std::max(0.0, windowEnergy - out * out + in * in);
        }
        // Silence cannot hold the clip; skip the dot product there.
        if (windowEnergy < probeEnergy * 1e-4)
            continue;
        double dot = 0;
        const qint16 *rec = recording.data() + pos;
        for (qsizetype i = 0; i < probeLength; ++i)
            dot += double(rec[i]) * probe[i];
        const double score = dot / std::sqrt(probeEnergy * windowEnergy);
        if (score > best.score) {
            best.score = score;
            // The probe starts probeAt samples into the clip: a hit at 400 with probeAt 1000 puts
            // clip sample 0 at -600, before the recording began.
            best.at = pos - probeAt;
        }
    }
    best.found = best.score >= threshold;
    if (!best.found)
        best.at = -1;
    return best;
}

CorrelatedRun correlatedRun(std::span<const qint16> recording, std::span<const qint16> clip, qsizetype at,
                            qsizetype window, qsizetype slack, double threshold)
{
    const qsizetype clipSize = qsizetype(clip.size());
    const qsizetype recSize = qsizetype(recording.size());
    std::vector<bool> ok;
    // Only full windows are judged: a clip of 1000 samples with window 441 is checked up to 882,
    // and the last 118 are left out.
    for (qsizetype w = 0; w + window <= clipSize; w += window) {
        double best = 0;
        for (qsizetype shift = -slack; shift <= slack; ++shift) {
            const qsizetype pos = at + w + shift;
            if (pos < 0 || pos + window > recSize)
                continue;
            best = std::max(best, correlation(recording.data() + pos, clip.data() + w, window));
        }
        ok.push_back(best >= threshold);
    }
    // The longest run of matching windows.
    CorrelatedRun run;
    qsizetype start = -1;
    // One step past the last window counts as bad, which closes a run that lasts to the end.
    for (qsizetype i = 0; i <= qsizetype(ok.size()); ++i) {
        const bool good = i < qsizetype(ok.size()) && ok[size_t(i)];
        if (good && start < 0)
            start = i;
        if (!good && start >= 0) {
            if ((i - start) * window > run.end - run.begin)
                run = {start * window, i * window};
            start = -1;
        }
    }
    return run;
}
