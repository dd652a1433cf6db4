// One press, one answer: the rules of the window's key gate (KeyGate) and of
// its boxes, on every key path of a box and of the answer box, with
// the key events as each platform delivers them (time stamps, scan codes,
// repeat flags), a held key's repeats included. After the keys a digit
// follows at once: it must land in the answer box whenever no box is open.

#include "support/formtesting.h"
#include "platform/keygate.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWindow>

namespace {

struct KeyStep
{
    QEvent::Type type;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    ulong at;       // time stamp, ms
    bool repeat;    // marked as a repeat by the platform
};
using Keys = QList<KeyStep>;

// The X server's key codes, as the platform reports them in nativeScanCode().
quint32 scanCode(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Return: return 36;
    case Qt::Key_Enter: return 104;
    case Qt::Key_Space: return 65;
    case Qt::Key_Escape: return 9;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 23;
    case Qt::Key_I: return 31;
    case Qt::Key_N: return 57;
    case Qt::Key_X: return 53;
    case Qt::Key_5: return 14;
    case Qt::Key_9: return 18;
    default: return 0;
    }
}

// With Alt a letter still carries its text, as the X server's and Wayland's
// keyboard maps give it: a line edit would type it.
QString textOf(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if ((modifiers & Qt::AltModifier) && (key < Qt::Key_A || key > Qt::Key_Z))
        return {};
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Space: return QStringLiteral(" ");
    case Qt::Key_Escape: return QStringLiteral("\x1b");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_I: return QStringLiteral("i");
    case Qt::Key_N: return QStringLiteral("n");
    case Qt::Key_X: return QStringLiteral("x");
    case Qt::Key_5: return QStringLiteral("5");
    case Qt::Key_9: return QStringLiteral("9");
    default: return {};
    }
}

KeyStep press(Qt::Key key, ulong at, bool repeat = false, Qt::KeyboardModifiers modifiers = {})
{
    return {QEvent::KeyPress, key, modifiers, at, repeat};
}

KeyStep release(Qt::Key key, ulong at, bool repeat = false, Qt::KeyboardModifiers modifiers = {})
{
    return {QEvent::KeyRelease, key, modifiers, at, repeat};
}

Keys tap(Qt::Key key, ulong at, Qt::KeyboardModifiers modifiers = {})
{
    return {press(key, at, false, modifiers), release(key, at + 1, false, modifiers)};
}

// Held for 1.5 s, repeated every 40 ms after a 600 ms delay.
constexpr int kRepeats = 22;

// As Wayland desktops repeat it (in the client): release and press pairs,
// both marked.
Keys heldMarked(Qt::Key key, ulong at, Qt::KeyboardModifiers modifiers = {})
{
    Keys keys{press(key, at, false, modifiers)};
    for (int i = 0; i < kRepeats; ++i) {
        const ulong t = at + 600 + 40 * ulong(i);
        keys << release(key, t, true, modifiers) << press(key, t, true, modifiers);
    }
    return keys << release(key, at + 1500, false, modifiers);
}

// As an X server with detectable auto-repeat repeats it: presses alone,
// none of them marked.
Keys heldPressesOnly(Qt::Key key, ulong at, Qt::KeyboardModifiers modifiers = {})
{
    Keys keys{press(key, at, false, modifiers)};
    for (int i = 0; i < kRepeats; ++i)
        keys << press(key, at + 600 + 40 * ulong(i), false, modifiers);
    return keys << release(key, at + 1500, false, modifiers);
}

// As an X server without detectable auto-repeat repeats it: a release and a
// press with one time stamp, neither of them marked.
Keys heldPairs(Qt::Key key, ulong at, Qt::KeyboardModifiers modifiers = {})
{
    Keys keys{press(key, at, false, modifiers)};
    for (int i = 0; i < kRepeats; ++i) {
        const ulong t = at + 600 + 40 * ulong(i);
        keys << release(key, t, false, modifiers) << press(key, t, false, modifiers);
    }
    return keys << release(key, at + 1500, false, modifiers);
}

// Delivers a key as the window system does: a shortcut check for a press,
// then the key itself to the window, unless a shortcut took it.
void send(QWindow *window, const KeyStep &step)
{
    const QString text = textOf(step.key, step.modifiers);
    if (step.type == QEvent::KeyPress
        && qt_sendShortcutOverrideEvent(window, step.at, step.key, step.modifiers, text, step.repeat))
        return;
    QKeyEvent event(step.type, step.key, step.modifiers, scanCode(step.key), 0, 0, text, step.repeat);
    event.setTimestamp(step.at);
    QCoreApplication::sendEvent(window, &event);
}

