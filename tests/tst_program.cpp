// The real program, started as a pupil starts it, on an X server and a sound
// server: it greets, shows its first exercise, and leaves through the exit
// button's two questions with the goodbye cue heard to its end.

#include "support/audiocapture.h"
#include "support/clipsamples.h"
#include "support/testclips.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <span>

namespace {

// Runs xdotool; false when it failed. What it printed goes to output.
bool xdotool(const QStringList &args, QString *output = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return true;
}

// The id of a window with exactly this title, waiting for it to appear.
QString waitForWindow(const QString &title, const QString &notThisOne = {}, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QString ids;
        xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &ids);
        for (const QString &id : ids.split('\n'))
            if (!id.isEmpty() && id != notThisOne)
                return id;
        QTest::qWait(20);
    }
    return {};
}

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startAndLeave();
};

void ProgramTest::initTestCase()
{
    VINDOKA_REQUIRE_SOUND_SERVER();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run through tests/with-servers.sh)");
}

void ProgramTest::startAndLeave()
{
    MonitorRecorder recorder;
    QVERIFY(recorder.start());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VINDOKA_EXE), {});
    QVERIFY(program.waitForStarted());
    auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });

    const QString window = waitForWindow(QStringLiteral("Vindóka"));
    QVERIFY(!window.isEmpty());
    QTest::qWait(1500);   // the greeting and the first exercise's cue

    // The exit button sits at (408, 224), 369 x 33, in the window.
    QString geometry;
    QVERIFY(xdotool({"getwindowgeometry", "--shell", window}, &geometry));
    const int x = geometry.section(QStringLiteral("X="), 1).section('\n', 0, 0).toInt();
    const int y = geometry.section(QStringLiteral("Y="), 1).section('\n', 0, 0).toInt();
    QVERIFY(xdotool({"mousemove", QString::number(x + 592), QString::number(y + 240)}));
    QTest::qWait(100);
    QVERIFY(xdotool({"click", "1"}));

    const QString exitQuestion = waitForWindow(QStringLiteral("Megerősítés"));
    QVERIFY(!exitQuestion.isEmpty());
    QTest::qWait(300);
    QVERIFY(xdotool({"key", "Return"}));   // "&Igen" is the default

    const QString closeQuestion = waitForWindow(QStringLiteral("Megerősítés"), exitQuestion);
    QVERIFY(!closeQuestion.isEmpty());
    QTest::qWait(300);
    QElapsedTimer sinceLastAnswer;
    QVERIFY(xdotool({"key", "Return"}));
    sinceLastAnswer.start();

    QVERIFY(program.waitForFinished(5000));
    const qint64 pause = sinceLastAnswer.elapsed();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // 1,200 ms for the goodbye cue, plus the time to tear the window down.
    QVERIFY2(pause >= 1150 && pause < 2000, qPrintable(QString::number(pause)));
    qInfo("the program ended %lld ms after the last answer", pause);

    QTest::qWait(200);
    const Recording heard = recorder.stop();
    const auto hello = clipSamples(QStringLiteral("HELLO"));
    const auto dragon = clipSamples(QStringLiteral("DRAGONBALL"));
    const auto regret = clipSamples(QStringLiteral("YOULLREGRETTHAT"));
    const auto revenge = clipSamples(QStringLiteral("REVENGE"));
    const auto bye = clipSamples(QStringLiteral("BYEBYE"));

    // "Hello" sounds only between the window's creation and its first
    // activation, a few tens of milliseconds, before the first exercise's
    // "DragonBall" cuts it short; "DragonBall" is heard whole.
    const ClipMatch dragonHeard = findClip(heard.samples, dragon);
    QVERIFY(heardWhole(dragonHeard, dragon));
    const auto helloOnset = std::span(hello).subspan(64, 64);   // 1.5 ms into the clip
    const auto beforeDragon = std::span(heard.samples).first(size_t(dragonHeard.at + dragonHeard.matchBegin));
    const auto helloAt = std::search(beforeDragon.begin(), beforeDragon.end(), helloOnset.begin(), helloOnset.end());
    QVERIFY2(helloAt != beforeDragon.end(), "Hello was not heard before DragonBall");
    const ClipMatch helloHeard = findClip(heard.samples, hello, qsizetype(helloAt - beforeDragon.begin()) - 64);
    QVERIFY(!heardWhole(helloHeard, hello));

    // Leaving: "YoullRegretThat" under the first question, "Revenge" under the
    // second, each cut short by the next, and "ByeBye" whole, bit for bit.
    const ClipMatch regretHeard = findClip(heard.samples, regret);
    const ClipMatch revengeHeard = findClip(heard.samples, revenge);
    const ClipMatch byeHeard = findClip(heard.samples, bye);
    QVERIFY(regretHeard.found());
    QVERIFY(revengeHeard.found());
    QVERIFY(!heardWhole(revengeHeard, revenge));
    QVERIFY(heardWhole(byeHeard, bye));
    QVERIFY(regretHeard.at < revengeHeard.at && revengeHeard.at < byeHeard.at);
    QVERIFY(revengeHeard.endInRecording() <= byeHeard.at + samplesForMs(5));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
