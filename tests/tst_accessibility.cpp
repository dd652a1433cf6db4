// What a screen reader learns about the window: a Hungarian name for every
// control, the numbers where the window shows numbers, the exercise in the
// answer box's name, the table radios as one named group, and every verdict
// and new exercise announced while the focus stays in the answer box.
// (What Orca really speaks is checked by the screenreader test.)

#include "support/formtesting.h"
#include "platform/announcer.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>

namespace {

struct Announcement
{
    QAccessible::Event type;
    QObject *object;
};
QList<Announcement> announcements;

void recordUpdate(QAccessibleEvent *event)
{
    announcements << Announcement{event->type(), event->object()};
}

QString accessibleName(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

// Whether an accessibility event is the announcer speaking: from Qt 6.8 an
// announcement event; before it, the notification in the announcer shown.
bool isAnnouncement(const Announcement &a, const Announcer *announcer)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    Q_UNUSED(announcer);
    return a.type == QAccessible::Announcement;
#else
    return a.type == QAccessible::ObjectShow && a.object && a.object != announcer
           && a.object->parent() == announcer;
#endif
}

// How often the announcer spoke since the list was cleared.
int timesShown(const Announcer *announcer)
{
    int shown = 0;
    for (const Announcement &a : announcements)
        shown += isAnnouncement(a, announcer);
    return shown;
}

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControlIsNamed();
    void spokenExercise_data();
    void spokenExercise();
    void tablesAreAGroup();
    void verdictsAreAnnounced();
    void choicesAreAnnounced();
    void arrowsWalkTheTables();
    void answerBoxTellsTheCounters();
    void boxIsAnnounced();
};

void AccessibilityTest::initTestCase()
{
    VINDOKA_REQUIRE_X_SERVER();
}

void AccessibilityTest::everyControlIsNamed()
{
    auto form = openWindow();
    QSet<QString> names;
    int named = 0;
    // Numbers are read as they are shown; every other name is the control's own.
    const QList<QWidget *> numbers{form->Hanyszor, form->Mennyi, form->OsszKerdes, form->RosszValasz,
                                   form->JoValasz};
    for (QWidget *control : form->findChildren<QWidget *>(Qt::FindChildrenRecursively)) {
        if (control->objectName().isEmpty() || control->objectName().startsWith("qt_"))
            continue;   // Qt's own inner parts
        // Neither the layer a box opens on nor the announcer is a control:
        // a screen reader says nothing of the layer, and the announcer
        // speaks only when it has something to say.
        if (control->objectName() == "ModalLayer" || control->objectName() == "Announcer")
            continue;
        const QString name = accessibleName(control);
        QVERIFY2(!name.isEmpty(), qPrintable(control->objectName()));
        if (numbers.contains(control)) {
            QCOMPARE(name, qobject_cast<QLabel *>(control)->text());
            continue;
        }
        QVERIFY2(!names.contains(name), qPrintable("two controls named " + name));
        names << name;
        ++named;
    }
    QCOMPARE(named + numbers.size(), 30);
    QCOMPARE(accessibleName(form->findChild<QWidget *>("ModalLayer")), QString());

    // The bare numbers say what they are in their descriptions.
    for (QWidget *w : numbers)
        QVERIFY2(!QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description).isEmpty(),
                 qPrintable(w->objectName()));
    QCOMPARE(accessibleName(form->Annyi),
             "Válasz: " + exerciseInWords(true, form->Hanyszor->text().toInt(), shownTable(*form)));
    QCOMPARE(accessibleName(form->Osztas), form->Osztas->text());
}

void AccessibilityTest::spokenExercise_data()
{
    QTest::addColumn<bool>("multiplication");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("words");
    // Every multiplier and every divisor: each suffix follows its own number word.
    const QStringList times{"0-szor", "1-szer", "2-szer", "3-szor", "4-szer", "5-ször",
                            "6-szor", "7-szer", "8-szor", "9-szer", "10-szer"};
    for (int a = 0; a <= 10; ++a)
        QTest::addRow("%d times", a) << true << a << 7 << times[a] + " 7 mennyi?";
    const QStringList with{"", "1-gyel", "2-vel", "3-mal", "4-gyel", "5-tel",
                           "6-tal", "7-tel", "8-cal", "9-cel", "10-zel"};
    for (int n = 1; n <= 10; ++n)
        QTest::addRow("by %d", n) << false << 3 * n << n << QString::number(3 * n) + " osztva " + with[n] + " mennyi?";
}

void AccessibilityTest::spokenExercise()
{
    QFETCH(bool, multiplication);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, words);
    QCOMPARE(exerciseInWords(multiplication, first, second), words);
}

// A frame is read as a window of its own, and the radios in it go unsaid; a
// group is read with its name.
void AccessibilityTest::tablesAreAGroup()
{
    auto form = openWindow();
    QTRY_VERIFY(QAccessible::isActive());
    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(form->Panel1);
    QCOMPARE(panel->role(), QAccessible::Grouping);
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Szorzótábla választása"));
    QCOMPARE(panel->childCount(), 11);
    QCOMPARE(QAccessible::queryAccessibleInterface(form->RB2)->parent()->object(), form->Panel1);
}

