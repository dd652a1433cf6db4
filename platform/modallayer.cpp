#include "platform/modallayer.h"
#include "platform/inputevents.h"

ModalLayer *ModalLayer::of(QWidget *window)
{
    for (QObject *child : window->children())
        if (auto *layer = dynamic_cast<ModalLayer *>(child))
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
