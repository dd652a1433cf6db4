#pragma once

#include <QtGlobal>

#include <span>

// Finds a clip in a recording that is not bit-exact: a server that
// resamples and mixes (PipeWire at 48 kHz) changes every sample but keeps
// the waveform. Both sequences are mono at the same rate.
struct CorrelationMatch
{
    qsizetype at = -1;    // recording index of the clip's sample 0 (may be < 0); -1 with found false
    double score = 0;     // normalised correlation of the probe there, -1..1
    bool found = false;
};

// The position where a stretch of the clip (probeLength samples from
// probeAt) correlates best with the recording, searched from index from
// on; found when that correlation reaches threshold.
CorrelationMatch correlateClip(std::span<const qint16> recording, std::span<const qint16> clip,
                               qsizetype probeAt, qsizetype probeLength, double threshold = 0.6,
                               qsizetype from = 0);

// How much of the clip, found at position at, is in the recording: the
// clip is cut into windows of window samples, each correlated at its own
// place (give or take slack samples). The longest run of windows reaching
// threshold, in clip samples; end 0 when none did.
struct CorrelatedRun
{
    qsizetype begin = 0;
    qsizetype end = 0;
};
CorrelatedRun correlatedRun(std::span<const qint16> recording, std::span<const qint16> clip, qsizetype at,
                            qsizetype window = 441, qsizetype slack = 4, double threshold = 0.6);
