/*
 * Photographs a window's centre again and again until a new picture holds still, so that a
 * half-drawn box is not taken for a finished one.
 */
#include "support/windowlook.h"

#include "support/xdotool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

QImage windowMiddle(const QString &window)
{
    const auto origin = windowOrigin(window);
    if (!origin)
        return {};
    // 120×60 around the middle of the 790×308 window.
    return QGuiApplication::primaryScreen()->grabWindow(0, origin->x() + 395 - 60, origin->y() + 154 - 30, 120, 60).toImage();
}

QImage waitForBox(const QString &window, const QList<QImage> &unlike, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QImage last;
    while (clock.elapsed() < timeoutMs) {
        const QImage now = windowMiddle(window);
        if (!now.isNull() && !unlike.contains(now)) {
            if (now == last)
                return now;
            last = now;
        } else {
            // Dropping the candidate here means the two equal looks must be consecutive, with no
            // failed grab or known picture between them.
            last = QImage();
        }
        QTest::qWait(50);
    }
    return {};
}
