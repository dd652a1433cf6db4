#pragma once

#include <QString>

class QWidget;

// A box opens inside the window of the widget that asks and is modal there.
// Once it is answered the keyboard goes back to the asking widget (or, if
// that takes no keyboard, to the one that had it).

// Results as the confirmation box reports them.
enum class ConfirmResult { Yes = 6, No = 7, Cancel = 2 };

// The "Megerősítés" box: question icon, "&Igen" (default) and "&Nem"
// (Escape). Closing it from its title bar answers Cancel.
ConfirmResult confirm(QWidget *asking, const QString &question);

// The plain box: the application title as caption and one "OK" button.
void showMessage(QWidget *asking, const QString &text);
