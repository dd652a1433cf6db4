#include "platform/announcer.h"
#include "platform/announcer_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Marks a widget that a screen reader should see in another role, and one
// that it should see as modal.
constexpr char roleProperty[] = "vindokaAccessibleRole";
constexpr char modalProperty[] = "vindokaAccessibleModal";
// Marks a widget that a screen reader should not see at all, and one whose
// name it should not hear for now.
constexpr char unseenProperty[] = "vindokaAccessibleUnseen";
constexpr char unnamedProperty[] = "vindokaAccessibleUnnamed";
// A control's name, read through its interface: a property changes silently.
constexpr char quietNameProperty[] = "vindokaQuietName";

class RoleInterface : public QAccessibleWidget
{
public:
    RoleInterface(QWidget *widget, QAccessible::Role role, bool modal, bool unseen)
        : QAccessibleWidget(widget, role), modal(modal), unseen(unseen)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = modal;
        s.invisible = s.invisible || unseen;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (unseen || (t == QAccessible::Name && widget()->property(unnamedProperty).toBool()))
            return {};
        return QAccessibleWidget::text(t);
    }

private:
    bool modal;
    bool unseen;
};

// A one-line text box as a screen reader reads it, named by its quiet name.
// Qt's own interface would send every change of the name, and (up to Qt 6.4)
// tells text attribute runs of no length, by which Orca 43 drops the last
// character of a text it reads as it comes to the box ("ab" for "abc").
class QuietLineEdit : public QAccessibleWidget,
                      public QAccessibleTextInterface,
                      public QAccessibleEditableTextInterface
{
public:
    explicit QuietLineEdit(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit *edit() const { return static_cast<QLineEdit *>(object()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return edit()->property(quietNameProperty).toString();
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !edit()->isReadOnly();
        s.readOnly = edit()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    // Text.
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && edit()->hasSelectedText()) {
            *start = edit()->selectionStart();
            *end = *start + edit()->selectionLength();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int /*index*/) override { edit()->deselect(); }
    void setSelection(int /*index*/, int start, int end) override { edit()->setSelection(start, end - start); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override { return edit()->text().mid(start, end - start); }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // Between where the cursor would stand before and after the character.
        const QString text = edit()->text();
        if (offset < 0 || offset >= text.size())
            return {};
        const QFontMetrics metrics(edit()->font());
        const QRect inside = edit()->rect().marginsRemoved(edit()->textMargins());
        const int width = metrics.horizontalAdvance(text);
        int left = inside.left();
        if (edit()->alignment() & Qt::AlignHCenter)
            left += (inside.width() - width) / 2;
        else if (edit()->alignment() & Qt::AlignRight)
            left = inside.right() - width;
        const QRect local(left + metrics.horizontalAdvance(text.left(offset)),
                          inside.top() + (inside.height() - metrics.height()) / 2,
                          metrics.horizontalAdvance(text.at(offset)), metrics.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int /*start*/, int end) override { edit()->setCursorPosition(end); }
    QString attributes(int offset, int *start, int *end) const override
    {
        // One run, the whole text, with no attributes of its own.
        *start = 0;
        *end = characterCount();
        if (offset < 0 || offset > *end)
            *start = *end = offset;
        return {};
    }

    // Editable text, as a typed key would edit it.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        if (edit()->isReadOnly())
            return;
        edit()->setSelection(start, end - start);
        edit()->insert(text);
    }
};

QAccessibleInterface *roleFactory(const QString & /*className*/, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *edit = qobject_cast<QLineEdit *>(object); edit && edit->property(quietNameProperty).isValid())
        return new QuietLineEdit(edit);
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()),
                             object->property(modalProperty).toBool(), object->property(unseenProperty).toBool());
}

