// Saves KWin's active screen as a PNG file: kwinshot FILE. KWin hands the
// pixels over through a pipe (its ScreenShot2 D-Bus interface); it must run
// with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 to serve a plain client.
#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QImage>

#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kwinshot FILE\n");
        return 2;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return 1;

    // KWin writes while the reply travels: read at the same time, or a full
    // pipe would stall both. Our own copies of the write end may live on in
    // the D-Bus message, so the end of the data is known from the reply's
    // size, not from the pipe closing.
    QByteArray pixels;
    std::atomic<qsizetype> expected{-1};
    std::thread reader([&] {
        char buffer[65536];
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            const qsizetype want = expected.load();
            if (want >= 0 && pixels.size() >= want)
                break;
            pollfd readable{fds[0], POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            pixels.append(buffer, n);
        }
    });

    QDBusInterface kwin(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                        QStringLiteral("org.kde.KWin.ScreenShot2"));
    QDBusPendingReply<QVariantMap> reply = kwin.asyncCall(
        QStringLiteral("CaptureActiveScreen"), QVariantMap{},
        QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
    close(fds[1]);   // the call holds its own copy
    reply.waitForFinished();
    const QVariantMap info = reply.isError() ? QVariantMap{} : reply.value();
    expected = info.isEmpty() ? 0
                              : qsizetype(info.value(QStringLiteral("stride")).toInt())
                                    * info.value(QStringLiteral("height")).toInt();
    reader.join();
    close(fds[0]);
    if (reply.isError()) {
        std::fprintf(stderr, "kwinshot: %s\n", qPrintable(reply.error().message()));
        return 1;
    }
    const int width = info.value(QStringLiteral("width")).toInt();
    const int height = info.value(QStringLiteral("height")).toInt();
    const int stride = info.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(info.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || pixels.size() < qsizetype(stride) * height) {
        std::fprintf(stderr, "kwinshot: got %lld bytes for %dx%d\n", static_cast<long long>(pixels.size()), width, height);
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar *>(pixels.constData()), width, height, stride, format);
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
