#pragma once

// Outside tools (pactl, the sound server's control script) run with a time
// limit: a server that takes the connection and never answers must fail the
// test with a reason, not hang it until the runner's timeout.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs program and waits at most limitMs for it. One that has not ended by
// then is killed, and a warning names it and the limit. True when it exited
// normally with status 0. With output, its standard output is kept there;
// without, both its channels go to the test's own.
bool runBounded(const QString &program, const QStringList &arguments, int limitMs,
                QByteArray *output = nullptr);
