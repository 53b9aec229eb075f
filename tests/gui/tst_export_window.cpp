// The export commands of the main window: the save dialog, the file written,
// and what the user is told.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "UserInput.h"
#include "XlsxReadBack.h"
#include "export/VarSheet.h"
#include "model/DeviceSettings.h"
#include "text/GbkText.h"
#include "ui/widgets/GbkLineEdit.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// Fills the slot at VarCount, then raises the count. The fixed values show up as sheet text in
// realDialogAddsTheSuffix: access 1 as 可读可写, store 1 as 存储, period "5" as 5分钟. Data type 1 reads
// int16 and 5 reads float32.
void addVariable(TFormMain& m, const char* name, int dataType, int decimal) {
    VarTable& t = m.varTable();
    VarRecord& r = t[t.VarCount];
    r.setVarName(name);
    // The record holds the unit as GBK bytes, while the sheet is expected to show the character
    // itself, so the export has to decode it.
    r.setUnit(gbk::encode(QStringLiteral("℃")));
    r.setPeriod("5");
    r.setRegType(3);
    r.setDataType(quint8(dataType));
    r.setDecimal(quint8(decimal));
    r.setAccess(1);
    r.setStore(1);
    ++t.VarCount;
}

// Any name other than "NExport" yields the excel2 action, so a mistyped row would test that one.
QAction* menuItem(TFormMain& m, const QString& name) {
    return name == QLatin1String("NExport") ? gui::find<QAction>(&m, "NExport")
                                            : gui::find<QAction>(&m, "excel2");
}

// Reads the address from the gathered settings, not from the edit field, so it changes only once
// the window has collected its fields.
QString gatheredAddr(TFormMain& m) {
    return fieldText(m.deviceSettings().MqttBlock, mqtt::AddrMQTT);
}

} // namespace

// Most tests use the scripted file dialog: a queued name is accepted, and with none queued the
// dialog counts as cancelled. Only realDialogAddsTheSuffix opens Qt's own dialog.
class TestExportWindow : public QObject {
    Q_OBJECT
private slots:
    void cancelDoesNothing() {
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 1, 0);
        gui::typeInto(gui::find<QLineEdit>(&m, "EditAddrMQTT"),
                      QStringLiteral("cloud.example.com"));
        // Copied after the address was typed, so the comparison at the end shows that a cancelled
        // export does not even gather the fields.
        const DeviceSettings before = m.deviceSettings();

        gui::find<QAction>(&m, "NExport")->trigger();

