// How soon a cue is heard: asks the real window for the cues of a practice
// session (TForm1::Szoveg with the clips built into the program), records
// the sound server's null sink, and measures from each request to the
// arrival of the first non-silent sample of its clip from the sink's
// monitor.
//
// Arrival, not the sample's place in the recording: the null sink mixes a
// little ahead of its clock, so a timeline rebuilt from sample counts can
// put a clip's start before the request that caused it. The arrival time
// errs late, by at most one recorder fragment and the pipe's delay.
//
//   cueonset [REQUESTS]      (default 24; run through tests/with-servers.sh)
//
// Prints one line: "<median ms> <min ms> <max ms> <requests>", and each
// request's figure on stderr.

#include "form/unit1.h"
#include "platform/clipfile.h"
#include "support/audiocapture.h"

#include <QApplication>
#include <QResource>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace std::chrono;

namespace {

// The cues a pupil hears over and over: a new exercise, a right and a
// wrong answer.
const char *const kCues[] = {"DragonBall", "Perfect", "Missed"};

// Silence after each clip, so that the next onset stands out clearly.
constexpr int kGapMs = 250;
constexpr int kRate = 44100;

std::span<const qint16> clipSamples(const char *name)
{
    const QResource resource(QStringLiteral(":/hangok/") + QString::fromLatin1(name).toUpper());
    const auto clip = parseWaveClip(
        QByteArrayView(reinterpret_cast<const char *>(resource.data()), resource.size()));
    if (!clip)
        return {};
    return {reinterpret_cast<const qint16 *>(clip->pcm.data()), size_t(clip->pcm.size() / 2)};
}

void runEventsFor(int ms)
{
    const auto until = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The window is never shown: only its cue handler is exercised.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int requests = argc > 1 ? std::max(1, atoi(argv[1])) : 24;

    const QByteArray sink = qgetenv("VINDOKA_TEST_SINK");
    if (sink.isEmpty() || !MonitorRecorder::serverReachable()) {
        std::fprintf(stderr, "cueonset: no sound server; run through tests/with-servers.sh\n");
        return 1;
    }
    // Small pieces: their arrival times are the onsets' clock.
    MonitorRecorder recorder(QString::fromLocal8Bit(sink), 2);
    if (!recorder.start()) {
        std::fprintf(stderr, "cueonset: cannot record the sink's monitor\n");
        return 1;
    }

    struct Request
    {
        const char *cue;
        SteadyTime at;
        std::span<const qint16> clip;
    };
    std::vector<Request> made;
    {
        TForm1 window;
        // Its greeting plays first; the measured cues come after it.
        runEventsFor(1000);
        for (int k = 0; k < requests; ++k) {
            const char *cue = kCues[k % std::size(kCues)];
            const auto clip = clipSamples(cue);
            if (clip.empty()) {
                std::fprintf(stderr, "cueonset: clip %s is missing\n", cue);
                return 1;
            }
            made.push_back({cue, steady_clock::now(), clip});
            window.Szoveg(QString::fromLatin1(cue));
            runEventsFor(int(qsizetype(clip.size()) * 1000 / kRate) + kGapMs);
        }
    }
    const Recording heard = recorder.stop();
    const auto &samples = heard.samples;

    std::vector<double> onsets;
    for (const Request &r : made) {
        // Nothing that had arrived before the request can be its clip.
        const qsizetype from = heard.firstArrivedAfter(r.at);
        const qsizetype heardAt = firstNonSilent(samples, 0, from);
        // The sound must be the requested clip's own start, not a stray one.
        const ClipMatch match = findClip(samples, r.clip, from);
        const qsizetype expectedAt = match.at + firstNonSilent(r.clip);
        if (heardAt < 0 || !match.found() || std::abs(expectedAt - heardAt) > kRate / 100) {
            std::fprintf(stderr, "cueonset: the %s clip was not heard as asked for\n", r.cue);
            return 1;
        }
        const double ms = duration<double, std::milli>(heard.arrivalOf(heardAt) - r.at).count();
        onsets.push_back(ms);
        std::fprintf(stderr, "cue %-10s %6.1f ms\n", r.cue, ms);
    }
    std::sort(onsets.begin(), onsets.end());
    const size_t n = onsets.size();
    const double median = n % 2 ? onsets[n / 2] : (onsets[n / 2 - 1] + onsets[n / 2]) / 2;
    std::printf("%.2f %.2f %.2f %zu\n", median, onsets.front(), onsets.back(), n);
    return 0;
}
