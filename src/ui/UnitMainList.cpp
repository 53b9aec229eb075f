// The variable list on the tab "变量管理": its rows and the add, edit and delete
// commands. Row i always shows slot i; the list has VarCount rows.

#include "model/VarRow.h"
#include "ui/UnitMain.h"
#include "ui/UnitModify.h"
#include "ui/UnitNew.h"
#include "ui/widgets/Dialogs.h"

#include <QTreeWidget>

void TFormMain::setRow(int row, const VarRecord& record, bool insert) {
    const QStringList texts = FillVarRow(record);
    auto* item = new QTreeWidgetItem(texts);
    for (int c = 0; c < VarRowColumns; ++c) {
        item->setTextAlignment(c, ColumnAlign[c] | Qt::AlignVCenter);
    }
    if (insert) {
        ListView1->insertTopLevelItem(row, item);
    } else {
        ListView1->addTopLevelItem(item);
    }
}

void TFormMain::rebuildVarList() {
    ListView1->clear();
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < Vars.VarCount && i < VarTable::Slots; ++i) {
        auto* item = new QTreeWidgetItem(FillVarRow(Vars[i]));
        for (int c = 0; c < VarRowColumns; ++c) {
            item->setTextAlignment(c, ColumnAlign[c] | Qt::AlignVCenter);
        }
        items.append(item);
    }
    ListView1->addTopLevelItems(items);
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
    FormNew->exec();
    if (Vars.VarDialogConfirmed == 0) {
        return;
    }
    setRow(Vars.VarCount, Vars[Vars.VarCount], false);
    ++Vars.VarCount;
}

void TFormMain::ButtonModifyClick() {
    Vars.CurrentVarIndex = static_cast<qint16>(selectedRow(ListView1));
    if (Vars.CurrentVarIndex < 0) {
        return;
    }
    FormModify->exec();
    if (Vars.VarDialogConfirmed == 0) {
        return;
    }
    const int row = Vars.CurrentVarIndex;
    delete ListView1->takeTopLevelItem(row);
    setRow(row, Vars[row], true);
    ListView1->clearSelection();
    ListView1->setCurrentItem(nullptr);
}

void TFormMain::ButtonDelClick() {
    Vars.CurrentVarIndex = static_cast<qint16>(selectedRow(ListView1));
    if (Vars.CurrentVarIndex < 0) {
        return;
    }
    delete ListView1->takeTopLevelItem(Vars.CurrentVarIndex);
    Vars.removeAt(Vars.CurrentVarIndex);
}
