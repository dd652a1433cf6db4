// Saves the root window of the X display in $DISPLAY as a PNG file:
// xrootshot FILE. A desktop that shows its output as a window on a private
// X server (KWin's nested output) is photographed whole this way, as the
// compositor drew it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    // X11 whatever the caller runs on: the program under test may be a
    // Wayland client of that desktop.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: xrootshot FILE\n");
        return 2;
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (shot.isNull()) {
        std::fprintf(stderr, "xrootshot: nothing grabbed from %s\n", qgetenv("DISPLAY").constData());
        return 1;
    }
    return shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
