#pragma once

// Keys and clicks sent from outside the program, through an X server's input,
// with xdotool: as a real keyboard and mouse would send them, repeats of a
// held key included.

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

// The X server whose input the desktop reads (VINDOKA_INPUT_DISPLAY, set by
// tests/with-weston.sh --input), or else DISPLAY.
QByteArray xInputDisplay();

// The build names the xdotool it found (VINDOKA_XDOTOOL); run by hand, the
// one on PATH. Empty when there is none.
QString xdotoolPath();

// Runs xdotool on xInputDisplay(); false when it failed. What it printed goes
// to output. The caller's event loop keeps running meanwhile, so the window
// under test takes the input as it comes, not in one burst afterwards.
bool xdotool(const QStringList &arguments, QString *output = nullptr, int timeoutMs = 10000);

// The id of a visible window of the process pid, waiting for it to appear;
// empty if none did in time. Found by its pid, not its title: started in the
// C locale, Qt writes the ICCCM title (the one xdotool matches) mangled.
QString waitForWindowOf(qint64 pid, int timeoutMs = 10000);

// The same, for a visible window whose WM_CLASS is windowClass: Wine names
// a program's windows after its executable ("vindoka.exe"), and the process
// it runs in is not the one started (Wine 10 starts it through start.exe).
QString waitForWindowOfClass(const QString &windowClass, int timeoutMs = 10000);

// Waits until the window with this id is no longer shown (unmapped or
// gone); false if it still is after the timeout.
bool waitForWindowHidden(const QString &id, int timeoutMs = 10000);

// Where the window's top left corner is on the screen; nothing when
// xdotool cannot tell.
std::optional<QPoint> windowOrigin(const QString &window);

// A left click at p on the input display.
bool clickAt(QPoint p);

// Types the keys (xdotool key names, e.g. "Return", "alt+n", "5") one after
// another.
bool typeKeys(const QList<QByteArray> &names, int delayMs = 80);

// Holds a key down for the given time, then lets it go: the X server repeats
// it meanwhile as it does for a held key.
bool holdKey(const QByteArray &name, int ms);