void send(QWindow *window, const Keys &keys)
{
    for (const KeyStep &step : keys)
        send(window, step);
}

enum class Question { Exit, Close, NotANumber };

// How the window system repeats a held key.
enum class Repeats { Marked, PressesOnly, Pairs };

Keys held(Repeats style, Qt::Key key, ulong at, Qt::KeyboardModifiers modifiers = {})
{
    switch (style) {
    case Repeats::Marked: return heldMarked(key, at, modifiers);
    case Repeats::PressesOnly: return heldPressesOnly(key, at, modifiers);
    case Repeats::Pairs: return heldPairs(key, at, modifiers);
    }
    return {};
}

const QString kExit = QStringLiteral("Biztosan ki akarsz lépni ?");
const QString kClose = QStringLiteral("Egészen biztos vagy benne, hogy kilépsz ?");
const QString kNotANumber = QStringLiteral("Számot kell írni, nem betűt!");

} // namespace

Q_DECLARE_METATYPE(Keys)
Q_DECLARE_METATYPE(Question)
Q_DECLARE_METATYPE(Repeats)
Q_DECLARE_METATYPE(TForm1::Leaving)

class BoxKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void boxKeys_data();
    void boxKeys();
    void heldKeyThatAnswered_data();
    void heldKeyThatAnswered();
    void answerBoxKeys_data();
    void answerBoxKeys();
};

namespace {

// The window with the question open, or with "x" typed for the letters
// message; the wrong answer "99" is in the answer box before a question.
std::unique_ptr<TForm1> openAt(Question question)
{
    auto form = openWindow(29);
    QWindow *window = form->windowHandle();
    if (question == Question::NotANumber) {
        send(window, tap(Qt::Key_X, 10));
        return form;
    }
    send(window, tap(Qt::Key_9, 10) + tap(Qt::Key_9, 20) + tap(Qt::Key_Return, 30));
    if (question == Question::Exit) {
        QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    } else {
        QCloseEvent request;
        QCoreApplication::sendEvent(window, &request);
    }
    return form;
}

} // namespace

