// The variable list and its commands, through the real buttons and dialogs.

#include "TestMode.h"

#include "GuiHelpers.h"

#include "model/DeviceSettings.h"
#include "project/ProjectFile.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

namespace {

// Fills in the name of the dialog that is about to open and confirms it.
void answerDialog(const QString& name, bool confirm = true) {
    // The callback keeps its own copies of both arguments, because answerDialog has already
    // returned when the dialog appears. Arm it before the click that opens the dialog; after the
    // click it is too late, as the dialog would be waiting with nobody to answer it.
    gui::onNextModal([name, confirm](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("EditVarName"));
        QVERIFY(edit);
        // A null name leaves the field as the dialog filled it. An empty but non-null name would
        // still be written into it.
        if (!name.isNull()) {
            edit->setText(name);
        }
        auto* button = dialog->findChild<QPushButton*>(confirm ? QStringLiteral("ButtonOk")
                                                               : QStringLiteral("ButtonCancel"));
        QVERIFY(button);
        button->click();
    });
}

// Fails the test instead of hanging when a dialog opens that should not.
struct NoDialogExpected {
    // The timer belongs to the event loop and not to this struct, so it stays pending after the
    // guard has left its scope. If a click opens a modal dialog and waits in it, the dialog's own
    // event loop fires the timer after 500 ms, the close lets the click return, and the
    // comparisons that follow get their turn. With no modal widget open it does nothing.
    NoDialogExpected() {
        QTimer::singleShot(500, [] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                w->close();
            }
        });
    }
};

// The answer is queued first and the button pressed second. The one pass covers the button, the
// dialog and the new row, so the callers can check the list and the table straight afterwards.
void add(TFormMain& m, const QString& name) {
    answerDialog(name);
    gui::find<QPushButton>(m.listPage(), "ButtonNew")->click();
}

// Column 5 is where a row shows the variable's name. The result follows the order of the rows, so
// comparing it with a literal list checks order and count together.
QStringList names(QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        out << list->topLevelItem(i)->text(5);
    }
    return out;
}

// A point in the list's empty space, below its last row; the window is shown
// on the list's tab so that the rows have their real places.
QPoint belowTheRows(TFormMain& m) {
    // The point is in the coordinates of the list's viewport, as visualItemRect gives them, so
    // clicks at it must go to viewport() and not to the list itself.
    QTreeWidget* list = gui::find<QTreeWidget>(m.listPage(), "ListView1");
    if (!m.isVisible()) {
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(0);
        m.show();
        if (!QTest::qWaitForWindowExposed(&m)) {
            qWarning("window not exposed");
        }
    }
    const int count = list->topLevelItemCount();
    const QRect last =
        count > 0 ? list->visualItemRect(list->topLevelItem(count - 1)) : QRect(0, 0, 10, 0);
    return QPoint(last.left() + 20, last.bottom() + 20);
}

// Clearing first leaves exactly one row selected, whatever was selected before. No mouse event is
// involved, so this works on a window that has not been shown.
void select(QTreeWidget* list, int row) {
    list->clearSelection();
    list->topLevelItem(row)->setSelected(true);
}

} // namespace

