// The byte-limited text edit under the keyboard: deleting and replacing always
// work, only growing past the limit is refused, a text that arrived over its
// limit (or with characters GBK cannot hold) can be shortened key by key.

#include "ui/widgets/GbkLineEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

void privateSettings() {
    QStandardPaths::setTestModeEnabled(true);
}
Q_COREAPP_STARTUP_FUNCTION(privateSettings)

// Plays a script of keys: E End, H Home, < Backspace, > Delete, S Shift+Left,
// A select all; any other character is typed as a key carrying that text.
void play(QLineEdit* edit, const QString& script) {
    for (QChar c : script) {
        switch (c.unicode()) {
        case u'E':
            QTest::keyClick(edit, Qt::Key_End);
            break;
        case u'H':
            QTest::keyClick(edit, Qt::Key_Home);
            break;
        case u'<':
            QTest::keyClick(edit, Qt::Key_Backspace);
            break;
        case u'>':
            QTest::keyClick(edit, Qt::Key_Delete);
            break;
        case u'S':
            QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
            break;
        case u'A':
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            break;
        default:
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

} // namespace

class TestGbkEdit : public QObject {
    Q_OBJECT
private slots:
    void keysOnTextsOverTheLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("result");
        // A settings field that arrived full: ten bytes in an edit of nine.
        QTest::newRow("full field shortened") << 9 << "1234567890"
                                              << "E<"
                                              << "123456789";
        QTest::newRow("full field cannot grow") << 9 << "1234567890"
                                                << "E1"
                                                << "1234567890";
        QTest::newRow("delete at the front") << 8 << "温度温度温"
                                             << "H>"
                                             << "度温度温";
        QTest::newRow("replaced by a shorter character") << 8 << "温度温度温"
                                                         << "ESa"
                                                         << "温度温度a";
        QTest::newRow("replacing cannot grow past") << 8 << "温度温度温"
                                                    << "ESab"
                                                    << "温度温度a";
        QTest::newRow("select all and type") << 8 << "温度温度温"
                                             << "Ax"
                                             << "x";
        QTest::newRow("growing within the limit") << 8 << "温"
                                                  << "E度"
                                                  << "温度";
        QTest::newRow("growing to the limit and no further") << 8 << "温度温"
                                                             << "E度a"
                                                             << "温度温度";
        QTest::newRow("character without a GBK form") << 8 << "A"
                                                      << "E한"
                                                      << "A";
        QTest::newRow("kept undecodable character, deleting")
            << 10 << QStringLiteral("T\uFFFDX") << "E<" << QStringLiteral("T\uFFFD");
        QTest::newRow("kept undecodable character, typing")
            << 10 << QStringLiteral("T\uFFFDX") << "EY" << QStringLiteral("T\uFFFDXY");
    }
    void keysOnTextsOverTheLimit() {
        QFETCH(int, limit);
        QFETCH(QString, start);
        QFETCH(QString, keys);
        QFETCH(QString, result);
        GbkLineEdit edit(limit);
        edit.setText(start);
        QCOMPARE(edit.text(), start);
        play(&edit, keys);
        QCOMPARE(edit.text(), result);
    }

    // The name edit filters typed characters the same way while it shortens.
    void nameEditOverItsLimit() {
        GbkLineEdit edit(10, true);
        edit.setText(QStringLiteral("ABCDEFGHIJKL"));
        play(&edit, QStringLiteral("E<中"));
        QCOMPARE(edit.text(), QStringLiteral("ABCDEFGHIJK"));
        play(&edit, QStringLiteral("<Z"));
        QCOMPARE(edit.text(), QStringLiteral("ABCDEFGHIJ"));
    }

    // Pasted text: control characters become the blanks they show as, said
    // once per paste; the limit and the name filter still hold.
    void pasteCleansControlCharacters_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("nameOnly");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("notices");
        QTest::newRow("line feed and comma") << 8 << false << "L1\nL2,x"
                                             << "L1 L2,x" << 1;
        QTest::newRow("carriage return, tab") << 8 << false << "a\r\nb\tc"
                                              << "a  b c" << 1;
        QTest::newRow("paragraph separator")
            << 20 << false << QStringLiteral("温\u2029度") << "温 度" << 1;
        QTest::newRow("nothing to clean") << 8 << false << "L1 L2"
                                          << "L1 L2" << 0;
        QTest::newRow("still over the limit") << 4 << false << "ab\ncd"
                                              << "" << 1;
        QTest::newRow("name drops them") << 10 << true << "D1\nD2"
                                         << "D1D2" << 0;
    }
    void pasteCleansControlCharacters() {
        QFETCH(int, limit);
        QFETCH(bool, nameOnly);
        QFETCH(QString, pasted);
        QFETCH(QString, result);
        QFETCH(int, notices);
        GbkLineEdit edit(limit, nameOnly);
        QSignalSpy said(&edit, &GbkLineEdit::notice);
        QSignalSpy edited(&edit, &QLineEdit::textEdited);
        QApplication::clipboard()->setText(pasted);
        edit.paste();
        QCOMPARE(edit.text(), result);
        QCOMPARE(said.size(), notices);
        if (notices) {
            QCOMPARE(said.at(0).at(0).toString(),
                     QStringLiteral("粘贴的文字中的换行、制表符等控制字符已换成空格。"));
        }
        // What the owner of the field hears is the cleaned text.
        if (!result.isEmpty()) {
            QCOMPARE(edited.size(), 1);
            QCOMPARE(edited.at(0).at(0).toString(), result);
        }
    }
};

QTEST_MAIN(TestGbkEdit)
#include "tst_gbk_edit.moc"
