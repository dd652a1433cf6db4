// A seeded monkey run: thousands of random clicks and key presses on the real
// window, every box it opens answered at random, and the practice's
// invariants checked after each event. The program is never let go: the
// close question is always answered "Nem".
//
//   VINDOKA_MONKEY_SEED=<n>     replays a run (every run prints its seed)
//   VINDOKA_MONKEY_EVENTS=<n>   how many events to send (default 20000)

#include "support/formtesting.h"

#include <QRadioButton>

#include <deque>
#include <random>

namespace {

const QString kNotANumber = QStringLiteral("Számot kell írni, nem betűt!");
const QString kExitQuestion = QStringLiteral("Biztosan ki akarsz lépni ?");
const QString kCloseQuestion = QStringLiteral("Egészen biztos vagy benne, hogy kilépsz ?");

constexpr unsigned kDefaultSeed = 1957;
constexpr unsigned kDefaultEvents = 20000;

unsigned fromEnvironment(const char *name, unsigned fallback)
{
    bool ok = false;
    const unsigned value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

using Dice = std::mt19937;

template <typename T>
T pick(Dice &dice, std::initializer_list<T> choices)
{
    const auto k = std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(dice);
    return *(choices.begin() + k);
}

bool chance(Dice &dice, double p)
{
    return std::bernoulli_distribution(p)(dice);
}

// Answers whatever modal box is up, before the next event, as a child would.
// Draws from the same dice as the events, so a seed replays the whole run.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(Dice &dice) : dice(dice) {}

    int notANumberSinceReset = 0;
    int notANumber = 0;
    int exitQuestions = 0;
    int closeQuestions = 0;
    QStringList faults;   // whatever went wrong with a box

    void answerOpenBox()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && !qobject_cast<QMessageBox *>(modal)) {
            faults << QStringLiteral("unexpected modal window %1").arg(modal->metaObject()->className());
            modal->close();
            return;
        }
        QMessageBox *box = openBox();
        if (!box) {
            inactiveFor.invalidate();
            return;
        }
        // A box is answered once it has the keyboard, as a child would see it;
        // one that never gets it is a fault, but must not hang the run.
        if (!box->isActiveWindow()) {
            if (!inactiveFor.isValid())
                inactiveFor.start();
            if (inactiveFor.elapsed() < 5000)
                return;
            faults << QStringLiteral("box \"%1\" never became active").arg(box->text());
        }
        inactiveFor.invalidate();

        const QString text = box->text();
        if (text == kNotANumber) {
            ++notANumber;
            ++notANumberSinceReset;
            answerBox(box, pick(dice, {Answer::Ok, Answer::Enter, Answer::Escape, Answer::TitleBarClose}));
        } else if (text == kExitQuestion) {
            ++exitQuestions;
            answerBox(box, pick(dice, {Answer::Igen, Answer::Nem, Answer::Escape, Answer::Enter,
                                       Answer::TitleBarClose}));
        } else if (text == kCloseQuestion) {
            // Any other answer would end the program.
            ++closeQuestions;
            answerBox(box, pick(dice, {Answer::Nem, Answer::Escape}));
        } else {
            faults << QStringLiteral("unexpected box \"%1\"").arg(text);
            box->done(0);
        }
    }

private:
    Dice &dice;
    QElapsedTimer inactiveFor;
};

// One event as the monkey sends it: what it was (for the failure message) and
// how to send it.
struct Step
{
    QString what;
    std::function<void()> send;
};

QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Keys go where the keyboard is.
QWidget *keyTarget(TForm1 &form)
{
    if (QWidget *focused = QApplication::focusWidget())
        return focused;
    return form.focusWidget() ? form.focusWidget() : &form;
}

Step keyStep(TForm1 &form, Qt::Key key, const QString &text = {}, Qt::KeyboardModifiers mods = {})
{
    const QString label = text.isEmpty() ? QKeySequence(QKeyCombination(mods, key)).toString() : text;
    return {QStringLiteral("key %1").arg(label), [&form, key, text, mods] {
                QTest::sendKeyEvent(QTest::Click, keyTarget(form), key, text, mods);
            }};
}

