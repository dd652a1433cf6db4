// The window on a real X server: its corners are really cut, and a close
// request from the window system asks only the close question.

#include "support/formtesting.h"

#include <QProcess>
#include <QScreen>

class XWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cornersAreCut();
    void windowManagerClose_data();
    void windowManagerClose();
};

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

QTEST_MAIN(XWindowTest)
#include "tst_xwindow.moc"
