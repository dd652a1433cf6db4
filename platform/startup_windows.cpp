// Windows: the window's native window made early, and beside it the first
// use of an application font that is not installed.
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
    const QFont font = QApplication::font();
    // An installed family loads at once, and the window is best made whole,
    // when it is shown.
    if (!QFontDatabase::styles(font.family()).isEmpty())
        return;
    const QString family = font.family();
    const qreal pointSize = font.pointSizeF();
    std::unique_ptr<QThread> fontLookup(QThread::create([family, pointSize] {
        // A font of its own: nothing of the application font's shared data
        // is loaded, or let go, on this thread.
        QFont same(family);
        same.setPointSizeF(pointSize);
        QFontMetrics(same).height();
    }));
    fontLookup->start();
    window->winId();
    fontLookup->wait();
}