Step randomKey(TForm1 &form, Dice &dice)
{
    enum Kind { Digit, Letter, Sign, Accented, Enter, Tab, BackTab, Space, Escape, Backspace, Arrow };
    std::discrete_distribution<int> kinds{30, 14, 3, 2, 15, 7, 2, 6, 4, 8, 9};
    switch (kinds(dice)) {
    case Digit: {
        const int d = std::uniform_int_distribution<int>(0, 9)(dice);
        return keyStep(form, Qt::Key(Qt::Key_0 + d), QString::number(d));
    }
    case Letter: {
        const int k = std::uniform_int_distribution<int>(0, 25)(dice);
        return keyStep(form, Qt::Key(Qt::Key_A + k), QString(QChar(u'a' + k)));
    }
    case Sign: {
        // The forms a number may take: a sign or a hexadecimal prefix.
        const auto [key, text] = pick<std::pair<Qt::Key, const char *>>(
            dice, {{Qt::Key_Minus, "-"}, {Qt::Key_Plus, "+"}, {Qt::Key_Dollar, "$"}});
        return keyStep(form, key, QString::fromLatin1(text));
    }
    case Accented: {
        const auto [key, text] = pick<std::pair<Qt::Key, const char16_t *>>(
            dice, {{Qt::Key_Aacute, u"á"}, {Qt::Key_Eacute, u"é"}, {Qt::Key_unknown, u"ő"},
                   {Qt::Key_unknown, u"ű"}});
        return keyStep(form, key, QString::fromUtf16(text));
    }
    case Enter:
        return keyStep(form, chance(dice, 0.8) ? Qt::Key_Return : Qt::Key_Enter);
    case Tab:
        return keyStep(form, Qt::Key_Tab);
    case BackTab:
        return keyStep(form, Qt::Key_Tab, {}, Qt::ShiftModifier);
    case Space:
        return keyStep(form, Qt::Key_Space, QStringLiteral(" "));
    case Escape:
        return keyStep(form, Qt::Key_Escape);
    case Backspace:
        return keyStep(form, Qt::Key_Backspace);
    default:
        return keyStep(form, pick(dice, {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}));
    }
}

// A click anywhere on the window, delivered to whatever is under the point.
Step randomClick(TForm1 &form, Dice &dice)
{
    const QPoint at(std::uniform_int_distribution<int>(0, form.width() - 1)(dice),
                    std::uniform_int_distribution<int>(0, form.height() - 1)(dice));
    QWidget *under = form.childAt(at);
    if (!under)
        under = &form;
    const QPoint local = under->mapFrom(&form, at);
    const double roll = std::uniform_real_distribution<double>(0, 1)(dice);
    const Qt::MouseButton button = roll < 0.9 ? Qt::LeftButton : Qt::RightButton;
    const bool twice = roll >= 0.85 && roll < 0.9;
    return {QStringLiteral("%1%2 click at (%3,%4) on %5")
                .arg(twice ? "double " : "", button == Qt::LeftButton ? "left" : "right")
                .arg(at.x()).arg(at.y()).arg(nameOf(under)),
            [under, button, local, twice] {
                if (twice)
                    QTest::mouseDClick(under, button, {}, local);
                else
                    QTest::mouseClick(under, button, {}, local);
            }};
}

// The right answer typed as a child would: click into the box, select what
// is there, type, Enter. Random digits would hardly ever be right.
void typeRightAnswer(TForm1 &form, std::deque<Step> &steps)
{
    const int answer = rightAnswer(form);
    steps.push_back({QStringLiteral("click into Annyi"), [&form] {
                         QTest::mouseClick(form.Annyi, Qt::LeftButton, {}, form.Annyi->rect().center());
                     }});
    steps.push_back(keyStep(form, Qt::Key_A, {}, Qt::ControlModifier));
    for (const QChar digit : QString::number(answer))
        steps.push_back(keyStep(form, Qt::Key(Qt::Key_0 + digit.digitValue()), QString(digit)));
    steps.push_back(keyStep(form, Qt::Key_Return));
}

QList<QRadioButton *> radios(const TForm1 &form)
{
    return {form.RB1, form.RB2, form.RB3, form.RB4, form.RB5, form.RB6,
            form.RB7, form.RB8, form.RB9, form.RB10, form.RB11};
}

