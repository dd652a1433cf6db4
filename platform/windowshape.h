#pragma once

#include <QRect>
#include <QRegion>

class QWidget;

// A rounded-rectangle region over [rect), corners cut on an
// ellipseWidth x ellipseHeight ellipse, pixel for pixel.
QRegion roundRectRegion(const QRect &rect, int ellipseWidth, int ellipseHeight);

// Restricts drawing and mouse input of widget to region (window coordinates).
void setWindowRegion(QWidget *widget, const QRegion &region);

// Places a window in the middle of its screen's available area.
void centreOnScreen(QWidget *window);
