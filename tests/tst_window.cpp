// The window as the pupil first sees it: every control in its place, the
// rounded shapes, the first exercise, the exercises of both kinds and the
// clicks on the parts of the window that have nothing to do.

#include "support/arialfont.h"
#include "support/audiocapture.h"
#include "support/formtesting.h"
#include "support/waveclipcheck.h"

#include "platform/soundplayer.h"

#include <QFile>
#include <QFontInfo>
#include <QResource>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Runs as a QtTest program in which a slot ending in _data supplies the rows for the slot of the
// same name. A test that needs a TForm1 builds its own, so no exercise, counter or focus carries
// over to the next one. designWindow gives a form that was never shown, enough for geometry,
// fonts, masks and what the constructor did; openWindow, or createWindow followed by showWindow,
// gives an active one for focus, exercises and cues. The list from controls() is the expected
// design behind the control, font and stacking tests, and its order counts as well as its values.
// Cues are watched with a spy on cueRequested or by comparing the data pointers the sound player
// reports.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void controlTable_data();
    void controlTable();
    void fontsHaveArialMetrics();
    void stackingFollowsCreationOrder();
    void tabOrder();
    void windowItself();
    void nativeWindowAsMadeWhenShown();
    void masks_data();
    void masks();
    void greetsWhenCreated();
    void firstExercise();
    void exercisesStayInRange_data();
    void exercisesStayInRange();
    void randomTable();
    void onlyBecomingCheckedMakesAnExercise();
    void switchingTwice();
    void passiveClicks_data();
    void passiveClicks();
    void clipsAreStoredAsPlayed_data();
    void clipsAreStoredAsPlayed();
    void cuePlaysInPlaceWhateverTheCase();
    void unknownCueShowsAnError();
};

