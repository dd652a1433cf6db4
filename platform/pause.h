#pragma once

#include <chrono>

class QWidget;

// Lets the given time pass on the window's thread with its event loop
// running, so that windows repaint and timers and sound go on, while nothing
// the user does in the window acts, now or later: its modal layer lies over
// it meanwhile. The time is kept, and the processor is left alone, also when
// the application has already been told to quit.
void pauseWithoutInput(QWidget *window, std::chrono::milliseconds duration);
