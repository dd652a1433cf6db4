// The Windows program under Wine (tests/with-wine.sh), used as a pupil uses
// it: started, looked at, typed into with the X server's own keyboard
// (xdotool, so held keys repeat as a real keyboard repeats them), and left
// through both questions. What it shows is read from screenshots of Wine's X
// server; what it plays, from a recording of the run's sink; what it asked
// of its sound player and which exercise it set, from its own debug output.

#include "support/audiocapture.h"
#include "support/boundedrun.h"
#include "support/clipsamples.h"
#include "support/sinkrecorder.h"
#include "support/windowlook.h"
#include "support/xdotool.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <map>
#include <optional>

namespace {

const QColor kMaroon(128, 0, 0);
constexpr QSize kWindowSize(790, 308);

// The program's clips by the names its cues give them.
const std::map<QString, std::vector<qint16>> &clips()
{
    static const std::map<QString, std::vector<qint16>> all = [] {
        std::map<QString, std::vector<qint16>> m;
        for (const char *name : {"Hello", "DragonBall", "Missed", "Perfect", "OiNutter", "YoullRegretThat",
                                 "Revenge", "ByeBye", "LeaveMeAlone"})
            m[QString::fromLatin1(name)] = clipSamples(QString::fromLatin1(name).toUpper());
        return m;
    }();
    return all;
}

QString clipNamed(qsizetype bytes)
{
    for (const auto &[name, samples] : clips())
        if (qsizetype(samples.size() * sizeof(qint16)) == bytes)
            return name;
    return QStringLiteral("a clip of %1 bytes").arg(bytes);
}

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The bounds of the window's maroon ground, the one maroon thing on screen.
QRect maroonBounds(const QImage &shot)
{
    QRect bounds;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if ((line[x] & 0xffffff) == (kMaroon.rgb() & 0xffffff))
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

struct Exercise
{
    int first = 0;
    bool multiplication = true;
    int table = 0;
    int answer() const { return multiplication ? first * table : first / table; }
};

// The program, started under Wine with its debug output on; killed if a test
// ends early.
class WineProgram
{
public:
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Wine hands WINEQT_* to the program as QT_*.
        env.insert(QStringLiteral("WINEQT_LOGGING_RULES"),
                   QStringLiteral("vindoka.sound.debug=true;vindoka.practice.debug=true"));
        env.insert(QStringLiteral("WINEQT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category}: %{message}"));
        env.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("VINDOKA_WINE"), {qEnvironmentVariable("VINDOKA_WINE_EXE")});
        if (!process.waitForStarted(10000))
            return false;
        window = waitForWindowOfClass(QStringLiteral("vindoka.exe"), 30000);
        if (window.isEmpty())
            qWarning() << "no window; the program is" << process.state() << "and said:" << log();
        return !window.isEmpty();
    }
    ~WineProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Everything the program has written so far.
    QString log()
    {
        said += QString::fromUtf8(process.readAllStandardError());
        return said;
    }

    // The cues asked for, by clip, in order.
    QStringList cues()
    {
        static const QRegularExpression line(
            QStringLiteral(R"(vindoka\.sound: clip at (\S+?),? (?:(\d+) bytes, )?(requested|handed to the \w+)$)"));
        QStringList requested;
        QList<QString> requestedAt;
        std::map<QString, QString> nameAt;
        for (const QString &l : log().split('\n')) {
            const auto m = line.match(l.trimmed());
            if (!m.hasMatch())
                continue;
            if (!m.captured(2).isEmpty())
                nameAt[m.captured(1)] = clipNamed(m.captured(2).toLongLong());
            if (m.captured(3) == QStringLiteral("requested"))
                requestedAt.append(m.captured(1));
        }
        for (const QString &address : std::as_const(requestedAt))
            requested.append(nameAt.count(address) ? nameAt[address] : QStringLiteral("a clip never handed over"));
        return requested;
    }

    // The exercise shown last.
    std::optional<Exercise> exercise()
    {
        static const QRegularExpression line(QStringLiteral(R"(vindoka\.practice: exercise: (\d+) ([*:]) (\d+))"));
        std::optional<Exercise> last;
        auto it = line.globalMatch(log());
        while (it.hasNext()) {
            const auto m = it.next();
            last = Exercise{m.captured(1).toInt(), m.captured(2) == QStringLiteral("*"), m.captured(3).toInt()};
        }
        return last;
    }
    int exercisesShown()
    {
        return int(log().count(QStringLiteral("vindoka.practice: exercise:")));
    }

