#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <vector>

class QKeyEvent;

// The one place where a window is made modal to itself: a see-through child
// that lies over all of the window's controls while a box is open in it or
// the goodbye pause runs. Lying on top, it takes every click meant for the
// controls beneath (and, taking no focus, moves no keyboard); the window
// refuses to close while it is up.
//
// It also watches the window's keyboard all the time: a press of a key that
// never came up (the keyboard repeating a held key) reaches the window marked
// as a repeat, whether or not the platform marked it. So every handler can
// tell one press from a held key by the repeat flag alone.
class ModalLayer : public QWidget
{
public:
    // The window's layer, made on first use; the window owns it.
    static ModalLayer *of(QWidget *window);

    // A box opens: the layer covers the window; the box, a child of the
    // layer, takes only fresh presses. Keys still held back from an earlier
    // answer are dropped.
    void beginBox();
    // The box is answered, but the code that asked has not carried on yet:
    // keys that arrive now wait for it, so that a digit typed after "OK"
    // lands in the answer box as that code leaves it.
    void holdKeys();
    // The asking code carries on. Once control is back in the event loop the
    // held keys go to the window, unless another box or the pause has begun.
    void endBox();

    // The goodbye pause: nothing the user does acts, now or later.
    void beginPause();
    void endPause();

    // A box or the pause has the window.
    bool isUp() const { return state == State::Box || state == State::Holding || state == State::Pause; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { Off, Box, Holding, Releasing, Pause };

    explicit ModalLayer(QWidget *window);
    void watchNativeWindow();
    void cover();
    void dropHeldKeys();
    void releaseHeldKeys();
    bool filterKey(QKeyEvent *key);
    bool repeatsHeldKey(const QKeyEvent *key) const;
    void track(const QKeyEvent *key);

    State state = State::Off;
    QPointer<QWindow> nativeWindow;
    // When each key last came up, by the window system's clock.
    QHash<int, quint64> releasedAt;
    // Keys whose press the open box took: only their releases reach it.
    QSet<int> pressedInBox;
    std::vector<std::unique_ptr<QKeyEvent>> held;
    // Counts boxes and pauses begun, so that a replay stops when one begins.
    unsigned begun = 0;
    // The held key being sent on now, which passes unchecked.
    const QKeyEvent *replayed = nullptr;
};