namespace {

enum Role { Text, Background };

// One row of the expected design. A field holding its "nothing to check" value makes controlTable
// skip that comparison, so such a row still checks name, class and geometry.
struct Control
{
    // The object name, by which findChild looks the control up; it also names the test row.
    const char *name;
    const char *className;
    QRect geometry;
    const char *text;    // nullptr: no text to check
    int pixelSize;       // 0: no own font
    // Compared only when pixelSize is not 0.
    bool bold;
    QColor colour;       // invalid: system colour
    // Says which of the widget's own palette roles colour is compared with: the foreground role
    // for Text, the background role for Background.
    Role colourRole;
};


// The rows stand in creation order, and stackingFollowsCreationOrder compares that order with the
// form's children, so a new control must go in where it is created, not simply at the end.
// Geometry is relative to the control's parent. The RB rows are not direct children of the form,
// so their positions are not window positions.
QList<Control> controls()
{
    const QColor red(255, 0, 0), lime(0, 255, 0), aqua(0, 255, 255), white(255, 255, 255);
    return {
        {"RosszValasz", "QLabel", {200, 216, 11, 22}, "0", 19, true, red, Text},
        {"JoValasz", "QLabel", {200, 240, 11, 22}, "0", 19, true, lime, Text},
        {"OsszKerdes", "QLabel", {200, 192, 11, 22}, "0", 19, true, aqua, Text},
        {"SzorzasJel", "QLabel", {496, 16, 25, 75}, "*", 64, true, white, Text},
        {"EnyenloLabel", "QLabel", {632, 16, 28, 56}, "=", 48, true, white, Text},
        {"Label1", "QLabel", {16, 192, 145, 22}, "Összes kérdés:", 19, true, aqua, Text},
        {"Label2", "QLabel", {16, 216, 128, 22}, "Rossz válasz:", 19, true, red, Text},
        {"Label3", "QLabel", {16, 240, 94, 22}, "Jó válasz:", 19, true, lime, Text},
        {"Image1", "QLabel", {128, 0, 385, 281}, nullptr, 0, false, {}, Text},
        {"Panel1", "QFrame", {16, 16, 217, 169}, nullptr, 0, false, lime, Background},
        {"RB1", "QRadioButton", {16, 16, 73, 17}, "1-es", 16, true, {}, Text},
        {"RB2", "QRadioButton", {16, 40, 73, 17}, "2-es", 16, true, {}, Text},
        {"RB3", "QRadioButton", {16, 64, 73, 17}, "3-as", 16, true, {}, Text},
        {"RB4", "QRadioButton", {16, 88, 73, 17}, "4-es", 16, true, {}, Text},
        {"RB5", "QRadioButton", {16, 112, 73, 17}, "5-ös", 16, true, {}, Text},
        {"RB6", "QRadioButton", {112, 16, 73, 17}, "6-os", 16, true, {}, Text},
        {"RB7", "QRadioButton", {112, 40, 73, 17}, "7-es", 16, true, {}, Text},
        {"RB8", "QRadioButton", {112, 64, 73, 17}, "8-as", 16, true, {}, Text},
        {"RB9", "QRadioButton", {112, 88, 73, 17}, "9-es", 16, true, {}, Text},
        {"RB10", "QRadioButton", {112, 112, 73, 17}, "10-es", 16, true, {}, Text},
        {"RB11", "QRadioButton", {72, 136, 89, 17}, "Véletlen", 16, true, {}, Text},
        // The design text "Annyi" is cut to the box's three characters.
        {"Annyi", "QLineEdit", {680, 16, 97, 57}, "Ann", 37, true, {}, Text},
        {"EllenGomb", "QPushButton", {408, 88, 369, 25}, "Ellenörzés", 11, false, {}, Text},
        {"KilepGomb", "QPushButton", {408, 224, 369, 33}, "Kilépés", 27, true, {}, Text},
        {"Nullazas", "QPushButton", {408, 128, 369, 25}, "Számlálók nullázása", 19, true, {}, Text},
        {"Hanyszor", "QLabel", {408, 16, 73, 57}, "Hanyszor", 32, true, {}, Text},
        {"Mennyi", "QLabel", {536, 16, 73, 57}, "Mennyi", 32, true, {}, Text},
        {"Panel2", "QLabel", {8, 272, 769, 25}, nullptr, 11, true, QColor(255, 255, 0), Text},
        {"Osztas", "QPushButton", {408, 168, 369, 25}, "Átváltás osztásra  (:)", 19, true, {}, Text},
        {"NextGomb", "QPushButton", {408, 88, 369, 25}, "", 19, true, {}, Text},
    };
}

// Radio buttons and push buttons both come in through QAbstractButton. A widget of another kind
// gives a null string, which fails against an expected text that is not empty.
QString textOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    return {};
}

// A window that is built but not shown: the design state before the first
// activation.
std::unique_ptr<TForm1> designWindow()
{
    auto form = std::make_unique<TForm1>();
    // Qt polishes a widget when it is first shown. This form never is, so without these calls the
    // fonts and palettes read by the tests might not be the final ones.
    form->ensurePolished();
    // findChildren searches the whole tree, so controls nested inside a panel are reached too.
    for (QWidget *child : form->findChildren<QWidget *>())
        child->ensurePolished();
    return form;
}

} // namespace

// A row carries only a position in controls(), and controlTable fetches the entry from a freshly
// built list. Both calls must therefore give the same list. With one row per control, a failure
// names its control and the others are still checked.
void WindowTest::controlTable_data()
{
    QTest::addColumn<int>("index");
    const QList<Control> all = controls();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << i;
}

void WindowTest::controlTable()
{
    QFETCH(int, index);
    const Control c = controls().at(index);
    auto form = designWindow();
    auto *w = form->findChild<QWidget *>(QString::fromLatin1(c.name));
    // QVERIFY2 leaves the test function when it fails, so the lines below never use a null
    // pointer.
    QVERIFY2(w, c.name);
    // An exact match on the meta-object's name: a subclass with its own Q_OBJECT would report its
    // own name and fail here.
    QCOMPARE(w->metaObject()->className(), c.className);
    QCOMPARE(w->geometry(), c.geometry);
    if (c.text)
        QCOMPARE(textOf(w), QString::fromUtf8(c.text));
    if (c.pixelSize) {
        // pixelSize() gives -1 for a font whose size was set in points, so this also checks that
        // the size was set in pixels.
        QCOMPARE(w->font().pixelSize(), c.pixelSize);
        QCOMPARE(w->font().bold(), c.bold);
    }
    if (c.colour.isValid()) {
        // The role is asked of the widget instead of being assumed, so the check holds whichever
        // palette role the control draws with. Panel1 is the one row that looks at the background.
        const QPalette::ColorRole role = c.colourRole == Text ? w->foregroundRole() : w->backgroundRole();
        QCOMPARE(w->palette().color(role), c.colour);
    }
}