        // Kept in a local because the reference taken below points into this list.
        const auto shownDialogs = dialogs::test::fileDialogsShown();
        QCOMPARE(shownDialogs.size(), 1);
        const dialogs::FileDialogOptions& o = shownDialogs.first();
        QCOMPARE(o.title, QStringLiteral("导出云文件"));
        QCOMPARE(o.filter, QStringLiteral("Excel 工作簿 (*.xlsx)"));
        QCOMPARE(o.defaultSuffix, QStringLiteral("xlsx"));
        // It starts in the folder exported to last time, else Documents or home
        // (the desktop suite's matter); always a folder that exists.
        QVERIFY(QFileInfo(o.directory).isDir());
        QVERIFY(dialogs::test::shownMessages().isEmpty());
        QVERIFY(m.deviceSettings() == before);
    }

    void bothMenuItemsExport_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("文件 > 导出云文件") << "NExport";
        QTest::newRow("导出云平台变量文件(excel)") << "excel2";
    }
    void bothMenuItemsExport() {
        QFETCH(QString, item);
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 1, 0);
        addVariable(m, "F2", 5, 2);
        gui::typeInto(gui::find<QLineEdit>(&m, "EditAddrMQTT"),
                      QStringLiteral("cloud.example.com"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Typed without an extension: the dialog adds it.
        dialogs::test::queueFileName(dir.filePath(QStringLiteral("变量表")));

        menuItem(m, item)->trigger();

        const QString written = dir.filePath(QStringLiteral("变量表.xlsx"));
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("云文件导出成功！"));
        // Where it went, in full with the added extension, under a caption short
        // enough to stand whole in the title bar.
        const dialogs::Shown told = dialogs::test::shownMessages().constLast();
        QCOMPARE(told.caption, QStringLiteral("导出云文件"));
        QCOMPARE(told.details, QStringLiteral("已保存到：") + QDir::toNativeSeparators(written));
        const QList<QStringList> rows = VarSheetRows(m.varTable());
        // The heading row and the two variables.
        QCOMPARE(rows.size(), 3);
        // compareSheet returns a description of the first difference, so an empty string means the
        // sheets agree.
        QCOMPARE(xlsxread::compareSheet(xlsxread::readFirstSheet(written), rows), QString());
        QCOMPARE(gatheredAddr(m), QStringLiteral("cloud.example.com"));
        QCOMPARE(m.varTable().VarCount, quint16(2));

        // The next export starts from the name chosen this time.
        menuItem(m, item)->trigger();
        // No name was queued for this second export, so it is cancelled and the message count
        // stays at one. Despite its name, the directory option here carries the full path of the
        // last file.
        QCOMPARE(dialogs::test::fileDialogsShown().last().directory, written);
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
    }

    // The real save dialog: a name typed without an extension gets ".xlsx"
    // from the dialog's default suffix, and the sheet holds the literal cells.
    void realDialogAddsTheSuffix() {
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 1, 0);
        addVariable(m, "F2", 5, 2);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        dialogs::test::useRealFileDialogs(true);
        bool typed = false;
        // Registered before the export is triggered, because the trigger does not return until the
        // modal dialog closes. If some other modal window appears, it is closed, so the test fails
        // on typed instead of hanging.
        gui::onNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            if (!dlg) {
                w->close();
                return;
            }
            dlg->setDirectory(dir.path());
            // This is the object name of the name field inside Qt's own dialog widget; a native
            // system dialog has no such child.
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (edit) {
                edit->setText(QStringLiteral("变量表"));
                typed = true;
            }
            // accept is protected in QFileDialog, so it is invoked by name. Going through it lets
            // the dialog add its default suffix as it would for a click on Save.
            QMetaObject::invokeMethod(dlg, "accept");
        });

        gui::find<QAction>(&m, "NExport")->trigger();

        QVERIFY(typed);
        // The exact list also rules out a second file without the extension.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("变量表.xlsx")});
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("云文件导出成功！"));
        QCOMPARE(dialogs::test::shownMessages().constLast().details,
                 QStringLiteral("已保存到：") +
                     QDir::toNativeSeparators(dir.filePath(QStringLiteral("变量表.xlsx"))));
        const xlsxread::Sheet sheet =
            xlsxread::readFirstSheet(dir.filePath(QStringLiteral("变量表.xlsx")));
        // Written out by hand and not taken from VarSheetRows, so an error in that function cannot
        // hide on both sides of the comparison.
        const QList<QStringList> expected = {
            {"变量名称", "变量单位", "数据类型", "读写类型", "启用安全配置", "存储方式", "采集周期",
             "波动上限", "波动下限", "条件表达式"},
            {"T1", "℃", "int16", "可读可写", "不启用", "存储", "5分钟", "", "", ""},
            {"F2", "℃", "float32", "可读可写", "不启用", "存储", "5分钟", "", "", ""},
        };
        QCOMPARE(xlsxread::compareSheet(sheet, expected), QString());
    }

    void failureIsReportedNotCelebrated() {
        gui::Fixture f;
        TFormMain& m = f.main();
        addVariable(m, "T1", 1, 0);
        QTemporaryDir dir;
        // The folder "gone" is never created, so the file cannot be opened for writing.
        const QString target = dir.filePath(QStringLiteral("gone/out.xlsx"));
        dialogs::test::queueFileName(target);

        gui::find<QAction>(&m, "excel2")->trigger();

        const auto shown = dialogs::test::shownMessages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().icon, dialogs::Icon::Error);
        // The message must name the path that failed, in the system's own separators.
        QVERIFY2(shown.first().text.contains(QDir::toNativeSeparators(target)),
                 qPrintable(shown.first().text));
        QVERIFY(!shown.first().text.contains(QStringLiteral("Excel")));
        QVERIFY(!QFileInfo::exists(target));
    }
};

// As the class lives in this source file, its moc code is included below it.
QTEST_MAIN(TestExportWindow)
#include "tst_export_window.moc"
