// What the window gives a file and a unit, held fixed: a handful of projects set
// up through the settings tab's controls (each protocol, no variables and 128,
// Chinese texts) are saved and downloaded, and the file's bytes and the commands
// the unit receives are compared with literal figures. Whatever moves inside the
// window, these must not change.

#include "TestMode.h"

#include "FakeUnit.h"
#include "GuiHelpers.h"
#include "project/Project.h"
#include "text/GbkText.h"
#include "ui/widgets/NumericEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// A file as its length and its runs of non-zero bytes ("@offset:hex"), so a
// mostly empty project reads as a short literal.
QString sparse(const QByteArray& bytes) {
    // For example, the seven bytes 10 08 08 00 64 00 c8 become "7 @0:100808 @4:64 @6:c8". A file
    // of zeros alone gives just its length.
    QString out = QStringLiteral("%1").arg(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == 0) {
            ++i;
            continue;
        }
        qsizetype j = i;
        // The run has at least one byte, since bytes[i] is not zero, so i moves forward on each
        // pass. A zero byte inside a number also ends a run: 100 stored as 64 00 shows as "64",
        // while 500 stored as f4 01 shows whole.
        while (j < bytes.size() && bytes[j] != 0) {
            ++j;
        }
        out += QStringLiteral(" @%1:").arg(i) + QString::fromLatin1(bytes.mid(i, j - i).toHex());
        i = j;
    }
    return out;
}

// Used where a literal would be too long to read. A mismatch tells that something differs but not
// where.
QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Type and name must both match. A missing control ends the program through qFatal, because
// QVERIFY returns without a value and cannot stand in a function that returns a pointer.
template <typename T> T* control(TFormMain& m, const char* name) {
    T* c = m.findChild<T*>(QLatin1String(name));
    if (!c) {
        qFatal("no control %s", name);
    }
    return c;
}

void type(TFormMain& m, const char* name, const QString& text) {
    auto* e = control<QLineEdit>(m, name);
    e->setFocus();
    // With the old text selected, the first key replaces it and the rest are appended. An empty
    // text sends no key and so leaves the field as it was.
    e->selectAll();
    // Key by key, as a keyboard (or an input method) delivers the characters.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers the event before it returns, so the event can live on the stack. The
        // field's own key handling runs, which setText would pass by.
        QApplication::sendEvent(e, &press);
    }
}

// Fills the project's table directly, without the dialog. The values depend only on the index, so
// the files and commands come out the same on each run.
void addVariables(TFormMain& m, int count) {
    VarTable& t = m.project().varTable();
    for (int i = 0; i < count; ++i) {
        // The slot just past the count is filled first and counted last.
        VarRecord& r = t[t.VarCount];
        // Index 3, for example, gets register type 3, data type 4, unit address 1 and address 30,
        // which is the "AT+SET4X@1,3,30" line in the test with five variables.
        r.setRegType(quint8(i % 4));
        r.setDataType(quint8(i % 4 == 3 ? 4 : 1));
        r.setPlcAddr(quint8(1 + i % 3));
        r.setAddr(quint16(10 * i));
        // Odd rows get Chinese names and even rows plain ones. 温度1 is stored as the GBK bytes ce
        // c2 b6 c8 31.
        r.setVarName(
            gbk::encode(i % 2 ? QStringLiteral("温度%1").arg(i) : QStringLiteral("V%1").arg(i)));
        r.setUnit(gbk::encode(i % 2 ? QStringLiteral("℃") : QStringLiteral("m")));
        ++t.VarCount;
    }
    // The records were written straight into the table, so the signal has to be sent by hand for
    // those who listen to it.
    emit m.project().variablesReset();
}

struct Outcome {
    QByteArray file;
    QList<QByteArray> commands;
};

// Saves the project as the window holds it, then downloads it to a unit that
// takes every command.
Outcome saveAndDownload(TFormMain& m) {
    Outcome out;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.rorizo2"));
    // The path is set before saving, so that saveProject has a file to write to. The folder goes
    // away when this function returns, so the bytes are read into the result here.
    m.project().setCurrentFileName(path);
    if (!m.saveProject()) {
        qFatal("save failed");
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qFatal("saved file unreadable");
    }
    out.file = f.readAll();

    fake::AnsweringLink link;
    fake::Clock clock;
    // The window is given a pointer to a local link, which is why it is taken back before
    // returning.
    m.setLinkForTest(&link);
    m.setWaiterForTest(&clock);
    // Placeholder logins are sent as they stand once the user says so.
    dialogs::test::queueAnswer(true);
    QTest::mouseClick(control<QPushButton>(m, "ButtonDownload"), Qt::LeftButton);
    // Without this check a broken-off download would be reported as a confusing difference in the
    // commands.
    if (dialogs::test::lastMessage() != QStringLiteral("下载成功！")) {
        qFatal("download failed: %s", qPrintable(dialogs::test::lastMessage()));
    }
    m.setLinkForTest(nullptr);
    // A command repeated directly after itself counts once, so a resend does not disturb the
    // comparison. A, A, B, A becomes A, B, A: a later repeat is kept.
    for (const QByteArray& c : link.written) {
        if (out.commands.isEmpty() || out.commands.last() != c) {
            out.commands << c;
        }
    }
    return out;
}

} // namespace

