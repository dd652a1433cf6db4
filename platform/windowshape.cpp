#include "platform/windowshape.h"

#include <QScreen>
#include <QWidget>
#include <cmath>

QRegion roundRectRegion(const QRect &rect, int ellipseWidth, int ellipseHeight)
{
    const int w = rect.width();
    const int h = rect.height();
    if (w <= 0 || h <= 0)
        return {};
    const double rx = std::min(ellipseWidth, w) / 2.0;
    const double ry = std::min(ellipseHeight, h) / 2.0;

    // A pixel belongs to the region when its centre lies inside the rounded
    // outline: one rectangle for the straight middle, one span per corner row.
    QRegion region;
    const int cornerRows = std::min(static_cast<int>(std::ceil(ry)), h / 2);
    if (h - 2 * cornerRows > 0)
        region += QRect(rect.left(), rect.top() + cornerRows, w, h - 2 * cornerRows);
    for (int row = 0; row < cornerRows; ++row) {
        const double dy = (ry - (row + 0.5)) / ry;
        const double dx = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy));
        const int inset = std::max(0, static_cast<int>(std::ceil(rx - dx - 0.5)));
        if (w - 2 * inset <= 0)
            continue;
        region += QRect(rect.left() + inset, rect.top() + row, w - 2 * inset, 1);
        region += QRect(rect.left() + inset, rect.bottom() - row, w - 2 * inset, 1);
    }
    return region;
}

void setWindowRegion(QWidget *widget, const QRegion &region)
{
    // setMask clips painting and mouse input; on a top-level window it also
    // shapes the native window, so the desktop shows through the cut corners.
    widget->setMask(region);
    widget->update();
}

void centreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
