// The window as a view of the project, through the real widgets: what marks the
// project modified and what clears it, the caption, the question before changes
// are discarded (close, "退出", "打开"), undo and redo of the list with their
// shortcuts and the context menu, the selection after a delete and after a click
// on empty space, the selected row's colours, and the columns at the default size.

#include "GuiHelpers.h"
#include "TestScreens.h"
#include "UserInput.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "text/GbkText.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/NumericEdit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUndoStack>
#include <cmath>

namespace {

// In test mode QStandardPaths answers with separate per-user test directories, so a test run does
// not read or overwrite the user's own files there.
void privateSettings() {
    QStandardPaths::setTestModeEnabled(true);
}
// The function runs from QCoreApplication's constructor, so the paths are already redirected when
// the first test builds a window.
Q_COREAPP_STARTUP_FUNCTION(privateSettings)

const QString Question = QStringLiteral("当前项目尚未保存，是否保存？");
// The values are positions in the question's row of buttons, which questionOnClose checks as 保存,
// 不保存, 取消. Queued choices and the int test columns use them as plain numbers, so the order must
// follow the buttons.
enum { Save = 0, Discard = 1, Cancel = 2 };

// Fills in the name of the dialog that is about to open and confirms it.
void answerDialog(const QString& name) {
    // The name is captured by value because the handler runs later, when the dialog opens, and
    // answerDialog has returned by then. For the same reason it must be called before the click or
    // key that opens the dialog.
    gui::onNextModal([name](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("EditVarName"));
        QVERIFY(edit);
        edit->setText(name);
        dialog->findChild<QPushButton*>(QStringLiteral("ButtonOk"))->click();
    });
}

// Runs the whole new-variable dialog: the answer is queued first, then the click opens the dialog
// and the queued handler fills it in. Callers rely on the new row being in the list as soon as
// this returns.
void add(TFormMain& m, const QString& name) {
    answerDialog(name);
    gui::find<QPushButton>(m.listPage(), "ButtonNew")->click();
}

// Reads the names from the visible rows, top to bottom, and not from the variable table. Tests
// that also care about the stored slots check VarCount or the record bytes separately.
QStringList names(const QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // Column 5 is the one that shows the variable's name; selectedRowIsReadable measures the
        // same column.
        out << list->topLevelItem(i)->text(5);
    }
    return out;
}

// Makes row the only selected one without mouse or keys. It changes the selection but not the
// current item, so tests about the keyboard's place use setCurrentItem instead. The row must
// exist, since topLevelItem gives null outside the list.
void select(QTreeWidget* list, int row) {
    list->clearSelection();
    list->topLevelItem(row)->setSelected(true);
}

// A variable as the new-variable dialog writes it on first use with only the
// name changed: station 0, 0X, bit, address 0, read-only, not stored, period 5.
QByteArray firstUseBytes(const QByteArray& name) {
    // Every byte starts as zero, so the fields not written below read as 0 and a name shorter than
    // its field is already terminated.
    QByteArray b(VarRecord::Size, '\0');
    // Replacing exactly name.size() bytes keeps the record's length unchanged. The name has to fit
    // its field, or it would run over the bytes that follow.
    b.replace(VarRecord::OffVarName, name.size(), name);
    // The period is stored as the character '5', not as the number 5.
    b[VarRecord::OffPeriod] = '5';
    return b;
}

// A file that does not exist or cannot be opened gives an empty array, so a size of 0 can stand
// for "nothing was written" in questionOnClose.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shows the window, active, on the variable tab with the list focused, so that
// keys reach it as they would from the keyboard.
void showOnList(TFormMain& m) {
    // The order matters: the window must be exposed before it can become active, and the list's
    // tab must be the current one before the list can take the focus. Tests call this again after
    // a dialog has taken the activation away.
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    m.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m));
    gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
    gui::find<QTreeWidget>(m.listPage(), "ListView1")->setFocus();
    // The focus change may need some events to be processed, so the condition is polled instead of
    // checked once.
    QTRY_VERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->hasFocus());
}

