// Checking answers: right and wrong, text that is not a number, the three
// counters, the reset button and the keyboard paths that lead to a check.

#include "support/formtesting.h"

#include "platform/systembeep.h"

namespace {

// The order is asked, wrong, right, and every expected list below follows it: one right answer and
// then one wrong one read "2", "1", "1".
QStringList counters(const TForm1 &form)
{
    return {form.OsszKerdes->text(), form.RosszValasz->text(), form.JoValasz->text()};
}

// Enters an answer as a pupil would and leaves it checked. Callers must read the right answer
// before the call, because a right answer clears the box and brings the next exercise.
void typeAndEnter(TForm1 &form, const QString &text)
{
    form.Annyi->setFocus();
    // A wrong answer stays in the box, so it has to be selected for the new text to replace it and
    // not be added to it.
    form.Annyi->selectAll();
    // Clicking the keys of an empty string sends nothing and would leave the old text to be
    // checked again. Backspace deletes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(form.Annyi, Qt::Key_Backspace);
    else
        QTest::keyClicks(form.Annyi, text);
    QTest::keyClick(form.Annyi, Qt::Key_Return);
}

} // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus "_data". Each test opens its own window, so the counters start at zero and no test
// depends on another.
class AnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void rightAndWrong_data();
    void rightAndWrong();
    void numberForms_data();
    void numberForms();
    void notANumber_data();
    void notANumber();
    void reset();
    void keyboardPaths();
    void heldDownEnterChecksOnce();
};

void AnswersTest::rightAndWrong_data()
{
    QTest::addColumn<bool>("division");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("right");
    QTest::newRow("multiplication, table 7, right") << false << "RB7" << true;
    QTest::newRow("multiplication, table 7, wrong") << false << "RB7" << false;
    QTest::newRow("division, table 3, right") << true << "RB3" << true;
    QTest::newRow("division, table 3, wrong") << true << "RB3" << false;
    QTest::newRow("multiplication, random, right") << false << "RB11" << true;
    QTest::newRow("multiplication, random, wrong") << false << "RB11" << false;
    QTest::newRow("division, random, right") << true << "RB11" << true;
    QTest::newRow("division, random, wrong") << true << "RB11" << false;
}

// Plays three rounds in one window, always right or always wrong, so that after round 2 the
// counters read "2", "0", "2" or "2", "2", "0".
void AnswersTest::rightAndWrong()
{
    QFETCH(bool, division);
    QFETCH(QString, radio);
    QFETCH(bool, right);
    auto form = openWindow(21);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    QSignalSpy beeps(&SystemBeep::instance(), &SystemBeep::beeped);
    if (division)
        form->OsztasClick();
    form->findChild<QRadioButton *>(radio)->click();

    // Three checks in a row, so that the counters are seen to add up.
    for (int round = 1; round <= 3; ++round) {
        // The spies collect across rounds. Without clearing, round 2 would compare its cues with
        // those of both rounds.
        cues.clear();
        beeps.clear();
        const QString exercise = form->Hanyszor->text() + "/" + form->Mennyi->text();
        const int expected = rightAnswer(*form);
        const int table = shownTable(*form);
        // One more than the right answer is sure to be wrong: where 28 is right, 29 is typed.
        const QString typed = QString::number(right ? expected : expected + 1);
        typeAndEnter(*form, typed);

        QCOMPARE(form->practice().OsszDb, round);
        if (right) {
            QCOMPARE(form->NextGomb->text(), QStringLiteral("Jól válaszoltál !"));
            QCOMPARE(cueNames(cues), (QStringList{"Perfect", "DragonBall"}));
            QVERIFY(form->Annyi->text().isEmpty());
            QCOMPARE(counters(*form), (QStringList{QString::number(round), "0", QString::number(round)}));
        } else {
            QCOMPARE(form->NextGomb->text(), QStringLiteral("Rosszul válaszoltál !"));
            QCOMPARE(cueNames(cues), QStringList{"Missed"});
            // A wrong answer must leave the same exercise up for another try.
            QCOMPARE(form->Hanyszor->text() + "/" + form->Mennyi->text(), exercise);
            QCOMPARE(form->Annyi->text(), typed);
            QCOMPARE(form->Annyi->selectedText(), typed);   // the next key replaces it
            QCOMPARE(counters(*form), (QStringList{QString::number(round), QString::number(round), "0"}));
        }
        // Only a wrong multiplication beeps; a wrong division and any right answer stay silent.
        QCOMPARE(beeps.size(), !right && !division ? 1 : 0);
        QCOMPARE(QApplication::focusWidget(), form->Annyi);
        // The table was read before the check, so this shows that checking does not change it, in
        // the random rows too.
        QCOMPARE(form->practice().TablaSzam, table);
    }
    // Each counter sizes itself to its text.
    QCOMPARE(form->OsszKerdes->size(), form->OsszKerdes->sizeHint());
}