// The factory is asked before Qt's own, but only for interfaces not made yet:
// one Qt made already (the widget was announced while it was built) is
// dropped, so that the next question goes to the factory.
void installRoleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Drops the widget's interface unless current() finds it is the one the
// factory makes for it now.
template <typename Current>
void dropInterfaceUnless(QWidget *widget, Current current)
{
    installRoleFactory();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !current(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace

void giveRole(QWidget *widget, QAccessible::Role role, bool modal, bool unseen)
{
    widget->setProperty(roleProperty, int(role));
    widget->setProperty(modalProperty, modal);
    widget->setProperty(unseenProperty, unseen);
    dropInterfaceUnless(widget, [&](QAccessibleInterface *iface) {
        return dynamic_cast<RoleInterface *>(iface) && iface->role() == role && iface->state().modal == modal;
    });
}

void makeUnseen(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setGeometry(0, 0, 0, 0);
}

Announcer::Announcer(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("Announcer"));
    makeUnseen(this);
    build();
}

void Announcer::say(const QString &text)
{
    if (!scheduled) {
        scheduled = true;
        QTimer::singleShot(0, this, [this] {
            scheduled = false;
            speakNow();
        });
    }
    pending << text;
}

void Announcer::discard()
{
    pending.clear();
}

QString Announcer::take()
{
    last = pending.join(QLatin1Char(' '));
    pending.clear();
    return last;
}

void Announcer::speakNow()
{
    if (!pending.isEmpty())
        deliver(take());
}

void Announcer::speakWith(QuietName *next)
{
    if (pending.isEmpty())
        return;
    if (screenReader.newsInFocusName)
        next->setNews(take());
    else
        deliver(take());   // spoken first when the focus moves after it
}

QuietName::QuietName(QWidget *named) : QObject(named), named(named)
{
    lasting = named->accessibleName();
    apply();
    // A text box's interface from now on is the one that reads the quiet name.
    if (qobject_cast<QLineEdit *>(named))
        dropInterfaceUnless(named, [](QAccessibleInterface *iface) { return dynamic_cast<QuietLineEdit *>(iface); });
    named->installEventFilter(this);
}

QString quietNameOf(const QWidget *widget)
{
    return widget->property(quietNameProperty).toString();
}

void QuietName::setName(const QString &name)
{
    lasting = name;
    news.clear();
    sequel.clear();
    apply();
    readAfresh();
}

void QuietName::readAfresh()
{
    if (!named->hasFocus())
        return;
    // Told that the box it reads takes the focus again, Orca 48 drops what
    // it kept of it, and says nothing of a focus that stays where it is.
    if (screenReader.keepsNames) {
        QAccessibleEvent again(named, QAccessible::Focus);
        QAccessible::updateAccessibility(&again);
    }
    // Told that the box's selection changed when it did not, a screen reader
    // says nothing but draws the box's braille line again (Orca 48 only when
    // a click or a key it knows of came just before): a message it flashes
    // on the line next then gives way to the box as it is now, not as it
    // was before the message (the exercise before).
    if (auto *edit = qobject_cast<QLineEdit *>(named); edit && !edit->hasSelectedText()) {
        QAccessibleTextSelectionEvent redraw(edit, edit->cursorPosition(), edit->cursorPosition());
        QAccessible::updateAccessibility(&redraw);
    }
}

void QuietName::setNews(const QString &text)
{
    news = text;
    apply();
}

void QuietName::setSequel(const QString &text)
{
    sequel = text;
    apply();
}

void QuietName::apply()
{
    QString name = news.isEmpty() ? lasting : news + QLatin1Char(' ') + lasting;
    if (!sequel.isEmpty())
        name += QStringLiteral(". ") + sequel;   // a sentence of its own
    named->setProperty(quietNameProperty, name);
}

bool QuietName::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == named && event->type() == QEvent::FocusOut) {
        news.clear();
        sequel.clear();
        apply();
    }
    return false;
}

namespace {

// The group's name goes as the keyboard moves from one of its radios to
// another, before the radio is told to have the focus, and comes back as the
// keyboard leaves the group. So does the window's: a reader that finds no
// name on the group takes the next named container around it for the group,
// and Qt shows a plain top-level widget as one (a filler named by the title).
// Neither change is spoken: a screen reader says no name that went, nor one
// of a widget without the keyboard.
class GroupName : public QObject
{
public:
    explicit GroupName(QWidget *panel) : QObject(panel), named{panel, panel->window()}
    {
        // The panel has the program's interface already; the window gets it
        // too, in the role Qt gives it, so that its name can be kept out.
        const QAccessibleInterface *window = QAccessible::queryAccessibleInterface(named[1]);
        giveRole(named[1], window ? window->role() : QAccessible::Client);
        connect(qApp, &QApplication::focusChanged, this, &GroupName::focusMoved);
    }

private:
    bool isRadioInside(const QWidget *widget) const
    {
        return qobject_cast<const QRadioButton *>(widget) && named[0]->isAncestorOf(widget);
    }

    void focusMoved(QWidget *old, QWidget *now)
    {
        const bool quiet = isRadioInside(old) && isRadioInside(now);
        if (quiet == named[0]->property(unnamedProperty).toBool())
            return;
        for (QWidget *widget : named) {
            widget->setProperty(unnamedProperty, quiet);
            QAccessibleEvent changed(widget, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
    }

    QWidget *named[2];
};

} // namespace

void exposeAsGroup(QWidget *panel)
{
    giveRole(panel, QAccessible::Grouping);
    if (screenReader.repeatsGroupName)
        new GroupName(panel);
}

void exposeAsModalDialog(QWidget *panel, QMessageBox *box)
{
    giveRole(panel, QAccessible::Dialog, true);
    giveRole(box, QAccessible::Client);   // a filler, with no name: layout only
    if (!screenReader.dialogTextOnButton)
        return;
    auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QAbstractButton *first = box->defaultButton();
    if (!first && !box->buttons().isEmpty())
        first = box->buttons().constFirst();
    if (!text || !first)
        return;
    first->setAccessibleName(text->text() + QLatin1Char(' ') + QString(first->text()).remove(QLatin1Char('&')));
    giveRole(text, QAccessible::StaticText, false, true);
}