    std::optional<QPoint> origin() { return windowOrigin(window); }

    bool clickAt(QPoint inWindow)
    {
        const auto at = origin();
        return at && xdotool({"mousemove", QString::number(at->x() + inWindow.x()), QString::number(at->y() + inWindow.y()),
                              "click", "1"});
    }

    QImage middle() { return windowMiddle(window); }
    QImage waitForBox(const QList<QImage> &unlike, int timeoutMs = 10000) { return ::waitForBox(window, unlike, timeoutMs); }

    // Waits until the window's middle looks as given again.
    bool waitForMiddle(const QImage &look, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return middle() == look; }, timeoutMs);
    }

    QProcess process;
    QString window;
    QString said;
};

// How a cue came through the sink, from the recording's sample from on.
CueHearing heard(const Recording &recording, const QString &cue, qsizetype from = 0)
{
    return hearCue(recording.samples, clips().at(cue), from, 10);
}

// Heard from its first sample to its last. Wine mixes the sound on a thread
// of the program's own, which on a busy machine now and then falls a few
// milliseconds behind (a 0.9 ms gap was seen with the suite running alone,
// on a machine busy with other work): such gaps are noted, not failed, up to
// a tenth of the cue. A cue cut short, started late, not the program's clip
// or broken up fails.
bool heardThrough(const CueHearing &h, const QString &cue)
{
    if (!h.found || h.headLostMs > 0 || h.tailLostMs > 0)
        return false;
    double missing = 0;
    for (const CueHearing::Dropout &d : h.dropouts)
        missing += d.lengthMs;
    if (!h.dropouts.empty())
        qInfo("%s: %s", qPrintable(cue), qPrintable(h.describe()));
    return missing <= 0.1 * double(clips().at(cue).size()) * 1000.0 / 44100.0;
}

} // namespace

class WineProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstExerciseInAShapedWindow();
    void rightAndWrongAnswers();
    void lettersAreNotANumber();
    void leavesThroughBothQuestions();
    void xServerRepeatsHeldKeys();
    void heldEnterChecksOnce();
    void heldKeyAtTheExitQuestion_data();
    void heldKeyAtTheExitQuestion();
    void cleanupTestCase();

private:
    // A window up, with its first exercise.
    bool ready(WineProgram &program);
    // Typed as a child types it, through the X server's keyboard.
    bool type(const QList<QByteArray> &keys) { return typeKeys(keys, 120); }

    QProcess keepAwake;
};

void WineProgramTest::initTestCase()
{
    const bool ci = qEnvironmentVariable("CI") == QStringLiteral("true");
    const auto missing = [ci](const char *why) {
        if (ci)
            QFAIL(why);
        QSKIP(why);
    };
    if (qEnvironmentVariableIsEmpty("VINDOKA_WINE"))
        return missing("needs Wine: run through tests/with-wine.sh");
    if (!QFileInfo(qEnvironmentVariable("VINDOKA_WINE_EXE")).isFile())
        return missing("VINDOKA_WINE_EXE names no vindoka.exe");
    if (xdotoolPath().isEmpty())
        return missing("xdotool is not installed");
    VINDOKA_REQUIRE_SOUND_SERVER();
    for (const auto &[name, samples] : clips())
        QVERIFY2(!samples.empty(), qPrintable(name));

    // An idle null sink, played into from Wine, renders in blocks of
    // seconds: a recording would get a cue seconds late or lose it. A silent
    // stream that asks for little latency keeps it rendering in small steps.
    keepAwake.start(QStringLiteral("pacat"),
                    {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10"),
                     QStringLiteral("/dev/zero")});
    QVERIFY2(keepAwake.waitForStarted(5000), "pacat did not start");
    QTest::qWait(1000);
    QCOMPARE(keepAwake.state(), QProcess::Running);
}

void WineProgramTest::cleanupTestCase()
{
    if (keepAwake.state() != QProcess::NotRunning) {
        keepAwake.kill();
        keepAwake.waitForFinished(5000);
    }
}

bool WineProgramTest::ready(WineProgram &program)
{
    if (!program.start())
        return false;
    if (!QTest::qWaitFor([&] { return program.exercise().has_value(); }, 10000)) {
        qWarning() << "no exercise was set; the program said:" << program.log();
        return false;
    }
    QTest::qWait(500);
    return true;
}

