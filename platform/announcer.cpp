#include "platform/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace {

// Marks a widget that a screen reader should see as a group.
constexpr char groupProperty[] = "vindokaAccessibleGroup";

QAccessibleInterface *roleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String(Announcer::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (widget->property(groupProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    return nullptr;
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
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && iface->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

Announcer::Announcer(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("Announcer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // No size: it covers nothing. A widget paints nothing of its own.
    setGeometry(0, 0, 0, 0);
    hide();
    giveRole(this, QAccessible::Notification);
}

void Announcer::say(const QString &text)
{
    if (pending.isEmpty())
        QTimer::singleShot(0, this, &Announcer::speak);
    pending << text;
}

void Announcer::discard()
{
    pending.clear();
}

void Announcer::speak()
{
    if (pending.isEmpty())
        return;
    // Shown again, it is read again: a name changed while it stays shown
    // would not be.
    hide();
    setAccessibleName(pending.join(QLatin1Char(' ')));
    pending.clear();
    show();
}

void exposeAsGroup(QWidget *panel)
{
    panel->setProperty(groupProperty, true);
    giveRole(panel, QAccessible::Grouping);
}
