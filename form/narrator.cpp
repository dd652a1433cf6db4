#include "form/narrator.h"

#include "form/unit1.h"
#include "platform/announcer.h"
#include "platform/dialogs.h"

#include <QEvent>
#include <QRadioButton>

#include <utility>

Narrator::Narrator(TForm1 *form)
    : QObject(form), form(form), announcer(new Announcer(form)), answerName(new QuietName(form->Annyi))
{
    exposeAsGroup(form->Panel1);
    // The table radios: an arrow's new exercise is read with the radio.
    for (QRadioButton *radio : form->Panel1->findChildren<QRadioButton *>())
        new QuietName(radio);
    form->Annyi->installEventFilter(this);

    connect(form, &TForm1::exerciseShown, this, &Narrator::exerciseShown, Qt::DirectConnection);
    connect(form, &TForm1::answerChecked, this, &Narrator::answerChecked, Qt::DirectConnection);
    connect(form, &TForm1::countersShown, this, &Narrator::countersShown, Qt::DirectConnection);
    connect(form, &TForm1::tableChosen, this, &Narrator::tableChosen, Qt::DirectConnection);
    connect(
        form, &TForm1::operationSwitched, this,
        [this](bool multiplication) {
            announcer->say(multiplication ? QStringLiteral("Szorzás.") : QStringLiteral("Osztás."));
        },
        Qt::DirectConnection);
    connect(
        form, &TForm1::countersReset, this, [this] { announcer->say(QStringLiteral("Nullázva.")); },
        Qt::DirectConnection);
    // The counters, said without moving the keyboard.
    connect(form, &TForm1::scoreAsked, this, [this] { announcer->say(scoreAloud()); }, Qt::DirectConnection);
    // Once a box or the goodbye pause holds the window, what was not yet
    // said is out of date: the box is read instead.
    connect(form, &TForm1::boxOpened, announcer, &Announcer::discard, Qt::DirectConnection);
    connect(form, &TForm1::leavingNow, announcer, &Announcer::discard, Qt::DirectConnection);
}

void Narrator::exerciseShown()
{
    // Read whenever the answer box takes the focus.
    const QString aloud = exerciseAloud();
    answerName->setName(QStringLiteral("Válasz: ") + aloud);
    QAbstractButton *arrow = std::exchange(arrowRadio, nullptr);
    if (!started) {
        // The answer box takes the focus as the window opens, and a screen
        // reader reads the exercise in its name then: announced too, it
        // would be heard twice.
        started = true;
        return;
    }
    // Said at once where the keyboard is in the answer box already. Where it
    // comes to the answer box now, what was said comes before the answer box
    // is read, not after it. Where it comes to the radio an arrow chose, the
    // new exercise is read with the radio, right after its name: announced,
    // it would wait until the screen reader had said the radio's name, state
    // and role.
    if (form->Annyi->hasFocus())
        announcer->say(aloud);
    else if (arrow)
        arrow->findChild<QuietName *>(QString(), Qt::FindDirectChildrenOnly)->setSequel(aloud);
    else
        announcer->speakWith(answerName);
}

// Heard at once, though the focus stays in the answer box: the verdict in a
// word, then the exercise ("Jó, 6-szor 3 mennyi?"), so that the next
// exercise is heard soon after the screen reader's own echo of Enter, and
// both fit a braille line of 40 cells ("Rossz. Újra: 100 osztva 10-zel
// mennyi?"). The feedback button shows the verdict whole.
void Narrator::answerChecked(bool right)
{
    if (right) {
        announcer->say(QStringLiteral("Jó,"));
        return;   // the new exercise comes with it
    }
    announcer->say(QStringLiteral("Rossz. Újra: %1").arg(exerciseAloud()));
    // A screen reader that says nothing of a selection no key made hears it
    // from the program.
    if (!screenReader.tellsSelection)
        announcer->say(QStringLiteral("A válaszod ki van jelölve."));
    // The verdict first: a screen reader then reads the answer and says
    // that it is selected.
    announcer->speakNow();
}

// The answer box's description, read with it and by "where am I": how to
// answer until the first answer is checked, the counters after that.
//
// The counters are read whenever asked for, but never announced as changed:
// a screen reader that speaks each change of the focused control's
// description (Orca 48 does) would say them after every verdict, or before
// it. A description left empty falls back to the tool tip, whose changes
// are not announced; the tip itself never shows.
void Narrator::countersShown()
{
    if (!counting && form->practice().OsszDb == 0)
        return;
    counting = true;
    QLineEdit *box = form->Annyi;
    if (!box->accessibleDescription().isEmpty()) {
        box->setToolTip(QString());   // the hint goes without a word
        box->setAccessibleDescription(QString());
    }
    box->setToolTip(scoreAloud());
    answerName->readAfresh();
}

void Narrator::tableChosen(QAbstractButton *radio, bool byArrow)
{
    // Chosen with an arrow, the radio takes the keyboard and a screen reader
    // reads its name then.
    arrowRadio = byArrow ? radio : nullptr;
    if (!byArrow)
        announcer->say(radio->accessibleName() + QLatin1Char('.'));
}

bool Narrator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == form->Annyi && event->type() == QEvent::ToolTip)
        return true;   // it carries the counters for a screen reader only
    return false;
}

QString Narrator::exerciseAloud() const
{
    return exerciseInWords(form->practice().SzorzasMod, form->Hanyszor->text().toInt(),
                           form->Mennyi->text().toInt());
}

QString Narrator::scoreAloud() const
{
    return QStringLiteral("%1 %2. %3 %4. %5 %6.")
        .arg(form->Label1->text(), form->OsszKerdes->text(), form->Label2->text(), form->RosszValasz->text(),
             form->Label3->text(), form->JoValasz->text());
}

// The suffix after a digit takes the vowel and the consonant of the number
// word it stands for (hatszor, kétszer, ötször; hárommal, kettővel, héttel),
// and so a screen reader's Hungarian voice reads it.
QString exerciseInWords(bool multiplication, int first, int second)
{
    // "-szor" after 0 to 10: nullaszor, egyszer, kétszer ... tízszer.
    static const char *const times[] = {"szor", "szer", "szer", "szor", "szer", "ször",
                                        "szor", "szer", "szor", "szer", "szer"};
    // "-val" (with) after 0 to 10: nullával, eggyel, kettővel, hárommal ... tízzel.
    static const char *const with[] = {"val", "gyel", "vel", "mal", "gyel", "tel",
                                       "tal", "tel", "cal", "cel", "zel"};
    const auto suffix = [](const char *const (&table)[11], int n) {
        return QString::fromUtf8(n >= 0 && n <= 10 ? table[n] : table[0]);
    };
    if (multiplication)
        return QStringLiteral("%1-%2 %3 mennyi?").arg(first).arg(suffix(times, first)).arg(second);
    return QStringLiteral("%1 osztva %2-%3 mennyi?").arg(first).arg(second).arg(suffix(with, second));
}
