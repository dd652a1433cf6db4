#include "platform/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTimer>

namespace {

// Marks a widget that a screen reader should see in another role.
constexpr char roleProperty[] = "vindokaAccessibleRole";

QAccessibleInterface *roleFactory(const QString & /*className*/, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

// The factory is asked before Qt's own, but only for interfaces not made yet:
// one Qt made already (the widget was announced while it was built) is
// dropped, so that the next question goes to the factory.
void giveRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && iface->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// Nothing of it is ever seen: no size, no clicks, no focus.
void makeUnseen(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setGeometry(0, 0, 0, 0);
}

} // namespace

Announcer::Announcer(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("Announcer"));
    makeUnseen(this);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    giveRole(this, QAccessible::StatusBar);
    notification = new QWidget(this);
    makeUnseen(notification);
    notification->hide();
    giveRole(notification, QAccessible::Notification);
    message = new QLabel(notification);
    message->setTextFormat(Qt::PlainText);
    makeUnseen(message);
#else
    hide();
#endif
}

void Announcer::say(const QString &text)
{
    if (!scheduled) {
        scheduled = true;
        QTimer::singleShot(0, this, [this] {
            scheduled = false;
            speakNow();
        });
    }
    pending << text;
}

void Announcer::discard()
{
    pending.clear();
}

void Announcer::speakNow()
{
    if (pending.isEmpty())
        return;
    last = pending.join(QLatin1Char(' '));
    pending.clear();
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Shown again, it is read again: a text changed while it stays shown
    // would not be.
    notification->hide();
    message->setText(last);
    notification->show();
#else
    QAccessibleAnnouncementEvent event(window(), last);
    QAccessible::updateAccessibility(&event);
#endif
}

void exposeAsGroup(QWidget *panel)
{
    giveRole(panel, QAccessible::Grouping);
}