void WineProgramTest::firstExerciseInAShapedWindow()
{
    const QImage before = screen();
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    WineProgram program;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(ready(program));
    qInfo("the window and its first exercise were up %lld ms after the start", clock.elapsed() - 500);
    QTest::qWait(1000);   // the first exercise's cue
    const Recording recording = recorder.stop();

    // The first exercise: a multiplication in the table of 2.
    const Exercise first = *program.exercise();
    QVERIFY(first.multiplication);
    QCOMPARE(first.table, 2);
    QVERIFY(first.first >= 0 && first.first <= 10);
    QCOMPARE(program.exercisesShown(), 1);

    // Borderless, centred, its corners cut: where the region leaves the
    // window out, the screen shows what it showed before.
    const QImage shot = screen();
    const QRect w = maroonBounds(shot);
    QCOMPARE(w.size(), kWindowSize);
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    QVERIFY2(std::abs(w.center().x() - desk.center().x()) <= 1 && std::abs(w.center().y() - desk.center().y()) <= 1,
             qPrintable(QStringLiteral("the window lies at %1,%2").arg(w.x()).arg(w.y())));
    QCOMPARE(program.origin(), std::optional<QPoint>(w.topLeft()));
    const int r = w.width() - 1, b = w.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b), QPoint(2, 1), QPoint(r - 1, b - 2)}) {
        const QPoint p = w.topLeft() + corner;
        QVERIFY2(shot.pixel(p) == before.pixel(p),
                 qPrintable(QStringLiteral("corner pixel %1,%2 is %3").arg(corner.x()).arg(corner.y())
                                .arg(QColor(shot.pixel(p)).name())));
    }
    for (const QPoint edge : {QPoint(12, 0), QPoint(0, 12), QPoint(r - 12, b), QPoint(r, b - 12), QPoint(5, 5)})
        QCOMPARE(QColor(shot.pixel(w.topLeft() + edge)), kMaroon);

    // The greeting, cut short by the first exercise's cue, which is heard
    // through.
    QCOMPARE(program.cues(), (QStringList{QStringLiteral("Hello"), QStringLiteral("DragonBall")}));
    const CueHearing dragon = heard(recording, QStringLiteral("DragonBall"));
    QVERIFY2(heardThrough(dragon, QStringLiteral("DragonBall")), qPrintable(QStringLiteral("DragonBall: ") + dragon.describe()));
}