// Each test builds its own Fixture and so has a window to itself. The list and the table hold the
// same variables separately, which is why the tests look at both after a command.
class TestVarList : public QObject {
    Q_OBJECT
private slots:
    void addUpToTheLimit() {
        gui::Fixture f;
        TFormMain& m = f.main();
        // The names run from V1 to V128 while the rows run from 0 to 127, so V128 is expected at
        // index 127.
        for (int i = 1; i <= 128; ++i) {
            add(m, QStringLiteral("V%1").arg(i));
        }
        QCOMPARE(int(m.varTable().VarCount), 128);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 128);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(127)->text(5),
                 QStringLiteral("V128"));
        QCOMPARE(m.varTable()[127].VarName(), QByteArray("V128"));

        // Cleared here so that the message read below can only come from the refused click.
        dialogs::test::clear();
        {
            NoDialogExpected guard;
            gui::find<QPushButton>(m.listPage(), "ButtonNew")->click();
        }
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("数据变量个数已达到最大！"));
        QCOMPARE(int(m.varTable().VarCount), 128);

        // Deleting one makes room again; the new row is the last one.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        // Deleting V1 leaves 127 rows and moves V2 to row 0. NEW then becomes the 128th variable,
        // at index 127 again.
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        add(m, QStringLiteral("NEW"));
        QCOMPARE(int(m.varTable().VarCount), 128);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(127)->text(5),
                 QStringLiteral("NEW"));
    }

    void deleteCompactsAndKeepsStaleCopy() {
        gui::Fixture f;
        TFormMain& m = f.main();
        for (const char* n : {"A", "B", "C", "D", "E"}) {
            add(m, QString::fromLatin1(n));
        }
        // Row 1 is B. C, D and E each move down one slot, so the table reads A, C, D, E, E with a
        // count of 4; the slot at index 4 lies past the count and is not wiped.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 1);
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        const VarTable& t = m.varTable();
        QCOMPARE(int(t.VarCount), 4);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "C", "D", "E"}));
        QCOMPARE(t[1].VarName(), QByteArray("C"));
        QCOMPARE(t[3].VarName(), QByteArray("E"));
        QCOMPARE(t[4].VarName(), QByteArray("E")); // the stale copy stays
        // The whole records are compared here, not just their names.
        QVERIFY(t[3] == t[4]);

        // Deleting with no row selected does nothing: the user takes the
        // selection away with a click on the empty space below the rows.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        // belowTheRows also shows the window. Arguments are evaluated before the call, so the rows
        // are laid out by the time the click is sent.
        QTest::mouseClick(gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport(),
                          Qt::LeftButton, {}, belowTheRows(m));
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->selectedItems().isEmpty());
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        QCOMPARE(int(t.VarCount), 4);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "C", "D", "E"}));
    }

    // A double click on the empty space below the rows opens nothing, even when
    // a row was selected before it.
    void doubleClickOnEmptySpaceDoesNothing() {
        gui::Fixture f;
        TFormMain& m = f.main();
        add(m, QStringLiteral("A"));
        add(m, QStringLiteral("B"));
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 1);
        bool opened = false;
        // The timer watches for a dialog and also closes it, since an open one would keep the
        // double click below from returning. It writes to a local variable, so it has to fire
        // before the test ends.
        QTimer::singleShot(300, [&opened] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                opened = true;
                w->close();
            }
        });
        // A user's double click is a click followed by the double-click event.
        const QPoint empty = belowTheRows(m);
        QTest::mouseClick(gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport(),
                          Qt::LeftButton, {}, empty);
        QTest::mouseDClick(gui::find<QTreeWidget>(m.listPage(), "ListView1")->viewport(),
                           Qt::LeftButton, {}, empty);
        // 400 ms outlasts the 300 ms timer, so `opened` has its final value when it is read.
        QTest::qWait(400);
        QVERIFY(!opened);
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->selectedItems().isEmpty());
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A", "B"}));
    }

    // A project file may bring more than the 128 variables the list commands
    // add: adding is refused at once, editing and deleting still work.
    void moreThan128FromAFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.rorizo2"));
        {
            auto table = std::make_unique<VarTable>();
            for (int i = 0; i < 130; ++i) {
                // Writing through the index does not fill in the count, so VarCount is set by hand
                // after the loop. The names run from V1 to V130.
                VarRecord r;
                r.setRegType(3);
                r.setDataType(1);
                r.setVarName("V" + QByteArray::number(i + 1));
                r.setPeriod("5");
                (*table)[i] = r;
            }
            table->VarCount = 130;
            // The table goes out of scope right after this, so what the window shows later can
            // only have come from the file.
            QVERIFY(WriteProjectFile(path, DeviceSettings{}, *table));
        }
        gui::Fixture f;
        TFormMain& m = f.main();
        // The name is queued before the action is triggered, because the file dialog is answered
        // from that queue.
        dialogs::test::queueFileName(path);
        gui::find<QAction>(&m, "NOpen")->trigger();
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 130);
        QCOMPARE(int(m.varTable().VarCount), 130);

        dialogs::test::clear();
        {
            // 130 is already past the limit. A check that refused only a count of exactly 128
            // would let a 131st variable in here.
            NoDialogExpected guard;
            gui::find<QPushButton>(m.listPage(), "ButtonNew")->click();
        }
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("数据变量个数已达到最大！"));
        QCOMPARE(int(m.varTable().VarCount), 130);

        // Row 129 is V130, the last one, and lies beyond the rows that the New button can reach.
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 129);
        answerDialog(QStringLiteral("LAST"));
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(129)->text(5),
                 QStringLiteral("LAST"));
        QCOMPARE(m.varTable()[129].VarName(), QByteArray("LAST"));

        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        // With V1 gone, V2 moves to row 0 and LAST from row 129 to row 128.
        gui::find<QPushButton>(m.listPage(), "ButtonDel")->click();
        QCOMPARE(int(m.varTable().VarCount), 129);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 129);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(0)->text(5),
                 QStringLiteral("V2"));
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(128)->text(5),
                 QStringLiteral("LAST"));
    }

    void editRebuildsOnlyThatRow() {
        gui::Fixture f;
        TFormMain& m = f.main();
        for (const char* n : {"A", "B", "C"}) {
            add(m, QString::fromLatin1(n));
        }
        // The item pointers are kept to tell an updated list from a rebuilt one: had the edit
        // cleared and refilled the list, the names would match but the items would be new objects.
        QTreeWidgetItem* first = gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(0);
        QTreeWidgetItem* last = gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(2);
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 1);
        answerDialog(QStringLiteral("B2"));
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "B2", "C"}));
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(0), first);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(2), last);
        // The edit leaves no row selected, and the second press below depends on that.
        QVERIFY(gui::find<QTreeWidget>(m.listPage(), "ListView1")->selectedItems().isEmpty());
        QCOMPARE(m.varTable()[1].VarName(), QByteArray("B2"));

        // Again at once: no row is selected, so nothing opens.
        NoDialogExpected guard;
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")),
                 QStringList({"A", "B2", "C"}));
    }

    void cancelChangesNothing() {
        gui::Fixture f;
        TFormMain& m = f.main();
        add(m, QStringLiteral("A"));
        // A copy of the record and not a reference, so a change in the table would show up in the
        // comparison below.
        const VarRecord before = m.varTable()[0];
        // The name is typed before Cancel is pressed, so the dialog has something to throw away.
        // The same is done for the edit further down.
        answerDialog(QStringLiteral("X"), false);
        gui::find<QPushButton>(m.listPage(), "ButtonNew")->click();
        QCOMPARE(int(m.varTable().VarCount), 1);
        QCOMPARE(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItemCount(), 1);

        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        answerDialog(QStringLiteral("Z"), false);
        gui::find<QPushButton>(m.listPage(), "ButtonModify")->click();
        QVERIFY(m.varTable()[0] == before);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A"}));
    }

    void doubleClickEdits() {
        gui::Fixture f;
        TFormMain& m = f.main();
        add(m, QStringLiteral("A"));
        select(gui::find<QTreeWidget>(m.listPage(), "ListView1"), 0);
        answerDialog(QStringLiteral("A1"));
        // The signal is emitted directly, as Qt's signals are public functions. That tests what is
        // connected to it without needing a shown window or a mouse position.
        emit gui::find<QTreeWidget>(m.listPage(), "ListView1")
            ->itemDoubleClicked(gui::find<QTreeWidget>(m.listPage(), "ListView1")->topLevelItem(0),
                                0);
        QCOMPARE(names(gui::find<QTreeWidget>(m.listPage(), "ListView1")), QStringList({"A1"}));
    }
};

QTEST_MAIN(TestVarList)
#include "tst_varlist.moc"