void AccessibilityTest::verdictsAreAnnounced()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    auto *announcer = form->findChild<Announcer *>();
    QVERIFY(announcer);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // A notification in a status bar: spoken without its role word, its
    // label's text as the message on the braille line.
    QCOMPARE(QAccessible::queryAccessibleInterface(announcer)->role(), QAccessible::StatusBar);
    QWidget *notification = announcer->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(notification);
    QCOMPARE(QAccessible::queryAccessibleInterface(notification)->role(), QAccessible::Notification);
    QCOMPARE(accessibleName(notification), QString());
    auto *message = notification->findChild<QLabel *>();
    QVERIFY(message);
    QTest::qWait(50);
    QVERIFY2(notification->isHidden(), "the first exercise is read with the answer box, not announced");
#else
    // Qt's own announcements: nothing of the announcer is shown to a reader.
    QVERIFY(announcer->findChildren<QWidget *>().isEmpty());
    QTest::qWait(50);
    QVERIFY2(announcer->spoken().isEmpty(), "the first exercise is read with the answer box, not announced");
#endif
    announcements.clear();
    QAccessible::installUpdateHandler(recordUpdate);
    const auto done = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });

    // Wrong twice: the same words are spoken twice.
    const QString exercise = exerciseInWords(true, form->Hanyszor->text().toInt(), shownTable(*form));
    const QString wrong = "Rosszul válaszoltál ! Próbáld újra: " + exercise;
    for (int round = 1; round <= 2; ++round) {
        QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form) + 1));
        QTest::keyClick(form->Annyi, Qt::Key_Return);
        QTRY_COMPARE(timesShown(announcer), round);
        QCOMPARE(announcer->spoken(), wrong);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        QVERIFY(notification->isVisible());
        QCOMPARE(accessibleName(message), wrong);
#endif
        QCOMPARE(QApplication::focusWidget(), form->Annyi);
        QCOMPARE(form->Annyi->selectedText(), form->Annyi->text());
    }
    QCOMPARE(accessibleName(form->NextGomb), QStringLiteral("Rosszul válaszoltál !"));

    QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form)));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTRY_COMPARE(timesShown(announcer), 3);
    const QString next = exerciseInWords(true, form->Hanyszor->text().toInt(), shownTable(*form));
    QCOMPARE(announcer->spoken(), "Jól válaszoltál ! " + next);
    QCOMPARE(accessibleName(form->Annyi), "Válasz: " + next);
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
}

// A new table, a switch of operation and a reset each say what changed, and
// the new exercise once: announced where the keyboard stays (on the radio the
// arrow chose), read in the answer box's name where the keyboard comes to it.
// What changed is said before the answer box is read.
void AccessibilityTest::choicesAreAnnounced()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    auto *announcer = form->findChild<Announcer *>();
    announcements.clear();
    QAccessible::installUpdateHandler(recordUpdate);
    const auto done = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
    const auto exercise = [&] {
        return exerciseInWords(form->practice().SzorzasMod, form->Hanyszor->text().toInt(), shownTable(*form));
    };
    // The announcement came before the answer box took the keyboard.
    const auto saidBeforeFocus = [&] {
        qsizetype shown = -1, focused = -1;
        for (qsizetype i = 0; i < announcements.size(); ++i) {
            const Announcement &a = announcements[i];
            if (isAnnouncement(a, announcer))
                shown = i;
            if (a.type == QAccessible::Focus && a.object == form->Annyi)
                focused = i;
        }
        return shown >= 0 && focused > shown;
    };

    form->RB2->setFocus();
    QTest::keyClick(form->RB2, Qt::Key_Down);
    QVERIFY(form->RB3->isChecked());
    QCOMPARE(QApplication::focusWidget(), form->RB3);
    QTRY_COMPARE(timesShown(announcer), 1);
    QCOMPARE(announcer->spoken(), exercise());

    announcements.clear();
    QTest::mouseClick(form->Osztas, Qt::LeftButton);
    QCOMPARE(timesShown(announcer), 1);
    QCOMPARE(announcer->spoken(), QStringLiteral("Osztás."));
    QVERIFY(saidBeforeFocus());
    QVERIFY(exercise().contains(" osztva 3-mal "));
    QCOMPARE(accessibleName(form->Annyi), "Válasz: " + exercise());
    QCOMPARE(accessibleName(form->Osztas), QStringLiteral("Átváltás szorzásra  (*)"));
    QCOMPARE(accessibleName(form->SzorzasJel), QStringLiteral("osztva"));

    announcements.clear();
    QTest::mouseClick(form->Nullazas, Qt::LeftButton);
    QCOMPARE(timesShown(announcer), 1);
    QCOMPARE(announcer->spoken(), QStringLiteral("A számlálók nullázva."));
    QVERIFY(saidBeforeFocus());

    announcements.clear();
    QTest::mouseClick(form->Osztas, Qt::LeftButton);
    QCOMPARE(timesShown(announcer), 1);
    QCOMPARE(announcer->spoken(), QStringLiteral("Szorzás."));
    QCOMPARE(accessibleName(form->Osztas), QStringLiteral("Átváltás osztásra  (:)"));
    QCOMPARE(accessibleName(form->SzorzasJel), QStringLiteral("szorozva"));

    // F2: the counters as the window shows them, the keyboard left where it is.
    QTest::keyClick(form->Annyi, Qt::Key_F2);
    QTRY_COMPARE(timesShown(announcer), 2);
    QCOMPARE(announcer->spoken(), QStringLiteral("Összes kérdés: 0. Rossz válasz: 0. Jó válasz: 0."));
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
}

