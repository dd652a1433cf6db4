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

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace std::chrono;

namespace {

// The cues a pupil hears over and over: a new exercise, a right and a
// wrong answer.
const char *const kCues[] = {"DragonBall", "Perfect", "Missed"};

// Silence after each clip, so that the next onset stands out clearly.
constexpr int kGapMs = 250;
constexpr int kRate = 44100;

// Records a monitor source with parec in small fragments and notes when
// each piece arrived.
class MonitorTap
{
public:
    struct Piece
    {
        size_t end;           // samples recorded up to and including this piece
        SteadyTime arrival;
    };

    ~MonitorTap() { stop(); }

    bool start(const std::string &device)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string deviceArg = "--device=" + device;
        const char *argv[] = {"parec", deviceArg.c_str(), "--format=s16le", "--rate=44100",
                              "--channels=1", "--raw", "--latency-msec=2", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int err = posix_spawnp(&m_pid, "parec", &actions, nullptr,
                                     const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (err != 0) {
            close(fds[0]);
            return false;
        }
        m_fd = fds[0];
        m_thread = std::thread([this] { run(); });
        // Whatever is played once samples flow is captured.
        const auto deadline = steady_clock::now() + seconds(3);
        while (!m_flowing && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(2));
        return m_flowing;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(std::exchange(m_fd, -1));
    }

    // Valid after stop().
    const std::vector<qint16> &samples() const { return m_samples; }
    const std::vector<Piece> &pieces() const { return m_pieces; }

private:
    void run()
    {
        std::vector<char> buffer(1 << 16);
        size_t carried = 0;
        for (;;) {
            const ssize_t n = read(m_fd, buffer.data() + carried, buffer.size() - carried);
            if (n <= 0)
                return;
            const SteadyTime arrival = steady_clock::now();
            const size_t bytes = carried + size_t(n);
            const size_t whole = bytes / 2;
            const auto *in = reinterpret_cast<const unsigned char *>(buffer.data());
            for (size_t i = 0; i < whole; ++i)
                m_samples.push_back(qint16(in[2 * i] | (in[2 * i + 1] << 8)));
            carried = bytes % 2;
            if (carried)
                buffer[0] = buffer[bytes - 1];
            m_pieces.push_back({m_samples.size(), arrival});
            m_flowing = true;
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_flowing{false};
    std::vector<qint16> m_samples;
    std::vector<Piece> m_pieces;
};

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
    MonitorTap tap;
    if (!tap.start(sink.toStdString() + ".monitor")) {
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
    tap.stop();
    const auto &samples = tap.samples();
    const auto &pieces = tap.pieces();

    std::vector<double> onsets;
    for (const Request &r : made) {
        // Nothing that had arrived before the request can be its clip.
        const auto firstAfter = std::find_if(pieces.begin(), pieces.end(),
                                             [&](const MonitorTap::Piece &p) { return p.arrival > r.at; });
        const qsizetype from = firstAfter == pieces.begin() ? 0 : qsizetype(std::prev(firstAfter)->end);
        const qsizetype heardAt = firstNonSilent(samples, 0, from);
        // The sound must be the requested clip's own start, not a stray one.
        const ClipMatch match = findClip(samples, r.clip, from);
        const qsizetype expectedAt = match.at + firstNonSilent(r.clip);
        if (heardAt < 0 || !match.found() || std::abs(expectedAt - heardAt) > kRate / 100) {
            std::fprintf(stderr, "cueonset: the %s clip was not heard as asked for\n", r.cue);
            return 1;
        }
        const auto holding = std::find_if(pieces.begin(), pieces.end(), [&](const MonitorTap::Piece &p) {
            return p.end > size_t(heardAt);
        });
        const double ms = duration<double, std::milli>(holding->arrival - r.at).count();
        onsets.push_back(ms);
        std::fprintf(stderr, "cue %-10s %6.1f ms\n", r.cue, ms);
    }
    std::sort(onsets.begin(), onsets.end());
    const size_t n = onsets.size();
    const double median = n % 2 ? onsets[n / 2] : (onsets[n / 2 - 1] + onsets[n / 2]) / 2;
    std::printf("%.2f %.2f %.2f %zu\n", median, onsets.front(), onsets.back(), n);
    return 0;
}
