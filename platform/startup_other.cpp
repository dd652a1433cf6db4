// Elsewhere nothing of the window's start-up is gained by making its native
// window early: it is made when the window is shown.
#include "platform/startup.h"

void prepareNativeWindow(QWidget * /*window*/)
{
}
