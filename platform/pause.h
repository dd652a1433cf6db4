#pragma once

#include <chrono>

// Lets the given time pass on the window's thread with its event loop
// running, so that windows repaint and timers and sound go on, while every
// keyboard, mouse, wheel and touch event is swallowed: nothing the user does
// in that time has any effect, now or later.
void pauseWithoutInput(std::chrono::milliseconds duration);
