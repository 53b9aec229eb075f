// The project file: its byte layout, the round trip, what reading leaves alone,
// the refusal of damaged files and saves that fail without harming the old file.

#include "TestMode.h"

#include "project/ProjectFile.h"
#include "text/GbkText.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// The settings as gathering the controls gives them straight after start.
DeviceSettings startSettings() {
    // These values land byte for byte in the 682-byte file that fileAfterStart compares with, so a
    // change here must be matched in the hex string there. For example UartWord 0x0810 is stored
    // low byte first, as 10 08.
    DeviceSettings s;
    s.UartWord = 0x0810;
    s.UploadTime = 8;
    s.ReplyWait = 100;
    s.CmdInterval = 200;
    s.Protocol = ProtocolMQTT;
    setFieldBytes(s.MqttBlock, mqtt::HartStepMQTT, "300");
    setFieldBytes(s.MqttBlock, mqtt::AddrMQTT, "mqtt.example.com");
    setFieldBytes(s.MqttBlock, mqtt::PortMQTT, "1811");
    setFieldBytes(s.MqttBlock, mqtt::UserMQTT, "user");
    setFieldBytes(s.MqttBlock, mqtt::PswMQTT, "psw");
    setFieldBytes(s.MqttBlock, mqtt::GetMesMQTT, "sub");
    setFieldBytes(s.MqttBlock, mqtt::SendMesMQTT, "pub");
    setFieldBytes(s.MqttBlock, mqtt::GetMesReqMQTT, "none");
    return s;
}

// Bytes that differ from block to block and from position to position, so a
// byte written to the wrong place or left out shows.
QByteArray pattern(int size, int seed) {
    // The factor 7 is odd, so values repeat only after 256 positions. The seed counts modulo 256
    // as well: seeds 11 and 267 give the same bytes. With seed 2 the array begins 63, 70, 77.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) {
        b[i] = static_cast<char>((seed * 31 + i * 7 + 1) & 0xFF);
    }
    return b;
}

// A record with every byte set (reserved bits and tails behind terminators too).
VarRecord patternRecord(int seed) {
    // The extra 100 keeps record seeds apart from the small seeds that patternSettings uses for
    // its blocks. The temporary array lives until the end of the full expression, so the pointer
    // stays valid while fromBytes reads it.
    return VarRecord::fromBytes(pattern(VarRecord::Size, seed + 100).constData());
}

// Fills every slot, not just the first count ones. The surplus records must stay out of a written
// file, and on reading they show whether slots behind the file's count were left alone. Two tables
// that must differ need seeds that differ modulo 256.
void fillTable(VarTable& t, int count, int seed) {
    for (int i = 0; i < VarTable::Slots; ++i) {
        t[i] = patternRecord(seed + i);
    }
    t.VarCount = static_cast<quint16>(count);
}

// Settings whose every byte is set, with the given protocol chosen.
DeviceSettings patternSettings(quint16 protocol, int seed) {
    // All three blocks are filled although a file carries at most one. They get different seeds,
    // so saving or loading the wrong block shows in a comparison. The header numbers also depend
    // on the seed, which makes two projects differ there too.
    DeviceSettings s;
    s.UartWord = static_cast<quint16>(0x2419 + seed);
    s.UploadTime = static_cast<quint16>(3000 - seed);
    s.ReplyWait = static_cast<quint16>(500 + seed);
    s.CmdInterval = static_cast<quint16>(1000 + seed);
    s.Protocol = protocol;
    s.MqttBlock = pattern(mqtt::BlockSize, seed + 1);
    s.TcpBlock = pattern(tcp::BlockSize, seed + 2);
    s.ZtyBlock = pattern(zty::BlockSize, seed + 3);
    return s;
}

// Joins two bytes, low byte first: 10 08 gives 0x0810. The casts to quint8 matter where char is
// signed, because a byte such as 0xC8 would otherwise be sign-extended and spoil the high half.
quint16 le16(const QByteArray& b, int at) {
    return static_cast<quint16>(static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8));
}

