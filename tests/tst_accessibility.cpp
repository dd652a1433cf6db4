// What a screen reader learns about the window: a Hungarian name for every
// control, the numbers where the window shows numbers, the exercise in the
// answer box's name, the table radios as one named group, and every verdict
// and new exercise announced while the focus stays in the answer box.
// (What Orca really speaks is checked by the screenreader test.)

#include "support/formtesting.h"
#include "form/narrator.h"
#include "platform/announcer.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>

namespace {

// Every accessibility event, and the text it carries to the screen reader
// where it is the announcer speaking (null where it is not).
struct Announcement
{
    QAccessible::Event type;
    QObject *object;
    QString heard;
    // The object's name as the event was sent, for a change of its name.
    QString name;
};
QList<Announcement> announcements;
QPointer<Announcer> listened;

void recordUpdate(QAccessibleEvent *event)
{
    QString name;
    if (event->type() == QAccessible::NameChanged)
        if (QAccessibleInterface *iface = event->accessibleInterface())
            name = iface->text(QAccessible::Name);
    announcements << Announcement{event->type(), event->object(), listened ? listened->heard(event) : QString(),
                                  name};
}

QString accessibleName(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

bool isAnnouncement(const Announcement &a)
{
    return !a.heard.isNull();
}

// How often the announcer spoke since the list was cleared, and what the
// screen reader got the last time.
int timesShown()
{
    return int(std::count_if(announcements.cbegin(), announcements.cend(), isAnnouncement));
}

QString lastHeard()
{
    for (auto a = announcements.crbegin(); a != announcements.crend(); ++a)
        if (isAnnouncement(*a))
            return a->heard;
    return {};
}

// Records what the form's announcer says until the guard goes.
auto listenTo(TForm1 &form)
{
    listened = form.findChild<Announcer *>();
    announcements.clear();
    QAccessible::installUpdateHandler(recordUpdate);
    return qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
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
    void boxIsADialog();
    void nothingBehindABoxActs_data();
    void nothingBehindABoxActs();
    void plainControlsDoNothingBehindABox();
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
    // A text box to a screen reader, whose text is one run of attributes:
    // read by such runs, none of it is left out.
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(form->Annyi);
    QCOMPARE(box->role(), QAccessible::EditableText);
    QVERIFY(box->state().editable && box->state().focused);
    form->Annyi->setText(QStringLiteral("abc"));
    form->Annyi->selectAll();
    QAccessibleTextInterface *text = box->textInterface();
    QVERIFY(text && box->editableTextInterface());
    int start = -1, end = -1;
    for (int offset : {0, 2}) {
        text->attributes(offset, &start, &end);
        QCOMPARE(text->text(start, end), QStringLiteral("abc"));
    }
    text->selection(0, &start, &end);
    QCOMPARE(text->selectionCount(), 1);
    QCOMPARE(text->text(start, end), QStringLiteral("abc"));
    QCOMPARE(box->text(QAccessible::Value), QStringLiteral("abc"));
    box->editableTextInterface()->replaceText(1, 3, QStringLiteral("7"));
    QCOMPARE(form->Annyi->text(), QStringLiteral("a7"));
    QVERIFY(text->characterRect(0).isValid());
    const QRect second = text->characterRect(1);
    QCOMPARE(text->offsetAtPoint(QPoint(second.left() + 1, second.center().y())), 1);
    form->Annyi->clear();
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
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Szorzótábla"));
    QCOMPARE(panel->childCount(), 11);
    QCOMPARE(QAccessible::queryAccessibleInterface(form->RB2)->parent()->object(), form->Panel1);
}

void AccessibilityTest::verdictsAreAnnounced()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    auto *announcer = form->findChild<Announcer *>();
    QVERIFY(announcer);
    QTest::qWait(50);
    QVERIFY2(announcer->spoken().isEmpty(), "the first exercise is read with the answer box, not announced");
    // Nothing of the announcer can be seen, clicked or focused.
    QList<QWidget *> parts = announcer->findChildren<QWidget *>();
    parts << announcer;
    for (QWidget *part : parts) {
        QVERIFY(part->size().isEmpty() && part->focusPolicy() == Qt::NoFocus);
        QVERIFY(part->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    const auto done = listenTo(*form);

    // Wrong twice: the same words are spoken twice.
    const QString exercise = exerciseInWords(true, form->Hanyszor->text().toInt(), shownTable(*form));
    // Where the screen reader does not say that the answer is selected, the
    // program does.
    const QString wrong = "Rossz. Újra: " + exercise
                          + (screenReader.tellsSelection ? QString() : QStringLiteral(" A válaszod ki van jelölve."));
    for (int round = 1; round <= 2; ++round) {
        QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form) + 1));
        QTest::keyClick(form->Annyi, Qt::Key_Return);
        QTRY_COMPARE(timesShown(), round);
        QCOMPARE(lastHeard(), wrong);
        QCOMPARE(QApplication::focusWidget(), form->Annyi);
        QCOMPARE(form->Annyi->selectedText(), form->Annyi->text());
    }
    QCOMPARE(accessibleName(form->NextGomb), QStringLiteral("Rosszul válaszoltál !"));

    QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form)));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTRY_COMPARE(timesShown(), 3);
    const QString next = exerciseInWords(true, form->Hanyszor->text().toInt(), shownTable(*form));
    QCOMPARE(lastHeard(), "Jó, " + next);
    QCOMPARE(accessibleName(form->Annyi), "Válasz: " + next);
    QCOMPARE(QApplication::focusWidget(), form->Annyi);
    // Renamed without an event: Orca 48 would read the answer box again
    // before the verdict.
    for (const Announcement &a : announcements)
        QVERIFY(a.type != QAccessible::NameChanged || a.object != form->Annyi);
}

// A new table, a switch of operation and a reset each say what changed, and
// the new exercise once: read with the radio an arrow chose, after its name,
// and in the answer box's name where the keyboard comes to it. What changed
// is said before the answer box is read.
void AccessibilityTest::choicesAreAnnounced()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    const auto done = listenTo(*form);
    const auto exercise = [&] {
        return exerciseInWords(form->practice().SzorzasMod, form->Hanyszor->text().toInt(), shownTable(*form));
    };
    // What changed is heard before the answer box is read. Up to Qt 6.4 it
    // is announced before the answer box takes the keyboard (Orca 43 speaks
    // it first); from Qt 6.8 it is the head of the answer box's name as the
    // keyboard comes to it (Orca 48 reads the focus before any
    // announcement), and the name is plain again once the keyboard leaves.
    // Either way the answer box's name never changes with an event of its own.
    const auto saidFirst = [&](const QString &news) {
        qsizetype shown = -1, focused = -1, renamed = -1;
        for (qsizetype i = 0; i < announcements.size(); ++i) {
            const Announcement &a = announcements[i];
            if (isAnnouncement(a))
                shown = i;
            if (a.type == QAccessible::Focus && a.object == form->Annyi)
                focused = i;
            if (a.type == QAccessible::NameChanged && a.object == form->Annyi)
                renamed = i;
        }
        const QString name = accessibleName(form->Annyi);
        const QString heard = shown >= 0 ? announcements[shown].heard : QString();
        announcements.clear();
        if (renamed >= 0 || focused < 0 || QApplication::focusWidget() != form->Annyi)
            return false;
        if (screenReader.newsInFocusName)
            return shown < 0 && name == news + " Válasz: " + exercise();
        return shown >= 0 && shown < focused && heard == news && name == "Válasz: " + exercise();
    };

    // By an arrow: the new exercise is read with the radio, after its name,
    // as the keyboard comes to it; nothing is announced, nothing renamed
    // with an event. The name is plain again once the keyboard leaves.
    form->RB2->setFocus();
    announcements.clear();
    QTest::keyClick(form->RB2, Qt::Key_Down);
    QVERIFY(form->RB3->isChecked());
    QCOMPARE(QApplication::focusWidget(), form->RB3);
    QCOMPARE(accessibleName(form->RB3), "3-as szorzótábla. " + exercise());
    QTest::qWait(50);
    QCOMPARE(timesShown(), 0);
    // The group's and the window's names as the radio is told to have the
    // keyboard: gone where the reader would say the group's again with every
    // move (it would take the window's for it), unchanged elsewhere.
    QWidget *window = form->window();
    const QString windowName = window->windowTitle();
    const auto named = [&](bool moving) {
        const bool quiet = moving && screenReader.repeatsGroupName;
        return accessibleName(form->Panel1) == (quiet ? QString() : QStringLiteral("Szorzótábla"))
               && accessibleName(window) == (quiet ? QString() : windowName);
    };
    bool focused = false;
    for (const Announcement &a : announcements) {
        QVERIFY(a.type != QAccessible::NameChanged || a.object != form->RB3);
        // The keyboard stayed on the radios all the while.
        QVERIFY(a.type != QAccessible::Focus || a.object != form->Annyi);
        if (a.type == QAccessible::Focus && a.object == form->RB3) {
            QVERIFY(named(true));
            focused = true;
        }
        if (a.type == QAccessible::NameChanged && (a.object == form->Panel1 || a.object == window))
            QVERIFY2(screenReader.repeatsGroupName && a.name.isEmpty(), qPrintable(a.name));
    }
    QVERIFY(focused);
    QVERIFY(named(true));
    announcements.clear();
    form->Annyi->setFocus();
    QCOMPARE(accessibleName(form->RB3), QStringLiteral("3-as szorzótábla"));
    // Named again as the keyboard leaves the group, before the answer box is
    // told to have it.
    QVERIFY(named(false));
    const auto answerFocused = std::find_if(announcements.cbegin(), announcements.cend(), [&](const Announcement &a) {
        return a.type == QAccessible::Focus && a.object == form->Annyi;
    });
    QVERIFY(answerFocused != announcements.cend());
    QVERIFY(std::none_of(answerFocused, announcements.cend(), [&](const Announcement &a) {
        return a.type == QAccessible::NameChanged && (a.object == form->Panel1 || a.object == window);
    }));

    // By the keyboard: Space on the switch and on the reset.
    announcements.clear();
    form->Osztas->setFocus();
    announcements.clear();
    QTest::keyClick(form->Osztas, Qt::Key_Space);
    QVERIFY(saidFirst(QStringLiteral("Osztás.")));
    QVERIFY(exercise().contains(" osztva 3-mal "));
    QCOMPARE(accessibleName(form->Osztas), QStringLiteral("Átváltás szorzásra  (*)"));
    QCOMPARE(accessibleName(form->SzorzasJel), QStringLiteral("osztva"));
    form->Nullazas->setFocus();
    announcements.clear();
    QTest::keyClick(form->Nullazas, Qt::Key_Space);
    QVERIFY(saidFirst(QStringLiteral("Nullázva.")));

    // By the mouse: the keyboard stays in the answer box, and what changed
    // is said with the new exercise, once. Before it is said, the reader is
    // told of the answer box's selection (unchanged), on which it draws the
    // box's braille line again: once its message's time on the line is over,
    // the line shows the new exercise, not the one before.
    const auto saidWhereTheKeyboardStays = [&](const QString &news) {
        // (A focus event for the answer box, which keeps the keyboard, only
        // has a reader that keeps names read it afresh.)
        const bool moved = std::any_of(announcements.cbegin(), announcements.cend(), [&](const Announcement &a) {
            return a.type == QAccessible::Focus && (a.object != form->Annyi || !screenReader.keepsNames);
        });
        const bool once = timesShown() == 1 && lastHeard() == news + QLatin1Char(' ') + exercise();
        const auto redrawn = std::find_if(announcements.cbegin(), announcements.cend(), [&](const Announcement &a) {
            return a.type == QAccessible::TextSelectionChanged && a.object == form->Annyi;
        });
        const bool redrawnFirst = redrawn < std::find_if(announcements.cbegin(), announcements.cend(), isAnnouncement);
        announcements.clear();
        return !moved && once && redrawnFirst && QApplication::focusWidget() == form->Annyi
               && accessibleName(form->Annyi) == "Válasz: " + exercise();
    };
    QTest::mouseClick(form->Osztas, Qt::LeftButton);
    QTRY_VERIFY(timesShown() > 0);
    QVERIFY(saidWhereTheKeyboardStays(QStringLiteral("Szorzás.")));
    QCOMPARE(accessibleName(form->Osztas), QStringLiteral("Átváltás osztásra  (:)"));
    QCOMPARE(accessibleName(form->SzorzasJel), QStringLiteral("szorozva"));
    QTest::mouseClick(form->Nullazas, Qt::LeftButton);
    QTRY_VERIFY(timesShown() > 0);
    QVERIFY(saidWhereTheKeyboardStays(QStringLiteral("Nullázva.")));
    QTest::mouseClick(form->RB5, Qt::LeftButton);
    QVERIFY(form->RB5->isChecked());
    QTRY_VERIFY(timesShown() > 0);
    QVERIFY(saidWhereTheKeyboardStays(QStringLiteral("5-ös szorzótábla.")));

    // Once the keyboard has left, the answer box is read with its exercise alone.
    form->Osztas->setFocus();
    QCOMPARE(accessibleName(form->Annyi), "Válasz: " + exercise());
    form->Annyi->setFocus();

    // F2: the counters as the window shows them, the keyboard left where it is.
    const int before = timesShown();
    QTest::keyClick(form->Annyi, Qt::Key_F2);
    QTRY_COMPARE(timesShown(), before + 1);
    QCOMPARE(lastHeard(), QStringLiteral("Összes kérdés: 0. Rossz válasz: 0. Jó válasz: 0."));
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
    const auto done = listenTo(*form);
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

