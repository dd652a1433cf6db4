#include "platform/modallayer.h"
#include "platform/announcer.h"
#include "platform/inputevents.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPushButton>

namespace {

// A button as a screen reader sees it (its role, name, states and actions,
// as Qt's own interface shows them), whose actions the layer may refuse.
class ButtonUnderLayer : public QAccessibleWidget
{
public:
    explicit ButtonUnderLayer(QAbstractButton *button) : QAccessibleWidget(button)
    {
        addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)") : QStringLiteral("clicked()"));
    }

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(object()); }

    QAccessible::Role role() const override
    {
        if (!button()->isCheckable())
            return QAccessible::Button;
        return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        if (auto *push = qobject_cast<QPushButton *>(button()))
            s.defaultButton = push->isDefault();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Name) {
            text = quietNameOf(button());
            if (text.isEmpty())
                text = button()->accessibleName();
            if (text.isEmpty())
                text = withoutMnemonic(button()->text());
        } else if (t == QAccessible::Accelerator) {
            auto *push = qobject_cast<QPushButton *>(button());
            const QKeySequence key = push && push->isDefault() ? QKeySequence(Qt::Key_Enter)
                                                               : QKeySequence::mnemonic(button()->text());
            text = key.toString(QKeySequence::NativeText);
        }
        return text.isEmpty() ? QAccessibleWidget::text(t) : text;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled() || refused())
            return;
        if (action == pressAction())
            button()->animateClick();
        else if (action == toggleAction())
            button()->toggle();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == pressAction())
            return {button()->shortcut().toString()};
        return {};
    }

private:
    bool refused() const
    {
        auto *layer = button()->window()->findChild<ModalLayer *>(QString(), Qt::FindDirectChildrenOnly);
        return layer && layer->covers(button());
    }

    static QString withoutMnemonic(QString text)
    {
        // "&&" is a literal ampersand; a lone "&" marks the access key.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i) == QLatin1Char('&'))
                text.remove(i, 1);
        return text;
    }
};

// Asked before Qt's own, for each interface not made yet: a button of a
// window that has a layer, not in a box on it, gets the layer's interface.
QAccessibleInterface *buttonFactory(const QString & /*className*/, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button)
        return nullptr;
    auto *layer = button->window()->findChild<ModalLayer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!layer || layer->isAncestorOf(button))
        return nullptr;
    return new ButtonUnderLayer(button);
}

} // namespace

ModalLayer *ModalLayer::of(QWidget *window)
{
    if (auto *layer = window->findChild<ModalLayer *>(QString(), Qt::FindDirectChildrenOnly))
        return layer;
    return new ModalLayer(window);
}

ModalLayer::ModalLayer(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("ModalLayer"));
    // Nameless: a screen reader has nothing to say of it when it holds the
    // focus, as in the goodbye pause.
    setFocusPolicy(Qt::NoFocus);   // a click on it moves no keyboard
    hide();
    window->installEventFilter(this);
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Interfaces Qt made already for the window's buttons go: the next
    // question for one comes to the layer's factory.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        QAccessibleInterface *made = QAccessible::queryAccessibleInterface(button);
        if (made && !dynamic_cast<ButtonUnderLayer *>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

bool ModalLayer::covers(const QWidget *widget) const
{
    return isUp() && widget && !isAncestorOf(widget) && parentWidget()->isAncestorOf(widget);
}

void ModalLayer::cover()
{
    setGeometry(parentWidget()->rect());
    show();
    raise();
}

void ModalLayer::uncover()
{
    if (!isUp())
        hide();
}

void ModalLayer::beginBox()
{
    ++boxes;
    cover();
}

void ModalLayer::endBox()
{
    if (boxes > 0)
        --boxes;
    uncover();
}

void ModalLayer::beginPause()
{
    pausing = true;
    cover();
    // Not even an input method's text reaches a control now.
    setFocus(Qt::OtherFocusReason);
}

bool ModalLayer::event(QEvent *event)
{
    // A click beside the box, a key while the layer has the focus, or one
    // the box left unused: none of them reach the window beneath.
    if (isUserInput(event->type())) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget() && isVisible())
        setGeometry(parentWidget()->rect());
    return false;
}
