// What a screen reader learns about the window: a Hungarian name for every
// control, descriptions where the name alone is unclear, and the verdict of
// each check announced.

#include "support/formtesting.h"

#include <QAccessible>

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

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControlIsNamed();
    void feedbackIsAnnounced();
    void boxIsAnnounced();
};

void AccessibilityTest::initTestCase()
{
    VINDOKA_REQUIRE_X_SERVER();
}

void AccessibilityTest::everyControlIsNamed()
{
    auto form = openWindow();
    const QList<QWidget *> controls = form->findChildren<QWidget *>(Qt::FindChildrenRecursively);
    QSet<QString> names;
    int named = 0;
    for (QWidget *control : controls) {
        if (control->objectName().isEmpty() || control->objectName().startsWith("qt_"))
            continue;   // Qt's own inner parts
        if (control->objectName() == QStringLiteral("ModalLayer"))
            continue;   // no control: a see-through cover that nothing should announce
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface);
        const QString name = iface->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty(), qPrintable(control->objectName()));
        QVERIFY2(!names.contains(name), qPrintable("two controls named " + name));
        names << name;
        ++named;
    }
    QCOMPARE(named, 30);

    // The bare numbers and signs say what they are.
    for (QWidget *w : std::initializer_list<QWidget *>{form->Hanyszor, form->Mennyi, form->SzorzasJel,
                                                       form->OsszKerdes, form->RosszValasz, form->JoValasz,
                                                       form->NextGomb, form->Annyi}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(!iface->text(QAccessible::Description).isEmpty(), qPrintable(w->objectName()));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Hanyszor)->text(QAccessible::Name),
             QStringLiteral("Első szám"));
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Annyi)->text(QAccessible::Name),
             QStringLiteral("Válasz"));
}

void AccessibilityTest::feedbackIsAnnounced()
{
    auto form = openWindow(5);
    announcements.clear();
    QTRY_VERIFY(QAccessible::isActive());   // the bridge is up, as for a screen reader
    QAccessible::installUpdateHandler(recordUpdate);

    QTest::keyClicks(form->Annyi, QString::number(form->Hanyszor->text().toInt() * 2 + 1));
    QTest::keyClick(form->Annyi, Qt::Key_Return);
    QAccessible::installUpdateHandler(nullptr);

    bool alerted = false;
    for (const Announcement &a : announcements)
        alerted = alerted || (a.type == QAccessible::Alert && a.object == form->NextGomb);
    QVERIFY(alerted);
    QCOMPARE(QAccessible::queryAccessibleInterface(form->NextGomb)->text(QAccessible::Description),
             QStringLiteral("Rosszul válaszoltál !"));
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
