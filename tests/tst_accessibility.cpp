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

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