void AnswersTest::numberForms_data()
{
    // The right answer is typed after the prefix, in the base given; it is
    // picked from lowest to highest so that the text fits the box's three
    // characters. Hexadecimal answers are 10 or more: below that they read
    // the same in decimal.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("base");
    QTest::addColumn<bool>("capitals");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::addColumn<bool>("right");
    // Two zeros leave room for one digit, hence 1 to 9: an answer of 7 is typed as "007".
    QTest::newRow("leading zeros") << "00" << 10 << false << 1 << 9 << true;
    // A blank in front is accepted, whereas one behind the number is refused in notANumber().
    QTest::newRow("leading blank") << " " << 10 << false << 10 << 99 << true;
    QTest::newRow("plus sign") << "+" << 10 << false << 10 << 99 << true;
    // The upper end is 255 because "$ff" just fills the three characters; 42 is typed as "$2a", or
    // "$2A" in the next row.
    QTest::newRow("hexadecimal") << "$" << 16 << false << 10 << 255 << true;
    QTest::newRow("hexadecimal in capitals") << "$" << 16 << true << 10 << 255 << true;
    // "-12" is a number, so it is scored as a wrong answer and opens no message.
    QTest::newRow("negative") << "-" << 10 << false << 1 << 99 << false;
}

void AnswersTest::numberForms()
{
    QFETCH(QString, prefix);
    QFETCH(int, base);
    QFETCH(bool, capitals);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QFETCH(bool, right);
    auto form = openWindow(4);
    // Draws new exercises until the answer lies in the row's range. This is the only way out of
    // the loop, so a new row needs a range that the exercises can reach.
    while (rightAnswer(*form) < lowest || rightAnswer(*form) > highest)
        form->GeneralasClick();
    const QString digits = QString::number(rightAnswer(*form), base);
    const QString typed = prefix + (capitals ? digits.toUpper() : digits);
    // The line edit drops characters beyond its maximum length, and the test would then check a
    // different text from the one it compares.
    QVERIFY(typed.size() <= form->Annyi->maxLength());
    typeAndEnter(*form, typed);
    // A right answer empties the box; a wrong one stays as typed.
    QCOMPARE(form->Annyi->text(), right ? QString() : typed);
    QCOMPARE(form->practice().JoDb, right ? 1 : 0);
    QCOMPARE(form->practice().RosszDb, right ? 0 : 1);
}

void AnswersTest::notANumber_data()
{
    QTest::addColumn<QString>("typed");
    // Takes the Backspace path of typeAndEnter().
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("trailing blank") << "7 ";
    QTest::newRow("sign alone") << "-";
}

void AnswersTest::notANumber()
{
    QFETCH(QString, typed);
    auto form = openWindow(8);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);

    // A right answer first, so that a stale value could be scored.
    typeAndEnter(*form, QString::number(rightAnswer(*form)));
    QCOMPARE(form->practice().JoDb, 1);
    const QString exercise = form->Hanyszor->text() + "/" + form->Mennyi->text();
    // Kept to show later that the refused text did not overwrite the last number read.
    const int lastNumber = form->practice().ValaszErtek;
    cues.clear();

    QString text, caption;
    QStringList buttons;
    QStringList cuesWhileOpen;
    // The handler must be in place before the Enter that opens the box.
    whenBoxOpens([&](QMessageBox *box) {
        text = box->text();
        caption = box->windowTitle();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        // Copied before the box is answered, which proves that the cue comes with the message and
        // not after it.
        cuesWhileOpen = cueNames(cues);
        answerBox(box, Answer::Ok);
    });
    typeAndEnter(*form, typed);
    QVERIFY(waitUntilSettled(*form));

    QCOMPARE(text, QStringLiteral("Számot kell írni, nem betűt!"));
    QCOMPARE(caption, QStringLiteral("Vindóka"));
    QCOMPARE(buttons, QStringList{"OK"});
    QCOMPARE(cuesWhileOpen, QStringList{"OiNutter"});
    QCOMPARE(cueNames(cues), QStringList{"OiNutter"});
    // Counted as a question, but neither right nor wrong.
    QCOMPARE(counters(*form), (QStringList{"2", "0", "1"}));
    QCOMPARE(form->practice().ValaszErtek, lastNumber);
    // The verdict of the earlier right answer stays, since the refused text gets none.
    QCOMPARE(form->NextGomb->text(), QStringLiteral("Jól válaszoltál !"));
    QCOMPARE(form->Hanyszor->text() + "/" + form->Mennyi->text(), exercise);
    QCOMPARE(form->Annyi->selectedText(), form->Annyi->text());
    // The window is active again once the box has gone.
    QTRY_COMPARE(QApplication::focusWidget(), form->Annyi);
}