// A box inside the window is a modal dialog to a screen reader, named by
// its caption, with a named close button; its question is read once, with
// the dialog: the part the box fills has no name or role of its own to read
// it again with.
void AccessibilityTest::boxIsADialog()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());

    QAccessible::Role role = QAccessible::NoRole, contentRole = QAccessible::NoRole;
    bool modal = false;
    QString caption, closeName, contentName, texts, firstName;
    whenBoxOpens([&](QMessageBox *box) {
        QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(box->parentWidget());
        role = dialog->role();
        modal = dialog->state().modal;
        caption = dialog->text(QAccessible::Name);
        QAccessibleInterface *content = QAccessible::queryAccessibleInterface(box);
        contentRole = content->role();
        contentName = content->text(QAccessible::Name) + content->text(QAccessible::Description);
        for (QLabel *label : box->findChildren<QLabel *>())
            if (!QAccessible::queryAccessibleInterface(label)->state().invisible)
                texts += QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        firstName = QAccessible::queryAccessibleInterface(box->defaultButton())->text(QAccessible::Name);
        closeName = QAccessible::queryAccessibleInterface(box->parentWidget()->findChild<QToolButton *>())
                        ->text(QAccessible::Name);
        answerBox(box, Answer::Nem);
    });
    QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    QVERIFY(waitUntilSettled(*form));

    QCOMPARE(role, QAccessible::Dialog);
    QVERIFY(modal);
    QCOMPARE(caption, QStringLiteral("Megerősítés"));
    QCOMPARE(contentRole, QAccessible::Client);
    QCOMPARE(contentName, QString());
    // Read once: with the dialog, or as the head of its first button's name
    // where the reader brailles the button alone.
    if (screenReader.dialogTextOnButton) {
        QCOMPARE(texts, QString());
        QCOMPARE(firstName, QStringLiteral("Biztosan ki akarsz lépni ? Igen"));
    } else {
        QCOMPARE(texts, QStringLiteral("Biztosan ki akarsz lépni ?"));
        QCOMPARE(firstName, QStringLiteral("Igen"));
    }
    QCOMPARE(closeName, QStringLiteral("Bezárás"));
}

