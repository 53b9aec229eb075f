// The project document: each list step and its undo put back the exact bytes of
// every slot and VarCount; the rows are told what moved; each settings setter is
// one named undo step (typing into one field merges) whose undo puts back the
// settings block byte for byte; the modified state follows the saved point;
// open and save name the file and clear it.

#include "project/Project.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>
#include <functional>

namespace {

void privateSettings() {
    QStandardPaths::setTestModeEnabled(true);
}
Q_COREAPP_STARTUP_FUNCTION(privateSettings)

// A record from 58 literal bytes: the name, then a marker in every other field
// and in the reserved bits, so a slot that was not restored whole shows.
VarRecord record(const char* name, quint8 marker) {
    QByteArray bytes(VarRecord::Size, char(marker));
    const QByteArray n(name);
    bytes.replace(VarRecord::OffVarName, n.size() + 1, n + '\0');
    return VarRecord::fromBytes(bytes.constData());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray slotBytes(const VarTable& t, int i) {
    return t[i].toByteArray();
}

// Names of slots 0..n-1 with VarCount, e.g. "A B C|3".
QString layout(const VarTable& t, int used) {
    QStringList names;
    for (int i = 0; i < used; ++i) {
        names << QString::fromLatin1(t[i].VarName());
    }
    return names.join(QLatin1Char(' ')) + QLatin1Char('|') + QString::number(t.VarCount);
}

// Every row signal as "insert 2", "remove 0", "change 1", "reset".
struct RowLog {
    explicit RowLog(Project& p) {
        QObject::connect(&p, &Project::rowsInserted, [this](int r) { add("insert", r); });
        QObject::connect(&p, &Project::rowsRemoved, [this](int r) { add("remove", r); });
        QObject::connect(&p, &Project::rowsChanged, [this](int r) { add("change", r); });
        QObject::connect(&p, &Project::variablesReset, [this] { events << "reset"; });
    }
    void add(const char* kind, int row) {
        events << QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(row);
    }
    QStringList events;
};

// A project holding A, B, C with a stale copy "S" in slot 3.
void fillABC(Project& p) {
    VarTable& t = p.varTable();
    t[0] = record("A", 0xA1);
    t[1] = record("B", 0xB2);
    t[2] = record("C", 0xC3);
    t[3] = record("S", 0x5E);
    t.VarCount = 3;
}

} // namespace

class TestProject : public QObject {
    Q_OBJECT
private slots:
    // Each step, then its undo, then its redo: the names in slots 0-4 and
    // VarCount, the rows the view is told about, and the whole bytes of the
    // slots the step touched.
    void stepsRestoreSlotsExactly_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("afterStep");
        QTest::addColumn<QString>("rowsOnStep");
        QTest::addColumn<QString>("rowsOnUndo");
        QTest::newRow("append") << "append"
                                << "A B C N E|4"
                                << "insert 3"
                                << "remove 3";
        QTest::newRow("edit middle") << "edit"
                                     << "A N C S E|3"
                                     << "change 1"
                                     << "change 1";
        QTest::newRow("delete first") << "delete"
                                      << "B C C S E|2"
                                      << "remove 0"
                                      << "insert 0";
        QTest::newRow("replace all by two") << "replace"
                                            << "X Y C S E|2"
                                            << "reset"
                                            << "reset";
    }
    void stepsRestoreSlotsExactly() {
        QFETCH(QString, step);
        QFETCH(QString, afterStep);
        QFETCH(QString, rowsOnStep);
        QFETCH(QString, rowsOnUndo);
        Project p;
        fillABC(p);
        p.varTable()[4] = record("E", 0xEE);
        QList<QByteArray> before;
        for (int i = 0; i < 5; ++i) {
            before << slotBytes(p.varTable(), i);
        }
        RowLog rows(p);

        bool ok = false;
        if (step == QLatin1String("append")) {
            ok = p.appendVariable(record("N", 0x11), QStringLiteral("新建变量"));
        } else if (step == QLatin1String("edit")) {
            ok = p.replaceVariable(1, record("N", 0x11), QStringLiteral("编辑变量"));
        } else if (step == QLatin1String("delete")) {
            ok = p.removeVariable(0, QStringLiteral("删除变量"));
        } else {
            ok = p.replaceVariables({record("X", 0x01), record("Y", 0x02)},
                                    QStringLiteral("导入变量表"));
        }
        QVERIFY(ok);
        QCOMPARE(layout(p.varTable(), 5), afterStep);
        QCOMPARE(p.undoStack()->count(), 1);
        QList<QByteArray> after;
        for (int i = 0; i < 5; ++i) {
            after << slotBytes(p.varTable(), i);
        }

        p.undoStack()->undo();
        QCOMPARE(layout(p.varTable(), 5), QStringLiteral("A B C S E|3"));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(slotBytes(p.varTable(), i), before[i]);
        }
        p.undoStack()->redo();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(slotBytes(p.varTable(), i), after[i]);
        }
        QCOMPARE(rows.events, QStringList({rowsOnStep, rowsOnUndo, rowsOnStep}));
    }

    // The bytes a step writes are the record's, whole: a marker byte in every
    // field, the reserved bits and the bytes behind the name's terminator.
    void stepWritesTheWholeRecord() {
        Project p;
        fillABC(p);
        QVERIFY(p.appendVariable(record("N", 0x11), QString()));
        QByteArray expected(VarRecord::Size, char(0x11));
        expected.replace(5, 2, QByteArray("N\0", 2));
        QCOMPARE(slotBytes(p.varTable(), 3), expected);
        p.undoStack()->undo();
        QByteArray stale(VarRecord::Size, char(0x5E));
        stale.replace(5, 2, QByteArray("S\0", 2));
        QCOMPARE(slotBytes(p.varTable(), 3), stale);
    }

    void refusedStepsChangeNothing() {
        Project p;
        fillABC(p);
        QVERIFY(!p.replaceVariable(3, record("N", 1), QString())); // beyond VarCount
        QVERIFY(!p.replaceVariable(-1, record("N", 1), QString()));
        QVERIFY(!p.removeVariable(3, QString()));
        QVERIFY(!p.replaceVariables(QList<VarRecord>(1001, record("N", 1)), QString()));
        p.varTable().VarCount = 1000;
        QVERIFY(!p.appendVariable(record("N", 1), QString()));
        QCOMPARE(p.undoStack()->count(), 0);
        QVERIFY(!p.isModified());
    }

    void modifiedFollowsTheSavedPoint() {
        Project p;
        QSignalSpy spy(&p, &Project::modifiedChanged);
        QVERIFY(!p.isModified());
        p.appendVariable(record("A", 1), QString());
        p.appendVariable(record("B", 2), QString());
        QVERIFY(p.isModified());
        p.markSaved();
        QVERIFY(!p.isModified());
        p.undoStack()->undo(); // behind the saved point
        QVERIFY(p.isModified());
        p.undoStack()->redo(); // back at it
        QVERIFY(!p.isModified());
        // A change outside the undo stack stays until the next save.
        p.markModified();
        p.undoStack()->undo();
        p.undoStack()->redo();
        QVERIFY(p.isModified());
        p.markSaved();
        QVERIFY(!p.isModified());
        QList<bool> raised;
        for (const auto& args : spy) {
            raised << args.at(0).toBool();
        }
        QCOMPARE(raised, QList<bool>({true, false, true, false, true, false}));
    }

    void saveAndOpenNameTheFileAndClearTheState() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.rorizo2"));
        Project p;
        fillABC(p);
        p.markModified();
        QSignalSpy named(&p, &Project::fileNameChanged);
        QVERIFY(p.save(file));
        QCOMPARE(p.currentFileName(), file);
        QCOMPARE(named.size(), 1);
        QVERIFY(!p.isModified());
        QCOMPARE(QFile(file).size(), qint64(682 + 3 * 58));

        Project q;
        q.appendVariable(record("Z", 9), QString());
        RowLog rows(q);
        QVERIFY(q.open(file));
        QCOMPARE(layout(q.varTable(), 3), QStringLiteral("A B C|3"));
        QCOMPARE(q.currentFileName(), file);
        QVERIFY(!q.isModified());
        QCOMPARE(q.undoStack()->count(), 0); // no step of the old project survives
        QCOMPARE(rows.events, QStringList({"reset"}));

        // A file that fails changes nothing: name, table, steps, state.
        q.appendVariable(record("W", 8), QString());
        const QString bad = dir.filePath(QStringLiteral("bad.rorizo2"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("short");
        f.close();
        QVERIFY(!q.open(bad));
        QVERIFY(!q.save(dir.filePath(QStringLiteral("no/such/folder.rorizo2"))));
        QCOMPARE(q.currentFileName(), file);
        QCOMPARE(layout(q.varTable(), 4), QStringLiteral("A B C W|4"));
        QCOMPARE(q.undoStack()->count(), 1);
        QVERIFY(q.isModified());
    }
    // A settings change through the project marks it modified and is told to
    // the views; a change that changes nothing, or a text the field refuses,
    // does neither. Replacing the whole form (a fresh window) is no change.
    void settingsChangesMarkModified_data() {
        QTest::addColumn<std::function<void(Project&)>>("change");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<bool>("told");
        using F = std::function<void(Project&)>;
        QTest::newRow("text") << F([](Project& p) {
            QVERIFY(p.setSettingText(SettingText::AddrMQTT, QStringLiteral("a.cn")));
        }) << true << true;
        QTest::newRow("same text") << F([](Project& p) {
            QVERIFY(p.setSettingText(SettingText::PortMQTT, QStringLiteral("1811")));
        }) << false << false;
        QTest::newRow("text too long") << F([](Project& p) {
            QVERIFY(!p.setSettingText(SettingText::PortMQTT, QStringLiteral("12345678901")));
        }) << false << false;
        QTest::newRow("reply wait") << F([](Project& p) { p.setReplyWait(300); }) << true << true;
        QTest::newRow("upload time below range")
            << F([](Project& p) { p.setUploadTime(3); }) << false << false;
        QTest::newRow("protocol") << F([](Project& p) { p.setProtocol(2); }) << true << true;
        QTest::newRow("tick") << F([](Project& p) { p.setRegTicked(true); }) << true << true;
        QTest::newRow("untick, already unticked")
            << F([](Project& p) { p.setRegTicked(false); }) << false << false;
        QTest::newRow("whole form") << F([](Project& p) {
            SettingsForm f = p.settingsForm();
            f.texts[size_t(SettingText::UserMQTT)] = QStringLiteral("other");
            p.resetSettingsForm(f);
        }) << false << true;
    }
    void settingsChangesMarkModified() {
        QFETCH(std::function<void(Project&)>, change);
        QFETCH(bool, changes);
        QFETCH(bool, told);
        Project p;
        QSignalSpy shown(&p, &Project::settingsChanged);
        change(p);
        QCOMPARE(p.isModified(), changes);
        QCOMPARE(shown.isEmpty(), !told);
    }

    // The block is filled from the form only when asked: typing leaves no trace
    // behind a field's terminator, only what stood at each gathering does.
    void blockFilledWhenGathered() {
        Project p;
        p.fillSettingsBlock();
        QVERIFY(
            p.setSettingText(SettingText::AddrMQTT, QStringLiteral("abcdefghijklmnopqrstuvwxyz")));
        QVERIFY(p.setSettingText(SettingText::AddrMQTT, QStringLiteral("xyz")));
        QCOMPARE(p.deviceSettings().MqttBlock.mid(mqtt::AddrMQTT.offset, 17),
                 QByteArray("mqtt.example.com\0", 17));
        p.fillSettingsBlock();
        QCOMPARE(p.deviceSettings().MqttBlock.mid(mqtt::AddrMQTT.offset, 18),
                 QByteArray("xyz\0.example.com\0", 18));
        QCOMPARE(p.deviceSettings().UartWord, quint16(2064));
    }

    // Opening a file shows its settings in the form, with the TCP registration
    // byte as stored.
    void openShowsSettings() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.rorizo2"));
        Project p;
        p.setProtocol(1);
        p.setRegTicked(true);
        QVERIFY(p.setSettingText(SettingText::REGPagTCP, QStringLiteral("注册")));
        p.setUploadTime(60);
        p.fillSettingsBlock();
        p.deviceSettings().TcpBlock[tcp::OffRegEnableTCP] = 2;
        QVERIFY(p.save(file));

        Project q;
        QSignalSpy shown(&q, &Project::settingsChanged);
        QVERIFY(q.open(file));
        QCOMPARE(shown.size(), 1);
        const SettingsForm& f = q.settingsForm();
        QCOMPARE(f.protocolIndex, 1);
        QCOMPARE(f.shownPanel, 1);
        QCOMPARE(f.regEnable, quint8(2));
        QVERIFY(f.regEditEnabled);
        QCOMPARE(f.text(SettingText::REGPagTCP), QStringLiteral("注册"));
        QCOMPARE(f.uploadTime, 60);
        QVERIFY(!q.isModified());
        q.fillSettingsBlock();
        QCOMPARE(q.deviceSettings().TcpBlock[tcp::OffRegEnableTCP], char(2));
        q.setRegTicked(false);
        q.setRegTicked(true);
        q.fillSettingsBlock();
        QCOMPARE(q.deviceSettings().TcpBlock[tcp::OffRegEnableTCP], char(1));
    }

    // Each settings setter is one undo step named after its setting. Edits of
    // one text field (or of the reply wait) merge into one step; typed back to
    // where they began they leave none. Undoing every step puts the fresh form
    // back and the project is unmodified; redoing them all gives the last form.
    void settingsStepsAreNamedAndMerge_data() {
        QTest::addColumn<std::function<void(Project&)>>("edits");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("undoText");
        using F = std::function<void(Project&)>;
        auto text = [](Project& p, SettingText which, const char* t) {
            QVERIFY(p.setSettingText(which, QString::fromUtf8(t)));
        };
        QTest::newRow("typing a word") << F([=](Project& p) {
            text(p, SettingText::AddrMQTT, "a");
            text(p, SettingText::AddrMQTT, "ab");
            text(p, SettingText::AddrMQTT, "abc");
        }) << 1 << "修改MQTT域名";
        QTest::newRow("two fields") << F([=](Project& p) {
            text(p, SettingText::AddrMQTT, "a");
            text(p, SettingText::PortMQTT, "1");
            text(p, SettingText::PortMQTT, "18");
        }) << 2 << "修改MQTT端口号";
        QTest::newRow("one field, another between") << F([=](Project& p) {
            text(p, SettingText::DeviceIDZTY, "设");
            text(p, SettingText::PswZTY, "k");
            text(p, SettingText::DeviceIDZTY, "设备");
        }) << 3 << "修改设备ID";
        QTest::newRow("typed back") << F([=](Project& p) {
            text(p, SettingText::AddrMQTT, "x");
            text(p, SettingText::AddrMQTT, "mqtt.example.com");
        }) << 0 << "";
        QTest::newRow("reply wait typed") << F([](Project& p) {
            p.setReplyWait(5);
            p.setReplyWait(50);
            p.setReplyWait(500);
        }) << 1 << "修改串口回复等待时间";
        QTest::newRow("list chosen twice") << F([](Project& p) {
            p.setListIndex(SettingList::Baud, 4);
            p.setListIndex(SettingList::Baud, 3);
        }) << 2 << "修改波特率";
        QTest::newRow("protocol") << F([](Project& p) { p.setProtocol(ProtocolZTY); }) << 1
                                  << "修改协议";
        QTest::newRow("tick") << F([](Project& p) { p.setRegTicked(true); }) << 1
                              << "修改注册包允许";
        QTest::newRow("upload time stepped") << F([](Project& p) {
            p.setUploadTime(9);
            p.setUploadTime(10);
        }) << 2 << "修改设备定时上传时间";
        QTest::newRow("command interval")
            << F([](Project& p) { p.setCmdInterval(300); }) << 1 << "修改指令间隔时间";
    }
    void settingsStepsAreNamedAndMerge() {
        QFETCH(std::function<void(Project&)>, edits);
        QFETCH(int, steps);
        QFETCH(QString, undoText);
        Project p;
        const SettingsForm fresh = p.settingsForm();
        edits(p);
        QCOMPARE(p.undoStack()->count(), steps);
        QCOMPARE(p.undoStack()->undoText(), undoText);
        QCOMPARE(p.isModified(), steps > 0);
        const SettingsForm last = p.settingsForm();

        QSignalSpy shown(&p, &Project::settingsChanged);
        while (p.undoStack()->canUndo()) {
            p.undoStack()->undo();
        }
        QCOMPARE(shown.size(), steps);
        QVERIFY(p.settingsForm() == fresh);
        QVERIFY(!p.isModified());
        while (p.undoStack()->canRedo()) {
            p.undoStack()->redo();
        }
        QVERIFY(p.settingsForm() == last);
        QCOMPARE(p.isModified(), steps > 0);
    }

    // A field's text as the file holds it: "ab", its terminator, and the tail of
    // an older, longer text. An edit and its undo give the file back byte for
    // byte, whether or not the block was filled from the form in between
    // (leaving the tab, a save), and redo brings the edit back.
    void terminatorTailSurvivesEditUndoSave_data() {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("modifiedAfterUndo");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("filled") << "fill" << false;
        QTest::newRow("saved") << "save" << true;
        QTest::newRow("filled, typed back") << "fill, type back" << false;
    }
    void terminatorTailSurvivesEditUndoSave() {
        QFETCH(QString, between);
        QFETCH(bool, modifiedAfterUndo);
        QTemporaryDir dir;
        const QString original = dir.filePath(QStringLiteral("o.rorizo2"));
        const int at = 10 + mqtt::AddrMQTT.offset; // the MQTT block follows the 10-byte head
        {
            Project p;
            p.fillSettingsBlock();
            p.deviceSettings().MqttBlock.replace(mqtt::AddrMQTT.offset, 12,
                                                 QByteArray("ab\0OLDTAIL!\0", 12));
            QVERIFY(p.save(original));
        }
        const QByteArray fileBytes = readAll(original);
        QCOMPARE(fileBytes.mid(at, 12), QByteArray("ab\0OLDTAIL!\0", 12));

        Project q;
        QVERIFY(q.open(original));
        QCOMPARE(q.settingsForm().text(SettingText::AddrMQTT), QStringLiteral("ab"));
        QVERIFY(q.setSettingText(SettingText::AddrMQTT, QStringLiteral("abcdefghijklmnop")));
        if (between.startsWith(QLatin1String("fill"))) {
            q.fillSettingsBlock();
            QCOMPARE(q.deviceSettings().MqttBlock.mid(mqtt::AddrMQTT.offset, 17),
                     QByteArray("abcdefghijklmnop\0", 17));
        } else if (between == QLatin1String("save")) {
            q.fillSettingsBlock();
            QVERIFY(q.save(dir.filePath(QStringLiteral("edited.rorizo2"))));
        }
        if (between.endsWith(QLatin1String("type back"))) {
            QVERIFY(q.setSettingText(SettingText::AddrMQTT, QStringLiteral("ab")));
            QCOMPARE(q.undoStack()->count(), 1); // the filled bytes still need the step
        }
        q.undoStack()->undo();
        QCOMPARE(q.settingsForm().text(SettingText::AddrMQTT), QStringLiteral("ab"));
        QCOMPARE(q.isModified(), modifiedAfterUndo);
        const QString again = dir.filePath(QStringLiteral("again.rorizo2"));
        q.fillSettingsBlock();
        QVERIFY(q.save(again));
        QCOMPARE(readAll(again), fileBytes);

        q.undoStack()->redo();
        q.fillSettingsBlock();
        const QByteArray redone = between.endsWith(QLatin1String("type back"))
                                      ? QByteArray("ab\0defghijklmnop\0", 17)
                                      : QByteArray("abcdefghijklmnop\0", 17);
        QCOMPARE(q.deviceSettings().MqttBlock.mid(mqtt::AddrMQTT.offset, 17), redone);
    }
};

QTEST_GUILESS_MAIN(TestProject)
#include "tst_project.moc"