// QFontInfo tells which font the system really matched, where QFont would only repeat the family
// asked for. The result depends on the machine's fonts, hence the skip with its reason when none
// with the right metrics is there.
void WindowTest::fontsHaveArialMetrics()
{
    if (const QByteArray missing = arialMetricsMissing(); !missing.isEmpty())
        QSKIP(missing.constData());
    auto form = designWindow();
    for (const Control &c : controls()) {
        if (!c.pixelSize)
            continue;
        auto *w = form->findChild<QWidget *>(QString::fromLatin1(c.name));
        QVERIFY2(w, c.name);
        QVERIFY2(arialMetricFamilies().contains(QFontInfo(w->font()).family()), c.name);
    }
}

// The order of a form's child list is its stacking order, first at the bottom; raise() and lower()
// on a child change it as well. A control raised after creation would show up here as a wrong
// order.
void WindowTest::stackingFollowsCreationOrder()
{
    auto form = designWindow();
    QStringList order;
    // Children that are not widgets take no part in stacking and have no row in the table.
    for (QObject *child : form->children())
        if (child->isWidgetType())
            order << child->objectName();
    QStringList expected;
    for (const Control &c : controls())
        if (!QByteArray(c.name).startsWith("RB"))
            expected << QString::fromLatin1(c.name);
    // Later siblings are drawn above earlier ones: NextGomb covers EllenGomb,
    // Image1 covers the labels before it. Over them lie the announcer for
    // screen readers, which has no size, and the (hidden) layer that boxes
    // open on.
    expected << QStringLiteral("Announcer") << QStringLiteral("ModalLayer");
    QCOMPARE(form->findChild<QWidget *>(QStringLiteral("Announcer"))->size(), QSize(0, 0));
    QCOMPARE(order, expected);
    // Both buttons have the rectangle (408, 88, 369, 25), so the point (592, 100) lies in both and
    // the one stacked higher is found.
    QCOMPARE(form->childAt(form->EllenGomb->geometry().center()), form->NextGomb);
}

// Seven Tabs from the answer box go once round the window and end where they began. The key goes
// to whatever has the focus at that moment, since each press moves it.
void WindowTest::tabOrder()
{
    auto form = openWindow();
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    const QList<QWidget *> expected = {form->EllenGomb, form->KilepGomb, form->Nullazas,
                                       form->Osztas, form->NextGomb, form->RB2, form->Annyi};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // The checked radio button is the panel's only stop, wherever it is.
    form->RB7->setChecked(true);
    form->Annyi->setFocus();
    // Five Tabs pass the five buttons, and the sixth enters the radio group.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->RB7);
}

