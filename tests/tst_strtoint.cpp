/*
 * Table-driven checks of strToInt, which turns UTF-16 text into an optional 32-bit integer. One
 * table pairs texts with the number they must give, the other lists texts that must give an empty
 * optional. Qt Test runs each test function once per row of its table, and the row's name
 * identifies it in the output. Together the tables pin down the grammar: leading spaces, one
 * optional sign, an optional hex prefix, then ASCII digits up to the end of the text.
 */
#include "platform/strtoint.h"

#include <QString>
#include <QTest>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

// Qt Test pairs a slot with its table by name: the slot with the _data suffix runs first and fills
// the rows. Renaming one of a pair without the other breaks that link.
class TestStrToInt : public QObject
{
    Q_OBJECT

private slots:
    void accepts_data();
    void accepts();
    void rejects_data();
    void rejects();
};

void TestStrToInt::accepts_data()
{
    // QFETCH looks columns up by these names and types, so both must match the calls in accepts().
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");

    // Held as qint64 because a streamed value must have exactly the column's type; the literals
    // are wrapped in qint64() for the same reason.
    constexpr qint64 kMax = std::numeric_limits<std::int32_t>::max();
    constexpr qint64 kMin = std::numeric_limits<std::int32_t>::min();

    // Decimal, signs and leading blanks
    QTest::newRow("single digit") << "7" << qint64(7);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("leading zeros") << "007" << qint64(7);
    QTest::newRow("leading blank") << " 7" << qint64(7);
    QTest::newRow("many leading blanks") << "    42" << qint64(42);
    QTest::newRow("plus") << "+7" << qint64(7);
    QTest::newRow("minus") << "-7" << qint64(-7);
    QTest::newRow("minus zero") << "-0" << qint64(0);
    QTest::newRow("blanks then sign") << "  -12" << qint64(-12);
    QTest::newRow("three-digit answer") << "100" << qint64(100);

    // Hex prefixes
    QTest::newRow("dollar") << "$A" << qint64(10);
    QTest::newRow("dollar lower") << "$ff" << qint64(255);
    QTest::newRow("x") << "x1f" << qint64(31);
    QTest::newRow("X") << "X1F" << qint64(31);
    QTest::newRow("0x") << "0x1f" << qint64(31);
    QTest::newRow("0X") << "0X1F" << qint64(31);
    QTest::newRow("hex zero") << "$0" << qint64(0);
    QTest::newRow("hex leading zeros") << "0x000000000000FF" << qint64(255);
    QTest::newRow("hex after blanks") << "  $10" << qint64(16);
    QTest::newRow("decimal digits read as hex") << "$10" << qint64(16);

    // A sign may stand before the prefix
    QTest::newRow("minus dollar") << "-$A" << qint64(-10);
    QTest::newRow("plus x") << "+x1F" << qint64(31);
    QTest::newRow("minus 0x") << "-0x10" << qint64(-16);

    // Range edges
    QTest::newRow("int max") << "2147483647" << kMax;
    // The magnitude 2147483648 is one more than the largest int32, so the digits cannot be
    // gathered in a positive int32 and negated afterwards.
    QTest::newRow("int min") << "-2147483648" << kMin;
    QTest::newRow("int max padded") << "000000000002147483647" << kMax;
    QTest::newRow("int min padded") << "-00000000002147483648" << kMin;
    QTest::newRow("hex max") << "$7FFFFFFF" << kMax;
    QTest::newRow("hex min") << "-$80000000" << kMin;
    QTest::newRow("hex min via 0x") << "-0x80000000" << kMin;
    QTest::newRow("long run of zeros") << "0000000000007" << qint64(7);
    // With 201 characters, this row fails any limit based on text length instead of value.
    QTest::newRow("very long run of zeros")
        << QString(200, u'0') + u"7"_s << qint64(7);
    QTest::newRow("hex long run of zeros")
        << u"$"_s + QString(100, u'0') + u"1"_s << qint64(1);
}

void TestStrToInt::accepts()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);

    const std::optional<std::int32_t> result = strToInt(text.toStdU16String());
    // On failure QVERIFY2 returns from the function, so the dereference below is reached only when
    // there is a value.
    QVERIFY2(result.has_value(), qPrintable(u"rejected: \""_s + text + u'"'));
    QCOMPARE(qint64(*result), expected);
}

