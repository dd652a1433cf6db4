#include "platform/dialogs.h"
#include "platform/announcer.h"
#include "platform/keygate.h"
#include "platform/modallayer.h"
#include "platform/windowshape.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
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
        done(int(BoxResult::Cancel));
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
        // A dialog window to a screen reader, read once with its question.
        exposeAsModalDialog(this, &box);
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

} // namespace

OpenBox::OpenBox(QWidget *asking, QMessageBox *box)
    : QObject(box), box(box), window(asking ? asking->window() : nullptr), asking(asking)
{
}

// A box that goes unanswered goes with its window, and the window's layer
// with it.
OpenBox::~OpenBox() = default;

void OpenBox::open()
{
    box->setTextFormat(Qt::PlainText);
    if (!window || !window->isVisible()) {
        // Nothing on screen to put it in: a dialog window of its own.
        box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowCloseButtonHint);
        box->setWindowModality(Qt::ApplicationModal);
        box->adjustSize();
        centreOnScreen(box);
        connect(box, &QDialog::finished, this, &OpenBox::finish);
        gate = KeyGate::of(box);
        pressesBefore = gate->pressesSoFar();
        box->show();
        keepKeyboardOnButtons();
        keys = box->windowHandle();
        if (keys)
            keys->installEventFilter(this);
        return;
    }

    layer = ModalLayer::of(window);
    gate = KeyGate::of(window);
    pressesBefore = gate->pressesSoFar();
    auto *boxPanel = new BoxPanel(layer);
    panel = boxPanel;
    keyboardAfter = asking && asking->focusPolicy() != Qt::NoFocus ? asking.data() : window->focusWidget();
    boxPanel->carry(*box);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    layer->beginBox();
    connect(box, &QDialog::finished, this, &OpenBox::finish);
    boxPanel->show();
    box->show();   // sized and laid out before it takes the keyboard
    keepKeyboardOnButtons();
    // The keyboard starts on the default button, as in a dialog window,
    // and the button shows it from the start, as it would after a Tab.
    focusShownBefore = window->testAttribute(Qt::WA_KeyboardFocusChange);
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    QAbstractButton *first = box->defaultButton();
    if (!first && !box->buttons().isEmpty())
        first = box->buttons().constFirst();
    if (first)
        first->setFocus(Qt::ActiveWindowFocusReason);
    // Every key reaches the window's native window before any widget in it.
    keys = window->windowHandle();
    if (keys)
        keys->installEventFilter(this);
    if (!window->isActiveWindow())
        window->activateWindow();
}

// The question is not for selecting: a click on it would take the keyboard
// from the buttons, and Space would answer nothing. Set once the box is
// shown: set before, it did not hold.
void OpenBox::keepKeyboardOnButtons()
{
    box->setTextInteractionFlags(Qt::NoTextInteraction);
}

// The answer is handled in the event that gave it, so that a key typed right
// after it already finds the keyboard where the answer left it. The layer
// stays up until then: a box that the answer opens, or the pause, takes the
// keyboard straight from this box, never by way of the controls beneath.
void OpenBox::finish()
{
    if (finished)
        return;
    finished = true;
    if (keys)
        keys->removeEventFilter(this);
    // The key that answered has done its work, wherever the keyboard goes.
    if (gate)
        gate->spendKeysDown();
    if (panel) {
        panel->hide();
        window->setAttribute(Qt::WA_KeyboardFocusChange, focusShownBefore);
    }
    const BoxResult answer = result();
    // The box (and this with it) goes once the answer has been handled.
    if (panel)
        panel->deleteLater();
    else
        box->deleteLater();
    // A handler may take the window, and this with it.
    const QPointer<ModalLayer> under = layer;
    const QPointer<QWidget> after = keyboardAfter;
    emit answered(answer);
    if (!under)
        return;
    under->endBox();
    if (!under->isUp() && after)
        after->setFocus(Qt::OtherFocusReason);
}

BoxResult OpenBox::result() const
{
    if (auto *confirmation = dynamic_cast<ConfirmationBox *>(box)) {
        if (confirmation->closedFromTitleBar)
            return BoxResult::Cancel;
        if (box->buttonRole(box->clickedButton()) == QMessageBox::YesRole)
            return BoxResult::Yes;
        if (box->buttonRole(box->clickedButton()) == QMessageBox::NoRole)
            return BoxResult::No;
        return BoxResult::Cancel;
    }
    return BoxResult::Ok;
}

bool OpenBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != keys)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return takeKey(event);
    default:
        return false;
    }
}

// True for a key the box does not get.
bool OpenBox::takeKey(QEvent *event)
{
    auto *key = static_cast<QKeyEvent *>(event);
    const bool repeat = gate ? gate->isRepeat(key) : key->isAutoRepeat();
    bool taken = true;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No shortcut acts while the box is open: its press comes next, and
        // the box's access keys are handled there.
        break;
    case QEvent::KeyPress:
        if (repeat)
            break;
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            // A button's own access key only starts an animated click, and
            // a digit typed meanwhile would reach the box still open.
            if (QAbstractButton *button = accessKeyButton(key->key())) {
                button->setFocus(Qt::ShortcutFocusReason);
                button->click();
                break;
            }
        }
        taken = false;
        break;
    default:   // a release: only of a key pressed here, and never a repeat's
        taken = repeat || !gate || gate->pressEndedBy(key) <= pressesBefore;
        break;
    }
    if (taken)
        key->accept();
    return taken;
}

QAbstractButton *OpenBox::accessKeyButton(int key) const
{
    for (QAbstractButton *button : box->buttons()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        if (!mnemonic.isEmpty() && mnemonic[0].key() == key && button->isEnabled() && button->isVisible())
            return button;
    }
    return nullptr;
}

OpenBox *confirm(QWidget *asking, const QString &question)
{
    auto *box = new ConfirmationBox(asking ? asking->window() : nullptr);
    box->setObjectName(QStringLiteral("Megerositesek"));
    box->setWindowTitle(QStringLiteral("Megerősítés"));
    box->setIcon(QMessageBox::Question);
    box->setText(question);
    QPushButton *yes = box->addButton(QStringLiteral("&Igen"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QStringLiteral("&Nem"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("Igen"));
    no->setObjectName(QStringLiteral("Nem"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    auto *open = new OpenBox(asking, box);
    open->open();
    return open;
}

OpenBox *showMessage(QWidget *asking, const QString &text)
{
    auto *box = new QMessageBox(asking ? asking->window() : nullptr);
    box->setObjectName(QStringLiteral("Uzenet"));
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setIcon(QMessageBox::NoIcon);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    auto *open = new OpenBox(asking, box);
    open->open();
    return open;
}