void WindowTest::windowItself()
{
    auto form = openWindow();
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form->size(), QSize(790, 308));
    QCOMPARE(form->windowTitle(), QStringLiteral("Vindóka"));
    QVERIFY(!form->windowIcon().isNull());
    QCOMPARE(form->palette().color(QPalette::Window), QColor(128, 0, 0));
    // The available area leaves out taskbars and docks. One pixel either way is allowed because
    // QRect::center() rounds to whole pixels: for a width of 790 it gives left + 394, not 394.5.
    const QRect screen = form->screen()->availableGeometry();
    QVERIFY(qAbs(form->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form->geometry().center().y() - screen.center().y()) <= 1);

    // Where the picture is black, the window and the labels show through.
    const QPixmap picture = form->Image1->pixmap();
    QVERIFY(!picture.isNull());
    const QImage image = picture.toImage();
    // The bottom left pixel stands for the see-through part and the middle one for the opaque
    // part. The positions come from the image's own size, not from the label's.
    QCOMPARE(qAlpha(image.pixel(0, image.height() - 1)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
}

// On Windows the native window is made early, as a dialog, which spares Qt's
// probe of the GPU (platform/startup_windows.cpp). It must end as the one Qt
// makes for a plain frameless see-through window when that is shown.
void WindowTest::nativeWindowAsMadeWhenShown()
{
#ifdef Q_OS_WIN
    // Under another platform plugin winId() is no HWND, and the Win32 calls below would mean
    // nothing.
    if (QGuiApplication::platformName() != QStringLiteral("windows"))
        QSKIP("needs Windows' own platform plugin");
    auto form = openWindow();
    // The window to compare with: frameless, see-through and of the same fixed size. The styles
    // Windows holds for it are the expected values, so no style bits need to be written down here.
    QWidget plain(nullptr, Qt::FramelessWindowHint);
    plain.setAttribute(Qt::WA_TranslucentBackground);
    plain.setFixedSize(form->size());
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));

    // Made early as a dialog, the form must still count as a plain window to Qt once it is open.
    QCOMPARE(form->windowType(), Qt::Window);
    QCOMPARE(form->windowHandle()->flags(), plain.windowHandle()->flags());
    const auto hwnd = [](QWidget *w) { return reinterpret_cast<HWND>(w->winId()); };
    QCOMPARE(GetWindowLongPtrW(hwnd(form.get()), GWL_STYLE), GetWindowLongPtrW(hwnd(&plain), GWL_STYLE));
    QCOMPARE(GetWindowLongPtrW(hwnd(form.get()), GWL_EXSTYLE), GetWindowLongPtrW(hwnd(&plain), GWL_EXSTYLE));
    // An owned window stays above its owner and is hidden with it when that is minimised; the form
    // must have no owner.
    QCOMPARE(GetWindow(hwnd(form.get()), GW_OWNER), HWND(nullptr));
#else
    QSKIP("the native window is made early on Windows only");
#endif
}

// The second column shrinks the expected region on the right and at the bottom. The empty name in
// the last row stands for the form itself.
void WindowTest::masks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cutRightBottom");  // border strip the region leaves out
    for (const char *n : {"Nullazas", "KilepGomb", "NextGomb", "Osztas", "EllenGomb", "Panel1"})
        QTest::newRow(n) << QString::fromLatin1(n) << 0;
    for (const char *n : {"Annyi", "Hanyszor", "Mennyi"})
        QTest::newRow(n) << QString::fromLatin1(n) << 4;
    QTest::newRow("window") << QString() << 0;
}

void WindowTest::masks()
{
    QFETCH(QString, name);
    QFETCH(int, cutRightBottom);
    auto form = designWindow();
    QWidget *w = name.isEmpty() ? form.get() : form->findChild<QWidget *>(name);
    QVERIFY(w);
    const QRegion mask = w->mask();
    // Last column and row inside the region. For Annyi, 97 x 57 with a cut of 4, these are 92 and
    // 52, so the region must span 93 x 53.
    const int right = w->width() - 1 - cutRightBottom;
    const int bottom = w->height() - 1 - cutRightBottom;
    // A widget without a mask returns an empty region, so a missing mask already fails here.
    QCOMPARE(mask.boundingRect(), QRect(0, 0, right + 1, bottom + 1));
    // Each corner is cut on a 20 x 20 ellipse: the corner pixel is out, a pixel
    // on the diagonal just inside the arc is in.
    for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
        // Steps that lead from the corner into the widget, so that one set of offsets serves all
        // four corners.
        const int sx = corner.x() == 0 ? 1 : -1;
        const int sy = corner.y() == 0 ? 1 : -1;
        QVERIFY2(!mask.contains(corner), qPrintable(name));
        // With a radius of 10 the arc crosses the diagonal about 2.9 pixels in (10 - 10 / √2), so
        // offset 2 is still cut off and offset 3 is inside.
        QVERIFY2(!mask.contains(corner + QPoint(sx * 2, sy * 2)), qPrintable(name));
        QVERIFY2(mask.contains(corner + QPoint(sx * 3, sy * 3)), qPrintable(name));
        // Ten pixels along the edge the arc has ended and the straight side begins, so the border
        // pixel itself belongs to the region.
        QVERIFY2(mask.contains(corner + QPoint(sx * 10, 0)), qPrintable(name));
        QVERIFY2(mask.contains(corner + QPoint(0, sy * 10)), qPrintable(name));
    }
    // The square ones keep no region.
    if (name.isEmpty()) {
        // Checked in the window's row alone, as once is enough.
        for (QWidget *square : std::initializer_list<QWidget *>{form->Panel2, form->RB2, form->Label1, form->Image1})
            QVERIFY(square->mask().isEmpty());
    }
}

