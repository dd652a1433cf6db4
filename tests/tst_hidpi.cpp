// At twice the scale (QT_SCALE_FACTOR=2) the window looks the same, only
// bigger: controls at twice their design positions, the rounded corners cut on
// the scaled ellipse, the fonts and the picture scaled with them.

#include "support/arialfont.h"
#include "support/formtesting.h"

#include <QScreen>

class HiDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everythingScalesTogether();
    void textStillFits();
};

void HiDpiTest::initTestCase()
{
    VINDOKA_REQUIRE_X_SERVER();
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
}

void HiDpiTest::everythingScalesTogether()
{
    auto form = openWindow();
    QCOMPARE(form->devicePixelRatioF(), 2.0);
    QTest::qWait(200);   // let the server draw

    const QPixmap grab = form->screen()->grabWindow(0);
    const QImage screen = grab.toImage();
    // The grab holds device pixels.
    const QPoint origin = form->geometry().topLeft() * 2;
    QVERIFY2(QRect(QPoint(0, 0), screen.size()).contains(QRect(origin, QSize(1580, 616))),
             "the scaled window does not fit the test screen");
    auto at = [&](int x, int y) { return QColor(screen.pixel(origin.x() + x, origin.y() + y)); };
    const QColor maroon(128, 0, 0);

    // The window: 1580 x 616 device pixels, corners cut on a 40 x 40 ellipse.
    QCOMPARE(form->windowHandle()->handle() ? form->windowHandle()->size() * 2 : QSize(), QSize(1580, 616));
    QVERIFY(at(0, 0) != maroon);
    QVERIFY(at(5, 5) != maroon);     // would be inside an unscaled 20 x 20 arc
    QCOMPARE(at(12, 12), maroon);
    QCOMPARE(at(1579 - 12, 615 - 12), maroon);
    QVERIFY(at(1579, 615) != maroon);
    QCOMPARE(at(24, 0), maroon);

    // Controls sit at twice their design positions: the exit button's
    // rounded top-left corner starts at (816, 448).
    QCOMPARE(at(2 * 408 + 2, 2 * 224 + 2), maroon);     // its cut corner
    QVERIFY(at(2 * 408 + 40, 2 * 224 + 20) != maroon);  // its face
    QCOMPARE(at(2 * (408 + 369) + 4, 2 * 224 + 20), maroon);  // just right of it

    // The answer box's sunken border strips (4 px, now 8) are cut off on
    // the right: the window's maroon shows there.
    QCOMPARE(at(2 * (680 + 97) - 4, 2 * (16 + 28)), maroon);
    QVERIFY(at(2 * (680 + 97) - 12, 2 * (16 + 28)) != maroon);

    // The picture is drawn from device pixels, not blown up from 1x.
    QCOMPARE(form->Image1->pixmap().devicePixelRatio(), 2.0);
    QCOMPARE(form->Image1->pixmap().size(), QSize(770, 562));
}

void HiDpiTest::textStillFits()
{
    // The widths are Arial's; with another font the check says nothing.
    if (const QByteArray missing = arialMetricsMissing(); !missing.isEmpty())
        QSKIP(missing.constData());
    auto form = openWindow();
    QCOMPARE(form->devicePixelRatioF(), 2.0);
    // Fonts are sized in device-independent pixels, so text scales too and
    // still fits its control.
    for (QWidget *w : std::initializer_list<QWidget *>{form->Osztas, form->Nullazas, form->KilepGomb, form->Label1, form->Panel2}) {
        const QFontMetrics metrics(w->font());
        const QString text = w->property("text").toString();
        QVERIFY2(metrics.horizontalAdvance(text) <= w->width(), qPrintable(w->objectName()));
    }
}

QTEST_MAIN(HiDpiTest)
#include "tst_hidpi.moc"
