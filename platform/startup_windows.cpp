// Windows: the window's native window made early, and beside it the first
// use of an application font that is not installed.
//
// Qt's Windows plugin places each new top-level window of type Qt::Window
// through a workaround for OpenGL windows on some multi-GPU machines
// (QTBUG-50371): once per process it has Direct3D 9 describe the display
// adapter first, which loads the display driver, and under Wine sets up
// OpenGL as well (75-130 ms there, on the main thread), for a window that is
// drawn without the GPU. Made as a frameless dialog, the window skips that
// and gets the same native window (styles, no owner), of the dialogs' window
// class, which has no class icon: the icon shown is the window's own
// (setWindowIcon) either way. On a machine where that workaround would move
// a window to the screen of the first display adapter, this one stays
// centred on its screen. The widget is a plain window again before anything
// else of it is made.
//
// Under Wine the application font is "MS Shell Dlg", a name Windows maps to
// a real font and Wine's font list leaves out. The first use of a font whose
// family is not installed has Qt read every installed family again in search
// of another name for it before it falls back (24-28 ms under Wine 8). The
// search needs no window: it runs on a second thread while the native window
// is made. What it finds stays in Qt's font database, shared by all threads,
// and the main thread then loads the very font it would have fallen back to.
#include "platform/startup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QThread>
#include <QWidget>

#include <memory>

void prepareNativeWindow(QWidget *window)
{
    if (!window->isWindow())
        return;
    std::unique_ptr<QThread> fontLookup;
    const QFont font = QApplication::font();
    if (QFontDatabase::styles(font.family()).isEmpty()) {
        const QString family = font.family();
        const qreal pointSize = font.pointSizeF();
        fontLookup.reset(QThread::create([family, pointSize] {
            // A font of its own: nothing of the application font's shared
            // data is loaded, or let go, on this thread.
            QFont same(family);
            same.setPointSizeF(pointSize);
            QFontMetrics(same).height();
        }));
        fontLookup->start();
    }

    const Qt::WindowFlags flags = window->windowFlags();
    window->setWindowFlags((flags & ~Qt::WindowType_Mask) | Qt::Dialog);
    window->winId();
    // The same native window stays; only the widget's type goes back.
    window->setWindowFlags(flags);

    if (fontLookup)
        fontLookup->wait();
}
