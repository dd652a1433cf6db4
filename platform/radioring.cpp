/*
 * Watches the key presses of a list of buttons and turns an unmodified arrow press into a signal
 * naming the next usable button in list order.
 */
#include "platform/radioring.h"

#include <QAbstractButton>
#include <QKeyEvent>

RadioRing::RadioRing(const QList<QAbstractButton *> &buttons, QObject *parent) : QObject(parent)
{
    for (QAbstractButton *button : buttons) {
        order << button;
        button->installEventFilter(this);
    }
}

bool RadioRing::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Arrow presses can carry the keypad flag, so it alone is allowed.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    int step;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Up:
    case Qt::Key_Left:
        step = -1;
        break;
    default:
        return false;
    }
    const int here = order.indexOf(qobject_cast<QAbstractButton *>(watched));
    if (here < 0)
        return false;
    const int count = int(order.size());
    // Disabled or hidden buttons are passed over, as Qt's arrows pass them.
    for (int i = 1; i < count; ++i) {
        // Adding count keeps the index from going negative: of 4 buttons, Up from 0 gives (0 - 1 +
        // 4) % 4 = 3.
        QAbstractButton *to = order[(here + step * i + count) % count];
        if (to && to->isEnabled() && to->isVisible()) {
            emit stepped(to, step > 0);
            break;
        }
    }
    // Consumed even when no other button is usable, so the button's own arrow handling stays out.
    key->accept();
    return true;
}
