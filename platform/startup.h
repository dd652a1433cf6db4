#pragma once

class QWidget;

// Called at the start of the window's constructor, before any of its parts
// exists or needs a font: makes the window's native window now, the way the
// platform makes it soonest, with whatever of the start-up can run beside
// it. The widget itself ends as it was. Where nothing is gained it does
// nothing, and the native window is made when the window is shown. Each
// platform's source file (startup_<name>.cpp, picked by
// platform/CMakeLists.txt) says what it does.
void prepareNativeWindow(QWidget *window);
