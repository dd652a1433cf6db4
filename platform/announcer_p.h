#pragma once

// Shared by the announcer's parts: how a widget is shown to a screen reader.

#include <QAccessible>

class QWidget;

// The widget is read in another role (and as modal), through the program's
// own accessible interface, from now on.
void giveRole(QWidget *widget, QAccessible::Role role, bool modal = false);

// Nothing of it is ever seen: no size, no clicks, no focus.
void makeUnseen(QWidget *widget);
