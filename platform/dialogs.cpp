#include "platform/dialogs.h"
#include "platform/inputevents.h"
#include "platform/windowshape.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <utility>
#include <vector>

// A box opens inside the window that asks, on a panel of its own with a
// caption bar, rather than as a window of its own. Desktops differ in where
// they place a dialog and in when they hand the keyboard back after it
// closes (weston, for one, only after the box's closing fade, so digits typed
// at once were lost). A box that is part of the window is centred over it on
// every desktop and never takes the keyboard out of it.

namespace {

// QMessageBox turns a close from the title bar into its escape button; the
// confirmation must tell the two apart, so it remembers how it was closed.
class ConfirmationBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;
    bool closedFromTitleBar = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        closedFromTitleBar = true;
        event->accept();
        done(int(ConfirmResult::Cancel));
    }
};

// The panel a box sits on: a caption bar with the box's title and a close
// button, the box beneath, centred in the window.
class BoxPanel : public QFrame
{
public:
    explicit BoxPanel(QWidget *window) : QFrame(window)
    {
        setObjectName(QStringLiteral("BoxPanel"));
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(2);
        setAutoFillBackground(true);
        hide();

        captionBar = new QWidget(this);
        captionBar->setObjectName(QStringLiteral("BoxCaption"));
        captionBar->setAutoFillBackground(true);
        captionBar->setBackgroundRole(QPalette::Highlight);
        captionBar->setForegroundRole(QPalette::HighlightedText);
        caption = new QLabel(captionBar);
        caption->setForegroundRole(QPalette::HighlightedText);
        QFont captionFont = caption->font();
        captionFont.setBold(true);
        caption->setFont(captionFont);
        closeButton = new QToolButton(captionBar);
        closeButton->setObjectName(QStringLiteral("BoxClose"));
        closeButton->setAutoRaise(true);
        closeButton->setFocusPolicy(Qt::NoFocus);   // a title-bar button, as on a window
        closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
        closeButton->setAccessibleName(QStringLiteral("Bezárás"));

        auto *bar = new QHBoxLayout(captionBar);
        bar->setContentsMargins(8, 2, 2, 2);
        bar->addWidget(caption, 1);
        bar->addWidget(closeButton);

        column = new QVBoxLayout(this);
        column->setContentsMargins(frameWidth(), frameWidth(), frameWidth(), frameWidth());
        column->setSpacing(0);
        column->setSizeConstraint(QLayout::SetFixedSize);
        column->addWidget(captionBar);
    }

    // Takes box in as a part of the window, below the caption bar.
    void carry(QMessageBox &box)
    {
        box.setWindowFlags(Qt::Widget);
        box.setAttribute(Qt::WA_Moved);   // placed by the panel, not by QDialog
        column->addWidget(&box);
        caption->setText(box.windowTitle());
        setAccessibleName(box.windowTitle());
        connect(closeButton, &QToolButton::clicked, &box, &QWidget::close);
    }

protected:
    // Tab and Backtab go round the box's buttons, not out into the window.
    bool focusNextPrevChild(bool next) override
    {
        QWidget *from = QApplication::focusWidget();
        if (!from || !isAncestorOf(from))
            from = this;
        for (QWidget *w = step(from, next); w && w != from; w = step(w, next)) {
            if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return false;
    }

    // The box settles its size when it is shown; the panel follows and stays
    // in the middle of the window.
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        QRect placed = rect();
        placed.moveCenter(parentWidget()->rect().center());
        move(placed.topLeft());
    }

private:
    static QWidget *step(QWidget *w, bool next)
    {
        return next ? w->nextInFocusChain() : w->previousInFocusChain();
    }

    QWidget *captionBar;
    QLabel *caption;
    QToolButton *closeButton;
    QVBoxLayout *column;
};

