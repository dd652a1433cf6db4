#include "platform/x11keyboard.h"

#include <QGuiApplication>

#if VINDOKA_HAVE_XKBLIB && QT_CONFIG(xcb)
#define VINDOKA_ASK_X11 1
// Last: Xlib's macros (KeyPress, None, Bool...) would clash with Qt's names.
#include <X11/XKBlib.h>
#endif

bool askForDetectableAutoRepeat()
{
#if VINDOKA_ASK_X11
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(x11->display(), True, &supported) && supported;
#else
    return false;
#endif
}
