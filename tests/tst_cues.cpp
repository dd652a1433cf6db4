// What the pupil hears while checking answers, recorded at the sound
// server: a right answer's cue cut short by the next exercise's, a wrong
// answer's heard whole, and the not-a-number cue sounding while its
// message is open.
//
// The window plays into a pipe sink, whose real output is recorded (and,
// for the log, its monitor, which does not keep the sink awake). Each cue
// follows an idle spell in which the sink went to sleep, as a pupil's
// first answer after a pause does; a cue is found by its first samples.

#include "support/audiocapture.h"
#include "support/sinkrecorder.h"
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
    // What the sink plays from before the window opens, and where the
    // window's start-up cue is over.
    struct Listening
    {
        SinkRecorder output{SinkRecorder::Source::Output, fifo()};
        SinkRecorder monitor{SinkRecorder::Source::Monitor, sink()};
    };
    std::unique_ptr<TForm1> quietWindow(Listening &listening);
    // How the clip came through at the output; the monitor's view is logged.
    // second: the clip was played twice; the second time counts.
    static CueHearing heard(const Recording &output, const Recording &monitor, const std::vector<qint16> &clip,
                            const char *name, bool second = false);
    static QString sink() { return qEnvironmentVariable("VINDOKA_TEST_SINK") + QStringLiteral("_pipe"); }
    static QString fifo() { return qEnvironmentVariable("VINDOKA_SERVER_DIR") + QLatin1Char('/') + sink() + QStringLiteral(".fifo"); }
    int answer(const TForm1 &form) const { return form.Hanyszor->text().toInt() * form.Mennyi->text().toInt(); }
};

void CuesTest::initTestCase()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    if (sinkState(sink()).isEmpty())
        QFAIL(qPrintable(QStringLiteral("the server has no sink %1 (tests/pulse-server.sh makes it)").arg(sink())));
    // The window's player takes the sink from here when it connects.
    qputenv("PULSE_SINK", sink().toUtf8());
}

std::unique_ptr<TForm1> CuesTest::quietWindow(Listening &listening)
{
    [&] {
        QVERIFY(listening.output.start());
        QVERIFY(listening.monitor.start());
    }();
    auto form = openWindow(23);
    // "DragonBall" is 0.88 s long; then the sink goes to sleep.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(sinkState(sink()), QStringLiteral("SUSPENDED"), 8000); }();
    return form;
}

CueHearing CuesTest::heard(const Recording &output, const Recording &monitor, const std::vector<qint16> &clip,
                           const char *name, bool second)
{
    const auto find = [&](const Recording &r, double headAllowanceMs) {
        const CueHearing once = hearCue(r.samples, clip, 0, headAllowanceMs);
        return second && once.found ? hearCue(r.samples, clip, once.at + 1, headAllowanceMs) : once;
    };
    // PulseAudio's monitor misses a few ms at the head of a cue that wakes
    // the sink; the output does not.
    const CueHearing atMonitor = find(monitor, 10.0);
    const CueHearing atOutput = find(output, 0.0);
    qInfo("%s at the output: %s; at the monitor: %s", name, qPrintable(atOutput.describe()),
          qPrintable(atMonitor.describe()));
    return atOutput;
}

void CuesTest::rightAnswerIsCutByTheNextExercise()
{
    Listening listening;
    auto form = quietWindow(listening);
    QTest::keyClicks(form->Annyi, QString::number(answer(*form)));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTest::qWait(1500);
    const Recording output = listening.output.stop();
    const Recording monitor = listening.monitor.stop();

    const auto perfect = clipSamples(QStringLiteral("PERFECT"));
    const auto dragon = clipSamples(QStringLiteral("DRAGONBALL"));
    // Cut so soon that it may not be found at all.
    const CueHearing first = heard(output, monitor, perfect, "Perfect");
    // The window's start-up played "DragonBall" too.
    const CueHearing next = heard(output, monitor, dragon, "DragonBall", true);
    QVERIFY2(!first.whole(), "Perfect was heard whole");
    QVERIFY2(next.whole(), qPrintable(next.describe()));
    // Nothing of "Perfect" after "DragonBall" has begun.
    if (first.found) {
        const qsizetype perfectHeard = qsizetype(perfect.size()) - samplesForMs(qint64(first.tailLostMs));
        QVERIFY(first.at + perfectHeard <= next.at + samplesForMs(5));
    }
}

void CuesTest::wrongAnswerIsHeardWhole()
{
    Listening listening;
    auto form = quietWindow(listening);
    QTest::keyClicks(form->Annyi, QString::number(answer(*form) + 1));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTest::qWait(1200);   // "Missed" is 0.66 s long
    const Recording output = listening.output.stop();
    const Recording monitor = listening.monitor.stop();

    const CueHearing h = heard(output, monitor, clipSamples(QStringLiteral("MISSED")), "Missed");
    QVERIFY2(h.whole(), qPrintable(h.describe()));
}

void CuesTest::notANumberSoundsWhileTheMessageIsOpen()
{
    Listening listening;
    auto form = quietWindow(listening);
    Recording output, monitor;
    whenBoxOpens([&](QMessageBox *box) {
        // Listen longer than the 1.14 s clip, then answer the message.
        QTimer::singleShot(1500, box, [&, box] {
            output = listening.output.stop();
            monitor = listening.monitor.stop();
            answerBox(box, Answer::Ok);
        });
    });
    QTest::keyClicks(form->Annyi, QStringLiteral("ab"));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QVERIFY(waitUntilSettled(*form));

    const CueHearing h = heard(output, monitor, clipSamples(QStringLiteral("OINUTTER")), "Oi");
    QVERIFY2(h.whole(), qPrintable(h.describe()));
}

QTEST_MAIN(CuesTest)
#include "tst_cues.moc"
