#include "platform/keyrepeats.h"
#include "platform/x11keyboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

KeyRepeats::KeyRepeats(QWidget *window) : QObject(window), window(window)
{
    releaseAndPressRepeat = QGuiApplication::platformName() == QStringLiteral("xcb")
                            && !askForDetectableAutoRepeat();
    // Before any filter of the window's own: every filter and handler in the
    // window sees a repeat already marked.
    QCoreApplication::instance()->installEventFilter(this);
}

KeyRepeats::~KeyRepeats()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

quint32 KeyRepeats::physicalKey(const QKeyEvent *key)
{
    // Scan codes and key codes apart: Qt's key codes are far above any scan code.
    return key->nativeScanCode() != 0 ? key->nativeScanCode() : quint32(key->key()) | 0x80000000u;
}

bool KeyRepeats::isRepeat(const QKeyEvent *key) const
{
    if (key->isAutoRepeat())
        return true;
    if (key->type() == QEvent::KeyRelease)
        return false;
    const quint32 id = physicalKey(key);
    if (down.value(id))
        return true;
    if (!releaseAndPressRepeat)
        return false;
    const auto up = releasedAt.constFind(id);
    return up != releasedAt.cend() && key->timestamp() != 0 && *up == key->timestamp();
}

void KeyRepeats::track(const QKeyEvent *key)
{
    const quint32 id = physicalKey(key);
    if (key->type() == QEvent::KeyPress) {
        down.insert(id, true);
    } else if (key->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
        down.remove(id);
        releasedAt.insert(id, key->timestamp());
    }
}

bool KeyRepeats::eventFilter(QObject *watched, QEvent *event)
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
    if (key->isAutoRepeat() || !isRepeat(key)) {
        // A shortcut check comes before its press and changes nothing.
        if (type != QEvent::ShortcutOverride)
            track(key);
        return false;
    }
    // Sent on marked as a repeat in its place; it passes here once more as such.
    if (type != QEvent::ShortcutOverride)
        track(key);
    QKeyEvent marked(type, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                     key->nativeModifiers(), key->text(), true, key->count(), key->device());
    marked.setTimestamp(key->timestamp());
    marked.setAccepted(key->isAccepted());
    QCoreApplication::sendEvent(watched, &marked);
    key->setAccepted(marked.isAccepted());
    return true;
}