// Returns an empty array both for an empty file and for one that can't be opened, so callers
// compare the result with content that isn't empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failing check in here returns from this helper only; the calling test is marked as failed but
// runs on. The file is closed when f goes out of scope, so its bytes are there for the caller to
// read.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Takes a given number of bytes, then refuses every further write.
class FailingDevice : public QIODevice {
public:
    // Unbuffered mode hands each read and write straight to the two overrides below, so the budget
    // counts real bytes and no failure is put off by a buffer.
    explicit FailingDevice(qint64 budget) : budget(budget) {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    QByteArray written;

protected:
    // Reading fails at once, whatever the budget, and leaves a text that deviceFailures looks for
    // in the result.
    qint64 readData(char*, qint64) override {
        setErrorString(QStringLiteral("读取中断"));
        return -1;
    }
    qint64 writeData(const char* data, qint64 len) override {
        if (budget <= 0) {
            setErrorString(QStringLiteral("磁盘已满"));
            return -1;
        }
        // The write that crosses the budget is shortened, not refused. With 100 left and 856
        // offered it returns 100 and sets no error; the error text appears only when the writer
        // comes back for the rest.
        const qint64 n = qMin(len, budget);
        written.append(data, n);
        budget -= n;
        return n;
    }

private:
    qint64 budget;
};

} // namespace

// The tests share nothing but the temporary folder. Qt Test calls each private slot as a test, and
// a slot whose name ends in _data supplies the rows for the slot of the same name.
class TestProjectFile : public QObject {
    Q_OBJECT
    QScopedPointer<QTemporaryDir> dir;
    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    // Runs before every test and before every data row. Replacing the QTemporaryDir deletes the
    // previous folder with its contents, so no row finds a file left by an earlier one.
    void init() {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
    }

    void fileAfterStart() {
        VarTable table;
        const QString file = path("start.rorizo2");
        QVERIFY(WriteProjectFile(file, startSettings(), table));
        const QByteArray bytes = readAll(file);
        // 10 header bytes, 670 for the MQTT block and 2 for the variable count make 682; an empty
        // table adds no records.
        QCOMPARE(bytes.size(), 682);
        QCOMPARE(bytes.left(10), QByteArray::fromHex("100808006400C8000000"));
        QCOMPARE(bytes.mid(10, mqtt::BlockSize), startSettings().MqttBlock);
        QCOMPARE(bytes.right(2), QByteArray(2, '\0'));
    }

