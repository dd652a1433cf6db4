#include "platform/modallayer.h"
#include "platform/inputevents.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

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
    watchNativeWindow();
}

// Key events pass the native window before any widget sees them; it exists
// only once the window has been shown.
void ModalLayer::watchNativeWindow()
{
    QWindow *native = parentWidget()->windowHandle();
    if (native == nativeWindow)
        return;
    if (nativeWindow)
        nativeWindow->removeEventFilter(this);
    nativeWindow = native;
    if (native)
        native->installEventFilter(this);
}

void ModalLayer::cover()
{
    setGeometry(parentWidget()->rect());
    show();
    raise();
}

void ModalLayer::beginBox()
{
    ++begun;
    dropHeldKeys();
    pressedInBox.clear();
    state = State::Box;
    watchNativeWindow();
    cover();
}

void ModalLayer::holdKeys()
{
    if (state == State::Box)
        state = State::Holding;
}

void ModalLayer::endBox()
{
    hide();
    state = State::Releasing;
    // A zero timer fires once control is back in an event loop: the main
    // one, or the loop of a box the asking code opened next (which has then
    // dropped the held keys already).
    QTimer::singleShot(0, this, &ModalLayer::releaseHeldKeys);
}

void ModalLayer::beginPause()
{
    ++begun;
    dropHeldKeys();
    state = State::Pause;
    watchNativeWindow();
    cover();
    // Not even an input method's text reaches a control now.
    setFocus(Qt::OtherFocusReason);
}

void ModalLayer::endPause()
{
    state = State::Off;
    hide();
}

void ModalLayer::dropHeldKeys()
{
    held.clear();
}

void ModalLayer::releaseHeldKeys()
{
    if (state != State::Releasing)
        return;
    state = State::Off;
    const auto keys = std::move(held);
    held.clear();
    // A replayed key may open a box (Enter on a letter): the keys after it
    // are then dropped, as any held keys are when a box opens.
    const unsigned at = begun;
    const QPointer<ModalLayer> alive(this);
    for (const auto &key : keys) {
        if (!alive || begun != at || !nativeWindow)
            return;
        replayed = key.get();
        QCoreApplication::sendEvent(nativeWindow, key.get());
        if (alive)
            replayed = nullptr;
    }
}

bool ModalLayer::event(QEvent *event)
{
    // A click beside the box, a key while the layer has the focus, or one
    // the box left unused: none of them reach the window beneath. (A
    // shortcut check passes: taking it would keep the box's access keys from
    // working.)
    if (isUserInput(event->type()) && event->type() != QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (isUp()) {
            event->ignore();
            return true;
        }
        return false;
    case QEvent::WinIdChange:
    case QEvent::Show:
        if (watched == parentWidget())
            watchNativeWindow();
        return false;
    case QEvent::Resize:
        if (watched == parentWidget() && isVisible())
            setGeometry(parentWidget()->rect());
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return watched == nativeWindow && filterKey(static_cast<QKeyEvent *>(event));
    default:
        return false;
    }
}

// A key counts as pressed only when it was up before. The X server repeats a
// held key as a release and a press with one and the same time stamp, and
// the platform does not always mark the pair as a repeat: a key that went
// down again at the very moment it came up was never up. (Where the platform
// repeats a key with presses alone, it marks them itself.)
bool ModalLayer::repeatsHeldKey(const QKeyEvent *key) const
{
    const auto up = releasedAt.constFind(key->key());
    return up != releasedAt.cend() && key->timestamp() != 0 && *up == key->timestamp();
}

void ModalLayer::track(const QKeyEvent *key)
{
    if (key->type() == QEvent::KeyRelease)
        releasedAt.insert(key->key(), key->timestamp());
}

bool ModalLayer::filterKey(QKeyEvent *key)
{
    if (key == replayed)
        return false;
    if (key->type() != QEvent::KeyRelease && !key->isAutoRepeat() && repeatsHeldKey(key)) {
        // Sent on marked as a repeat; it passes here once more as such.
        QKeyEvent marked(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                         key->nativeVirtualKey(), key->nativeModifiers(), key->text(), true,
                         key->count(), key->device());
        marked.setTimestamp(key->timestamp());
        marked.setAccepted(key->isAccepted());
        QCoreApplication::sendEvent(nativeWindow, &marked);
        key->setAccepted(marked.isAccepted());
        return true;
    }
    track(key);

    const bool shortcutCheck = key->type() == QEvent::ShortcutOverride;
    switch (state) {
    case State::Off:
        return false;
    case State::Box:
        // Only a fresh press reaches the box, and only the release of a key
        // it took: a key held since before it opened, or since the last box
        // was answered, answers nothing.
        if (key->type() == QEvent::KeyRelease)
            return !pressedInBox.remove(key->key());
        if (!key->isAutoRepeat()) {
            if (!shortcutCheck)
                pressedInBox.insert(key->key());
            return false;
        }
        break;
    case State::Holding:
    case State::Releasing:
        if (!shortcutCheck)
            held.emplace_back(key->clone());
        break;
    case State::Pause:
        break;
    }
    // Taken here: for a shortcut check, accepting it keeps the key from
    // working as a shortcut, and its press is then dropped here as well.
    key->accept();
    return true;
}