void AnswersTest::reset()
{
    auto form = openWindow(13);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    form->OsztasClick();
    form->RB9->click();
    typeAndEnter(*form, QString::number(rightAnswer(*form)));
    // The right answer is worked out afresh here, because the check before it brought a new
    // exercise.
    typeAndEnter(*form, QString::number(rightAnswer(*form) + 1));
    QCOMPARE(counters(*form), (QStringList{"2", "1", "1"}));
    cues.clear();

    QTest::mouseClick(form->Nullazas, Qt::LeftButton);
    QCOMPARE(counters(*form), (QStringList{"0", "0", "0"}));
    // Checks the numbers behind the labels as well as the labels.
    QCOMPARE(form->practice().OsszDb + form->practice().JoDb + form->practice().RosszDb, 0);
    QCOMPARE(cueNames(cues), QStringList{"DragonBall"});
    // Reset clears the counts but keeps the last verdict, the division mode and the chosen table.
    QCOMPARE(form->NextGomb->text(), QStringLiteral("Rosszul válaszoltál !"));
    QVERIFY(!form->practice().SzorzasMod);
    QVERIFY(form->RB9->isChecked());
    // In division the first number is a multiple of the table, as 63 is for 9, so the new exercise
    // still belongs to table 9.
    QCOMPARE(form->Hanyszor->text().toInt() % 9, 0);
    QVERIFY(form->Annyi->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
}

void AnswersTest::keyboardPaths()
{
    auto form = openWindow(17);
    const int expected = rightAnswer(*form);
    QTest::keyClicks(form->Annyi, QString::number(expected));

    // Tab reaches the hidden check button; Space presses it.
    QTest::keyClick(form->Annyi, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->EllenGomb);
    QTest::keyClick(form->EllenGomb, Qt::Key_Space);
    QCOMPARE(form->practice().JoDb, 1);

    // Enter on another focused button presses that button, not the check.
    form->Osztas->setFocus();
    QTest::keyClick(form->Osztas, Qt::Key_Return);
    QVERIFY(!form->practice().SzorzasMod);
    // Still 1 from the Space press: Enter on the division button switched the mode without
    // checking.
    QCOMPARE(form->practice().OsszDb, 1);

    // Enter with a radio button focused checks the answer.
    QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form)));
    form->RB2->setFocus();
    QTest::keyClick(form->RB2, Qt::Key_Return);
    QCOMPARE(form->practice().OsszDb, 2);
}

// The "x" stays in the box after the refusal, so any repeat taken as a new press would check it
// again and raise the question count.
void AnswersTest::heldDownEnterChecksOnce()
{
    auto form = openWindow(19);
    QTest::keyClicks(form->Annyi, QStringLiteral("x"));
    int boxes = 0;
    whenBoxOpens([&](QMessageBox *box) {
        ++boxes;
        // The key keeps repeating while the box is up.
        for (int i = 0; i < 3; ++i) {
            // The last argument marks the event as an auto-repeat. It is the only thing that tells
            // it from a fresh press here.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(form->Annyi, &repeat);
        }
        answerBox(box, Answer::Ok);
    });
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    // Further repeats after the first press has been handled must not check either.
    for (int i = 0; i < 5; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(form->Annyi, &repeat);
    }
    QVERIFY(waitUntilSettled(*form));
    // Gives a second box, should one be on its way, time to appear before the count is compared.
    QTest::qWait(50);
    QCOMPARE(boxes, 1);
    QCOMPARE(form->practice().OsszDb, 1);
}

// The class is declared in a .cpp file, so its moc output has to be included here by hand for the
// test to link.
QTEST_MAIN(AnswersTest)
#include "tst_answers.moc"