// What must hold after any event; empty when it all does.
QString brokenInvariant(const TForm1 &form, int notANumberSinceReset)
{
    const PracticeState &s = form.practice();
    const QList<QRadioButton *> tables = radios(form);
    int checked = 0;
    int table = 0;
    for (int k = 0; k < 11; ++k) {
        if (tables[k]->isChecked()) {
            ++checked;
            table = k < 10 ? k + 1 : s.VeletlenSzam;
        }
    }
    if (checked != 1)
        return QStringLiteral("%1 table buttons are checked").arg(checked);
    if (table < 1 || table > 10)
        return QStringLiteral("the random table is %1").arg(table);
    if (form.Mennyi->text() != QString::number(table))
        return QStringLiteral("table %1 is chosen but Mennyi shows \"%2\"").arg(table).arg(form.Mennyi->text());
    if (form.Hanyszor->text() != QString::number(s.HanyszorErtek))
        return QStringLiteral("Hanyszor shows \"%1\", HanyszorErtek is %2").arg(form.Hanyszor->text()).arg(s.HanyszorErtek);
    if (s.SzorzasMod) {
        if (s.HanyszorErtek < 0 || s.HanyszorErtek > 10)
            return QStringLiteral("multiplier %1 is out of 0..10").arg(s.HanyszorErtek);
        if (form.SzorzasJel->text() != QStringLiteral("*"))
            return QStringLiteral("multiplication shows the sign \"%1\"").arg(form.SzorzasJel->text());
    } else {
        if (s.Eredmeny < 0 || s.Eredmeny > 10 || s.HanyszorErtek != table * s.Eredmeny)
            return QStringLiteral("division %1 : %2 with result %3").arg(s.HanyszorErtek).arg(table).arg(s.Eredmeny);
        if (form.SzorzasJel->text() != QStringLiteral(":"))
            return QStringLiteral("division shows the sign \"%1\"").arg(form.SzorzasJel->text());
    }
    const std::pair<const QLabel *, int> counters[] = {
        {form.OsszKerdes, s.OsszDb}, {form.RosszValasz, s.RosszDb}, {form.JoValasz, s.JoDb}};
    for (const auto &[label, value] : counters)
        if (label->text() != QString::number(value))
            return QStringLiteral("%1 shows \"%2\" for %3").arg(nameOf(label), label->text()).arg(value);
    if (s.OsszDb != s.JoDb + s.RosszDb + notANumberSinceReset)
        return QStringLiteral("%1 questions, but %2 right, %3 wrong and %4 not numbers")
            .arg(s.OsszDb).arg(s.JoDb).arg(s.RosszDb).arg(notANumberSinceReset);
    if (form.Annyi->text().size() > 3)
        return QStringLiteral("Annyi holds \"%1\"").arg(form.Annyi->text());
    if (!form.isVisible())
        return QStringLiteral("the window has gone");
    if (QWidget *box = openBox())
        return QStringLiteral("a box is still open: %1").arg(nameOf(box));
    return {};
}

// The offscreen platform warns about every box it shows; a thousand copies
// would bury whatever else the run has to say.
QtMessageHandler passOn = nullptr;

void dropBoxSizeWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message == QStringLiteral("This plugin does not support propagateSizeHints()"))
        return;
    passOn(type, context, message);
}

} // namespace

class MonkeyTest : public QObject
{
    Q_OBJECT

private slots:
    void randomEvents();
};

