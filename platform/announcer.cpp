#include "platform/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {

// Marks a widget that a screen reader should see in another role, and one
// that it should see as modal.
constexpr char roleProperty[] = "vindokaAccessibleRole";
constexpr char modalProperty[] = "vindokaAccessibleModal";

class RoleInterface : public QAccessibleWidget
{
public:
    RoleInterface(QWidget *widget, QAccessible::Role role, bool modal)
        : QAccessibleWidget(widget, role), modal(modal)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = modal;
        return s;
    }

private:
    bool modal;
};

QAccessibleInterface *roleFactory(const QString & /*className*/, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()),
                             object->property(modalProperty).toBool());
}

// The factory is asked before Qt's own, but only for interfaces not made yet:
// one Qt made already (the widget was announced while it was built) is
// dropped, so that the next question goes to the factory.
void giveRole(QWidget *widget, QAccessible::Role role, bool modal = false)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
    widget->setProperty(modalProperty, modal);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && (iface->role() != role || iface->state().modal != modal))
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

void Announcer::speakWith(QuietName *next)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Orca 43 speaks a notification shown before the focus moves first.
    Q_UNUSED(next);
    speakNow();
#else
    if (pending.isEmpty())
        return;
    last = pending.join(QLatin1Char(' '));
    pending.clear();
    next->setNews(last);
#endif
}

QuietName::QuietName(QWidget *named) : QObject(named), named(named)
{
    // Qt takes the name from a label among the parent's children whose
    // buddy the widget is. A label that is a window of its own (never shown)
    // is not taken for the widget's visible label too: Orca 48 would read a
    // visible label's text as well, as it was when it first read it.
    label = new QLabel(named->parentWidget(), Qt::Window);
    label->setObjectName(named->objectName() + QStringLiteral("Name"));
    label->setTextFormat(Qt::PlainText);
    label->hide();
    label->setBuddy(named);
    lasting = named->accessibleName();
    named->setAccessibleName(QString());
    apply(QString());
    named->installEventFilter(this);
}

void QuietName::setName(const QString &name)
{
    lasting = name;
    apply(QString());
}

void QuietName::setNews(const QString &news)
{
    apply(news);
}

void QuietName::apply(const QString &news)
{
    label->setText(news.isEmpty() ? lasting : news + QLatin1Char(' ') + lasting);
}

bool QuietName::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == named && event->type() == QEvent::FocusOut)
        apply(QString());
    return false;
}

void exposeAsGroup(QWidget *panel)
{
    giveRole(panel, QAccessible::Grouping);
}

void exposeAsModalDialog(QWidget *panel, QWidget *content)
{
    giveRole(panel, QAccessible::Dialog, true);
    giveRole(content, QAccessible::Client);   // a filler, with no name: layout only
}
