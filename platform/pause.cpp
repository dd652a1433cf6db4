#include "platform/pause.h"
#include "platform/modallayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

void pauseWithoutInput(QWidget *window, std::chrono::milliseconds duration)
{
    // Input is dropped rather than held back (as ExcludeUserInputEvents
    // would): held-back events would reach the window once the pause ends.
    const QPointer<ModalLayer> layer = window ? ModalLayer::of(window) : nullptr;
    if (layer)
        layer->beginPause();

    // Events are handled one wake-up at a time rather than in a nested event
    // loop: once the application has been told to quit, such a loop returns
    // at once, and the wait would turn into a busy spin. The timer makes
    // sure there is a wake-up at the deadline.
    const QDeadlineTimer deadline(duration, Qt::PreciseTimer);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    // A timer may wake a little before its time; the deadline is what counts.
    while (!deadline.hasExpired()) {
        wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    if (layer)
        layer->endPause();
}
