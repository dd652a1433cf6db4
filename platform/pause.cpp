#include "platform/pause.h"
#include "platform/inputevents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

class InputSwallower : public QObject
{
protected:
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        return isUserInput(event->type());
    }
};

} // namespace

void pauseWithoutInput(std::chrono::milliseconds duration)
{
    // Input is dropped rather than held back (as ExcludeUserInputEvents
    // would): held-back events would reach the window once the pause ends.
    InputSwallower swallower;
    QCoreApplication::instance()->installEventFilter(&swallower);

    const QDeadlineTimer deadline(duration, Qt::PreciseTimer);
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A timer may wake a little before its time; the deadline is what counts.
    while (!deadline.hasExpired()) {
        timer.start(std::max<qint64>(1, deadline.remainingTime()));
        loop.exec();
    }
    QCoreApplication::instance()->removeEventFilter(&swallower);
}
