#pragma once

// Shared by the announcer's parts: how a widget is shown to a screen reader.

#include <QAccessible>

class QWidget;

// The widget is read in another role (and as modal, or not at all), through
// the program's own accessible interface, from now on.
void giveRole(QWidget *widget, QAccessible::Role role, bool modal = false, bool unseen = false);

// Nothing of it is ever seen: no size, no clicks, no focus.
void makeUnseen(QWidget *widget);
