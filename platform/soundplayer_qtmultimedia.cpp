// The sound player where libpulse is not available: Qt Multimedia's
// QAudioSink. Its server connection is one process-wide object that retries
// only once, about 3 s after losing the server, and never when there was no
// server at the first cue; so cues stay silent after a longer outage.
//
// All players share one sound thread, which ends with the application
// object: destroy players before it.
#include "platform/soundplayer.h"

#include "platform/clipfile.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace {

// The sink's target buffer. Every clip is written to the server in one
// go, so this does not bound how much is queued; it sets the pre-buffer
// the server waits for before it starts playing (about half of it), hence
// the onset delay. 20 ms keeps the onset short.
constexpr qsizetype kSinkBufferBytes = 44100 * 2 * 20 / 1000;

// How often the rest of a clip is offered when the sink took only a part.
constexpr int kFeedIntervalMs = 10;

// The longest wait for the sound thread when a player is destroyed and
// when the program ends.
constexpr int kShutdownWaitMs = 5000;

// After the last stream is gone, the server tells every client that the
// sink went idle, and the backend's own thread asks it for details. If the
// program ends just then, the backend tears its connection down under that
// thread's feet and crashes (seen in 4 of 120 exits 20-40 ms after a clip
// started; none in 180 with a 50 ms pause; doubled for loaded machines).
constexpr unsigned long kSettleMs = 100;

// Set once a player or the program's end has left the sound thread running.
std::atomic<bool> threadLeftBehind{false};

// One sound thread for the whole process. The audio backend's connection
// to the server is a process-wide object living on the thread that first
// used it, and it reconnects to a restarted server through that thread's
// event loop; so the thread must outlive every player, not just the first.
QThread *soundThread()
{
    static QMutex mutex;
    static QThread *thread = nullptr;
    QMutexLocker lock(&mutex);
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("vindoka-sound"));
        thread->start();
        qAddPostRoutine([] {
            QMutexLocker lock(&mutex);
            thread->quit();
            // A thread stuck with the server is left behind rather than
            // hanging the program's exit.
            if (thread->wait(kShutdownWaitMs))
                delete thread;
            else
                threadLeftBehind = true;
            thread = nullptr;
        });
    }
    return thread;
}

QAudioFormat clipFormat()
{
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

bool isBroken(const QAudioSink &sink)
{
    // After these the sink's stream is gone for good (the server died or
    // refused it); a new sink is needed once the server is back.
    return sink.error() == QAudio::FatalError || sink.error() == QAudio::IOError
           || sink.error() == QAudio::OpenError;
}

} // namespace

// Lives on the sound thread and owns everything the audio backend touches,
// so the GUI thread never waits for the sound server.
class SoundWorker : public QObject
{
public:
    SoundWorker(SoundPlayer *player, std::atomic<const char *> *lastPlayed,
                const std::atomic<bool> *closing)
        : m_player(player), m_lastPlayed(lastPlayed), m_closing(closing), m_feedTimer(this)
    {
        m_feedTimer.setInterval(kFeedIntervalMs);
        connect(&m_feedTimer, &QTimer::timeout, this, &SoundWorker::feed);
    }

    ~SoundWorker() override { delete m_sink; }

    void start(QByteArrayView pcm);
    void shutdown();
    // Connects to the server ahead of the first cue, saving it the ~5 ms
    // the connection takes when there is time before it.
    void warmUp() { ensureSink(); }

private:
    bool ensureSink();
    void reportSilent(const char *why);
    void dropSink();
    void stopClip();
    void feed();

    SoundPlayer *m_player;
    std::atomic<const char *> *m_lastPlayed;
    const std::atomic<bool> *m_closing;
    QAudioSink *m_sink = nullptr;
    QIODevice *m_out = nullptr;
    QByteArrayView m_rest;
    QTimer m_feedTimer;
    bool m_silent = false;
};

struct SoundPlayer::Private
{
    SoundWorker *worker = nullptr;

    // A one-slot mailbox: the newest request replaces one the sound thread
    // has not taken yet, so a burst of requests costs one start.
    QMutex mutex;
    QByteArrayView pending;
    bool posted = false;
    std::atomic<bool> closing{false};

    std::atomic<const char *> lastPlayed{nullptr};
    std::atomic<const char *> lastRequested{nullptr};

    QByteArrayView takePending()
    {
        QMutexLocker lock(&mutex);
        posted = false;
        // Once the player is going away, nothing more starts (and nothing
        // is emitted on an object being destroyed).
        return closing ? QByteArrayView() : std::exchange(pending, QByteArrayView());
    }
};

