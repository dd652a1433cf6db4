#pragma once

#include <QObject>

// Turns a left-button click (press and release inside the widget) on any
// watched widget into clicked(widget). Labels, panels and pictures have no
// click signal of their own.
class ClickFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void watch(QWidget *widget);

signals:
    void clicked(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
