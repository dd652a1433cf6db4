#include "platform/dialogs.h"
#include "platform/windowshape.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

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

// A box is a dialog of the window that opens it: transient for it (so the
// desktop keeps it above the window and may place it over it), with a title
// and a close button but no minimise or maximise button.
void makeDialogOf(QMessageBox &box)
{
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowCloseButtonHint);
    box.setWindowModality(Qt::ApplicationModal);
}

// Where the toolkit draws the title bar itself (Wayland desktops without
// server-side decorations), the caption is centred between the icon and the
// title-bar buttons; the box is made wide enough to leave it whole.
void keepCaptionReadable(QMessageBox &box)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QFont captionFont = box.font();
    captionFont.setBold(true);
    const int caption = QFontMetrics(captionFont).horizontalAdvance(box.windowTitle());
    constexpr int titleBarButtonsEachSide = 90;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(caption + 2 * titleBarButtonsEachSide, 0), grid->rowCount(), 0,
                      1, grid->columnCount());
}

// Centred over the window that opened it, where the desktop lets a program
// place its windows; elsewhere the desktop's own placement applies.
void placeOverParent(QMessageBox &box, QWidget *parent)
{
    keepCaptionReadable(box);
    box.adjustSize();
    if (!parent || !parent->window()->isVisible()) {
        centreOnScreen(&box);
        return;
    }
    QRect frame = box.frameGeometry();
    frame.moveCenter(parent->window()->frameGeometry().center());
    box.move(frame.topLeft());
}

// The window that opened a box gets the keyboard back when it closes, also
// where no window manager would hand it back.
void giveBackActivation(QWidget *parent)
{
    if (parent && parent->window()->isVisible())
        parent->window()->activateWindow();
}

} // namespace

ConfirmResult confirm(QWidget *parent, const QString &question)
{
    ConfirmationBox box(parent);
    box.setObjectName(QStringLiteral("Megerositesek"));
    box.setWindowTitle(QStringLiteral("Megerősítés"));
    box.setIcon(QMessageBox::Question);
    box.setText(question);
    box.setTextFormat(Qt::PlainText);
    makeDialogOf(box);
    QPushButton *yes = box.addButton(QStringLiteral("&Igen"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&Nem"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("Igen"));
    no->setObjectName(QStringLiteral("Nem"));
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    placeOverParent(box, parent);
    box.exec();
    giveBackActivation(parent);

    if (box.closedFromTitleBar)
        return ConfirmResult::Cancel;
    if (box.clickedButton() == yes)
        return ConfirmResult::Yes;
    if (box.clickedButton() == no)
        return ConfirmResult::No;
    return ConfirmResult::Cancel;
}

void showMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("Uzenet"));
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setIcon(QMessageBox::NoIcon);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    makeDialogOf(box);
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    placeOverParent(box, parent);
    box.exec();
    giveBackActivation(parent);
}