void WindowTest::greetsWhenCreated()
{
    // The greeting comes from the constructor, before anyone can connect to
    // the window: the player shows which clip it was handed last.
    auto form = designWindow();
    // Looked up after the form is built, because building the form registers the resources.
    const QResource hello(QStringLiteral(":/hangok/HELLO"));
    // Addresses are compared, not contents: the player must have been handed a place inside the
    // resource itself. That can hold only while the clip is stored uncompressed, which
    // clipsAreStoredAsPlayed checks.
    QCOMPARE(static_cast<const void *>(form->soundPlayer().lastRequestedData()),
             static_cast<const void *>(hello.data() + 44));
}

void WindowTest::firstExercise()
{
    auto form = createWindow(7);
    // The first activation makes the first exercise and its cue, so the spy has to be connected
    // between creating and showing. openWindow would leave no room for it.
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    showWindow(*form);
    QVERIFY(form->RB2->isChecked());
    QCOMPARE(form->Mennyi->text(), QStringLiteral("2"));
    bool ok = false;
    const int a = form->Hanyszor->text().toInt(&ok);
    // toInt() gives 0 for text that is no number, and 0 is also a valid operand; only ok tells the
    // two apart.
    QVERIFY(ok && a >= 0 && a <= 10);
    QCOMPARE(form->practice().HanyszorErtek, a);
    QCOMPARE(form->SzorzasJel->text(), QStringLiteral("*"));
    QVERIFY(form->Annyi->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    QCOMPARE(form->NextGomb->text(), QString());
    for (QLabel *counter : {form->OsszKerdes, form->RosszValasz, form->JoValasz})
        QCOMPARE(counter->text(), QStringLiteral("0"));
    // Exactly one cue: the greeting was given in the constructor, before the spy existed.
    QCOMPARE(cueNames(cues), QStringList{"DragonBall"});

    // Activated again once another window has gone (a box, another program),
    // it makes none. The other window hides, as they do: in a fresh Debian 13
    // system Wine 10 under openbox did not give the foreground back to a
    // window that asked for it while the other was still shown. Where no
    // window manager hands it back, the form asks.
    form->activateWindow();
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.hide();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(cues.size(), 1);
}

void WindowTest::exercisesStayInRange_data()
{
    QTest::addColumn<bool>("division");
    QTest::newRow("multiplication") << false;
    QTest::newRow("division") << true;
}

// Draws 200 exercises for every table in one mode and compares the labels with the practice state
// behind them. The operands drawn are collected to show that the whole range is used, ends
// included.
void WindowTest::exercisesStayInRange()
{
    QFETCH(bool, division);
    auto form = openWindow(42);
    // Switched before any table is chosen, so all ten tables run in the same mode.
    if (division)
        form->OsztasClick();
    QRadioButton *radios[] = {form->RB1, form->RB2, form->RB3, form->RB4, form->RB5,
                              form->RB6, form->RB7, form->RB8, form->RB9, form->RB10};
    for (int table = 1; table <= 10; ++table) {
        // The array starts at 0 and the tables at 1: table 7 is radios[6], RB7.
        radios[table - 1]->click();
        QSet<int> seen;
        for (int round = 0; round < 200; ++round) {
            form->GeneralasClick();
            const PracticeState &s = form->practice();
            QCOMPARE(form->Mennyi->text(), QString::number(table));
            QCOMPARE(form->Hanyszor->text(), QString::number(s.HanyszorErtek));
            if (division) {
                QVERIFY(s.Eredmeny >= 0 && s.Eredmeny <= 10);
                // In division the first number is the product and the hidden operand is the
                // answer: with table 7 and answer 4 the label reads 28. The first number can thus
                // reach 100, and the limit of 10 applies to Eredmeny instead.
                QCOMPARE(s.HanyszorErtek, table * s.Eredmeny);
                seen << s.Eredmeny;
            } else {
                QVERIFY(s.HanyszorErtek >= 0 && s.HanyszorErtek <= 10);
                seen << s.HanyszorErtek;
            }
            QVERIFY(form->Annyi->text().isEmpty());
        }
        // If the operands are drawn evenly, the chance that 200 draws miss one of the eleven is
        // less than one in ten million.
        QCOMPARE(seen.size(), 11);  // every operand from 0 to 10 comes up
    }
}

void WindowTest::randomTable()
{
    auto form = openWindow(3);
    // The same form serves both passes: multiplication first, then it is switched once and stays
    // in division.
    for (bool division : {false, true}) {
        if (division)
            form->OsztasClick();
        form->RB11->click();
        QSet<int> tables;
        for (int round = 0; round < 200; ++round) {
            form->GeneralasClick();
            const PracticeState &s = form->practice();
            // VeletlenSzam is the table drawn for this exercise, and Mennyi must show that number,
            // not the number of a radio button.
            QVERIFY(s.VeletlenSzam >= 1 && s.VeletlenSzam <= 10);
            QCOMPARE(form->Mennyi->text(), QString::number(s.VeletlenSzam));
            if (division)
                QCOMPARE(s.HanyszorErtek, s.VeletlenSzam * s.Eredmeny);
            tables << s.VeletlenSzam;
        }
        QCOMPARE(tables.size(), 10);
        form->RB2->click();  // so that Véletlen can become checked again
    }
}

// The spy is not emptied between the steps, so the expected counts add up: one cue after the
// mouse, two after the arrow key, three after Space.
void WindowTest::onlyBecomingCheckedMakesAnExercise()
{
    auto form = openWindow(5);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    cues.clear();

    // A click on the checked button of an exclusive group changes nothing, so it must not replace
    // the pupil's exercise.
    QTest::mouseClick(form->RB2, Qt::LeftButton);   // already checked
    QCOMPARE(cues.size(), 0);

    QTest::mouseClick(form->RB5, Qt::LeftButton);
    QCOMPARE(cueNames(cues), QStringList{"DragonBall"});
    QCOMPARE(form->Mennyi->text(), QStringLiteral("5"));

    form->RB5->setFocus();
    QTest::keyClick(form->RB5, Qt::Key_Up);         // arrow keys move and check
    QVERIFY(form->RB4->isChecked());
    QCOMPARE(cues.size(), 2);
    QCOMPARE(form->Mennyi->text(), QStringLiteral("4"));

    // Focus alone does not check a button. Had setFocus made an exercise too, the count below
    // would be 4.
    form->RB8->setFocus();
    QTest::keyClick(form->RB8, Qt::Key_Space);
    QVERIFY(form->RB8->isChecked());
    QCOMPARE(cues.size(), 3);
    QCOMPARE(form->Mennyi->text(), QStringLiteral("8"));
}

void WindowTest::switchingTwice()
{
    auto form = openWindow(11);
    // A table other than the one checked at the start, so that a switch falling back to table 2
    // would be noticed.
    form->RB7->click();
    QTest::mouseClick(form->Osztas, Qt::LeftButton);
    QVERIFY(!form->practice().SzorzasMod);
    QCOMPARE(form->SzorzasJel->text(), QStringLiteral(":"));
    // The colon sits higher than the asterisk: y is 0 here and 16 in multiplication. The switch
    // back has to restore the position along with the text.
    QCOMPARE(form->SzorzasJel->y(), 0);
    QCOMPARE(form->Osztas->text(), QStringLiteral("Átváltás szorzásra  (*)"));
    // The first number must divide evenly by 7; 0 counts, as 0 : 7 is an exercise too.
    QCOMPARE(form->Hanyszor->text().toInt() % 7, 0);
    // The mouse click was on Osztas, yet the pupil must be able to type the answer at once.
    QCOMPARE(QApplication::focusWidget(), form->Annyi);

    QTest::mouseClick(form->Osztas, Qt::LeftButton);
    QVERIFY(form->practice().SzorzasMod);
    QCOMPARE(form->SzorzasJel->text(), QStringLiteral("*"));
    QCOMPARE(form->SzorzasJel->pos(), QPoint(496, 16));
    QCOMPARE(form->Osztas->text(), QStringLiteral("Átváltás osztásra  (:)"));
    QVERIFY(form->RB7->isChecked());
    QCOMPARE(form->Mennyi->text(), QStringLiteral("7"));
}

void WindowTest::passiveClicks_data()
{
    QTest::addColumn<QString>("name");
    // QPoint() is (0, 0), which isNull() reports as null, so a row cannot ask for a control's top
    // left pixel.
    QTest::addColumn<QPoint>("where");   // in the control; null: its centre
    QTest::addColumn<bool>("answered");
    for (const char *n : {"RosszValasz", "JoValasz", "OsszKerdes", "SzorzasJel", "EnyenloLabel",
                          "Label1", "Label2", "Label3", "Image1", "Hanyszor", "Mennyi",
                          "Panel2", "NextGomb"})
        QTest::newRow(n) << QString::fromLatin1(n) << QPoint() << true;
    // Right of all the radio buttons, whose right column ends before x = 185, and still inside the
    // 217 x 169 panel.
    QTest::newRow("Panel1 outside the radios") << "Panel1" << QPoint(200, 150) << true;
    // Below Panel2, which ends at y = 297, and above the window's lower edge at 308: bare ground
    // with no control.
    QTest::newRow("window background") << QString() << QPoint(300, 300) << true;
    // Inside the button's rectangle but outside its mask. In the window this is (409, 225), where
    // Image1 lies underneath, so the click must not count as one on the exit button.
    QTest::newRow("cut-off corner of KilepGomb") << "KilepGomb" << QPoint(1, 1) << true;
    QTest::newRow("answer box") << "Annyi" << QPoint() << false;
}

void WindowTest::passiveClicks()
{
    QFETCH(QString, name);
    QFETCH(QPoint, where);
    QFETCH(bool, answered);
    auto form = openWindow(9);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);
    // Moves the focus away from the answer box first; otherwise finding it there afterwards would
    // prove nothing.
    form->KilepGomb->setFocus();
    const QString exercise = form->Hanyszor->text();
    cues.clear();

    QWidget *target = name.isEmpty() ? form.get() : form->findChild<QWidget *>(name);
    QVERIFY(target);
    // mapTo turns a point in the control into one in the window, through any panel in between.
    QPoint inWindow = target->mapTo(form.get(), where.isNull() ? target->rect().center() : where);
    if (name.isEmpty())
        inWindow = where;
    // Click where a pupil would, and let Qt find the widget under the pointer.
    QWidget *hit = form->childAt(inWindow);
    // QTest sends the click straight to the widget it is given, so the search under the pointer is
    // done by hand. The receiver need not be the control the row names: the centre of RosszValasz,
    // (205, 226), lies within Image1, which is stacked higher. On bare ground childAt finds
    // nothing and the form takes the click.
    QWidget *receiver = hit ? hit : form.get();
    QTest::mouseClick(receiver, Qt::LeftButton, {}, receiver->mapFrom(form.get(), inWindow));

    if (answered) {
        QCOMPARE(cueNames(cues), QStringList{"LeaveMeAlone"});
        QCOMPARE(QApplication::focusWidget(), form->Annyi);
    } else {
        QCOMPARE(cues.size(), 0);
    }
    // Whatever was clicked, the exercise on show must stay.
    QCOMPARE(form->Hanyszor->text(), exercise);
    QCOMPARE(form->practice().OsszDb, 0);   // a click on NextGomb checks nothing
}

