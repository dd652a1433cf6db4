#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class KeyGate;
class ModalLayer;
class QAbstractButton;
class QMessageBox;
class QWidget;

// Results as a box reports them.
enum class BoxResult { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// A box open in a window: on a panel inside the window of the widget that
// asked, modal there, over the window's modal layer (or, with no window on
// screen to put it in, as a dialog window of its own). Opening one returns
// at once; the answer comes as a signal, and the box then goes by itself.
//
// Keys answer it as they would a dialog window, one press one answer: Enter
// and Escape on their press, Space on a button on its release, an access
// letter (plain or with Alt) at once. A key that went down before the box
// opened, and every repeat of a held key, answer nothing; a key down when
// the box is answered acts no more until it is released. The window's key
// gate (KeyGate) tells repeats and holds back such a key, in whatever window
// the box opens.
class OpenBox : public QObject
{
    Q_OBJECT
public:
    ~OpenBox() override;
    QMessageBox *messageBox() const { return box; }

signals:
    // Once, from the event that answered the box, with the box hidden. The
    // window stays covered meanwhile, so that a box opened from a handler
    // takes the keyboard straight over. Then, unless a box or the pause
    // covers the window, the keyboard goes back to the asking widget (or, if
    // that takes no keyboard, to the one that had it), before any key typed
    // next arrives.
    void answered(BoxResult result);

private:
    friend OpenBox *confirm(QWidget *, const QString &);
    friend OpenBox *showMessage(QWidget *, const QString &);
    OpenBox(QWidget *asking, QMessageBox *box);
    void open();
    void finish();
    void keepKeyboardOnButtons();
    BoxResult result() const;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool takeKey(QEvent *event);
    QAbstractButton *accessKeyButton(int key) const;

    QMessageBox *box;
    QPointer<QWidget> window;
    QPointer<QWidget> asking;
    QPointer<QWidget> keyboardAfter;
    QPointer<QWidget> panel;
    QPointer<ModalLayer> layer;
    QPointer<QObject> keys;   // the window whose keys pass the box's rules
    QPointer<KeyGate> gate;
    // The key gate's count of fresh presses as the box opened: only the
    // releases of later presses reach it.
    quint64 pressesBefore = 0;
    bool focusShownBefore = false;
    bool finished = false;
};

// The "Megerősítés" box: question icon, "&Igen" (default) and "&Nem"
// (Escape). Answers Yes, No, or Cancel when closed from its caption bar.
OpenBox *confirm(QWidget *asking, const QString &question);

// The plain box: the application title as caption and one "OK" button.
// Answers Ok.
OpenBox *showMessage(QWidget *asking, const QString &text);
