// Qt before 6.8, with Orca 43: a notification in a status bar, shown again
// with each text. (Qt has no announcement event of its own yet.)

#include "platform/announcer.h"
#include "platform/announcer_p.h"

#include <QAccessible>
#include <QLabel>

const ScreenReader screenReader{
    .tellsSelection = true,
    .keepsNames = false,
    .dialogTextOnButton = false,
    .newsInFocusName = false,
    .repeatsGroupName = false,
};

void Announcer::build()
{
    giveRole(this, QAccessible::StatusBar);
    notification = new QWidget(this);
    makeUnseen(notification);
    notification->hide();
    giveRole(notification, QAccessible::Notification);
    message = new QLabel(notification);
    message->setTextFormat(Qt::PlainText);
    makeUnseen(message);
}

void Announcer::deliver(const QString &text)
{
    // Shown again, it is read again: a text changed while it stays shown
    // would not be.
    notification->hide();
    message->setText(text);
    notification->show();
}

QString Announcer::heard(QAccessibleEvent *event) const
{
    // The notification shown, in the status bar: the reader reads its label.
    if (event->type() != QAccessible::ObjectShow || event->object() != notification)
        return {};
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(notification);
    if (!shown || shown->role() != QAccessible::Notification || !shown->parent()
        || shown->parent()->role() != QAccessible::StatusBar || shown->childCount() != 1)
        return {};
    return shown->child(0)->text(QAccessible::Name);
}
