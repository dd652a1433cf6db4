/*
 * Drives an X server by starting the xdotool program for each request and judging it by its exit
 * code and output. The window searches, the geometry query and the senders of input share one
 * runner, which picks the display and enforces a time limit. The waiting functions start a new
 * search each round and check their deadline only between rounds, so a slow search can overrun it.
 */
#include "support/xdotool.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

QByteArray xInputDisplay()
{
    const QByteArray input = qgetenv("VINDOKA_INPUT_DISPLAY");
    return input.isEmpty() ? qgetenv("DISPLAY") : input;
}

QString xdotoolPath()
{
    const QString configured = qEnvironmentVariable("VINDOKA_XDOTOOL");
    // CMake stores a value ending in NOTFOUND when it finds no program; that counts as unset, and
    // PATH is searched instead.
    if (!configured.isEmpty() && !configured.endsWith(QStringLiteral("NOTFOUND")))
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

bool xdotool(const QStringList &arguments, QString *output, int timeoutMs)
{
    QProcess tool;
    // Only the child gets the changed DISPLAY; the test process keeps its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(xInputDisplay()));
    tool.setProcessEnvironment(env);
    tool.start(xdotoolPath(), arguments);
    if (!tool.waitForStarted())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (tool.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (tool.state() != QProcess::NotRunning) {
        qWarning("xdotool %s gave no answer within %d ms; killed", qPrintable(arguments.join(QLatin1Char(' '))),
                 timeoutMs);
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first. On
    // any failure output stays untouched.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return true;
}

QString waitForWindowOf(qint64 pid, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Fresh in each round: a failed search leaves it empty, and splitting an empty string
        // still gives one empty entry, which the loop must skip.
        QString ids;
        xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}, &ids);
        for (const QString &id : ids.split('\n'))
            if (!id.isEmpty())
                return id;
        QTest::qWait(20);
    }
    return {};
}

QString waitForWindowOfClass(const QString &windowClass, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QString ids;
        // The anchors demand the whole class: vindoka.exe becomes ^vindoka.exe$, which a longer
        // class merely containing it does not match.
        xdotool({"search", "--onlyvisible", "--class", QStringLiteral("^%1$").arg(windowClass)}, &ids);
        for (const QString &id : ids.split('\n'))
            if (!id.isEmpty())
                return id;
        QTest::qWait(20);
    }
    return {};
}

bool waitForWindowHidden(const QString &id, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QString ids;
        // The pattern matches any title with at least one character, so the id is looked up among
        // all visible titled windows.
        xdotool({"search", "--onlyvisible", "--name", "."}, &ids);
        if (!ids.split('\n').contains(id))
            return true;
        QTest::qWait(10);
    }
    return false;
}

std::optional<QPoint> windowOrigin(const QString &window)
{
    QString shell;   // lines of NAME=VALUE
    if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &shell))
        return std::nullopt;
    std::optional<int> x, y;
    for (const QString &line : shell.split('\n')) {
        bool ok = false;
        // X=120 gives 120; other numeric lines are parsed too but dropped by the prefix checks
        // below.
        const int value = line.section('=', 1).toInt(&ok);
        if (ok && line.startsWith(QStringLiteral("X=")))
            x = value;
        else if (ok && line.startsWith(QStringLiteral("Y=")))
            y = value;
    }
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

bool clickAt(QPoint p)
{
    // From off the desktop into it: weston's X11 backend follows the pointer
    // only from the moment it enters its window. Now and then it places the
    // entering pointer off; one more small move puts it right.
    const QString x = QString::number(p.x()), y = QString::number(p.y());
    // For x = 200 the pointer goes to 5000, then 203, then 200, resting 0.1 s after each move,
    // before button 1 is clicked.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("5000"), QStringLiteral("5000"),
                    QStringLiteral("sleep"), QStringLiteral("0.1"),
                    QStringLiteral("mousemove"), QString::number(p.x() + 3), y,
                    QStringLiteral("sleep"), QStringLiteral("0.1"),
                    QStringLiteral("mousemove"), x, y,
                    QStringLiteral("sleep"), QStringLiteral("0.1"),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool typeKeys(const QList<QByteArray> &names, int delayMs)
{
    // All keys go in one run, so the whole list, delays included, must fit the runner's default
    // limit of 10 s.
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)};
    for (const QByteArray &name : names)
        arguments << QString::fromLatin1(name);
    return xdotool(arguments);
}

bool holdKey(const QByteArray &name, int ms)
{
    const QString key = QString::fromLatin1(name);
    // Press and release share one run. Its sleep takes seconds, so 1500 ms becomes 1.500, and the
    // limit grows with the hold, here to 11500 ms.
    return xdotool({QStringLiteral("keydown"), key, QStringLiteral("sleep"),
                    QString::number(ms / 1000.0, 'f', 3), QStringLiteral("keyup"), key},
                   nullptr, ms + 10000);
}