// While a box is open, or the goodbye pause runs, nothing beneath can be
// pressed through the accessibility bus either: no counter is reset, no
// second box opens, the table and the operation stay as they are.
void AccessibilityTest::nothingBehindABoxActs_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("action");
    for (const char *control : {"Nullazas", "KilepGomb", "Osztas", "EllenGomb", "NextGomb", "RB5"})
        QTest::newRow(control) << QString::fromLatin1(control)
                               << (QByteArray(control).startsWith("RB") ? QAccessibleActionInterface::toggleAction()
                                                                         : QAccessibleActionInterface::pressAction());
}

void AccessibilityTest::nothingBehindABoxActs()
{
    QFETCH(QString, control);
    QFETCH(QString, action);
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    QTest::keyClicks(form->Annyi, QString::number(rightAnswer(*form) + 1));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QSignalSpy cues(form.get(), &TForm1::cueRequested);

    const auto press = [&] {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(form->findChild<QWidget *>(control));
        QVERIFY(iface && iface->actionInterface());
        QVERIFY2(iface->actionInterface()->actionNames().contains(action), qPrintable(action));
        cues.clear();
        iface->actionInterface()->doAction(action);
        QTest::qWait(300);   // a press through the bus is an animated click
    };
    const auto state = [&] {
        const PracticeState &p = form->practice();
        QStringList now{QString::number(p.OsszDb), QString::number(p.RosszDb), QString::number(p.JoDb),
                        QString::number(p.SzorzasMod), form->Hanyszor->text(), form->Mennyi->text()};
        for (QRadioButton *radio : form->Panel1->findChildren<QRadioButton *>())
            if (radio->isChecked())
                now << radio->objectName();
        return now;
    };

    // The letters message is up.
    form->Annyi->setText(QStringLiteral("ab"));
    QPointer<QMessageBox> shown;
    whenBoxOpens([&](QMessageBox *box) { shown = box; });
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTRY_VERIFY(shown);
    QStringList before = state();
    press();
    QCOMPARE(state(), before);
    QVERIFY2(cues.isEmpty(), qPrintable(cues.isEmpty() ? QString() : cues.first().first().toString()));
    QCOMPARE(openBox(), shown.data());
    QCOMPARE(form->leaving(), TForm1::Leaving::Practising);
    answerBox(shown, Answer::Ok);
    QVERIFY(waitUntilSettled(*form));
    QCOMPARE(form->Annyi->text(), QStringLiteral("ab"));

    // The goodbye pause runs.
    whenBoxOpens([](QMessageBox *box) {
        answerBox(box, Answer::Igen);
        whenBoxOpens([](QMessageBox *second) { answerBox(second, Answer::Igen); });
    });
    QTest::mouseClick(form->KilepGomb, Qt::LeftButton);
    QTRY_COMPARE(form->leaving(), TForm1::Leaving::Pausing);
    before = state();
    press();
    QCOMPARE(state(), before);
    QVERIFY2(cues.isEmpty(), qPrintable(cues.isEmpty() ? QString() : cues.first().first().toString()));
    QVERIFY(!openBox());
    QTRY_VERIFY(!form->isVisible());
}

