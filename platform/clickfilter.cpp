#include "platform/clickfilter.h"

#include <QMouseEvent>
#include <QWidget>

void ClickFilter::watch(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool ClickFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Taking the press makes the watched widget the mouse grabber, so the
    // release comes back here instead of going on to the parent window.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::MouseButtonRelease && widget->rect().contains(mouse->position().toPoint()))
        emit clicked(watched);
    return true;
}