void BoxKeysTest::boxKeys_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("openAfter");          // the box still open, or none
    QTest::addColumn<TForm1::Leaving>("leavingAfter");
    QTest::addColumn<QString>("answerBoxAfter");     // after a 5 typed at once

    using L = TForm1::Leaving;
    const auto P = L::Practising;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // On the exit question: the wrong answer "99" is in the answer box.
    QTest::newRow("exit, Enter") << Question::Exit << tap(Qt::Key_Return, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, keypad Enter") << Question::Exit << tap(Qt::Key_Enter, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Enter held (marked)") << Question::Exit << heldMarked(Qt::Key_Return, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Enter held (presses)") << Question::Exit << heldPressesOnly(Qt::Key_Return, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Space") << Question::Exit << tap(Qt::Key_Space, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Space held (marked)") << Question::Exit << heldMarked(Qt::Key_Space, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Space held (presses)") << Question::Exit << heldPressesOnly(Qt::Key_Space, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Escape") << Question::Exit << tap(Qt::Key_Escape, 100) << QString() << P << "5";
    QTest::newRow("exit, Escape held") << Question::Exit << heldMarked(Qt::Key_Escape, 100) << QString() << P << "5";
    QTest::newRow("exit, n") << Question::Exit << tap(Qt::Key_N, 100) << QString() << P << "5";
    QTest::newRow("exit, Alt+N") << Question::Exit << tap(Qt::Key_N, 100, alt) << QString() << P << "5";
    QTest::newRow("exit, i") << Question::Exit << tap(Qt::Key_I, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Alt+I") << Question::Exit << tap(Qt::Key_I, 100, alt) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, i held (marked)") << Question::Exit << heldMarked(Qt::Key_I, 100) << kClose << L::AskingClose << "99";
    QTest::newRow("exit, Tab Enter") << Question::Exit << tap(Qt::Key_Tab, 100) + tap(Qt::Key_Return, 200) << QString() << P << "5";
    QTest::newRow("exit, Tab Space") << Question::Exit << tap(Qt::Key_Tab, 100) + tap(Qt::Key_Space, 200) << QString() << P << "5";
    QTest::newRow("exit, Backtab Space") << Question::Exit << tap(Qt::Key_Backtab, 100, Qt::ShiftModifier) + tap(Qt::Key_Space, 200) << QString() << P << "5";
    // A key that went down before the box opened answers nothing.
    QTest::newRow("exit, release from before") << Question::Exit << Keys{release(Qt::Key_Return, 100)} << kExit << L::AskingExit << "99";
    QTest::newRow("exit, repeat from before") << Question::Exit << Keys{release(Qt::Key_Space, 100, true), press(Qt::Key_Space, 100, true), release(Qt::Key_Space, 150)} << kExit << L::AskingExit << "99";

    QTest::newRow("close, Escape") << Question::Close << tap(Qt::Key_Escape, 100) << QString() << P << "5";
    QTest::newRow("close, n") << Question::Close << tap(Qt::Key_N, 100) << QString() << P << "5";
    QTest::newRow("close, Alt+N") << Question::Close << tap(Qt::Key_N, 100, alt) << QString() << P << "5";
    QTest::newRow("close, Enter held (marked)") << Question::Close << heldMarked(Qt::Key_Return, 100) << QString() << L::Pausing << "99";
    QTest::newRow("close, Space held (presses)") << Question::Close << heldPressesOnly(Qt::Key_Space, 100) << QString() << L::Pausing << "99";
    QTest::newRow("close, i") << Question::Close << tap(Qt::Key_I, 100) << QString() << L::Pausing << "99";

    // "x" is in the answer box; the Enter that checks it opens the box.
    QTest::newRow("letters, Enter held (marked)") << Question::NotANumber << heldMarked(Qt::Key_Return, 100) << kNotANumber << P << "x";
    QTest::newRow("letters, Enter held (presses)") << Question::NotANumber << heldPressesOnly(Qt::Key_Return, 100) << kNotANumber << P << "x";
    QTest::newRow("letters, Enter, Enter") << Question::NotANumber << tap(Qt::Key_Return, 100) + tap(Qt::Key_Return, 300) << QString() << P << "5";
    QTest::newRow("letters, Enter, Space") << Question::NotANumber << tap(Qt::Key_Return, 100) + tap(Qt::Key_Space, 300) << QString() << P << "5";
    QTest::newRow("letters, Enter, Escape") << Question::NotANumber << tap(Qt::Key_Return, 100) + tap(Qt::Key_Escape, 300) << QString() << P << "5";
    QTest::newRow("letters, Enter, Enter held") << Question::NotANumber << tap(Qt::Key_Return, 100) + heldMarked(Qt::Key_Return, 300) << QString() << P << "5";
}

void BoxKeysTest::boxKeys()
{
    QFETCH(Question, question);
    QFETCH(Keys, keys);
    QFETCH(QString, openAfter);
    QFETCH(TForm1::Leaving, leavingAfter);
    QFETCH(QString, answerBoxAfter);

    auto form = openAt(question);
    QWindow *window = form->windowHandle();
    if (question == Question::NotANumber) {
        QCOMPARE(form->Annyi->text(), QStringLiteral("x"));
    } else {
        QCOMPARE(form->practice().RosszDb, 1);
        QCOMPARE(openQuestion(), question == Question::Exit ? kExit : kClose);
    }

    send(window, keys);
    send(window, tap(Qt::Key_5, keys.constLast().at));
    QCoreApplication::processEvents();

    QCOMPARE(openQuestion(), openAfter);
    QCOMPARE(form->leaving(), leavingAfter);
    QCOMPARE(form->Annyi->text(), answerBoxAfter);
    if (openAfter.isEmpty() && leavingAfter == TForm1::Leaving::Practising)
        QCOMPARE(QApplication::focusWidget(), form->Annyi);
}