bool SoundWorker::ensureSink()
{
    if (m_sink && !isBroken(*m_sink))
        return true;
    dropSink();

    // Without this check QAudioSink warns on every request while there is
    // no server; the backend itself already said so once.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        reportSilent("no audio output");
        return false;
    }
    // No parent: the sink is deleted on its own (see dropSink()).
    m_sink = new QAudioSink(device, clipFormat());
    return true;
}

void SoundWorker::reportSilent(const char *why)
{
    // Once per silent spell, however many cues are asked for meanwhile.
    if (!m_silent)
        qCInfo(lcSound, "%s: sound cues stay silent", why);
    m_silent = true;
}

void SoundWorker::dropSink()
{
    stopClip();
    // Deleted later: the backend's sink runs the event loop from its
    // destructor, which would otherwise start a queued cue in the middle
    // of this one. For the same reason it has no parent: that event loop
    // may delete this worker, which must not then delete the sink a second
    // time. Its stream is already gone after stopClip().
    if (m_sink)
        std::exchange(m_sink, nullptr)->deleteLater();
}

void SoundWorker::start(QByteArrayView pcm)
{
    // An empty clip still ends the one before it, and that is all it does.
    if (pcm.isEmpty()) {
        stopClip();
        return;
    }
    // Checked before stopping: stop() may clear the error that tells a
    // dead sink from a live one.
    if (!ensureSink())
        return;
    stopClip();

    // A clip shorter than the pre-buffer would wait for it forever.
    m_sink->setBufferSize(std::min(kSinkBufferBytes, pcm.size()));
    m_out = m_sink->start();
    if (!m_out || isBroken(*m_sink)) {
        reportSilent("the audio sink did not start");
        dropSink();
        return;
    }
    m_silent = false;

    // Push mode: the clip goes to the server straight from its memory,
    // with no timer tick in between as in pull mode.
    m_rest = pcm;
    feed();
    *m_lastPlayed = pcm.data();
    qCDebug(lcSound, "clip at %p, %lld bytes, handed to the sink", static_cast<const void *>(pcm.data()),
            static_cast<long long>(pcm.size()));
    if (!*m_closing)
        emit m_player->clipStarted(pcm.data(), pcm.size());
}

void SoundWorker::stopClip()
{
    m_feedTimer.stop();
    m_rest = {};
    m_out = nullptr;
    // Stopping disconnects the stream, and the server drops what it still
    // had queued of the old clip at once; nothing of it plays on. Only
    // the sink's own buffer pointer is invalid after this.
    if (m_sink)
        m_sink->stop();
}

void SoundWorker::feed()
{
    if (!m_out || m_rest.isEmpty()) {
        m_feedTimer.stop();
        return;
    }
    const qint64 written = m_out->write(m_rest.data(), m_rest.size());
    if (written < 0) {
        dropSink();
        return;
    }
    m_rest = m_rest.sliced(written);
    if (m_rest.isEmpty())
        m_feedTimer.stop();
    else if (!m_feedTimer.isActive())
        m_feedTimer.start();
}

void SoundWorker::shutdown()
{
    const bool hadSink = m_sink != nullptr;
    dropSink();
    if (hadSink)
        QThread::msleep(kSettleMs);
}

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->worker = new SoundWorker(this, &d->lastPlayed, &d->closing);
    d->worker->moveToThread(soundThread());
    SoundWorker *worker = d->worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->warmUp(); }, Qt::QueuedConnection);
}

SoundPlayer::~SoundPlayer()
{
    d->closing = true;
    SoundWorker *worker = d->worker;
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        worker,
        [worker, done] {
            worker->shutdown();
            worker->deleteLater();
            done->release();
        },
        Qt::QueuedConnection);
    if (!done->tryAcquire(1, kShutdownWaitMs)) {
        // The backend is stuck talking to the server. Leaving the worker
        // behind is better than hanging the program's exit; with closing
        // set it starts nothing more and never touches this object again.
        qCWarning(lcSound, "the sound thread did not answer; leaving it behind");
        threadLeftBehind = true;
        d.release();
    }
}

bool SoundPlayer::anyThreadLeftBehind()
{
    return threadLeftBehind;
}

void SoundPlayer::play(QByteArrayView wave)
{
    const auto pcm = playablePcm(wave);
    if (!pcm)
        return;
    d->lastRequested = pcm->data();

    QMutexLocker lock(&d->mutex);
    d->pending = *pcm;
    if (d->posted)
        return;
    d->posted = true;
    Private *p = d.get();
    QMetaObject::invokeMethod(
        d->worker, [p] { p->worker->start(p->takePending()); }, Qt::QueuedConnection);
}

const char *SoundPlayer::lastPlayedData() const
{
    return d->lastPlayed;
}

const char *SoundPlayer::lastRequestedData() const
{
    return d->lastRequested;
}
