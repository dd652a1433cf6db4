#pragma once

// How a program's window looks on the X screen, read from the screen itself:
// for suites that drive a program from outside and see its message boxes
// only as pictures.

#include <QImage>
#include <QList>
#include <QString>

// The middle of the window with this id (where the boxes open) as the screen
// shows it; null when its place cannot be told.
QImage windowMiddle(const QString &window);

// Waits for a box to cover the window's middle and returns how it looks
// there once it is drawn (two looks in a row agree), unlike each of the
// pictures given: the window without a box, or a box answered before. Null
// when none came in time.
QImage waitForBox(const QString &window, const QList<QImage> &unlike, int timeoutMs = 10000);