void WindowTest::clipsAreStoredAsPlayed_data()
{
    QTest::addColumn<QString>("resource");
    for (const char *name : {"HELLO", "DRAGONBALL", "PERFECT", "MISSED", "OINUTTER", "LEAVEMEALONE",
                             "YOULLREGRETTHAT", "REVENGE", "BYEBYE"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void WindowTest::clipsAreStoredAsPlayed()
{
    QFETCH(QString, resource);
    auto form = designWindow();   // registers the resources
    // The row's name serves both as file name and as resource name, so the two must agree in
    // spelling and case.
    QFile file(QStringLiteral(VINDOKA_SOUNDS_DIR "/") + resource + QStringLiteral(".wav"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray committed = file.readAll();
    const QResource clip(QStringLiteral(":/hangok/") + resource);
    QVERIFY(clip.isValid());
    // Stored as it is, so that the player reads the resource's own bytes.
    QCOMPARE(clip.compressionAlgorithm(), QResource::NoCompression);
    // Compared before the contents, so that a difference in length is reported as two numbers.
    QCOMPARE(clip.size(), committed.size());
    // A view on the resource's memory, without a copy. It is valid only while that data stays
    // registered.
    const QByteArrayView bytes(reinterpret_cast<const char *>(clip.data()), clip.size());
    QVERIFY(bytes == committed);
    // An empty string means that the layout is as wanted; otherwise it holds the reason, which
    // becomes the failure message.
    const QString fault = clipLayoutFault(bytes);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void WindowTest::cuePlaysInPlaceWhateverTheCase()
{
#ifndef Q_OS_WIN
    // Only a server of the suite's own; where there is none the window's
    // cues go nowhere. (Windows' sound service is always there.)
    if (qEnvironmentVariableIsEmpty("VINDOKA_SERVER_DIR"))
        QSKIP("no sound server of its own (run through tests/with-servers.sh)");
    VINDOKA_REQUIRE_SOUND_SERVER();
#endif
    auto form = designWindow();
    const QResource hello(QStringLiteral(":/hangok/HELLO"));
    const QResource dragon(QStringLiteral(":/hangok/DRAGONBALL"));
    // Asks the player anew on every call, as the waiting macros below evaluate it again and again
    // until the pointer matches.
    auto played = [&] { return static_cast<const void *>(form->soundPlayer().lastPlayedData()); };
    for (const QString &name : {QStringLiteral("DragonBall"), QStringLiteral("dragonball")}) {
        // Puts another clip in between. Without it the second spelling would find DRAGONBALL's
        // pointer still there from the first round and pass without having played anything.
        form->Szoveg(QStringLiteral("Hello"));
        QTRY_COMPARE_WITH_TIMEOUT(played(), static_cast<const void *>(hello.data() + 44), 3000);
        form->Szoveg(name);
        // The sink reads the resource's own bytes: no copy was made.
        QTRY_COMPARE_WITH_TIMEOUT(played(), static_cast<const void *>(dragon.data() + 44), 3000);
    }
}

void WindowTest::unknownCueShowsAnError()
{
    auto form = openWindow();
    const void *before = form->soundPlayer().lastRequestedData();
    QString text, caption;
    // Set up before the cue is asked for, so that the box finds its answer waiting. The lambda
    // writes to the local strings by reference, so the box must be dealt with before this function
    // returns.
    whenBoxOpens([&](QMessageBox *box) {
        text = box->text();
        caption = box->windowTitle();
        answerBox(box, Answer::Ok);
    });
    form->Szoveg(QStringLiteral("Nincs"));
    QVERIFY(waitUntilSettled(*form));
    // Had no box opened, text would still be empty and fail here.
    QCOMPARE(text, QStringLiteral("Resource Nincs not found"));
    QCOMPARE(caption, QStringLiteral("Vindóka"));
    // The same pointer as before: the unknown name never got as far as the player.
    QCOMPARE(form->soundPlayer().lastRequestedData(), before);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
