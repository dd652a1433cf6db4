/*
 * Takes a child process through start, wait and output in one blocking call. The start and the run
 * each get the full limit, so a call can take twice limitMs, plus two seconds after a kill.
 */
#include "support/boundedrun.h"

#include <QProcess>

bool runBounded(const QString &program, const QStringList &arguments, int limitMs, QByteArray *output)
{
    QProcess tool;
    tool.setProcessChannelMode(output ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(limitMs)) {
        qWarning("%s could not be started: %s", qPrintable(program), qPrintable(tool.errorString()));
        return false;
    }
    // waitForFinished also returns false for a tool that had already ended; the state check tells
    // that from a timeout.
    if (!tool.waitForFinished(limitMs) && tool.state() != QProcess::NotRunning) {
        qWarning("%s %s gave no answer within %d ms; killed", qPrintable(program),
                 qPrintable(arguments.join(QLatin1Char(' '))), limitMs);
        tool.kill();
        tool.waitForFinished(2000);
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}
