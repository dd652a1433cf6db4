#include "platform/keygate.h"
#include "platform/x11keyboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Keys that change others and answer nothing by themselves.
bool isModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyGate *KeyGate::of(QWidget *widget)
{
    QWidget *window = widget->window();
    if (auto *gate = window->findChild<KeyGate *>(QString(), Qt::FindDirectChildrenOnly))
        return gate;
    return new KeyGate(window);
}

KeyGate::KeyGate(QWidget *window) : QObject(window), window(window)
{
    setObjectName(QStringLiteral("KeyGate"));
    releaseAndPressRepeat = QGuiApplication::platformName() == QStringLiteral("xcb")
                            && !askForDetectableAutoRepeat();
    // On the application: it sees every key before any filter of the
    // window's own (a box's included) and before any widget.
    QCoreApplication::instance()->installEventFilter(this);
}

KeyGate::~KeyGate()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

quint32 KeyGate::physicalKey(const QKeyEvent *key)
{
    // Scan codes and key codes apart: Qt's key codes are far above any scan code.
    return key->nativeScanCode() != 0 ? key->nativeScanCode() : quint32(key->key()) | 0x80000000u;
}

bool KeyGate::isRepeat(const QKeyEvent *key) const
{
    // The event the gate judged is handed on to the widgets as it is.
    if (key == current.event && key->type() == current.type && physicalKey(key) == current.id
        && key->timestamp() == current.timestamp)
        return current.repeat;
    return key->isAutoRepeat();
}

bool KeyGate::judge(const QKeyEvent *key) const
{
    if (key->isAutoRepeat())
        return true;
    if (key->type() == QEvent::KeyRelease)
        return false;
    const quint32 id = physicalKey(key);
    if (down.contains(id))
        return true;
    if (!releaseAndPressRepeat)
        return false;
    const auto up = releasedAt.constFind(id);
    return up != releasedAt.cend() && key->timestamp() != 0 && *up == key->timestamp();
}

void KeyGate::track(const QKeyEvent *key)
{
    const quint32 id = physicalKey(key);
    if (key->type() == QEvent::KeyPress) {
        down.insert(id, key->key());
        if (!current.repeat)
            pressNumber.insert(id, ++presses);
    } else if (key->type() == QEvent::KeyRelease) {
        if (!current.repeat)
            current.pressEnded = pressNumber.take(id);
        if (!key->isAutoRepeat()) {
            down.remove(id);
            releasedAt.insert(id, key->timestamp());
        }
    }
}

quint64 KeyGate::pressEndedBy(const QKeyEvent *release) const
{
    if (release == current.event && release->type() == current.type && physicalKey(release) == current.id
        && release->timestamp() == current.timestamp)
        return current.pressEnded;
    return 0;
}

void KeyGate::spendKeysDown()
{
    for (auto key = down.cbegin(); key != down.cend(); ++key)
        if (!isModifier(key.value()))
            spent.insert(key.key());
}

bool KeyGate::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride
        && type != QEvent::FocusOut)
        return false;
    if (!window || watched != window->windowHandle())
        return false;
    if (type == QEvent::FocusOut) {
        // The releases of keys still down now go to another window: a
        // press that comes back here later is a fresh one.
        down.clear();
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    const quint32 id = physicalKey(key);
    const bool repeat = judge(key);
    current = {key, int(type), id, key->timestamp(), repeat};
    // A shortcut check comes before its press and changes nothing.
    if (type != QEvent::ShortcutOverride)
        track(key);
    if (!spent.contains(id))
        return false;
    if (type != QEvent::KeyRelease && !repeat) {
        // Pressed afresh: it acts again.
        if (type == QEvent::KeyPress)
            spent.remove(id);
        return false;
    }
    // A repeat or the release of a key that has done its work. Accepted, so
    // that no shortcut takes it either.
    key->accept();
    return true;
}