// While a box is open, the window around it takes no input and does not
// close: the box is as modal as a dialog window would be.
class ModalGate : public QObject
{
public:
    ModalGate(QWidget *panel, QWidget *window) : panel(panel), window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Keys held back since the box was answered go out now, in order.
    ~ModalGate() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (auto &[receiver, event] : held)
            if (receiver)
                QCoreApplication::postEvent(receiver, event.release());
    }
    ModalGate(const ModalGate &) = delete;
    ModalGate &operator=(const ModalGate &) = delete;

    // The box is answered, but the code that asked has not carried on yet.
    // Keys already on their way (typed quickly, or while the program was
    // busy) wait for it: a digit typed after "OK" must land in the answer
    // box as that code leaves it, not before.
    void holdKeys() { holding = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && window
            && (watched == window || watched == static_cast<QObject *>(window->windowHandle()))) {
            event->ignore();
            return true;
        }
        if (!isUserInput(event->type()))
            return false;
        if (holding && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            held.emplace_back(watched, event->clone());
            return true;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        return widget && panel && widget != panel && !panel->isAncestorOf(widget);
    }

private:
    QPointer<QWidget> panel;
    QPointer<QWidget> window;
    bool holding = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held;
};

// Where a box opens: on a panel inside the asking window while that window
// is on screen; otherwise (nothing to put it in) as a dialog window of its own.
class BoxPlace
{
public:
    explicit BoxPlace(QWidget *asking)
        : window(asking ? asking->window() : nullptr), asking(asking)
    {
        if (window && window->isVisible())
            panel = new BoxPanel(window);
    }
    ~BoxPlace() { delete panel; }
    BoxPlace(const BoxPlace &) = delete;
    BoxPlace &operator=(const BoxPlace &) = delete;

    QWidget *boxParent() const { return panel ? panel.data() : window.data(); }

    // Shows box modally and returns once it is answered.
    void exec(QMessageBox &box)
    {
        if (!panel) {
            box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                               | Qt::WindowCloseButtonHint);
            box.setWindowModality(Qt::ApplicationModal);
            box.adjustSize();
            centreOnScreen(&box);
            box.exec();
            return;
        }
        keyboardAfter = asking && asking->focusPolicy() != Qt::NoFocus ? asking.data() : window->focusWidget();
        panel->carry(box);
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        panel->show();
        panel->raise();
        box.show();   // sized and laid out before it takes the keyboard
        // The keyboard starts on the default button, as in a dialog window.
        QAbstractButton *first = box.defaultButton();
        if (!first && !box.buttons().isEmpty())
            first = box.buttons().constFirst();
        if (first)
            first->setFocus(Qt::ActiveWindowFocusReason);
        if (!window->isActiveWindow())
            window->activateWindow();
        gate = std::make_unique<ModalGate>(panel, window);
        // The window is given back the moment the box is answered, not once
        // its loop has ended.
        QObject::connect(&box, &QDialog::finished, panel, [this] { giveBack(); });
        box.exec();
        giveBack();
        gate.reset();
    }

private:
    void giveBack()
    {
        if (answered)
            return;
        answered = true;
        gate->holdKeys();
        panel->hide();
        if (keyboardAfter)
            keyboardAfter->setFocus(Qt::OtherFocusReason);
    }

    QPointer<QWidget> window;
    QPointer<BoxPanel> panel;
    QPointer<QWidget> asking;
    QPointer<QWidget> keyboardAfter;
    std::unique_ptr<ModalGate> gate;
    bool answered = false;
};

} // namespace

ConfirmResult confirm(QWidget *asking, const QString &question)
{
    BoxPlace place(asking);
    ConfirmationBox box(place.boxParent());
    box.setObjectName(QStringLiteral("Megerositesek"));
    box.setWindowTitle(QStringLiteral("Megerősítés"));
    box.setIcon(QMessageBox::Question);
    box.setText(question);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("&Igen"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&Nem"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("Igen"));
    no->setObjectName(QStringLiteral("Nem"));
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    place.exec(box);

    if (box.closedFromTitleBar)
        return ConfirmResult::Cancel;
    if (box.clickedButton() == yes)
        return ConfirmResult::Yes;
    if (box.clickedButton() == no)
        return ConfirmResult::No;
    return ConfirmResult::Cancel;
}

void showMessage(QWidget *asking, const QString &text)
{
    BoxPlace place(asking);
    QMessageBox box(place.boxParent());
    box.setObjectName(QStringLiteral("Uzenet"));
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setIcon(QMessageBox::NoIcon);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    place.exec(box);
}
