#include "platform/dialogs.h"
#include "platform/modallayer.h"
#include "platform/windowshape.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>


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

// The caption bar's close button: a cross drawn in the caption's text colour,
// so that it reads as well as the caption does, at any scale. (The style's
// title-bar icon is drawn for a grey title bar and from a small bitmap.)
class CaptionCloseButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent * /*event*/) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.icon = QIcon();
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);   // raised when pointed at

        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::HighlightedText), 2.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        QRectF cross(0, 0, 8, 8);
        cross.moveCenter(QRectF(rect()).center());
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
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
        closeButton = new CaptionCloseButton(captionBar);
        closeButton->setObjectName(QStringLiteral("BoxClose"));
        closeButton->setAutoRaise(true);
        closeButton->setFocusPolicy(Qt::NoFocus);   // a title-bar button, as on a window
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

// An access key (Alt+I, Alt+N) answers at once. A button's own access key
// only starts a 100 ms animated click, and a digit typed within that time
// would reach the box, still open, instead of the answer box.
class AccessKeysClickAtOnce : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto *button = static_cast<QAbstractButton *>(watched);
        if (static_cast<QShortcutEvent *>(event)->isAmbiguous() || !button->isEnabled())
            return false;
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
        return true;
    }
};

// Where a box opens: on a panel inside the asking window while that window
// is on screen, over the window's modal layer; otherwise (nothing to put it
// in) as a dialog window of its own.
class BoxPlace
{
public:
    explicit BoxPlace(QWidget *asking)
        : window(asking ? asking->window() : nullptr), asking(asking)
    {
        if (window && window->isVisible()) {
            layer = ModalLayer::of(window);
            panel = new BoxPanel(layer);
        }
    }
    ~BoxPlace() { delete panel.data(); }
    BoxPlace(const BoxPlace &) = delete;
    BoxPlace &operator=(const BoxPlace &) = delete;

    QWidget *boxParent() const { return panel ? panel.data() : window.data(); }

    // Shows box modally and returns once it is answered. The box may be
    // gone by then, with the window it was in.
    void exec(QMessageBox *box)
    {
        const QPointer<QMessageBox> alive(box);
        if (!panel) {
            box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                | Qt::WindowCloseButtonHint);
            box->setWindowModality(Qt::ApplicationModal);
            box->adjustSize();
            centreOnScreen(box);
            box->exec();
            return;
        }
        keyboardAfter = asking && asking->focusPolicy() != Qt::NoFocus ? asking.data() : window->focusWidget();
        panel->carry(*box);
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        layer->beginBox();
        panel->show();
        box->show();   // sized and laid out before it takes the keyboard
        // The keyboard starts on the default button, as in a dialog window,
        // and the button shows it from the start, as it would after a Tab.
        focusShownBefore = window->testAttribute(Qt::WA_KeyboardFocusChange);
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        QAbstractButton *first = box->defaultButton();
        if (!first && !box->buttons().isEmpty())
            first = box->buttons().constFirst();
        if (first)
            first->setFocus(Qt::ActiveWindowFocusReason);
        auto *accessKeys = new AccessKeysClickAtOnce(panel);
        for (QAbstractButton *button : box->buttons())
            button->installEventFilter(accessKeys);
        if (!window->isActiveWindow())
            window->activateWindow();
        // The window is given back the moment the box is answered, not once
        // its loop has ended.
        QObject::connect(box, &QDialog::finished, panel, [this] { giveBack(); });
        box->exec();
        if (alive)
            giveBack();
        if (layer)
            layer->endBox();
    }

private:
    void giveBack()
    {
        if (answered || !panel)
            return;
        answered = true;
        layer->holdKeys();
        panel->hide();
        window->setAttribute(Qt::WA_KeyboardFocusChange, focusShownBefore);
        if (keyboardAfter)
            keyboardAfter->setFocus(Qt::OtherFocusReason);
    }

    QPointer<QWidget> window;
    QPointer<ModalLayer> layer;
    QPointer<BoxPanel> panel;
    QPointer<QWidget> asking;
    QPointer<QWidget> keyboardAfter;
    bool answered = false;
    bool focusShownBefore = false;
};

} // namespace

ConfirmResult confirm(QWidget *asking, const QString &question)
{
    BoxPlace place(asking);
    const QPointer<ConfirmationBox> box = new ConfirmationBox(place.boxParent());
    const auto discard = qScopeGuard([&box] { delete box.data(); });
    box->setObjectName(QStringLiteral("Megerositesek"));
    box->setWindowTitle(QStringLiteral("Megerősítés"));
    box->setIcon(QMessageBox::Question);
    box->setText(question);
    box->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(QStringLiteral("&Igen"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QStringLiteral("&Nem"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("Igen"));
    no->setObjectName(QStringLiteral("Nem"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    place.exec(box);

    // Gone with its window: nobody answered.
    if (!box || box->closedFromTitleBar)
        return ConfirmResult::Cancel;
    if (box->clickedButton() == yes)
        return ConfirmResult::Yes;
    if (box->clickedButton() == no)
        return ConfirmResult::No;
    return ConfirmResult::Cancel;
}

void showMessage(QWidget *asking, const QString &text)
{
    BoxPlace place(asking);
    const QPointer<QMessageBox> box = new QMessageBox(place.boxParent());
    const auto discard = qScopeGuard([&box] { delete box.data(); });
    box->setObjectName(QStringLiteral("Uzenet"));
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setIcon(QMessageBox::NoIcon);
    box->setText(text);
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    place.exec(box);
}