void BoxKeysTest::heldKeyThatAnswered_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<Repeats>("style");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("openAfter");
    QTest::addColumn<TForm1::Leaving>("leavingAfter");

    using L = TForm1::Leaving;
    const QList<std::pair<const char *, Repeats>> styles{
        {"marked", Repeats::Marked}, {"presses", Repeats::PressesOnly}, {"pairs", Repeats::Pairs}};
    for (const auto &[name, style] : styles) {
        // "&Nem" goes back to the answer box, which its repeats must not
        // type into: the wrong answer stays as it was, selected.
        QTest::addRow("exit, n held (%s)", name) << Question::Exit << style << Qt::Key_N << Qt::KeyboardModifiers() << QString() << L::Practising;
        QTest::addRow("exit, Alt+N held (%s)", name) << Question::Exit << style << Qt::Key_N << Qt::KeyboardModifiers(Qt::AltModifier) << QString() << L::Practising;
        QTest::addRow("close, n held (%s)", name) << Question::Close << style << Qt::Key_N << Qt::KeyboardModifiers() << QString() << L::Practising;
        // "&Igen" opens the close question at once: the repeats answer nothing there.
        QTest::addRow("exit, i held (%s)", name) << Question::Exit << style << Qt::Key_I << Qt::KeyboardModifiers() << kClose << L::AskingClose;
        QTest::addRow("exit, Alt+I held (%s)", name) << Question::Exit << style << Qt::Key_I << Qt::KeyboardModifiers(Qt::AltModifier) << kClose << L::AskingClose;
    }
    // The other tables hold Enter and Escape repeated as the other styles.
    QTest::newRow("exit, Enter held (pairs)") << Question::Exit << Repeats::Pairs << Qt::Key_Return << Qt::KeyboardModifiers() << kClose << L::AskingClose;
    QTest::newRow("exit, Escape held (pairs)") << Question::Exit << Repeats::Pairs << Qt::Key_Escape << Qt::KeyboardModifiers() << QString() << L::Practising;
    QTest::newRow("close, Escape held (pairs)") << Question::Close << Repeats::Pairs << Qt::Key_Escape << Qt::KeyboardModifiers() << QString() << L::Practising;
}

// A key whose press answered a box acts no more until it is released, on
// each platform's way of repeating it: the answer box is as the box left it,
// and the next key typed acts on it as usual.
void BoxKeysTest::heldKeyThatAnswered()
{
    QFETCH(Question, question);
    QFETCH(Repeats, style);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, openAfter);
    QFETCH(TForm1::Leaving, leavingAfter);

    auto form = openAt(question);
    QWindow *window = form->windowHandle();
    QCOMPARE(openQuestion(), question == Question::Exit ? kExit : kClose);

    KeyGate::of(form.get())->setReleaseAndPressRepeats(style == Repeats::Pairs);
    send(window, held(style, key, 100, modifiers));
    QCOMPARE(openQuestion(), openAfter);
    QCOMPARE(form->leaving(), leavingAfter);
    QCOMPARE(form->Annyi->text(), QStringLiteral("99"));
    QCOMPARE(form->practice().OsszDb, 1);
    if (!openAfter.isEmpty())
        return;
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    QCOMPARE(form->Annyi->selectedText(), QStringLiteral("99"));

    // A fresh press of the same key acts again.
    send(window, tap(key, 2000));
    QCOMPARE(openQuestion(), QString());
    QCOMPARE(form->Annyi->text(), key == Qt::Key_Escape ? QStringLiteral("99") : QStringLiteral("n"));
}

void BoxKeysTest::answerBoxKeys_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<int>("checks");

    QTest::newRow("Enter") << tap(Qt::Key_Return, 100) << 1;
    QTest::newRow("Enter held (marked)") << heldMarked(Qt::Key_Return, 100) << 1;
    QTest::newRow("Enter held (presses)") << heldPressesOnly(Qt::Key_Return, 100) << 1;
    // A scripted or on-screen keyboard may press a key again in the very
    // millisecond it let it go: that is a second press.
    QTest::newRow("Enter twice, no time between") << Keys{press(Qt::Key_Return, 100), release(Qt::Key_Return, 180), press(Qt::Key_Return, 180), release(Qt::Key_Return, 260)} << 2;
    QTest::newRow("keypad Enter while Enter is down") << Keys{press(Qt::Key_Return, 100), press(Qt::Key_Enter, 150), release(Qt::Key_Enter, 200), release(Qt::Key_Return, 250)} << 2;
}

void BoxKeysTest::answerBoxKeys()
{
    QFETCH(Keys, keys);
    QFETCH(int, checks);
    auto form = openWindow(31);
    QWindow *window = form->windowHandle();
    send(window, tap(Qt::Key_9, 10) + tap(Qt::Key_9, 20));
    send(window, keys);
    QCOMPARE(form->practice().OsszDb, checks);
    QCOMPARE(form->practice().RosszDb, checks);
    QCOMPARE(form->Annyi->selectedText(), QStringLiteral("99"));

    // A key whose release went to another window is up again when it
    // comes back.
    send(window, press(Qt::Key_Return, 5000));
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(window, &away);
    send(window, tap(Qt::Key_Return, 9000));
    QCOMPARE(form->practice().RosszDb, checks + 2);
}

QTEST_MAIN(BoxKeysTest)
#include "tst_boxkeys.moc"
