#pragma once

#include <QString>

class QWidget;

// Results as the confirmation box reports them.
enum class ConfirmResult { Yes = 6, No = 7, Cancel = 2 };

// The "Megerősítés" box: question icon, "&Igen" (default) and "&Nem"
// (Escape). Closing it from its title bar answers Cancel.
ConfirmResult confirm(QWidget *parent, const QString &question);

// The plain box: the application title as caption and one "OK" button.
void showMessage(QWidget *parent, const QString &text);
