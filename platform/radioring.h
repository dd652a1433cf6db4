#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;

// The arrow keys walk a set of radio buttons in a fixed order, and round
// again at either end: Down and Right to the next, Up and Left to the one
// before, as a radio group does on other desktops and in the WAI-ARIA radio
// group. Qt's own arrows go to the nearest button on screen instead, and stop
// at an edge of the panel.
class RadioRing : public QObject
{
    Q_OBJECT
public:
    RadioRing(const QList<QAbstractButton *> &order, QObject *parent);

signals:
    // An arrow on one of the buttons asks for this one; choosing it (checking
    // it and giving it the keyboard) is left to the receiver.
    void stepped(QAbstractButton *to, bool forward);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QAbstractButton>> order;
};
