// The variable list on the tab "变量管理": its rows and the add, edit and delete
// commands. Row i always shows slot i; the list has VarCount rows.
//
// The dialogs write the slot they were handed, as they always have; the command
// then takes what was written back out and hands it to the project as one undo
// step, so that undo can put back the slot's exact bytes. The rows follow the
// project's signals, for the commands and for undo and redo alike.

#include "model/VarRow.h"
#include "project/Project.h"
#include "ui/UnitMain.h"
#include "ui/UnitModify.h"
#include "ui/UnitNew.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/VarListView.h"

#include <QTreeWidget>

static QTreeWidgetItem* rowItem(const VarRecord& record) {
    auto* item = new QTreeWidgetItem(FillVarRow(record));
    for (int c = 0; c < VarRowColumns; ++c) {
        item->setTextAlignment(c, varListColumns()[c].align | Qt::AlignVCenter);
    }
    return item;
}

// Until the list page is made, the rows are not kept in step: making the page
// fills its list from the table.
void TFormMain::setRow(int row, const VarRecord& record, bool insert) {
    if (!ListView1.isBuilt()) {
        return;
    }
    auto* item = rowItem(record);
    if (insert) {
        ListView1->insertTopLevelItem(row, item);
    } else {
        ListView1->addTopLevelItem(item);
    }
}

void TFormMain::rebuildVarList() {
    if (!ListView1.isBuilt()) {
        return;
    }
    ListView1->clear();
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < Vars.VarCount && i < VarTable::Slots; ++i) {
        items.append(rowItem(Vars[i]));
    }
    ListView1->addTopLevelItems(items);
}

// After an edit or a delete no row is selected: the next command acts only on a
// row the user chooses again.
static void clearChoice(QTreeWidget* list) {
    list->clearSelection();
    list->setCurrentItem(nullptr);
}

void TFormMain::varRowInserted(int row) {
    setRow(row, Vars[row], true);
}

void TFormMain::varRowRemoved(int row) {
    if (!ListView1.isBuilt()) {
        return;
    }
    // Taking the selected row out would otherwise hand the selection to the next.
    clearChoice(ListView1);
    delete ListView1->takeTopLevelItem(row);
    clearChoice(ListView1);
}

void TFormMain::varRowChanged(int row) {
    if (!ListView1.isBuilt()) {
        return;
    }
    delete ListView1->takeTopLevelItem(row);
    setRow(row, Vars[row], true);
    clearChoice(ListView1);
}

static int selectedRow(QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

void TFormMain::ButtonNewClick() {
    if (Vars.VarCount >= VarTable::MaxEditable) {
        dialogs::message(this, QStringLiteral("数据变量个数已达到最大！"));
        return;
    }
    const int slot = Vars.VarCount;
    const VarRecord before = Vars[slot];
    formNew()->exec();
    if (Vars.VarDialogConfirmed == 0) {
        return;
    }
    const VarRecord written = Vars[slot];
    Vars[slot] = before;
    Proj->appendVariable(written, QStringLiteral("新建变量"));
}

void TFormMain::ButtonModifyClick() {
    Vars.CurrentVarIndex = static_cast<qint16>(selectedRow(ListView1));
    if (Vars.CurrentVarIndex < 0) {
        return;
    }
    const int row = Vars.CurrentVarIndex;
    const VarRecord before = Vars[row];
    formModify()->exec();
    if (Vars.VarDialogConfirmed == 0) {
        return;
    }
    const VarRecord written = Vars[row];
    if (written == before) {
        // OK without a change: the row is rebuilt as always, but there is
        // nothing to undo and nothing new to save.
        varRowChanged(row);
        return;
    }
    Vars[row] = before;
    Proj->replaceVariable(row, written, QStringLiteral("编辑变量"));
}

void TFormMain::ButtonDelClick() {
    Vars.CurrentVarIndex = static_cast<qint16>(selectedRow(ListView1));
    if (Vars.CurrentVarIndex < 0) {
        return;
    }
    Proj->removeVariable(Vars.CurrentVarIndex, QStringLiteral("删除变量"));
}