void TestStrToInt::rejects_data()
{
    QTest::addColumn<QString>("text");

    // Nothing to read
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("lone plus") << "+";
    QTest::newRow("lone minus") << "-";
    QTest::newRow("sign after blanks") << "  -";
    QTest::newRow("lone dollar") << "$";
    QTest::newRow("lone x") << "x";
    QTest::newRow("lone 0x") << "0x";
    QTest::newRow("lone 0X") << "0X";
    QTest::newRow("sign and prefix") << "-$";
    QTest::newRow("sign and 0x") << "+0x";

    // Stray characters
    QTest::newRow("letters") << "abc";
    QTest::newRow("trailing blank") << "7 ";
    QTest::newRow("blank inside") << "1 2";
    QTest::newRow("blank after sign") << "- 7";
    QTest::newRow("blank after prefix") << "$ A";
    QTest::newRow("two signs") << "+-7";
    QTest::newRow("sign after prefix") << "$-A";
    QTest::newRow("hex letter without prefix") << "1A";
    QTest::newRow("letter past f") << "$G";
    QTest::newRow("two prefixes") << "$x1";
    // The x counts as part of a prefix only directly after a single leading zero; here it is a
    // stray character.
    QTest::newRow("0x after extra zero") << "00x1";
    QTest::newRow("0x after blank zero") << "0 x1";
    QTest::newRow("dollar then 0x") << "$0x1";
    QTest::newRow("decimal point") << "1.0";
    // Joined from pieces because a plain char literal would end at the NUL, leaving just "1".
    QTest::newRow("embedded nul") << u"1"_s + QChar(u'\0') + u"2"_s;

    // Only the space is a blank
    QTest::newRow("leading tab") << "\t7";
    QTest::newRow("leading no-break space") << u"\u00A07"_s;
    QTest::newRow("leading ideographic space") << u"\u30007"_s;

    // Only ASCII digits count
    QTest::newRow("arabic-indic seven") << u"\u0667"_s;
    QTest::newRow("extended arabic-indic seven") << u"\u06F7"_s;
    QTest::newRow("fullwidth seven") << u"\uFF17"_s;
    QTest::newRow("ascii then fullwidth") << u"1\uFF12"_s;
    QTest::newRow("fullwidth hex letter") << u"$\uFF21"_s;
    QTest::newRow("fullwidth x prefix") << u"\uFF581"_s;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800));

    // Out of range
    QTest::newRow("int max + 1") << "2147483648";
    QTest::newRow("int min - 1") << "-2147483649";
    // The same digits are accepted with a minus, so the limit depends on the sign.
    QTest::newRow("plus int min magnitude") << "+2147483648";
    QTest::newRow("padded int max + 1") << "0002147483648";
    QTest::newRow("ten nines") << "9999999999";
    // Arithmetic modulo 2^32 would leave 7, a plausible result, so overflow can't be detected by
    // looking at the final value alone.
    QTest::newRow("wraps 32 bits to small") << "4294967303"; // 2^32 + 7
    QTest::newRow("wraps 64 bits to small") << "18446744073709551623"; // 2^64 + 7
    QTest::newRow("many digits") << QString(100, u'9');
    // Hex is read as a magnitude, not a bit pattern: this is 2147483648, not the smallest int32.
    QTest::newRow("hex int min magnitude") << "$80000000";
    QTest::newRow("hex all ones") << "$FFFFFFFF";
    QTest::newRow("hex past int min") << "-$80000001";
    QTest::newRow("hex nine digits") << "$100000007";
}

void TestStrToInt::rejects()
{
    QFETCH(QString, text);

    // toStdU16String keeps the full length, so an embedded NUL or lone surrogate is passed on to
    // strToInt.
    const std::optional<std::int32_t> result = strToInt(text.toStdU16String());
    QVERIFY2(!result.has_value(), qPrintable(u"accepted as "_s + QString::number(result.value_or(0))));
}

// Supplies main() without creating an application object, as these tests need no event loop.
QTEST_APPLESS_MAIN(TestStrToInt)
#include "tst_strtoint.moc"
