#pragma once

#include <QWidget>

// The one place where a window is made modal to itself: a see-through child
// that lies over all of the window's controls while a box is open in it or
// the goodbye pause runs. Lying on top, it takes every click meant for the
// controls beneath, and every key or input method text that the box on it
// leaves unused; taking no focus, a click on it moves no keyboard. During the
// pause it holds the keyboard itself, so nothing typed acts, now or later.
//
// A screen reader can press a button, check a radio or move the focus
// through the accessibility bus, past any layer. So every button of a window
// that has a layer is shown to the bus by an accessible interface of the
// layer's own, which refuses every action while the layer is up, unless the
// button is on it (in a box): a button added later, connected in any way,
// included.
class ModalLayer : public QWidget
{
    Q_OBJECT
public:
    // The window's layer, made on first use; the window owns it.
    static ModalLayer *of(QWidget *window);

    // A box opens over the window (as a child of the layer), or is answered.
    void beginBox();
    void endBox();

    // The goodbye pause: the window is painted, nothing the user does acts.
    void beginPause();

    // A box or the pause has the window.
    bool isUp() const { return boxes > 0 || pausing; }
    // Whether widget lies beneath the layer while it is up: nothing done to
    // it acts.
    bool covers(const QWidget *widget) const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ModalLayer(QWidget *window);
    void cover();
    void uncover();

    int boxes = 0;
    bool pausing = false;
};