void WineProgramTest::rightAndWrongAnswers()
{
    WineProgram program;
    QVERIFY(ready(program));
    const Exercise first = *program.exercise();
    MonitorRecorder recorder;
    QVERIFY(recorder.start());

    // 99 is no product of the table of 2: "Missed", and the exercise stays.
    QVERIFY(type({"9", "9", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(program.cues().size(), 3, 5000);
    QCOMPARE(program.cues().last(), QStringLiteral("Missed"));
    QTest::qWait(1500);
    QCOMPARE(program.exercisesShown(), 1);

    // The right answer replaces the selected wrong one: "Perfect", then the
    // next exercise with its own cue.
    QList<QByteArray> digits;
    for (const QChar c : QString::number(first.answer()))
        digits.append(QByteArray(1, char(c.unicode())));
    QVERIFY(type(digits + QList<QByteArray>{"Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(program.exercisesShown(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(program.cues().mid(2),
                              (QStringList{QStringLiteral("Missed"), QStringLiteral("Perfect"), QStringLiteral("DragonBall")}),
                              5000);
    QTest::qWait(1500);
    const Recording recording = recorder.stop();

    // "Missed" is heard through. "Perfect" is cut by the next exercise's cue,
    // asked for a few milliseconds later: how much of it reaches the sink
    // before that, if any, is the machine's affair. The next exercise's cue
    // is heard through, after "Missed".
    const CueHearing missed = heard(recording, QStringLiteral("Missed"));
    QVERIFY2(heardThrough(missed, QStringLiteral("Missed")), qPrintable(QStringLiteral("Missed: ") + missed.describe()));
    const CueHearing next = heard(recording, QStringLiteral("DragonBall"), missed.at);
    QVERIFY2(heardThrough(next, QStringLiteral("DragonBall")), qPrintable(QStringLiteral("DragonBall: ") + next.describe()));
    const CueHearing perfect = heard(recording, QStringLiteral("Perfect"), missed.at);
    if (perfect.found) {
        QVERIFY2(perfect.at < next.at, "Perfect was heard after the next exercise's cue");
        qInfo("Perfect was heard from %.1f ms before the next exercise's cue", double(next.at - perfect.at) / 44.1);
    } else {
        qInfo("none of Perfect was heard: the next exercise's cue cut it off before it reached the sink");
    }
}

void WineProgramTest::lettersAreNotANumber()
{
    WineProgram program;
    QVERIFY(ready(program));
    const QImage practising = program.middle();
    QVERIFY(!practising.isNull());
    MonitorRecorder recorder;
    QVERIFY(recorder.start());

    // Letters are no answer: "OiNutter" and the box that says so
    // ("Számot kell írni, nem betűt!"), which Enter closes; nothing is scored
    // and the exercise stays.
    QVERIFY(type({"a", "b", "Return"}));
    const QImage box = program.waitForBox({practising});
    QVERIFY2(!box.isNull(), "no box came up for the letters");
    QTRY_COMPARE_WITH_TIMEOUT(program.cues().size(), 3, 5000);
    QCOMPARE(program.cues().last(), QStringLiteral("OiNutter"));
    QTest::qWait(1500);
    QVERIFY(type({"Return"}));
    QVERIFY2(QTest::qWaitFor([&] { const QImage now = program.middle(); return !now.isNull() && now != box; }, 5000),
             "the box did not close");
    QTest::qWait(500);
    QCOMPARE(program.exercisesShown(), 1);
    QCOMPARE(program.cues().size(), 3);
    const Recording recording = recorder.stop();
    const CueHearing oi = heard(recording, QStringLiteral("OiNutter"));
    QVERIFY2(heardThrough(oi, QStringLiteral("OiNutter")), qPrintable(QStringLiteral("OiNutter: ") + oi.describe()));
}

void WineProgramTest::leavesThroughBothQuestions()
{
    WineProgram program;
    QVERIFY(ready(program));
    QTest::qWait(1000);   // the first exercise's cue played out
    MonitorRecorder recorder;
    QVERIFY(recorder.start());

    const QImage practising = program.middle();
    QVERIFY(!practising.isNull());
    QVERIFY(program.clickAt({592, 240}));   // the exit button
    const QImage exitQuestion = program.waitForBox({practising});
    QVERIFY2(!exitQuestion.isNull(), "no box came up for the exit button");
    QTest::qWait(1000);
    QVERIFY(type({"Return"}));   // "&Igen" is the default
    QVERIFY2(!program.waitForBox({practising, exitQuestion}).isNull(), "the exit question was not followed by another");
    QTest::qWait(1000);
    // Timed from before the key is sent: the program may have it while
    // xdotool is still running.
    QElapsedTimer sinceLastAnswer;
    sinceLastAnswer.start();
    QVERIFY(type({"Return"}));

    // The goodbye pause: 1.2 s, then the window goes and the program ends.
    QVERIFY(waitForWindowHidden(program.window, 5000));
    const qint64 pause = sinceLastAnswer.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(program.process.state(), QProcess::NotRunning, 15000);
    qInfo("the window went %lld ms after the last answer; the program ended %lld ms after it", pause,
          sinceLastAnswer.elapsed());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(pause >= 1150 && pause <= 2000, qPrintable(QString::number(pause)));

    QTest::qWait(300);
    const Recording recording = recorder.stop();
    QCOMPARE(program.cues().mid(2), (QStringList{QStringLiteral("YoullRegretThat"), QStringLiteral("Revenge"),
                                                 QStringLiteral("ByeBye")}));
    // Each question's cue under it (each has a second to itself here), and
    // the goodbye through to its end.
    const CueHearing regret = heard(recording, QStringLiteral("YoullRegretThat"));
    const CueHearing revenge = heard(recording, QStringLiteral("Revenge"), std::max<qsizetype>(regret.at, 0));
    const CueHearing bye = heard(recording, QStringLiteral("ByeBye"), std::max<qsizetype>(revenge.at, 0));
    QVERIFY2(regret.found, "YoullRegretThat was not heard");
    QVERIFY2(revenge.found, "Revenge was not heard");
    QVERIFY2(heardThrough(bye, QStringLiteral("ByeBye")), qPrintable(QStringLiteral("ByeBye: ") + bye.describe()));
    QVERIFY(regret.at < revenge.at && revenge.at < bye.at);
}

// What the held-key cases rest on: the X server repeats a held key, as a
// keyboard does. Seen by a window of the test's own on the same server.
void WineProgramTest::xServerRepeatsHeldKeys()
{
    struct Counter : QWindow
    {
        int presses = 0, repeats = 0;
        void keyPressEvent(QKeyEvent *event) override
        {
            ++presses;
            repeats += event->isAutoRepeat() ? 1 : 0;
        }
    } window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(xdotool({"windowactivate", "--sync", QString::number(window.winId())}));
    QTRY_VERIFY_WITH_TIMEOUT(window.isActive(), 5000);
    QVERIFY(holdKey("Return", 1000));
    QTest::qWait(300);
    qInfo("a key held for 1 s reached a window %d times, %d of them repeats", window.presses, window.repeats);
    QVERIFY2(window.repeats >= 5, "the X server did not repeat the held key");
}

// Enter held for 2 s after a wrong answer: the X server repeats it, and the
// answer is checked once.
void WineProgramTest::heldEnterChecksOnce()
{
    WineProgram program;
    QVERIFY(ready(program));
    QVERIFY(type({"9", "9"}));
    QVERIFY(holdKey("Return", 2000));
    QTest::qWait(1000);
    QCOMPARE(program.cues().mid(2), QStringList{QStringLiteral("Missed")});
    // Still the wrong answer, selected: Enter again checks it again.
    QVERIFY(type({"Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(program.cues().mid(2), (QStringList{QStringLiteral("Missed"), QStringLiteral("Missed")}),
                              5000);
    QCOMPARE(program.exercisesShown(), 1);
}

void WineProgramTest::heldKeyAtTheExitQuestion_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("answersOnRelease");
    QTest::addColumn<bool>("goesOn");
    // Enter answers "&Igen" as it goes down; the close question that opens
    // then takes none of its repeats.
    QTest::newRow("Enter") << QByteArray("Return") << false << true;
    // Space on the focused "&Igen" answers when it comes up.
    QTest::newRow("Space") << QByteArray("space") << true << true;
    // "n" answers "&Nem" as it goes down, and its repeats type nothing.
    QTest::newRow("n") << QByteArray("n") << false << false;
}

// A key held for 2 s at the exit question answers it once.
void WineProgramTest::heldKeyAtTheExitQuestion()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, answersOnRelease);
    QFETCH(bool, goesOn);
    WineProgram program;
    QVERIFY(ready(program));
    const QImage practising = program.middle();
    QVERIFY(type({"9", "9", "Return"}));   // a wrong answer, left selected
    QTRY_COMPARE_WITH_TIMEOUT(program.cues().size(), 3, 5000);

    QVERIFY(program.clickAt({592, 240}));
    const QImage exitQuestion = program.waitForBox({practising});
    QVERIFY2(!exitQuestion.isNull(), "no box came up for the exit button");
    QTest::qWait(500);

    // The key goes down and stays down while the test looks at the window.
    QProcess hold;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(xInputDisplay()));
    hold.setProcessEnvironment(env);
    hold.start(xdotoolPath(), {"keydown", key, "sleep", "2", "keyup", key});
    QVERIFY(hold.waitForStarted(5000));
    QTest::qWait(1500);
    const QStringList cuesDuringHold = program.cues().mid(4);
    QTRY_COMPARE_WITH_TIMEOUT(hold.state(), QProcess::NotRunning, 10000);
    QCOMPARE(hold.exitCode(), 0);
    QTest::qWait(800);
    const QImage afterHold = program.middle();

    // "Revenge" comes with the exit question's "&Igen": while Space is held
    // nothing has answered yet.
    if (answersOnRelease)
        QCOMPARE(cuesDuringHold, QStringList{});
    else if (goesOn)
        QCOMPARE(cuesDuringHold, QStringList{QStringLiteral("Revenge")});
    if (goesOn) {
        // The close question is open, once: "&Nem" keeps the program.
        QVERIFY(afterHold != practising && afterHold != exitQuestion);
        QCOMPARE(program.cues().mid(4), QStringList{QStringLiteral("Revenge")});
        QVERIFY(type({"alt+n"}));
    } else {
        QCOMPARE(afterHold, practising);
        QCOMPARE(program.cues().mid(4), QStringList{});
    }
    QVERIFY(program.waitForMiddle(practising, 5000));
    QCOMPARE(program.process.state(), QProcess::Running);
    // The wrong answer is still there, selected, and no letter was typed
    // into it: Enter checks it as a wrong number again ("Missed", not the
    // letters' "OiNutter").
    const qsizetype before = program.cues().size();
    QVERIFY(type({"Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(program.cues().size() > before, 5000);
    QCOMPARE(program.cues().mid(before), QStringList{QStringLiteral("Missed")});
    QCOMPARE(program.exercisesShown(), 1);
}

QTEST_MAIN(WineProgramTest)
#include "tst_wineprogram.moc"