// Nothing beneath a box acts by construction: a button and a radio added to
// the window and connected the plain way work through the accessibility bus
// while the window is free, and do nothing behind an open box, nor can the
// bus move the keyboard to them.
void AccessibilityTest::plainControlsDoNothingBehindABox()
{
    auto form = openWindow(5);
    QTRY_VERIFY(QAccessible::isActive());
    auto *button = new QPushButton(QStringLiteral("&Próba"), form.get());
    auto *radio = new QRadioButton(QStringLiteral("Próba rádió"), form.get());
    radio->move(0, 40);
    button->show();
    radio->show();
    int pressed = 0, toggled = 0;
    connect(button, &QPushButton::clicked, [&] { ++pressed; });
    connect(radio, &QRadioButton::toggled, [&] { ++toggled; });
    QAccessibleInterface *pushIface = QAccessible::queryAccessibleInterface(button);
    QAccessibleInterface *radioIface = QAccessible::queryAccessibleInterface(radio);
    // Read as Qt's own buttons are.
    QCOMPARE(pushIface->role(), QAccessible::Button);
    QCOMPARE(pushIface->text(QAccessible::Name), QStringLiteral("Próba"));
    QCOMPARE(radioIface->role(), QAccessible::RadioButton);
    QVERIFY(radioIface->state().checkable && !radioIface->state().checked);
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString focus = QAccessibleActionInterface::setFocusAction();
    QVERIFY(pushIface->actionInterface()->actionNames().contains(press));
    QVERIFY(radioIface->actionInterface()->actionNames().contains(toggle));

    pushIface->actionInterface()->doAction(press);
    QTRY_COMPARE(pressed, 1);
    radioIface->actionInterface()->doAction(toggle);
    QCOMPARE(toggled, 1);
    QVERIFY(radio->isChecked() && radioIface->state().checked);

    form->Annyi->setFocus();
    form->Annyi->setText(QStringLiteral("ab"));
    QPointer<QMessageBox> shown;
    whenBoxOpens([&](QMessageBox *box) { shown = box; });
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QTRY_VERIFY(shown);
    QWidget *keyboard = QApplication::focusWidget();
    pushIface->actionInterface()->doAction(press);
    radioIface->actionInterface()->doAction(toggle);
    pushIface->actionInterface()->doAction(focus);
    QTest::qWait(300);   // a press through the bus is an animated click
    QCOMPARE(pressed, 1);
    QCOMPARE(toggled, 1);
    QVERIFY(radio->isChecked());
    QCOMPARE(QApplication::focusWidget(), keyboard);
    // The box's own buttons still answer through the bus.
    QAbstractButton *ok = shown->buttons().constFirst();
    QAccessible::queryAccessibleInterface(ok)->actionInterface()->doAction(press);
    QTRY_VERIFY(!shown);
    QVERIFY(waitUntilSettled(*form));
    pushIface->actionInterface()->doAction(press);
    QTRY_COMPARE(pressed, 2);
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