class TestWindowBytes : public QObject {
    Q_OBJECT
private slots:
    // Runs before the first test and points QStandardPaths at its test folders instead of the
    // user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void mqttAsStarted() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        const Outcome o = saveAndDownload(m);
        // Nothing is changed in the window, so these are its starting values. The first bytes are
        // 10 08, then 08, then 100 at offset 4 and 200 at offset 6, each low byte first; the texts
        // from offset 10 on start with "300".
        QCOMPARE(
            sparse(o.file),
            QStringLiteral(
                "682 @0:100808 @4:64 @6:c8 @10:333030 @20:6d7174742e6578616d706c652e636f6d "
                "@70:31383131 @80:75736572 @180:707377 @280:737562 @380:707562 @580:6e6f6e65"));
        // The unit gets the texts in another order than the file: address, port, user, password,
        // and then the 300. The client ID is empty, so the file has no run at offset 480 and
        // AT+DTUID@ ends there.
        QCOMPARE(o.commands,
                 (QList<QByteArray>{
                     "AT+CLRVAR?\r\n",
                     "AT+DSCADDRV2@mqtt,mqtt.example.com,1811,user,psw,300,sub,pub,none,2,100\r\n",
                     "AT+DTUID@\r\n",
                     "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n",
                     "AT+HEARTIME@8\r\n",
                 }));
    }

    void mqttChineseTexts() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(1);
        type(m, "EditUserMQTT", QStringLiteral("用户甲"));
        type(m, "EditAddrMQTT", QStringLiteral("a.cn"));
        type(m, "EditClientIDMQTT", QStringLiteral("C01"));
        type(m, "EditGetMesMQTT", QStringLiteral("主题/读"));
        // Typing 500 moves a second figure as well: the pair 100 and 200 of the untouched window
        // becomes 500 and 1000, both in the file (f401 e803) and in AT+UARTCFG.
        type(m, "RzSpinEditComInt", QStringLiteral("500"));
        control<QSpinBox>(m, "RzSpinEdit1")->setValue(60);
        addVariables(m, 5);
        const Outcome o = saveAndDownload(m);
        // 972 is 682 + 5 * 58. The count is at offset 680 and record i starts at 682 + 58 * i with
        // its address, so 0a at 740 is address 10 of the second variable.
        QCOMPARE(sparse(o.file),
                 QStringLiteral(
                     "972 @0:10083c @4:f401e803 @10:333030 @20:612e636e @70:31383131 "
                     "@80:d3c3bba7bcd7 @180:707377 @280:d6f7cce22fb6c1 @380:707562 @480:433031 "
                     "@580:6e6f6e65 @680:05 @684:48 @687:5630 @710:6d @740:0a @742:89 "
                     "@745:cec2b6c831 @768:a1e6 @798:14 @800:ca @803:5632 @826:6d @856:1e "
                     "@858:63 @861:cec2b6c833 @884:a1e6 @914:28 @916:88 @919:5634 @942:6d"));
        // The literals are broken after \xc8 because a hexadecimal escape takes in all the hex
        // digits that follow; "\xc8" and "1" written together would be read as one number.
        QCOMPARE(o.commands, (QList<QByteArray>{
                                 "AT+CLRVAR?\r\n",
                                 "AT+DSCADDRV2@mqtt,a.cn,1811,\xd3\xc3\xbb\xa7\xbc\xd7,psw,300,"
                                 "\xd6\xf7\xcc\xe2/\xb6\xc1,pub,none,2,100\r\n",
                                 "AT+DTUID@C01\r\n",
                                 "AT+UARTCFG@9600,8,0,1,500,1024,0,1000\r\n",
                                 "AT+HEARTIME@60\r\n",
                                 "AT+SET0X@1,1,0,1,0,V0\r\n",
                                 "AT+SET1X@2,2,10,1,0,\xce\xc2\xb6\xc8"
                                 "1\r\n",
                                 "AT+SET3X@3,4,20,1,0,V2,0,0\r\n",
                                 "AT+SET4X@1,3,30,1,3,\xce\xc2\xb6\xc8"
                                 "3,0,0\r\n",
                                 "AT+SET0X@2,1,40,1,0,V4\r\n",
                             }));
    }

    void tcpWithRegistration() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        auto* protocol = control<QComboBox>(m, "ComboBoxNetChOneNETProt");
        protocol->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the test sends it to set off what is connected to it.
        emit protocol->activated(1);
        type(m, "EditHartTCP", QStringLiteral("心跳"));
        type(m, "EditAddrTCP", QStringLiteral("10.0.0.1"));
        QTest::mouseClick(control<QCheckBox>(m, "CheckBox1"), Qt::LeftButton);
        type(m, "EditREGPagTCP", QStringLiteral("注册A"));
        addVariables(m, 3);
        const Outcome o = saveAndDownload(m);
        // The protocol's number is at offset 8. Its block is shorter than the MQTT one, so the
        // records start at 283 and the size is 283 + 3 * 58 = 457.
        QCOMPARE(sparse(o.file),
                 QStringLiteral(
                     "457 @0:100808 @4:64 @6:c8 @8:01 @10:d0c4ccf8 @110:30 @120:31302e302e302e31 "
                     "@170:31383131 @181:3030 @281:03 @285:48 @288:5630 @311:6d @341:0a @343:89 "
                     "@346:cec2b6c831 @369:a1e6 @399:14 @401:ca @404:5632 @427:6d"));
        QCOMPARE(o.commands, (QList<QByteArray>{
                                 "AT+CLRVAR?\r\n",
                                 "AT+DSCADDRV2@tcp,10.0.0.1,1811,00,\xd0\xc4\xcc\xf8,0,2\r\n",
                                 "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n",
                                 "AT+HEARTIME@8\r\n",
                                 "AT+SET0X@1,1,0,1,0,V0\r\n",
                                 "AT+SET1X@2,2,10,1,0,\xce\xc2\xb6\xc8"
                                 "1\r\n",
                                 "AT+SET3X@3,4,20,1,0,V2,0,0\r\n",
                             }));
    }

    void ztyChineseDevice() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        auto* protocol = control<QComboBox>(m, "ComboBoxNetChOneNETProt");
        protocol->setCurrentIndex(2);
        emit protocol->activated(2);
        // The device ID is stored once in the file, at offset 70, but the unit gets it five times:
        // as the user, in three topics and as AT+DTUID.
        type(m, "EditDeviceIDZTY", QStringLiteral("设备01"));
        type(m, "EditPswZTY", QStringLiteral("密钥"));
        addVariables(m, 2);
        const Outcome o = saveAndDownload(m);
        // The records start at 272 here, so two of them make 272 + 2 * 58 = 388 bytes.
        QCOMPARE(
            sparse(o.file),
            QStringLiteral("388 @0:100808 @4:64 @6:c8 @8:02 @10:636c6f75642e6578616d706c652e636f6d "
                           "@60:31383131 @70:c9e8b1b83031 @170:c3dcd4bf @270:02 @274:48 @277:5630 "
                           "@300:6d @330:0a @332:89 @335:cec2b6c831 @358:a1e6"));
        QCOMPARE(o.commands, (QList<QByteArray>{
                                 "AT+CLRVAR?\r\n",
                                 "AT+DSCADDRV2@mqtt,cloud.example.com,1811,\xc9\xe8\xb1\xb8"
                                 "01,\xc3\xdc\xd4\xbf,20,sys/device/\xc9\xe8\xb1\xb8"
                                 "01/write_variant,sys/device/\xc9\xe8\xb1\xb8"
                                 "01/variant_data,sys/device/\xc9\xe8\xb1\xb8"
                                 "01/write_variant_reply,2,100\r\n",
                                 "AT+DTUID@\xc9\xe8\xb1\xb8"
                                 "01\r\n",
                                 "AT+UARTCFG@9600,8,0,1,100,1024,0,200\r\n",
                                 "AT+HEARTIME@8\r\n",
                                 "AT+SET0X@1,1,0,1,0,V0\r\n",
                                 "AT+SET1X@2,2,10,1,0,\xce\xc2\xb6\xc8"
                                 "1\r\n",
                             }));
    }

    void full128() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        type(m, "EditPswMQTT", QStringLiteral("secret"));
        addVariables(m, 128);
        const Outcome o = saveAndDownload(m);
        // 682 + 128 * 58 = 8106.
        QCOMPARE(o.file.size(), 8106);
        QCOMPARE(
            sha256(o.file),
            QStringLiteral("96f44c8744155a37726a8bb9f058424643605e17bf607ccd9a4283511b288a1a"));
        // Five commands for the settings and one for each of the 128 variables. The digest below
        // is taken over all of them joined, so it also fixes their order.
        QCOMPARE(o.commands.size(), 133);
        QCOMPARE(
            sha256(o.commands.join()),
            QStringLiteral("0b5c43a5dfa20dbc9b85d34628266dbae2049b486e139b8dd8e0106bfe047ce9"));
    }
};

QTEST_MAIN(TestWindowBytes)
#include "tst_window_bytes.moc"
