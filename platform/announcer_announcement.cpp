// Qt 6.8 and later (Orca 48; the Windows build too): Qt's own announcement
// event, sent for the window. Nothing of the announcer is shown to a reader.

#include "platform/announcer.h"

#include <QAccessible>

const ScreenReader screenReader{
    .tellsSelection = false,
    .keepsNames = true,
    .dialogTextOnButton = true,
    .newsInFocusName = true,
    .repeatsGroupName = true,
};

void Announcer::build()
{
    hide();
}

void Announcer::deliver(const QString &text)
{
    QAccessibleAnnouncementEvent event(window(), text);
    QAccessible::updateAccessibility(&event);
}

QString Announcer::heard(QAccessibleEvent *event) const
{
    if (event->type() != QAccessible::Announcement || event->object() != window())
        return {};
    return static_cast<QAccessibleAnnouncementEvent *>(event)->message();
}