void MonkeyTest::randomEvents()
{
    const unsigned seed = fromEnvironment("VINDOKA_MONKEY_SEED", kDefaultSeed);
    const unsigned events = fromEnvironment("VINDOKA_MONKEY_EVENTS", kDefaultEvents);
    qInfo("monkey seed %u, %u events (replay with VINDOKA_MONKEY_SEED=%u)", seed, events, seed);

    passOn = qInstallMessageHandler(dropBoxSizeWarnings);
    const auto restore = qScopeGuard([] { qInstallMessageHandler(passOn); });

    auto form = openWindow(seed);
    Dice dice(seed);
    BoxAnswerer answerer(dice);
    int goodbyes = 0;
    connect(form.get(), &TForm1::cueRequested, this, [&goodbyes](const QString &cue) {
        goodbyes += cue == QStringLiteral("ByeBye");
    });
    bool resetNow = false;
    connect(form->Nullazas, &QPushButton::clicked, this, [&] {
        answerer.notANumberSinceReset = 0;
        resetNow = true;
    });

    struct {
        int right = 0, wrong = 0, multiplication = 0, division = 0, random = 0, resets = 0;
    } seen;
    QElapsedTimer clock;
    clock.start();
    std::deque<Step> steps;
    for (unsigned index = 0; index < events; ++index) {
        if (steps.empty()) {
            const double roll = std::uniform_real_distribution<double>(0, 1)(dice);
            if (roll < 0.4)
                steps.push_back(randomClick(*form, dice));
            else if (roll < 0.92)
                steps.push_back(randomKey(*form, dice));
            else
                typeRightAnswer(*form, steps);
        }
        const Step step = steps.front();
        steps.pop_front();
        const PracticeState before = form->practice();
        const bool randomTable = form->RB11->isChecked();
        resetNow = false;

        step.send();
        QCoreApplication::processEvents();
        // The box an event opened is answered before the next event; an answer
        // may open the next box at once.
        QElapsedTimer answering;
        answering.start();
        while (openBox() && answering.elapsed() < 6000) {
            answerer.answerOpenBox();
            QCoreApplication::processEvents();
        }
        // Answered boxes go once control is back in an event loop, and this
        // loop is none.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const PracticeState &after = form->practice();
        QString broken = brokenInvariant(*form, answerer.notANumberSinceReset);
        if (broken.isEmpty() && !answerer.faults.isEmpty())
            broken = answerer.faults.join(QStringLiteral("; "));
        if (broken.isEmpty() && goodbyes > 0)
            broken = QStringLiteral("the goodbye cue was asked for");
        // One event checks at most one answer; the reset button zeroes all three.
        if (broken.isEmpty() && resetNow && after.OsszDb + after.JoDb + after.RosszDb != 0)
            broken = QStringLiteral("the counters were reset to %1/%2/%3").arg(after.OsszDb).arg(after.RosszDb).arg(after.JoDb);
        if (broken.isEmpty() && !resetNow && after.OsszDb != before.OsszDb && after.OsszDb != before.OsszDb + 1)
            broken = QStringLiteral("one event took the question count from %1 to %2").arg(before.OsszDb).arg(after.OsszDb);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("seed %1, event %2 (%3): %4")
                                                  .arg(seed).arg(index).arg(step.what, broken)));

        seen.resets += resetNow;
        seen.right += after.JoDb > before.JoDb;
        seen.wrong += after.RosszDb > before.RosszDb;
        if (!resetNow && after.OsszDb > before.OsszDb) {
            ++(before.SzorzasMod ? seen.multiplication : seen.division);
            seen.random += randomTable;
        }
    }
    const QString summary =
        QStringLiteral("seed %1: %2 events in %3 ms; checks: %4 right, %5 wrong, %6 not numbers, "
                       "%7 in multiplication, %8 in division, %9 with a random table; ")
            .arg(seed).arg(events).arg(clock.elapsed()).arg(seen.right).arg(seen.wrong)
            .arg(answerer.notANumber).arg(seen.multiplication).arg(seen.division).arg(seen.random)
        + QStringLiteral("%1 exit questions, %2 close questions, %3 resets")
              .arg(answerer.exitQuestions).arg(answerer.closeQuestions).arg(seen.resets);
    qInfo("%s", qPrintable(summary));

    // A short run is for replaying a failure; only a full one must have
    // reached every path.
    if (events < kDefaultEvents)
        return;
    QVERIFY2(seen.right > 0 && seen.wrong > 0 && answerer.notANumber > 0, qPrintable(summary));
    QVERIFY2(seen.multiplication > 0 && seen.division > 0 && seen.random > 0, qPrintable(summary));
    QVERIFY2(answerer.exitQuestions > 0 && answerer.closeQuestions > 0 && seen.resets > 0,
             qPrintable(summary));
}

QTEST_MAIN(MonkeyTest)
#include "tst_monkey.moc"