    void layout_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        // The count follows the block, so its offset is 10 plus the block size: 680 for MQTT, 281
        // for TCP, 270 for protocol 2. Without a protocol there is no block and the count sits at
        // 10. The size is that offset plus 2 plus 58 per variable, as in 680 + 2 + 116 = 798.
        QTest::addColumn<int>("countAt");
        QTest::newRow("MQTT, two variables") << 0 << 2 << 798 << 680;
        QTest::newRow("TCP, none") << 1 << 0 << 283 << 281;
        QTest::newRow("组态云, 128") << 2 << 128 << 7696 << 270;
        QTest::newRow("no protocol, three") << 0xFFFF << 3 << 12 + 3 * 58 << 10;
        QTest::newRow("MQTT, a full table") << 0 << 1000 << 682 + 58000 << 680;
    }
    void layout() {
        QFETCH(int, protocol);
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(int, countAt);
        const DeviceSettings s = patternSettings(static_cast<quint16>(protocol), 1);
        VarTable t;
        fillTable(t, count, 7);
        const QString file = path("layout.rorizo2");
        QVERIFY(WriteProjectFile(file, s, t));
        const QByteArray bytes = readAll(file);

        QCOMPARE(bytes.size(), size);
        // The size is checked against the written bytes and against project::fileSize, so the
        // calculation and the writer can't drift apart.
        QCOMPARE(qint64(size), project::fileSize(static_cast<quint16>(protocol), count));
        QCOMPARE(le16(bytes, 0), s.UartWord);
        QCOMPARE(le16(bytes, 2), s.UploadTime);
        QCOMPARE(le16(bytes, 4), s.ReplyWait);
        QCOMPARE(le16(bytes, 6), s.CmdInterval);
        QCOMPARE(le16(bytes, 8), s.Protocol);
        // blockFor gives a null pointer when the protocol has no block, as in the 0xFFFF row;
        // there is then nothing to compare between header and count.
        if (const QByteArray* block = s.blockFor(s.Protocol)) {
            // Whole block, the bytes behind every terminator included.
            QCOMPARE(bytes.mid(10, block->size()), *block);
        }
        QCOMPARE(int(le16(bytes, countAt)), count);
        for (int i = 0; i < count; ++i) {
            // Records start right behind the two count bytes and lie 58 apart. In an MQTT file the
            // second one begins at 680 + 2 + 58 = 740.
            QCOMPARE(bytes.mid(countAt + 2 + 58 * i, 58), t[i].toByteArray());
        }
    }

    void regEnableSitsAt180() {
        DeviceSettings s = startSettings();
        s.Protocol = ProtocolTCP;
        // The block starts at 10 in the file, so this offset has to be 170 for the byte to land at
        // 180. The check uses the plain number, which catches a moved constant that the layout
        // test would follow.
        s.TcpBlock[tcp::OffRegEnableTCP] = 1;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(WriteProjectFile(buffer, s, VarTable()));
        QCOMPARE(buffer.data().size(), 283);
        QCOMPARE(int(buffer.data().at(180)), 1);
    }

    void writeThenRead_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("count");
        QTest::newRow("MQTT") << 0 << 5;
        QTest::newRow("TCP") << 1 << 0;
        QTest::newRow("组态云") << 2 << 128;
        QTest::newRow("no protocol") << 0xFFFF << 3;
        QTest::newRow("beyond what the list commands allow") << 0 << 1000;
    }
    void writeThenRead() {
        QFETCH(int, protocol);
        QFETCH(int, count);
        DeviceSettings saved = patternSettings(static_cast<quint16>(protocol), 3);
        // Puts bytes outside ASCII into a text field, to show that the block is carried as raw
        // bytes without conversion. It reaches the file only in the MQTT rows, since other
        // protocols don't save this block.
        setFieldBytes(saved.MqttBlock, mqtt::UserMQTT, gbk::encode(QStringLiteral("用户")));
        VarTable savedTable;
        fillTable(savedTable, count, 11);
        const QString file = path("round.rorizo2");
        QVERIFY(WriteProjectFile(file, saved, savedTable));

        // Read into a project that differs everywhere.
        DeviceSettings read = patternSettings(ProtocolMQTT, 50);
        VarTable readTable;
        fillTable(readTable, 7, 500);
        const ProjectFileResult result = ReadProjectFile(file, read, readTable);
        QVERIFY2(result.ok, qPrintable(result.error));

        QCOMPARE(read.UartWord, saved.UartWord);
        QCOMPARE(read.UploadTime, saved.UploadTime);
        QCOMPARE(read.ReplyWait, saved.ReplyWait);
        QCOMPARE(read.CmdInterval, saved.CmdInterval);
        QCOMPARE(read.Protocol, saved.Protocol);
        if (const QByteArray* block = saved.blockFor(saved.Protocol)) {
            // Only the chosen block is compared, because the other two keep what the receiving
            // project held before.
            QCOMPARE(*read.blockFor(read.Protocol), *block);
        }
        QCOMPARE(int(readTable.VarCount), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(readTable[i], savedTable[i]);
        }
        // Writing what was read gives the same file again.
        QCOMPARE(project::toBytes(read, readTable), readAll(file));
    }

    void readingKeepsWhatTheFileDoesNotCarry() {
        DeviceSettings fileSettings = patternSettings(ProtocolTCP, 4);
        VarTable fileTable;
        fillTable(fileTable, 2, 40);
        const QString file = path("tcp.rorizo2");
        QVERIFY(WriteProjectFile(file, fileSettings, fileTable));

        DeviceSettings s = patternSettings(ProtocolMQTT, 60);
        const DeviceSettings before = s;
        VarTable t;
        fillTable(t, 9, 600);
        const VarTable tableBefore = t;
        QVERIFY(ReadProjectFile(file, s, t));

        QCOMPARE(s.TcpBlock, fileSettings.TcpBlock);
        // The file is a TCP one, so the MQTT and protocol 2 blocks of the open project must
        // survive loading it.
        QCOMPARE(s.MqttBlock, before.MqttBlock);
        QCOMPARE(s.ZtyBlock, before.ZtyBlock);
        QCOMPARE(int(t.VarCount), 2);
        // Starts at 2 because the file replaced slots 0 and 1; from there on the records filled
        // with seed 600 must still be in place.
        for (int i = 2; i < VarTable::Slots; ++i) {
            QCOMPARE(t[i], tableBefore[i]);
        }
    }

    void trailingBytesIgnored() {
        VarTable t;
        fillTable(t, 2, 1);
        const QByteArray bytes = project::toBytes(startSettings(), t);
        const QString file = path("trailing.rorizo2");
        // The project itself takes 798 bytes. The reader must work out that length from protocol
        // and count and ignore the 5000 bytes behind it, so the size check is a minimum and not an
        // exact match.
        writeRaw(file, bytes + QByteArray(5000, '\x55'));
        DeviceSettings s;
        VarTable read;
        QVERIFY(ReadProjectFile(file, s, read));
        QCOMPARE(project::toBytes(s, read), bytes);
    }

    void damagedFilesRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");

        VarTable two;
        fillTable(two, 2, 1);
        const QByteArray mqtt2 = project::toBytes(patternSettings(ProtocolMQTT, 2), two);
        QByteArray tooMany = project::toBytes(patternSettings(ProtocolZTY, 2), VarTable());
        // 1001 is 0x03E9, so E9 goes to offset 270 and 03 to 271, where a protocol 2 file keeps
        // its count.
        tooMany[270] = char(1001 & 0xFF);
        tooMany[271] = char(1001 >> 8);
        // Supplies all 1001 records, so the length fits the count and the refusal can only come
        // from the table's limit.
        tooMany += QByteArray(58 * 1001, '\0');
        QByteArray noProtocol = project::toBytes(patternSettings(ProtocolNone, 2), two);

        QTest::newRow("empty") << QByteArray() << QStringLiteral("是空文件");
        // The protocol at offset 8 is cut off here, so the reader can only ask for the smallest
        // possible file: 10 header bytes and 2 for the count. Once the protocol is known, as in
        // the next rows, the minimum rises to 682.
        QTest::newRow("cut in the header")
            << mqtt2.left(7) << QStringLiteral("至少应有 12 字节，实际只有 7 字节");
        QTest::newRow("cut in the block")
            << mqtt2.left(300) << QStringLiteral("至少应有 682 字节，实际只有 300 字节");
        QTest::newRow("cut in the count")
            << mqtt2.left(681) << QStringLiteral("至少应有 682 字节，实际只有 681 字节");
        // Here the count can be read, so the message gives the exact size, 682 + 2 * 58 = 798,
        // instead of a minimum.
        QTest::newRow("one byte short of the last record")
            << mqtt2.left(797) << QStringLiteral("应有 798 字节，实际只有 797 字节");
        QTest::newRow("no protocol, records missing")
            << noProtocol.left(12 + 58) << QStringLiteral("应有 128 字节，实际只有 70 字节");
        QTest::newRow("more variables than the table holds")
            << tooMany << QStringLiteral("1001 个变量");
    }
    void damagedFilesRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString file = path("damaged.rorizo2");
        writeRaw(file, bytes);

        DeviceSettings s = patternSettings(ProtocolTCP, 70);
        // Copies taken before the read prove that a refusal changes nothing. The reader therefore
        // has to finish all its checks before it touches the settings or the table.
        const DeviceSettings before = s;
        VarTable t;
        fillTable(t, 4, 700);
        const VarTable tableBefore = t;

        const ProjectFileResult result = ReadProjectFile(file, s, t);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(file)), qPrintable(result.error));
        QVERIFY2(result.error.contains(reason), qPrintable(result.error));
        QVERIFY(s == before);
        QCOMPARE(t.VarCount, tableBefore.VarCount);
        QVERIFY(t.records == tableBefore.records);
    }

    void unreadableRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QStringLiteral("missing.rorizo2");
        QTest::newRow("a folder") << QString();
    }
    void unreadableRefused() {
        QFETCH(QString, name);
        // The full path is built here and not in the data function, which runs before init has
        // made the folder for the row. The folder row passes the temporary folder itself, which
        // exists but can't be read as a file.
        const QString file = name.isEmpty() ? dir->path() : path(name);
        DeviceSettings s = patternSettings(ProtocolZTY, 80);
        const DeviceSettings before = s;
        VarTable t;
        fillTable(t, 3, 800);
        const VarTable tableBefore = t;
        const ProjectFileResult result = ReadProjectFile(file, s, t);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(file)), qPrintable(result.error));
        QVERIFY(s == before);
        QVERIFY(t.records == tableBefore.records);
        QCOMPARE(t.VarCount, tableBefore.VarCount);
    }

    void deviceFailures() {
        VarTable t;
        fillTable(t, 3, 1);
        // The project needs 682 + 3 * 58 = 856 bytes, so the device gives out after the header and
        // 90 bytes of the block. The name passed along is what the message must show, since a bare
        // device has no path.
        FailingDevice writer(100);
        const ProjectFileResult w = WriteProjectFile(writer, startSettings(), t, "a.rorizo2");
        QVERIFY(!w.ok);
        QVERIFY2(w.error.contains("a.rorizo2") && w.error.contains("磁盘已满"),
                 qPrintable(w.error));
        QCOMPARE(writer.written.size(), 100);

        FailingDevice reader(0);
        DeviceSettings s = startSettings();
        const ProjectFileResult r = ReadProjectFile(reader, s, t, "b.rorizo2");
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("b.rorizo2") && r.error.contains("读取中断"),
                 qPrintable(r.error));
        QVERIFY(s == startSettings());
    }

    void saveIntoMissingFolderRefused_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("folder missing") << QStringLiteral("gone/p.rorizo2");
        QTest::newRow("parent is a file") << QStringLiteral("plain.txt/p.rorizo2");
    }
    void saveIntoMissingFolderRefused() {
        QFETCH(QString, target);
        // Written anew for each row, as init has just made an empty folder. In the second row it
        // stands where the target path needs a folder.
        writeRaw(path("plain.txt"), "x");
        const QString file = path(target);
        const ProjectFileResult result = WriteProjectFile(file, startSettings(), VarTable());
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(file)), qPrintable(result.error));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(readAll(path("plain.txt")), QByteArray("x"));
    }

    // A disk that fills up in the middle of a save: the old file stays whole.
    void saveFailingPartWayKeepsOldFile() {
#ifdef Q_OS_LINUX
        const QString file = path("kept.rorizo2");
        QVERIFY(WriteProjectFile(file, startSettings(), VarTable()));
        const QByteArray old = readAll(file);

        VarTable big;
        fillTable(big, 128, 3);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an ordinary error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Lowers just the soft limit. The hard limit stays as it was, so the old value can be set
        // again without special rights.
        rlimit small = saved;
        small.rlim_cur = 4096; // the new file needs 7696 bytes
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const ProjectFileResult result =
            WriteProjectFile(file, patternSettings(ProtocolZTY, 1), big);
        // Restored before any check, because a failing check returns from the function at once and
        // would leave the small limit in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);

        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(file)), qPrintable(result.error));
        QCOMPARE(readAll(file), old);
        // No half-written temporary left behind beside it.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"kept.rorizo2"});
#else
        QSKIP("needs a file size limit");
#endif
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