// WCAG contrast ratio of two colours.
double contrast(QRgb a, QRgb b) {
    // Relative luminance from 0 for black to 1 for white. Each channel is first turned from its
    // sRGB value into linear light, because the weights below hold only for linear values.
    auto lum = [](QRgb c) {
        auto ch = [](int v) {
            const double s = v / 255.0;
            // Dark channels lie on the straight part of the curve: 10 gives 10 / 255 = 0.0392 and
            // is divided by 12.92, while 11 gives 0.0431 and goes through the power.
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // The three weights add up to 1, which is what makes white come out as exactly 1.
        return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
    };
    const double la = lum(a);
    const double lb = lum(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter. Equal
    // colours give 1, and black with white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Each test builds its own gui::Fixture and drives the window through named widgets and actions,
// with answers to dialogs queued beforehand. Qt Test calls init before every data row, so rows
// share no files. The _data functions run before init, which is why their columns hold bare file
// names that the test itself resolves with path().
class TestProjectWindow : public QObject {
    Q_OBJECT
    QScopedPointer<QTemporaryDir> dir;
    // Resolves a name inside the current row's temporary directory, so it is usable only after
    // init has created one.
    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    // Some tests close their window. By default Qt takes the closing of the last visible window as
    // a request to quit the application, which must not happen between tests.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        // Resetting the pointer destroys the previous QTemporaryDir, which also removes its
        // directory, so a project saved by an earlier row cannot be mistaken for a new one.
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
    }

    // --- The selection ----------------------------------------------------

    void deleteLeavesNoRowSelected() {
        gui::Fixture f;
        TFormMain& m = f.main();
        for (const char* n : {"A", "B", "C", "D"}) {
            add(m, QString::fromLatin1(n));
        }
        // Row 1 is B, with rows on both sides, so a selection sliding either way would be noticed.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 1);
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "C", "D"}));
        // After the delete C has moved up into row 1. Were it selected in B's place, the two
        // further clicks below would remove C and then D.
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->selectedItems().isEmpty());
        // The next clicks act on nothing.
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "C", "D"}));
        // The table's own count is checked too, since the list is only a view of it.
        QCOMPARE(int(m.varTable().VarCount), 3);
    }

    void clickOnEmptySpaceLeavesNoRowSelected() {
        gui::Fixture f;
        TFormMain& m = f.main();
        add(m, QStringLiteral("A"));
        add(m, QStringLiteral("B"));
        showOnList(m);
        // An item view receives its mouse events on the viewport, and visualItemRect answers in
        // viewport coordinates, so the clicks are sent there and not to the list itself.
        QWidget* viewport = gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport();
        QTest::mouseClick(
            viewport, Qt::LeftButton, {},
            gui::find<QTreeWidget>(m.listPage(), "ListView1")
                ->visualItemRect(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(0))
                .center());
        // The first click has to select a row and enable the delete command; otherwise the checks
        // after the second click would hold even if that click did nothing.
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->selectedItems().size(), 1);
        QVERIFY(gui::find<QAction>(&m, "NListDel")->isEnabled());

        // Ten pixels above the bottom edge is well below the two rows, so the click hits no item.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 10));
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->selectedItems().isEmpty());
        QVERIFY(!gui::find<QAction>(&m, "NListDel")->isEnabled());
        // The button is clicked even though the action is disabled, to show that deleting with no
        // selection leaves both rows in place.
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A", "B"}));
    }

    // The selected row's text against its background, read from the screen
    // image of the list, under both styles the program is used with.
    void selectedRowIsReadable_data() {
        QTest::addColumn<QString>("style");
        QTest::newRow("Fusion") << "Fusion";
        QTest::newRow("Windows") << "Windows";
    }
    void selectedRowIsReadable() {
        QFETCH(QString, style);
        QStyle* previous = QApplication::style();
        // The name is copied before the switch because setStyle takes ownership of the new style
        // and deletes the old one, so the previous pointer must not be used afterwards.
        const QString previousName = previous->name();
        QApplication::setStyle(QStyleFactory::create(style));
        {
            // The fixture lives in an inner block so that the window is gone before the previous
            // style is put back.
            gui::Fixture f;
            TFormMain& m = f.main();
            // Eight wide letters put many strokes into the cell, so the image is sure to hold text
            // pixels to compare with the background.
            add(m, QStringLiteral("WWWWWWWW"));
            showOnList(m);
            select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
            QTreeWidgetItem* item =
                gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(0);
            // The rectangle of the name's cell is in viewport coordinates, which is why the grab
            // below is taken from the viewport and not from the list.
            const QRect cell =
                gui::find<QTreeWidget>(m.listPage(), "ListView1")
                    ->visualRect(
                        gui::find<QTreeWidget>(m.listPage(), "ListView1")->indexFromItem(item, 5));
            const QImage image =
                gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport()->grab(cell).toImage();
            // Inside the grid lines, the background is the commonest colour and
            // the text is the pixel that stands out from it most.
            QHash<QRgb, int> counts;
            // The last row and the last column of pixels are left out, as the grid lines run
            // there.
            for (int y = 0; y < image.height() - 1; ++y) {
                for (int x = 0; x < image.width() - 1; ++x) {
                    // Forcing the alpha to opaque makes pixels of the same colour count as one
                    // entry even if their alpha differs.
                    ++counts[image.pixel(x, y) | 0xFF000000];
                }
            }
            QRgb background = 0;
            int most = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                // Only a strictly larger count replaces the current choice, so the initial 0 is
                // replaced by the first colour in any image that has pixels.
                if (it.value() > most) {
                    most = it.value();
                    background = it.key();
                }
            }
            // 1 is the contrast of a colour with itself, the lowest value possible, so a cell
            // without visible text stays at 1 and fails the check.
            double best = 1;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                // Smoothed glyph edges lie between text and background, so the largest ratio is
                // taken as that of the text itself.
                best = std::max(best, contrast(it.key(), background));
            }
            QVERIFY2(
                best >= 3.0,
                qPrintable(
                    QStringLiteral("contrast %1 on %2").arg(best).arg(QColor(background).name())));
        }
        QApplication::setStyle(QStyleFactory::create(previousName));
    }

    // --- The columns at the default size ----------------------------------

    void allColumnsOnViewAtDefaultSize() {
        gui::Fixture f;
        TFormMain& m = f.main();
        // Section and viewport widths are final only once the window has been laid out on the
        // screen, so it is shown before anything is measured.
        showOnList(m);
        QTreeWidget* list = gui::find<QTreeWidget>(m.listPage(), "ListView1");
        for (int i = 0; i < list->columnCount(); ++i) {
            // A section narrower than its size hint would cut off its header text; the header's
            // text is the failure message, so it names the column at fault.
            QVERIFY2(list->columnWidth(i) >= list->header()->sectionSizeHint(i),
                     qPrintable(list->headerItem()->text(i)));
        }
        // The header's length is the sum of its section widths. As long as it is no more than the
        // viewport's width there is nothing to scroll to sideways.
        QVERIFY2(list->header()->length() <= list->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(list->header()->length())
                                .arg(list->viewport()->width())));
        // With more rows than the list shows, the vertical bar takes its room
        // and still nothing scrolls sideways.
        VarTable& t = m.varTable();
        for (int i = 0; i < 60; ++i) {
            // The slots are filled directly, without the dialog and without an undo step, which is
            // quick but leaves the list unaware of them.
            t[i] = VarRecord::fromBytes(firstUseBytes("V" + QByteArray::number(i)).constData());
        }
        t.VarCount = 60;
        // The table was changed behind the list's back, so the count must be set first and the
        // rows then rebuilt from it.
        m.rebuildVarList();
        // The scroll bar appears only when the layout has caught up with the new rows, hence the
        // polling.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        // A maximum of 0 means the horizontal bar has no range, so the columns still fit in a
        // viewport that has become narrower by the vertical bar.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    // --- The modified state and the caption -------------------------------

    void changesMarkTheProjectModified_data() {
        // The string picks a branch in the test. The last branch has no comparison of its own and
        // serves "new", so another row needs its own branch before it.
        QTest::addColumn<QString>("change");
        QTest::newRow("variable added") << "add";
        QTest::newRow("variable edited") << "edit";
        QTest::newRow("variable deleted") << "delete";
        QTest::newRow("text typed into a settings edit") << "type";
        QTest::newRow("reply wait typed") << "replyWait";
        QTest::newRow("protocol chosen") << "protocol";
        QTest::newRow("registration ticked") << "tick";
        QTest::newRow("upload time stepped") << "upload";
        QTest::newRow("New") << "new";
    }
    void changesMarkTheProjectModified() {
        QFETCH(QString, change);
        gui::Fixture f;
        TFormMain& m = f.main();
        // The variable is added before the save so that the edit and delete rows have something to
        // act on, while the project still starts out unmodified.
        add(m, QStringLiteral("A"));
        const QString file = path(QStringLiteral("p.rorizo2"));
        // The first save has no file yet and asks for a name, so the answer is queued before the
        // action is triggered.
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NSave")->trigger();
        QCOMPARE(m.windowTitle(), file);
        QVERIFY(!m.isWindowModified());

        if (change == QLatin1String("add")) {
            add(m, QStringLiteral("B"));
        } else if (change == QLatin1String("edit")) {
            select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
            answerDialog(QStringLiteral("A2"));
            gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        } else if (change == QLatin1String("delete")) {
            select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
            gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        } else if (change == QLatin1String("type")) {
            // The text goes in as key events, the way a user types it, rather than through
            // setText.
            QTest::keyClicks(gui::find<QLineEdit>(&m, "EditAddrMQTT"), QStringLiteral("x"));
        } else if (change == QLatin1String("replyWait")) {
            QTest::keyClicks(gui::find<NumericEdit>(&m, "RzSpinEditComInt"), QStringLiteral("5"));
        } else if (change == QLatin1String("protocol")) {
            gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), 1);
        } else if (change == QLatin1String("tick")) {
            gui::find<QCheckBox>(&m, "CheckBox1")->click();
        } else if (change == QLatin1String("upload")) {
            gui::find<QSpinBox>(&m, "RzSpinEdit1")->stepUp();
        } else {
            // The project was saved just above, so New raises no question about unsaved changes
            // and needs only a file name.
            dialogs::test::queueFileName(path(QStringLiteral("new.rorizo2")));
            gui::find<QAction>(&m, "NNew")->trigger();
        }
        // The project's own state and the window's flag are checked separately, because the second
        // is only a reflection of the first.
        QVERIFY(m.project().isModified());
        QVERIFY(m.isWindowModified());
        // New moves the project to another file, so for that row the caption has to follow the new
        // name; the other rows keep theirs.
        const QString shownFile =
            change == QLatin1String("new") ? path(QStringLiteral("new.rorizo2")) : file;
        // The mark is literal text at the end of the title: the path, a space and an asterisk.
        QCOMPARE(m.windowTitle(), shownFile + QStringLiteral(" *"));

        // No file name is queued this time: the project already has a file and the save goes
        // straight to it.
        gui::find<QAction>(&m, "NSave")->trigger();
        QVERIFY(!m.project().isModified());
        QCOMPARE(m.windowTitle(), shownFile);
    }

    void startOpenAndCodeLeaveTheProjectUnmodified() {
        DeviceSettings s;
        s.Protocol = ProtocolTCP;
        // 77 is recognised again after the file is opened, when the upload time's spin box must
        // show it.
        s.UploadTime = 77;
        VarTable t;
        t[0] = VarRecord::fromBytes(firstUseBytes("F").constData());
        t.VarCount = 1;
        const QString file = path(QStringLiteral("tcp.rorizo2"));
        // The file is written directly and not by the window, so the test depends only on the
        // window's reading of it.
        QVERIFY(WriteProjectFile(file, s, t));

        gui::Fixture f;
        TFormMain& m = f.main();
        // Before any file is opened or saved the caption is the program's own, without the
        // modified mark.
        QCOMPARE(m.windowTitle(), TFormMain::mainCaption());
        QVERIFY(!m.isWindowModified());
        // Switching tabs fills the upload time from the settings: not a change.
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(1);
        // A real change is made here so that opening the file has to ask first; Discard then lets
        // it go on without saving.
        add(m, QStringLiteral("A"));
        QVERIFY(m.project().isModified());
        dialogs::test::queueChoice(Discard);
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NOpen")->trigger();
        QCOMPARE(m.windowTitle(), file);
        // Loading sets many widgets from code. None of those updates may count as an edit by the
        // user.
        QVERIFY(!m.project().isModified());
        QCOMPARE(gui::find<QSpinBox>(&m, "RzSpinEdit1")->value(), 77);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"F"}));
        // The tabs are switched again because the settings now come from the file, and showing
        // them must not count as a change either.
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(1);
        QVERIFY(!m.project().isModified());
    }

    // --- The question before discarding ------------------------------------

    void questionOnClose_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer"); // -1: the box is closed without an answer
        QTest::addColumn<QString>("saveTo");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("written");
        // Both names are relative, as the temporary directory of the row does not exist yet when
        // the rows are set up.
        const QString good = QStringLiteral("p.rorizo2");
        // The directory "missing" is not created, so saving there fails.
        const QString bad = QStringLiteral("missing/p.rorizo2");
        // Both ways out run through the same six answers: the title bar is played by close(), 退出
        // by its action.
        for (const char* how : {"title bar", "退出"}) {
            const QByteArray h(how);
            QTest::newRow(h + ", 保存") << how << int(Save) << good << true << true;
            // A save that fails must not cost the user the project, so the window stays open just
            // as it does for 取消.
            QTest::newRow(h + ", 保存 fails") << how << int(Save) << bad << false << false;
            // An empty file name is how a cancelled file dialog is played; the test hands it on to
            // the queue as a null string.
            QTest::newRow(h + ", 保存 dialog cancelled")
                << how << int(Save) << QString() << false << false;
            QTest::newRow(h + ", 不保存") << how << int(Discard) << good << true << false;
            QTest::newRow(h + ", 取消") << how << int(Cancel) << good << false << false;
            QTest::newRow(h + ", box closed") << how << -1 << good << false << false;
        }
    }
    void questionOnClose() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(QString, saveTo);
        QFETCH(bool, closes);
        QFETCH(bool, written);
        gui::Fixture f;
        TFormMain& m = f.main();
        // The window must be visible first, or the later isVisible check could not tell closed
        // from open.
        m.show();
        add(m, QStringLiteral("A"));
        if (answer >= 0) {
            // For -1 nothing is queued, which leaves the question without an answer.
            dialogs::test::queueChoice(answer);
        }
        // A name is queued even for 不保存 and 取消. Should one of those wrongly save, the file would
        // appear and the size check below would catch it.
        dialogs::test::queueFileName(saveTo.isEmpty() ? QString() : path(saveTo));
        if (how == QLatin1String("退出")) {
            gui::find<QAction>(&m, "NExit")->trigger();
        } else {
            m.close();
        }

        // The question is looked up as the first message, not the last, because a failed save may
        // be followed by a message of its own.
        const auto shown = dialogs::test::shownMessages();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown[0].text, Question);
        QCOMPARE(dialogs::test::lastChoiceButtons(),
                 QStringList(
                     {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")}));
        QCOMPARE(m.isVisible(), !closes);
        const QByteArray bytes = fileBytes(path(saveTo));
        // A project with one variable is 682 bytes of header and settings plus one record of 58,
        // so 740 in all. A file that was not written reads as 0 bytes.
        QCOMPARE(bytes.size(), written ? 682 + 58 : 0);
        if (written) {
            // The records start right after the first 682 bytes, so the rest of the file is
            // exactly the single variable.
            QCOMPARE(bytes.mid(682), firstUseBytes("A"));
        }
        // Nothing of the project is lost when the window stays.
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A"}));
        // Only a successful save clears the state. After 不保存 the window closes, yet the project
        // object still lives in the fixture and still counts as modified.
        QCOMPARE(m.project().isModified(), !written);
    }

    void noQuestionWithoutChanges() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        // close() returns true only if the close event was accepted, so the result alone shows
        // that nothing held the window back.
        QVERIFY(m.close());
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void questionOnOpen_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("saved");
        QTest::newRow("保存") << int(Save) << true << true;
        QTest::newRow("不保存") << int(Discard) << true << false;
        QTest::newRow("取消") << int(Cancel) << false << false;
    }
    void questionOnOpen() {
        QFETCH(int, answer);
        QFETCH(bool, opens);
        QFETCH(bool, saved);
        const QString other = path(QStringLiteral("other.rorizo2"));
        VarTable t;
        t[0] = VarRecord::fromBytes(firstUseBytes("F").constData());
        t.VarCount = 1;
        QVERIFY(WriteProjectFile(other, DeviceSettings{}, t));

        gui::Fixture f;
        TFormMain& m = f.main();
        const QString mine = path(QStringLiteral("mine.rorizo2"));
        dialogs::test::queueFileName(mine);
        // Saving the empty project first gives it a file of 682 bytes. The later 保存 then needs no
        // file name, so the one queued below is left for the open dialog.
        gui::find<QAction>(&m, "NSave")->trigger();
        add(m, QStringLiteral("A"));
        dialogs::test::queueChoice(answer);
        dialogs::test::queueFileName(other);
        gui::find<QAction>(&m, "NOpen")->trigger();

        QCOMPARE(dialogs::test::lastMessage(), Question);
        // The open dialog comes only after the question let the command go on.
        QCOMPARE(dialogs::test::fileDialogsShown().size(), opens ? 2 : 1);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 opens ? QStringList({"F"}) : QStringList({"A"}));
        QCOMPARE(m.currentFileName(), opens ? other : mine);
        // Only the answer 保存 brings the added variable into the old file: 682 + 58 = 740 bytes,
        // against 682 for the other two.
        QCOMPARE(fileBytes(mine).size(), saved ? 682 + 58 : 682);
    }

    // --- Undo and redo -----------------------------------------------------

    void undoRedoRestoreSlotsRowsAndSavedPoint() {
        gui::Fixture f;
        TFormMain& m = f.main();
        for (const char* n : {"A", "B", "C"}) {
            add(m, QString::fromLatin1(n));
        }
        const QString file = path(QStringLiteral("p.rorizo2"));
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NSave")->trigger();
        showOnList(m);
        // This is a reference to the live table, so the checks below see the slots as each undo
        // and redo leaves them.
        const VarTable& t = m.varTable();

        // From here the history is three adds, the saved point, an edit of B and a delete of A.
        // The undos and redos below walk along exactly these steps.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 1);
        answerDialog(QStringLiteral("B2"));
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"),
                        Qt::Key_Return); // Enter edits
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "B2", "C"}));
        showOnList(m); // the offscreen platform leaves the closed dialog active
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"),
                        Qt::Key_Delete); // Delete deletes
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"B2", "C"}));
        // Deleting A moved B2 and C down to slots 0 and 1. Slot 2 lies outside the count now but
        // keeps its old bytes.
        QCOMPARE(t[2].toByteArray(), firstUseBytes("C")); // the stale copy
        QCOMPARE(m.windowTitle(), file + QStringLiteral(" *"));

        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"), Qt::Key_Z,
                        Qt::ControlModifier);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "B2", "C"}));
        // An undo that rebuilds rows selects none of them, so a Delete pressed right after it has
        // nothing to act on.
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->selectedItems().isEmpty());
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"), Qt::Key_Z,
                        Qt::ControlModifier);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "B", "C"}));
        QCOMPARE(int(t.VarCount), 3);
        // The names alone would miss a damaged field, so each slot is compared byte for byte with
        // the record first written.
        QCOMPARE(t[0].toByteArray(), firstUseBytes("A"));
        QCOMPARE(t[1].toByteArray(), firstUseBytes("B"));
        QCOMPARE(t[2].toByteArray(), firstUseBytes("C"));
        // Back at the saved point: nothing to save.
        QVERIFY(!m.project().isModified());
        QCOMPARE(m.windowTitle(), file);

        // Undo past the saved point: the adds go, one step each.
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"), Qt::Key_Z,
                        Qt::ControlModifier);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A", "B"}));
        QCOMPARE(int(t.VarCount), 2);
        // Going back before the saved point is a change as well: the file holds three variables,
        // the list only two.
        QVERIFY(m.project().isModified());
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"), Qt::Key_Y,
                        Qt::ControlModifier);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "B", "C"}));
        // The redo arrives at the saved point from the other side, and the project counts as
        // unmodified again.
        QVERIFY(!m.project().isModified());
        // Ctrl+Shift+Z is a second shortcut for redo. It brings back the edit, and Ctrl+Y below
        // then brings back the delete.
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"), Qt::Key_Z,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "B2", "C"}));
        QTest::keyClick(gui::find<QTreeWidget>(m.listPage(), "ListView1"), Qt::Key_Y,
                        Qt::ControlModifier);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"B2", "C"}));
        QCOMPARE(t[0].toByteArray(), firstUseBytes("B2"));
        // The last step has been redone, so there is nothing further to do again.
        QVERIFY(!gui::find<QAction>(&m, "NRedo")->isEnabled());
        QVERIFY(m.project().isModified());
    }

    void contextMenuCommands() {
        gui::Fixture f;
        TFormMain& m = f.main();
        add(m, QStringLiteral("A"));
        add(m, QStringLiteral("B"));
        QStringList texts;
        for (QAction* a : gui::find<QMenu>(m.listPage(), "PopupMenuList")->actions()) {
            // Separators have no text of their own, so they are given a dash to keep their
            // position in the comparison.
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        // Undo already names the last add, while redo is bare because nothing has been undone yet.
        QCOMPARE(texts,
                 QStringList({"新建变量", "编辑变量", "删除变量", "-", "撤销“新建变量”", "重做"}));
        // The menu bar stays as it was.
        QStringList bar;
        for (QAction* a : m.menuBar()->actions()) {
            // The mnemonic is removed so that the comparison sees only the words of the menu.
            bar << gui::withoutMnemonic(a->text());
        }
        QCOMPARE(bar, QStringList({"文件", "新建", "保存", "导出云平台变量文件(excel)", "关于"}));

        showOnList(m);
        // A right click on a row chooses it and offers edit and delete on it.
        const QPoint onB =
            gui::find<QTreeWidget>(m.listPage(), "ListView1")
                ->visualItemRect(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(1))
                .center();
        QTest::mousePress(gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport(),
                          Qt::RightButton, {}, onB);
        QTest::mouseRelease(gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport(),
                            Qt::RightButton, {}, onB);
        // The mouse events sent by the test do not lead to a context menu request, so the signal
        // is emitted by hand with the same viewport position.
        emit gui::find<QTreeWidget>(m.listPage(), "ListView1")->customContextMenuRequested(onB);
        QTRY_VERIFY(gui::find<QMenu>(m.listPage(), "PopupMenuList")->isVisible());
        QVERIFY(gui::find<QAction>(&m, "NListModify")->isEnabled());
        QVERIFY(gui::find<QAction>(&m, "NListDel")->isEnabled());
        // An open popup takes mouse and keyboard input, so it is closed before the commands are
        // triggered through their actions.
        gui::find<QMenu>(m.listPage(), "PopupMenuList")->close();
        // The command acts on the row the right click selected, which is B.
        gui::find<QAction>(&m, "NListDel")->trigger();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A"}));
        QVERIFY(gui::find<QAction>(&m, "NUndo")->isEnabled());
        gui::find<QAction>(&m, "NUndo")->trigger();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A", "B"}));
        gui::find<QAction>(&m, "NRedo")->trigger();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A"}));
        answerDialog(QStringLiteral("N"));
        gui::find<QAction>(&m, "NListNew")->trigger();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A", "N"}));
    }

    // After Delete (and an edit) the keyboard keeps its place: the list keeps
    // the focus, the row now where the user was (the last one after deleting
    // the end) is the current row, unselected, so nothing is deleted twice.
    // The menu key opens the context menu at that row, wherever the mouse is.
    void keyboardKeepsItsPlaceInTheList_data() {
        // The columns are the row deleted, the row that must be current afterwards, and the names
        // left. Deleting row 2 of three leaves rows 0 and 1, so the current row falls back to 1;
        // in the other cases the row number stays.
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("middle") << 1 << 1 << QStringList{"A", "C"};
        QTest::newRow("last") << 2 << 1 << QStringList{"A", "B"};
        QTest::newRow("first") << 0 << 0 << QStringList{"B", "C"};
    }
    void keyboardKeepsItsPlaceInTheList() {
        QFETCH(int, deleted);
        QFETCH(int, current);
        QFETCH(QStringList, left);
        gui::Fixture f;
        TFormMain& m = f.main();
        for (const char* n : {"A", "B", "C"}) {
            add(m, QString::fromLatin1(n));
        }
        showOnList(m);
        auto* list = gui::find<QTreeWidget>(m.listPage(), "ListView1");
        // Unlike select(), this makes the row both current and selected, as moving there with the
        // keyboard would.
        list->setCurrentItem(list->topLevelItem(deleted));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(names(list), left);
        QVERIFY(list->hasFocus());
        QVERIFY(list->selectedItems().isEmpty());
        // Current and selected are separate things here: the current row marks the place for the
        // arrow keys, while Delete works on the selection, which is empty.
        QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), current);
        // A second Delete deletes nothing; the arrows go on from the place.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(names(list), left);
        QTest::keyClick(list, Qt::Key_Up);
        // Up goes one row back from the place kept. From row 0 it cannot go further, hence the
        // lower bound of 0.
        QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), qMax(0, current - 1));

        // The menu key, as the window system hands it to the focused control
        // (the mouse pointer is at the screen's corner).
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0),
                              list->mapToGlobal(QPoint(0, 0)));
        // The event's own position is the corner of the list, so a menu opened at the row shows
        // that the position came from the current item.
        QApplication::sendEvent(list, &key);
        auto* menu = gui::find<QMenu>(m.listPage(), "PopupMenuList");
        QTRY_VERIFY(menu->isVisible());
        const QRect row = list->visualItemRect(list->currentItem());
        // The menu's top left corner belongs at the lower left of the row. The row's rectangle is
        // in viewport coordinates and has to be mapped from there.
        QCOMPARE(menu->pos(), list->viewport()->mapToGlobal(QPoint(row.left(), row.bottom())));
        menu->close();
    }

    // 撤销 and 重做 in the list's menu name the step they take back or do
    // again, in their text and their tip.
    void undoNamesItsStep() {
        gui::Fixture f;
        TFormMain& m = f.main();
        auto* undo = gui::find<QAction>(&m, "NUndo");
        auto* redo = gui::find<QAction>(&m, "NRedo");
        // With an empty history both commands show the bare word, without quotes.
        QCOMPARE(undo->text(), QStringLiteral("撤销"));
        QCOMPARE(redo->text(), QStringLiteral("重做"));
        add(m, QStringLiteral("A"));
        QCOMPARE(undo->text(), QStringLiteral("撤销“新建变量”"));
        // The setting is changed through the project and not through its widget, and still becomes
        // a step in the same history as the list's changes.
        QVERIFY(m.project().setSettingText(SettingText::PortMQTT, QStringLiteral("1883")));
        QCOMPARE(undo->text(), QStringLiteral("撤销“修改MQTT端口号”"));
        QCOMPARE(undo->toolTip(), undo->text());
        undo->trigger();
        // Undoing the setting uncovers the add beneath it, so both texts change at once: undo
        // names the add, redo the setting.
        QCOMPARE(undo->text(), QStringLiteral("撤销“新建变量”"));
        QCOMPARE(redo->text(), QStringLiteral("重做“修改MQTT端口号”"));
        QCOMPARE(redo->toolTip(), redo->text());
        // A QMenu shows the tips of its actions only when this is switched on.
        QVERIFY(gui::find<QMenu>(m.listPage(), "PopupMenuList")->toolTipsVisible());
    }

    // --- Texts as they arrived from a file ---------------------------------

    void settingsFieldsKeepTheirBytesUntilEdited() {
        DeviceSettings s;
        s.UploadTime = 8;
        s.ReplyWait = 100;
        s.CmdInterval = 200;
        // The broker's address fills its 50 bytes with no room for a terminator;
        // the user name holds a byte that is no GBK character.
        QByteArray full(50, 'a');
        // A different last character makes it visible if the 50th byte were cut off to make room
        // for a terminator.
        full[49] = 'z';
        s.MqttBlock.replace(mqtt::AddrMQTT.offset, 50, full);
        // The length is given explicitly because the text ends with a zero byte that belongs to
        // the comparison; 0xFF is the byte that GBK cannot decode.
        s.MqttBlock.replace(mqtt::UserMQTT.offset, 4, QByteArray("u\xFFv\0", 4));
        const QString file = path(QStringLiteral("full.rorizo2"));
        QVERIFY(WriteProjectFile(file, s, VarTable{}));
        // The bytes as first written are the reference for the round trip through opening and
        // saving.
        const QByteArray original = fileBytes(file);

        gui::Fixture f;
        TFormMain& m = f.main();
        dialogs::test::queueFileName(file);
        gui::find<QAction>(&m, "NOpen")->trigger();
        QCOMPARE(gui::find<QLineEdit>(&m, "EditAddrMQTT")->text(), QString::fromLatin1(full));
        gui::find<QAction>(&m, "NSave")->trigger();
        // Nothing was edited, so the save must give back every byte, including those that the
        // fields cannot show.
        QCOMPARE(fileBytes(file), original);

        // Shortened key by key, the field then holds what is shown.
        gui::find<QLineEdit>(&m, "EditAddrMQTT")->setFocus();
        // The cursor goes to the end without selecting, so that Backspace removes one character
        // and not the whole text.
        gui::find<QLineEdit>(&m, "EditAddrMQTT")->end(false);
        QTest::keyClick(gui::find<QLineEdit>(&m, "EditAddrMQTT"), Qt::Key_Backspace);
        QVERIFY(m.project().isModified());
        gui::find<QAction>(&m, "NSave")->trigger();
        // Offsets of the MQTT fields count from the start of their block, which follows the header
        // in the file.
        const int at = project::HeaderSize + mqtt::AddrMQTT.offset;
        // Backspace took the final z, so 49 letters remain and the freed last byte becomes the
        // terminator.
        QCOMPARE(fileBytes(file).mid(at, 50), QByteArray(49, 'a') + '\0');
        // Editing the address must not rewrite its neighbour: the user name still holds its
        // undecodable byte.
        QCOMPARE(fileBytes(file).mid(project::HeaderSize + mqtt::UserMQTT.offset, 4),
                 QByteArray("u\xFFv\0", 4));
    }

    // --- The edit dialog and the bytes it was handed ------------------------

    void overLimitNameIsShortenedKeyByKey() {
        gui::Fixture f;
        TFormMain& m = f.main();
        VarTable& t = m.varTable();
        // Fifteen letters are more than the dialog accepts when typing, so such a name can only
        // come from stored bytes.
        t[0] = VarRecord::fromBytes(firstUseBytes("ABCDEFGHIJKLMNO").constData());
        t.VarCount = 1;
        m.rebuildVarList();
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        QStringList seen;
        // Capturing seen by reference works because the click below opens the dialog and the
        // handler runs while this function is still waiting in it.
        gui::onNextModal([&seen](QWidget* dialog) {
            auto* edit = dialog->findChild<GbkLineEdit*>(QStringLiteral("EditVarName"));
            edit->setFocus();
            edit->end(false);
            QTest::keyClick(edit, Qt::Key_Backspace);
            seen << edit->text();
            // At 14 letters the name is still too long, so the X is refused and the text stays the
            // same.
            QTest::keyClick(edit, Qt::Key_X); // still over the limit: no growing
            seen << edit->text();
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(edit, Qt::Key_Backspace);
            }
            seen << edit->text();
            // Four more deletions bring 14 down to 10, which is the limit, so the Z is refused as
            // well.
            QTest::keyClick(edit, Qt::Key_Z); // at the limit
            seen << edit->text();
            dialog->findChild<QPushButton*>(QStringLiteral("ButtonOk"))->click();
        });
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QCOMPARE(seen,
                 QStringList({"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN", "ABCDEFGHIJ", "ABCDEFGHIJ"}));
        // The shown text is stored; the old name's tail stays behind the terminator.
        QCOMPARE(t[0].toByteArray().mid(VarRecord::OffVarName, VarRecord::SizeVarName),
                 QByteArray("ABCDEFGHIJ\0LMNO\0\0\0\0\0", 20));
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"ABCDEFGHIJ"}));
    }

    void namesNotValidInGbkKeepTheirBytes() {
        gui::Fixture f;
        TFormMain& m = f.main();
        VarTable& t = m.varTable();
        // 0x81 0x20 and a lone 0xFF are no GBK characters.
        QByteArray bytes = firstUseBytes("T\x81\x20X");
        // The literal is in two pieces because C is a hexadecimal digit: written together, the
        // escape would swallow it.
        bytes.replace(VarRecord::OffUnit, 2,
                      "\xFF"
                      "C");
        t[0] = VarRecord::fromBytes(bytes.constData());
        t[1] = VarRecord::fromBytes(firstUseBytes("B").constData());
        t.VarCount = 2;
        m.rebuildVarList();

        // OK with nothing changed: the slot stays byte for byte, no undo step.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        gui::onNextModal([](QWidget* dialog) {
            dialog->findChild<QPushButton*>(QStringLiteral("ButtonOk"))->click();
        });
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QCOMPARE(t[0].toByteArray(), bytes);
        // The table was filled directly, so the project started unmodified, and an OK without
        // changes must leave it so.
        QVERIFY(!m.project().isModified());

        // Another field changed: the name's and the unit's bytes still stay.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        gui::onNextModal([](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("EditAddr"))->setText(QStringLiteral("7"));
            dialog->findChild<QPushButton*>(QStringLiteral("ButtonOk"))->click();
        });
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QByteArray expected = bytes;
        // The address is in the record's first byte, so 7 there is the only difference allowed.
        expected[0] = 7;
        QCOMPARE(t[0].toByteArray(), expected);

        // A changed name that still holds such a character cannot be stored:
        // refused with a message, nothing written.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        gui::onNextModal([](QWidget* dialog) {
            auto* edit = dialog->findChild<GbkLineEdit*>(QStringLiteral("EditVarName"));
            edit->setFocus();
            edit->end(false);
            // Backspace removes only the X at the end. The name has now been edited but still
            // contains the bytes that are no GBK character.
            QTest::keyClick(edit, Qt::Key_Backspace);
            dialog->findChild<QPushButton*>(QStringLiteral("ButtonOk"))->click();
            // The refused OK leaves the dialog open, so it has to be cancelled, or the click on
            // the edit button below would not return.
            dialog->findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->click();
        });
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QCOMPARE(dialogs::test::lastMessage(),
                 QStringLiteral("变量名称含有无法保存的字符，请修改！"));
        // The record still has the address from the previous step, so neither the refused name nor
        // the cancel touched it.
        QCOMPARE(t[0].toByteArray(), expected);
    }
};

// A laptop's screen: the window at its default size fits on it (it is never
// wider than its screen).
DTU_GUI_MAIN(TestProjectWindow, "1366x768@1")
#include "tst_project_window.moc"
