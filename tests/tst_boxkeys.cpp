// One press, one answer: every key path of a box and of the answer box, with
// the key events as each platform delivers them (time stamps, scan codes,
// repeat flags), a held key's repeats included. After the keys a digit
// follows at once: it must land in the answer box whenever no box is open.

#include "support/formtesting.h"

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

QString textOf(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::AltModifier)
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
Keys heldMarked(Qt::Key key, ulong at)
{
    Keys keys{press(key, at)};
    for (int i = 0; i < kRepeats; ++i) {
        const ulong t = at + 600 + 40 * ulong(i);
        keys << release(key, t, true) << press(key, t, true);
    }
    return keys << release(key, at + 1500);
}

// As an X server with detectable auto-repeat repeats it: presses alone,
// none of them marked.
Keys heldPressesOnly(Qt::Key key, ulong at)
{
    Keys keys{press(key, at)};
    for (int i = 0; i < kRepeats; ++i)
        keys << press(key, at + 600 + 40 * ulong(i));
    return keys << release(key, at + 1500);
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

const QString kExit = QStringLiteral("Biztosan ki akarsz lépni ?");
const QString kClose = QStringLiteral("Egészen biztos vagy benne, hogy kilépsz ?");
const QString kNotANumber = QStringLiteral("Számot kell írni, nem betűt!");

} // namespace

Q_DECLARE_METATYPE(Keys)
Q_DECLARE_METATYPE(Question)
Q_DECLARE_METATYPE(TForm1::Leaving)

class BoxKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void boxKeys_data();
    void boxKeys();
    void answerBoxKeys_data();
    void answerBoxKeys();
};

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

    auto form = openWindow(29);
    QWindow *window = form->windowHandle();
    if (question == Question::NotANumber) {
        send(window, tap(Qt::Key_X, 10));
        QCOMPARE(form->Annyi->text(), QStringLiteral("x"));
    } else {
        send(window, tap(Qt::Key_9, 10) + tap(Qt::Key_9, 20) + tap(Qt::Key_Return, 30));
        QCOMPARE(form->practice().RosszDb, 1);
        if (question == Question::Exit) {
            QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
        } else {
            QCloseEvent request;
            QCoreApplication::sendEvent(window, &request);
        }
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
