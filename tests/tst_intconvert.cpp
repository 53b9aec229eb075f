// The runtime's integer conversion used by the variable dialogs: what it takes,
// what it refuses, and its message.

#include "TestMode.h"

#include "model/IntConvert.h"

#include <QtTest>
#include <limits>

// Runs the conversion over a table of texts, each with its verdict and value, and checks the error
// message separately. The rows mark the edges of the accepted syntax, mostly as pairs of a text
// that just passes and one that just fails.
class TestIntConvert : public QObject {
    Q_OBJECT
private slots:
    // Refused rows carry a 0 that strToInt() does not compare.
    void strToInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        // The limits are widened to qint64 because a row's values must have exactly the type of
        // their column.
        const qint64 min = std::numeric_limits<qint32>::min();
        const qint64 max = std::numeric_limits<qint32>::max();

        // Decimal.
        QTest::newRow("zero") << "0" << true << qint64(0);
        QTest::newRow("address max") << "65535" << true << qint64(65535);
        // The conversion knows only the 32-bit range. A caller that needs a 16-bit address must
        // check that itself.
        QTest::newRow("beyond 16 bits") << "65536" << true << qint64(65536);
        // Leading zeros don't mean octal: the result is 12, not 10.
        QTest::newRow("leading zeros") << "00012" << true << qint64(12);
        QTest::newRow("plus") << "+5" << true << qint64(5);
        QTest::newRow("minus") << "-1" << true << qint64(-1);
        QTest::newRow("leading blanks") << "   42" << true << qint64(42);
        QTest::newRow("blanks then sign") << "  -7" << true << qint64(-7);
        QTest::newRow("int max") << "2147483647" << true << max;
        QTest::newRow("int min") << "-2147483648" << true << min;
        // Hexadecimal after $, x, X, 0x, 0X; digits in either case.
        QTest::newRow("dollar") << "$FF" << true << qint64(255);
        QTest::newRow("dollar lower") << "$ff" << true << qint64(255);
        QTest::newRow("x") << "x1A" << true << qint64(26);
        QTest::newRow("X") << "X1a" << true << qint64(26);
        QTest::newRow("0x") << "0x10" << true << qint64(16);
        QTest::newRow("0X") << "0XFFFF" << true << qint64(65535);
        // The sign goes before the prefix: -$10 is minus 16, while "$-1" is refused further down.
        QTest::newRow("minus hex") << "-$10" << true << qint64(-16);
        QTest::newRow("blanks hex") << "  0x7f" << true << qint64(127);
        // Hexadecimal digits give the bit pattern. $FFFFFFFF is 4294967295 unsigned, above the int
        // maximum, and reads as -1 in two's complement.
        QTest::newRow("hex 32-bit pattern") << "$FFFFFFFF" << true << qint64(-1);
        QTest::newRow("hex sign bit") << "$80000000" << true << min;
        // Twelve digits pass because the value is what counts, not the length. $100000000 has only
        // nine but needs 33 bits and is refused.
        QTest::newRow("hex long zeros") << "$000000000001" << true << qint64(1);

        // Refused.
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("blanks only") << "   " << false << qint64(0);
        // Blanks are skipped only in front.
        QTest::newRow("trailing blank") << "12 " << false << qint64(0);
        QTest::newRow("inner blank") << "1 2" << false << qint64(0);
        QTest::newRow("blank after sign") << "- 5" << false << qint64(0);
        QTest::newRow("tab is no blank") << "\t5" << false << qint64(0);
        QTest::newRow("letters") << "abc" << false << qint64(0);
        QTest::newRow("digits then letters") << "12ab" << false << qint64(0);
        QTest::newRow("hex digit in decimal") << "1F" << false << qint64(0);
        QTest::newRow("sign only") << "-" << false << qint64(0);
        QTest::newRow("plus only") << "+" << false << qint64(0);
        QTest::newRow("dollar only") << "$" << false << qint64(0);
        QTest::newRow("0x only") << "0x" << false << qint64(0);
        QTest::newRow("x only") << "x" << false << qint64(0);
        QTest::newRow("double sign") << "--1" << false << qint64(0);
        QTest::newRow("sign after prefix") << "$-1" << false << qint64(0);
        QTest::newRow("decimal point") << "1.5" << false << qint64(0);
        QTest::newRow("exponent") << "1e3" << false << qint64(0);
        // Unicode counts these characters as digits, so a test like QChar::isDigit() would wrongly
        // let them in; only ASCII digits are taken.
        QTest::newRow("fullwidth digit") << QStringLiteral("１２") << false << qint64(0);
        QTest::newRow("bad hex digit") << "$FG" << false << qint64(0);
        // Decimal text gets no bit-pattern reading: this is the value of $80000000, accepted
        // above, yet it is refused here.
        QTest::newRow("above int max") << "2147483648" << false << qint64(0);
        QTest::newRow("below int min") << "-2147483649" << false << qint64(0);
        QTest::newRow("hex beyond 32 bits") << "$100000000" << false << qint64(0);
        // Too large even for 64 bits, so it must be refused rather than wrap round to some valid
        // number.
        QTest::newRow("very long") << "99999999999999999999999" << false << qint64(0);
    }
    void strToInt() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        const std::optional<qint32> result = intconv::StrToInt(text);
        QCOMPARE(result.has_value(), ok);
        // Once the comparison above has passed, ok also says whether a value is there, so the
        // optional is never dereferenced empty.
        if (ok) {
            QCOMPARE(qint64(*result), value);
        }
    }

    void message() {
        QCOMPARE(intconv::notAnIntegerMessage(QStringLiteral("abc")),
                 QStringLiteral("'abc' is not a valid integer value"));
        QCOMPARE(intconv::notAnIntegerMessage(QString()),
                 QStringLiteral("'' is not a valid integer value"));
        // The text goes in as it is, blanks and placeholders included.
        QCOMPARE(intconv::notAnIntegerMessage(QStringLiteral("%1 ")),
                 QStringLiteral("'%1 ' is not a valid integer value"));
    }
};

// The conversion needs no application object or event loop, so none is created.
QTEST_APPLESS_MAIN(TestIntConvert)
#include "tst_intconvert.moc"
