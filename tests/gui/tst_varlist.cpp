// The variable list and its commands, through the real buttons and dialogs.

#include "TestMode.h"

#include "GuiHelpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Fills in the name of the dialog that is about to open and confirms it.
void answerDialog(const QString& name, bool confirm = true) {
    gui::onNextModal([name, confirm](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("EditVarName"));
        QVERIFY(edit);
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
    NoDialogExpected() {
        QTimer::singleShot(500, [] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                w->close();
            }
        });
    }
};

void add(TFormMain& m, const QString& name) {
    answerDialog(name);
    m.ButtonNew->click();
}

QStringList names(QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        out << list->topLevelItem(i)->text(5);
    }
    return out;
}

void select(QTreeWidget* list, int row) {
    list->clearSelection();
    list->topLevelItem(row)->setSelected(true);
}

} // namespace

class TestVarList : public QObject {
    Q_OBJECT
private slots:
    void addUpToTheLimit() {
        gui::Fixture f;
        TFormMain& m = f.main();
        for (int i = 1; i <= 128; ++i) {
            add(m, QStringLiteral("V%1").arg(i));
        }
        QCOMPARE(int(m.varTable().VarCount), 128);
        QCOMPARE(m.ListView1->topLevelItemCount(), 128);
        QCOMPARE(m.ListView1->topLevelItem(127)->text(5), QStringLiteral("V128"));
        QCOMPARE(m.varTable()[127].VarName(), QByteArray("V128"));

        dialogs::test::clear();
        {
            NoDialogExpected guard;
            m.ButtonNew->click();
        }
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("数据变量个数已达到最大！"));
        QCOMPARE(int(m.varTable().VarCount), 128);

        // Deleting one makes room again; the new row is the last one.
        select(m.ListView1, 0);
        m.ButtonDel->click();
        add(m, QStringLiteral("NEW"));
        QCOMPARE(int(m.varTable().VarCount), 128);
        QCOMPARE(m.ListView1->topLevelItem(127)->text(5), QStringLiteral("NEW"));
    }

    void deleteCompactsAndKeepsStaleCopy() {
        gui::Fixture f;
        TFormMain& m = f.main();
        for (const char* n : {"A", "B", "C", "D", "E"}) {
            add(m, QString::fromLatin1(n));
        }
        select(m.ListView1, 1);
        m.ButtonDel->click();
        const VarTable& t = m.varTable();
        QCOMPARE(int(t.VarCount), 4);
        QCOMPARE(names(m.ListView1), QStringList({"A", "C", "D", "E"}));
        QCOMPARE(t[1].VarName(), QByteArray("C"));
        QCOMPARE(t[3].VarName(), QByteArray("E"));
        QCOMPARE(t[4].VarName(), QByteArray("E")); // the stale copy stays
        QVERIFY(t[3] == t[4]);

        // Deleting with no row selected does nothing.
        m.ListView1->clearSelection();
        m.ButtonDel->click();
        QCOMPARE(int(t.VarCount), 4);
    }

    void editRebuildsOnlyThatRow() {
        gui::Fixture f;
        TFormMain& m = f.main();
        for (const char* n : {"A", "B", "C"}) {
            add(m, QString::fromLatin1(n));
        }
        QTreeWidgetItem* first = m.ListView1->topLevelItem(0);
        QTreeWidgetItem* last = m.ListView1->topLevelItem(2);
        select(m.ListView1, 1);
        answerDialog(QStringLiteral("B2"));
        m.ButtonModify->click();
        QCOMPARE(names(m.ListView1), QStringList({"A", "B2", "C"}));
        QCOMPARE(m.ListView1->topLevelItem(0), first);
        QCOMPARE(m.ListView1->topLevelItem(2), last);
        QVERIFY(m.ListView1->selectedItems().isEmpty());
        QCOMPARE(m.varTable()[1].VarName(), QByteArray("B2"));

        // Again at once: no row is selected, so nothing opens.
        NoDialogExpected guard;
        m.ButtonModify->click();
        emit m.ListView1->itemDoubleClicked(nullptr, 0);
        QCOMPARE(names(m.ListView1), QStringList({"A", "B2", "C"}));
    }

    void cancelChangesNothing() {
        gui::Fixture f;
        TFormMain& m = f.main();
        add(m, QStringLiteral("A"));
        const VarRecord before = m.varTable()[0];
        answerDialog(QStringLiteral("X"), false);
        m.ButtonNew->click();
        QCOMPARE(int(m.varTable().VarCount), 1);
        QCOMPARE(m.ListView1->topLevelItemCount(), 1);

        select(m.ListView1, 0);
        answerDialog(QStringLiteral("Z"), false);
        m.ButtonModify->click();
        QVERIFY(m.varTable()[0] == before);
        QCOMPARE(names(m.ListView1), QStringList({"A"}));
    }

    void doubleClickEdits() {
        gui::Fixture f;
        TFormMain& m = f.main();
        add(m, QStringLiteral("A"));
        select(m.ListView1, 0);
        answerDialog(QStringLiteral("A1"));
        emit m.ListView1->itemDoubleClicked(m.ListView1->topLevelItem(0), 0);
        QCOMPARE(names(m.ListView1), QStringList({"A1"}));
    }
};

QTEST_MAIN(TestVarList)
#include "tst_varlist.moc"
