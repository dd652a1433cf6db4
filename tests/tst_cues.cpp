// What the pupil hears while checking answers, recorded at the sound
// server: a right answer's cue cut short by the next exercise's, a wrong
// answer's heard whole, and the not-a-number cue sounding while its
// message is open.

#include "support/audiocapture.h"
#include "support/testclips.h"
#include "support/clipsamples.h"
#include "support/formtesting.h"

class CuesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rightAnswerIsCutByTheNextExercise();
    void wrongAnswerIsHeardWhole();
    void notANumberSoundsWhileTheMessageIsOpen();

private:
    std::unique_ptr<TForm1> quietWindow();
    int answer(const TForm1 &form) const { return form.Hanyszor->text().toInt() * form.Mennyi->text().toInt(); }
};

void CuesTest::initTestCase()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
}

// A window whose start-up cues are over, so that a recording holds only
// what the test does.
std::unique_ptr<TForm1> CuesTest::quietWindow()
{
    auto form = openWindow(23);
    QTest::qWait(1100);   // "DragonBall" is 0.88 s long
    return form;
}

void CuesTest::rightAnswerIsCutByTheNextExercise()
{
    auto form = quietWindow();
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    QTest::keyClicks(form->Annyi, QString::number(answer(*form)));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTest::qWait(1200);
    const Recording heard = recorder.stop();

    const auto perfect = clipSamples(QStringLiteral("PERFECT"));
    const auto dragon = clipSamples(QStringLiteral("DRAGONBALL"));
    const ClipMatch first = findClip(heard.samples, perfect);
    const ClipMatch next = findClip(heard.samples, dragon);
    QVERIFY2(!first.found() || !first.heardWhole(qsizetype(perfect.size())), "Perfect was heard whole");
    QVERIFY2(next.heardWhole(qsizetype(dragon.size())),
             qPrintable(QStringLiteral("heard %1..%2 of %3").arg(next.matchBegin).arg(next.matchEnd).arg(dragon.size())));
    // Nothing of "Perfect" after "DragonBall" has begun.
    if (first.found())
        QVERIFY(first.endInRecording() <= next.at + next.matchBegin + samplesForMs(5));
}

void CuesTest::wrongAnswerIsHeardWhole()
{
    auto form = quietWindow();
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    QTest::keyClicks(form->Annyi, QString::number(answer(*form) + 1));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTest::qWait(1000);   // "Missed" is 0.66 s long
    const Recording heard = recorder.stop();

    const auto missed = clipSamples(QStringLiteral("MISSED"));
    QVERIFY(findClip(heard.samples, missed).heardWhole(qsizetype(missed.size())));
}

void CuesTest::notANumberSoundsWhileTheMessageIsOpen()
{
    auto form = quietWindow();
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    const auto oi = clipSamples(QStringLiteral("OINUTTER"));
    Recording heardWhileOpen;
    whenBoxOpens([&](QMessageBox *box) {
        // Listen longer than the 1.14 s clip, then answer the message.
        QTimer::singleShot(1500, box, [&, box] {
            heardWhileOpen = recorder.stop();
            answerBox(box, Answer::Ok);
        });
    });
    QTest::keyClicks(form->Annyi, QStringLiteral("ab"));
    QTest::keyClick(form->Annyi, Qt::Key_Return);

    QVERIFY(findClip(heardWhileOpen.samples, oi).heardWhole(qsizetype(oi.size())));
}

QTEST_MAIN(CuesTest)
#include "tst_cues.moc"