// The arrows walk the table radios 1 to 10, then "Véletlen", and round again,
// both ways; the chosen radio keeps the keyboard.
void AccessibilityTest::arrowsWalkTheTables()
{
    auto form = openWindow(5);
    const QList<QRadioButton *> order{form->RB1, form->RB2, form->RB3, form->RB4, form->RB5, form->RB6,
                                      form->RB7, form->RB8, form->RB9, form->RB10, form->RB11};
    form->RB2->setFocus();
    for (Qt::Key arrow : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
        const int step = arrow == Qt::Key_Down || arrow == Qt::Key_Right ? 1 : -1;
        for (int i = 0; i < 12; ++i) {
            const int from = int(order.indexOf(qobject_cast<QRadioButton *>(QApplication::focusWidget())));
            QVERIFY(from >= 0);
            QTest::keyClick(QApplication::focusWidget(), arrow);
            QRadioButton *expected = order[(from + step + 11) % 11];
            QVERIFY2(expected->isChecked(), qPrintable(expected->objectName()));
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }
}

// The answer box's description: how to answer, and the key for the counters,
// until the first answer; the counters after it, so that "where am I" says
// them. They change with every answer without a word: a screen reader that
// speaks the focus's changed description would say them with every verdict.
void AccessibilityTest::answerBoxTellsTheCounters()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    const auto description = [&] {
        return QAccessible::queryAccessibleInterface(form->Annyi)->text(QAccessible::Description);
    };
    QCOMPARE(description(), QStringLiteral("Ide írd az eredményt, aztán nyomd meg az Entert. "
                                           "Az F2 felolvassa a számlálókat."));
    announcements.clear();
    QAccessible::installUpdateHandler(recordUpdate);
    const auto done = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
    const auto describedAnew = [&] {
        return std::count_if(announcements.cbegin(), announcements.cend(), [&](const Announcement &a) {
            return a.type == QAccessible::DescriptionChanged && a.object == form->Annyi;
        });
    };

    QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form) + 1));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QCOMPARE(description(), QStringLiteral("Összes kérdés: 1. Rossz válasz: 1. Jó válasz: 0."));
    const auto once = describedAnew();   // the hint went, with no text to say
    QVERIFY(once <= 1);
    for (int i = 0; i < 2; ++i) {
        QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form)));
        QTest::keyClick(form->Annyi, Qt::Key_Return);
    }
    QCOMPARE(description(), QStringLiteral("Összes kérdés: 3. Rossz válasz: 1. Jó válasz: 2."));
    QCOMPARE(describedAnew(), once);
    // The counters are for the screen reader: no tip shows them.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), form->Annyi->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form->Annyi, &hover);
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
}

// A box inside the window is announced as a dialog window would be: an
// alert with the question, in a part named by its caption, with a named
// close button.
void AccessibilityTest::boxIsAnnounced()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    announcements.clear();
    QAccessible::installUpdateHandler(recordUpdate);

    bool alerted = false;
    QString caption, closeName, question;
    QAccessible::Role role = QAccessible::NoRole;
    whenBoxOpens([&](QMessageBox *box) {
        for (const Announcement &a : announcements)
            alerted = alerted || (a.type == QAccessible::Alert && a.object == box);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
        role = iface->role();
        question = iface->text(QAccessible::Value) + iface->text(QAccessible::Description)
                   + iface->text(QAccessible::Name);
        QWidget *panel = box->parentWidget();
        caption = QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name);
        closeName = QAccessible::queryAccessibleInterface(panel->findChild<QToolButton *>())->text(QAccessible::Name);
        answerBox(box, Answer::Nem);
    });
    QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    QVERIFY(waitUntilSettled(*form));
    QAccessible::installUpdateHandler(nullptr);

    QVERIFY(alerted);
    QCOMPARE(role, QAccessible::AlertMessage);
    QVERIFY2(question.contains(QStringLiteral("Biztosan ki akarsz lépni ?")), qPrintable(question));
    QCOMPARE(caption, QStringLiteral("Megerősítés"));
    QCOMPARE(closeName, QStringLiteral("Bezárás"));
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
