// The window on a real X server: its corners are really cut, its first paint
// already shows the first exercise, and a close request from the window
// system asks only the close question.

#include "support/formtesting.h"

#include <QProcess>
#include <QScreen>

class XWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cornersAreCut();
    void firstPaintHoldsTheExercise();
    void windowManagerClose_data();
    void windowManagerClose();
    void goodbyePauseDrawsOverTheAnsweredBox();
};

namespace {

// Calls back on every paint of the widget it watches.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(std::function<void()> onPaint) : onPaint(std::move(onPaint)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            onPaint();
        return false;
    }

private:
    std::function<void()> onPaint;
};

} // namespace

void XWindowTest::initTestCase()
{
    VINDOKA_REQUIRE_X_SERVER();
}

void XWindowTest::cornersAreCut()
{
    auto form = openWindow();
    QTest::qWait(200);   // let the server draw
    const QRect frame = form->geometry();
    const QImage screen = form->screen()->grabWindow(0).toImage();
    const QColor maroon(128, 0, 0);
    auto at = [&](int x, int y) { return QColor(screen.pixel(frame.x() + x, frame.y() + y)); };

    const int r = frame.width() - 1, b = frame.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)})
        QVERIFY2(at(corner.x(), corner.y()) != maroon, "a corner of the window is not cut");
    QCOMPARE(at(12, 0), maroon);        // past the arc, the edge is the window's
    QCOMPARE(at(5, 5), maroon);         // inside the arc
    QCOMPARE(at(r - 5, b - 5), maroon);

    // A rounded control: the window's maroon shows at the button's corner.
    const QPoint button = form->KilepGomb->mapTo(form.get(), QPoint(0, 0));
    QCOMPARE(at(button.x(), button.y()), maroon);
    QVERIFY(at(button.x() + 20, button.y() + 16) != maroon);
}

void XWindowTest::firstPaintHoldsTheExercise()
{
    // Shown without activation, as where the desktop keeps it from the
    // window: the very first paint of the panels holds the exercise, and an
    // activation coming later makes no second one.
    auto form = createWindow(5);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    QStringList painted;
    PaintWatch watch([&] { painted << form->Hanyszor->text() + form->SzorzasJel->text() + form->Mennyi->text(); });
    form->Hanyszor->installEventFilter(&watch);
    form->setAttribute(Qt::WA_ShowWithoutActivating);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(!painted.isEmpty());
    QCOMPARE(painted.first(), QString::number(form->practice().HanyszorErtek) + QStringLiteral("*2"));
    QCOMPARE(cues.size(), 1);
    QCOMPARE(cues.first().first().toString(), QStringLiteral("DragonBall"));
    QCOMPARE(form->focusWidget(), form->Annyi);

    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(cues.size(), 1);
}

void XWindowTest::windowManagerClose_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Igen") << true;
    QTest::newRow("Nem") << false;
}

void XWindowTest::windowManagerClose()
{
    QFETCH(bool, confirm);
    auto form = openWindow(3);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    cues.clear();

    QString question;
    whenBoxOpens([&](QMessageBox *box) {
        question = box->text();
        answerBox(box, confirm ? Answer::Igen : Answer::Nem);
    });
    QProcess xclose;
    xclose.start(QStringLiteral(XCLOSE_PATH), {QString::number(form->winId())});
    QVERIFY(xclose.waitForFinished(5000));
    QCOMPARE(xclose.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(question, QStringLiteral("Egészen biztos vagy benne, hogy kilépsz ?"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(form->isVisible(), !confirm, 5000);
    QCOMPARE(cueNames(cues), confirm ? QStringList{"ByeBye"} : QStringList{});
}

void XWindowTest::goodbyePauseDrawsOverTheAnsweredBox()
{
    auto form = openWindow(5);
    QTest::qWait(200);
    QScreen *screen = form->screen();

    // Within the part of the window that the close question covered, what
    // the screen shows during the pause, against the box and the window.
    QRect boxArea;
    QImage boxShot;
    QImage pauseShot;
    bool shownDuringPause = false;
    whenBoxOpens([&](QMessageBox *box) {
        QTest::qWait(200);   // let the server draw the box
        boxArea = boxScreenArea(box).intersected(form->geometry());
        boxShot = screen->grabWindow(0, boxArea.x(), boxArea.y(), boxArea.width(), boxArea.height()).toImage();
        answerBox(box, Answer::Igen);
        QTimer::singleShot(400, form.get(), [&] {
            shownDuringPause = form->isVisible();
            pauseShot = screen->grabWindow(0, boxArea.x(), boxArea.y(), boxArea.width(), boxArea.height())
                            .toImage();
        });
    });
    const QImage windowAlone = form->grab().toImage();
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);

    QVERIFY(!boxArea.isEmpty());
    QVERIFY(shownDuringPause);
    QCOMPARE(pauseShot.size(), boxShot.size());
    const QPoint offset = boxArea.topLeft() - form->geometry().topLeft();
    qsizetype sameAsBox = 0, sameAsWindow = 0;
    for (int y = 0; y < pauseShot.height(); ++y)
        for (int x = 0; x < pauseShot.width(); ++x) {
            const QRgb seen = pauseShot.pixel(x, y) & 0xffffff;
            sameAsBox += seen == (boxShot.pixel(x, y) & 0xffffff);
            sameAsWindow += seen == (windowAlone.pixel(offset.x() + x, offset.y() + y) & 0xffffff);
        }
    const double all = double(pauseShot.width()) * pauseShot.height();
    qInfo("during the pause: %.1f %% of the area as the box, %.1f %% as the window",
          100.0 * sameAsBox / all, 100.0 * sameAsWindow / all);
    QVERIFY(sameAsWindow >= 0.95 * all);
    QVERIFY(sameAsBox < 0.5 * all);
}

QTEST_MAIN(XWindowTest)
#include "tst_xwindow.moc"
