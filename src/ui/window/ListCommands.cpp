#include "ui/window/ListCommands.h"

#include "model/VarRow.h"
#include "project/Project.h"
#include "ui/UnitModify.h"
#include "ui/UnitNew.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/VarListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Draws each cell, then its right and bottom grid line, as a report view does.
class GridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect r = option.rect;
        painter->save();
        painter->setPen(QColor(0xd0, 0xd0, 0xd0));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(1, 1);
    }
};

QTreeWidgetItem* rowItem(const VarRecord& record) {
    auto* item = new QTreeWidgetItem(FillVarRow(record));
    for (int c = 0; c < VarRowColumns; ++c) {
        item->setTextAlignment(c, varListColumns()[c].align | Qt::AlignVCenter);
    }
    return item;
}

// After an edit or a delete no row is selected: the next command acts only on a
// row the user chooses again. The keyboard keeps its place all the same: row
// `place` (or the last row, when the list got shorter) is the current row,
// unselected, so the arrows and Space go on from where the user was.
void clearChoice(QTreeWidget* list, int place = -1) {
    list->clearSelection();
    const int rows = list->topLevelItemCount();
    const int row = place < 0 || rows == 0 ? -1 : qMin(place, rows - 1);
    QItemSelectionModel* model = list->selectionModel();
    if (row < 0) {
        model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        model->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::NoUpdate);
    }
}

// "撤销“修改MQTT域名”": the command with the step it takes back, or the
// command alone when there is none.
QString stepCaption(const QString& command, const QString& step) {
    return step.isEmpty() ? command : QStringLiteral("%1“%2”").arg(command, step);
}

int selectedRow(QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

} // namespace

ListCommands::ListCommands(Project& project, QWidget* window, QWidget* TabSheet1)
    : QObject(window), project_(project), window_(window), TabSheet1_(TabSheet1) {
    buildOnFirstShow(TabSheet1_, [this] { build(); });
    connect(&project_, &Project::rowsInserted, this, &ListCommands::rowInserted);
    connect(&project_, &Project::rowsRemoved, this, &ListCommands::rowRemoved);
    connect(&project_, &Project::rowsChanged, this, &ListCommands::rowChanged);
    connect(&project_, &Project::variablesReset, this, [this] {
        if (ListView1_.isBuilt()) {
            rebuildVarList();
            clearChoice(ListView1_);
        }
    });
    buildActions();
}

TFormNew* ListCommands::formNew() {
    if (!formNew_) {
        formNew_ = new TFormNew(project_.varTable(), window_);
    }
    return formNew_;
}

TFormModify* ListCommands::formModify() {
    if (!formModify_) {
        formModify_ = new TFormModify(project_.varTable(), window_);
    }
    return formModify_;
}

// --- the page -------------------------------------------------------------------

void ListCommands::build() {
    if (ListView1_.isBuilt()) {
        return;
    }
    auto* v = static_cast<QVBoxLayout*>(TabSheet1_->layout());
    auto* list = new VarListView;
    ListView1_ = list;
    list->setObjectName(QStringLiteral("ListView1"));
    list->setAccessibleName(QStringLiteral("变量列表"));
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(false);
    list->setAllColumnsShowFocus(true);
    // Grid lines between the cells, as a report view draws them; the selected
    // row keeps the palette's selection colours.
    list->setItemDelegate(new GridLineDelegate(list));
    const auto& columns = varListColumns();
    QStringList headers;
    for (const auto& c : columns) {
        headers << QString::fromUtf8(c.header);
    }
    list->setHeaderLabels(headers);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(false);
    // The given widths, widened where the header or the longest text the column
    // can show would otherwise be cut.
    const QList<int> widths = varListColumnWidths(list->style());
    for (int i = 0; i < VarRowColumns; ++i) {
        list->headerItem()->setTextAlignment(i, columns[i].align | Qt::AlignVCenter);
        list->setColumnWidth(i, widths[i]);
    }
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { ButtonModifyClick(); });
    v->addWidget(list, 1);

    auto* buttons = new QHBoxLayout;
    const auto button = [](const char* name, const QString& text) {
        auto* b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    ButtonNew_ = button("ButtonNew", QStringLiteral("新建变量"));
    ButtonModify_ = button("ButtonModify", QStringLiteral("编辑变量"));
    ButtonDel_ = button("ButtonDel", QStringLiteral("删除变量"));
    buttons->addStretch(2);
    for (QPushButton* b : {ButtonNew_.get(), ButtonModify_.get(), ButtonDel_.get()}) {
        b->setMinimumWidth(129);
        buttons->addWidget(b);
        buttons->addStretch(2);
    }
    v->addLayout(buttons);
    connect(ButtonNew_, &QPushButton::clicked, this, &ListCommands::ButtonNewClick);
    connect(ButtonModify_, &QPushButton::clicked, this, &ListCommands::ButtonModifyClick);
    connect(ButtonDel_, &QPushButton::clicked, this, &ListCommands::ButtonDelClick);
    attachActions();
    rebuildVarList();
}

void ListCommands::buildActions() {
    auto action = [this](const char* name, const QString& caption) {
        auto* a = new QAction(caption, window_);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    NListNew_ = action("NListNew", QStringLiteral("新建变量"));
    NListModify_ = action("NListModify", QStringLiteral("编辑变量"));
    NListDel_ = action("NListDel", QStringLiteral("删除变量"));
    NUndo_ = action("NUndo", QStringLiteral("撤销"));
    NRedo_ = action("NRedo", QStringLiteral("重做"));
    connect(NListNew_, &QAction::triggered, this, &ListCommands::ButtonNewClick);
    connect(NListModify_, &QAction::triggered, this, &ListCommands::ButtonModifyClick);
    connect(NListDel_, &QAction::triggered, this, &ListCommands::ButtonDelClick);

    // Enter edits and Delete deletes the selected row while the list has the focus.
    NListModify_->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    NListDel_->setShortcut(QKeySequence::Delete);
    for (QAction* a : {NListModify_, NListDel_}) {
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    // Undo and redo of the project answer anywhere on the variable tab (and on
    // any other page given to answerUndoKeysOn); inside a text field the
    // field's own undo takes the keys first.
    QUndoStack* stack = project_.undoStack();
    NUndo_->setShortcut(QKeySequence::Undo);
    NRedo_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* a : {NUndo_, NRedo_}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        TabSheet1_->addAction(a);
    }
    NUndo_->setEnabled(stack->canUndo());
    NRedo_->setEnabled(stack->canRedo());
    connect(stack, &QUndoStack::canUndoChanged, NUndo_, &QAction::setEnabled);
    connect(stack, &QUndoStack::canRedoChanged, NRedo_, &QAction::setEnabled);
    // Each names the step it takes back or does again, in the menu and its tip.
    const auto showStep = [](QAction* a, const QString& command, const QString& step) {
        a->setText(stepCaption(command, step));
        a->setToolTip(a->text());
    };
    connect(stack, &QUndoStack::undoTextChanged, NUndo_, [this, showStep](const QString& step) {
        showStep(NUndo_, QStringLiteral("撤销"), step);
    });
    connect(stack, &QUndoStack::redoTextChanged, NRedo_, [this, showStep](const QString& step) {
        showStep(NRedo_, QStringLiteral("重做"), step);
    });
    showStep(NUndo_, QStringLiteral("撤销"), stack->undoText());
    showStep(NRedo_, QStringLiteral("重做"), stack->redoText());
    connect(NUndo_, &QAction::triggered, stack, &QUndoStack::undo);
    connect(NRedo_, &QAction::triggered, stack, &QUndoStack::redo);

    updateActions();
}

// The list's keys and its context menu, once the list is made.
void ListCommands::answerUndoKeysOn(QWidget* page) {
    page->addAction(NUndo_);
    page->addAction(NRedo_);
}

void ListCommands::attachActions() {
    ListView1_->addActions({NListModify_, NListDel_});
    PopupMenuList_ = new QMenu(ListView1_);
    PopupMenuList_->setObjectName(QStringLiteral("PopupMenuList"));
    PopupMenuList_->addActions({NListNew_, NListModify_, NListDel_});
    PopupMenuList_->addSeparator();
    PopupMenuList_->addActions({NUndo_, NRedo_});
    PopupMenuList_->setToolTipsVisible(true);
    ListView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1_, &QWidget::customContextMenuRequested, this, &ListCommands::showMenu);
    ListView1_->installEventFilter(this);
    connect(ListView1_, &QTreeWidget::itemSelectionChanged, this, &ListCommands::updateActions);
    updateActions();
}

void ListCommands::updateActions() {
    const bool chosen = ListView1_.isBuilt() && !ListView1_->selectedItems().isEmpty();
    NListModify_->setEnabled(chosen);
    NListDel_->setEnabled(chosen);
}

void ListCommands::showMenu(const QPoint& pos) {
    updateActions();
    PopupMenuList_->popup(ListView1_->viewport()->mapToGlobal(pos));
}

// The menu key (or Shift+F10) opens the menu at the row the keyboard is on,
// not wherever the mouse pointer happens to be.
bool ListCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse &&
        ListView1_.isBuilt() && watched == ListView1_.get()) {
        const QModelIndex current = ListView1_->currentIndex();
        const QRect row = current.isValid() ? ListView1_->visualRect(current) : QRect();
        const QRect shown = row.intersected(ListView1_->viewport()->rect());
        showMenu(shown.isEmpty() ? QPoint(0, 0) : QPoint(shown.left(), shown.bottom()));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// --- the rows -------------------------------------------------------------------

// Until the list page is made, the rows are not kept in step: making the page
// fills its list from the table.
void ListCommands::setRow(int row, const VarRecord& record, bool insert) {
    if (!ListView1_.isBuilt()) {
        return;
    }
    auto* item = rowItem(record);
    if (insert) {
        ListView1_->insertTopLevelItem(row, item);
    } else {
        ListView1_->addTopLevelItem(item);
    }
}

void ListCommands::rebuildVarList() {
    if (!ListView1_.isBuilt()) {
        return;
    }
    const VarTable& vars = project_.varTable();
    ListView1_->clear();
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < vars.VarCount && i < VarTable::Slots; ++i) {
        items.append(rowItem(vars[i]));
    }
    ListView1_->addTopLevelItems(items);
}

void ListCommands::rowInserted(int row) {
    setRow(row, project_.varTable()[row], true);
}

void ListCommands::rowRemoved(int row) {
    if (!ListView1_.isBuilt()) {
        return;
    }
    // Taking the selected row out would otherwise hand the selection to the next.
    clearChoice(ListView1_);
    delete ListView1_->takeTopLevelItem(row);
    clearChoice(ListView1_, row);
}

void ListCommands::rowChanged(int row) {
    if (!ListView1_.isBuilt()) {
        return;
    }
    delete ListView1_->takeTopLevelItem(row);
    setRow(row, project_.varTable()[row], true);
    clearChoice(ListView1_, row);
}

// --- the commands ---------------------------------------------------------------

void ListCommands::ButtonNewClick() {
    VarTable& vars = project_.varTable();
    if (vars.VarCount >= VarTable::MaxEditable) {
        dialogs::message(window_, QStringLiteral("数据变量个数已达到最大！"));
        return;
    }
    const int slot = vars.VarCount;
    const VarRecord before = vars[slot];
    formNew()->exec();
    if (vars.VarDialogConfirmed == 0) {
        return;
    }
    const VarRecord written = vars[slot];
    vars[slot] = before;
    project_.appendVariable(written, QStringLiteral("新建变量"));
}

// The selected row becomes the table's current variable (the edit dialog
// reads it); -1 when no row is selected.
int ListCommands::takeSelectedRow() {
    VarTable& vars = project_.varTable();
    vars.CurrentVarIndex = static_cast<qint16>(selectedRow(ListView1_));
    return vars.CurrentVarIndex;
}

void ListCommands::ButtonModifyClick() {
    const int row = takeSelectedRow();
    if (row < 0) {
        return;
    }
    VarTable& vars = project_.varTable();
    const VarRecord before = vars[row];
    formModify()->exec();
    if (vars.VarDialogConfirmed == 0) {
        return;
    }
    const VarRecord written = vars[row];
    if (written == before) {
        // OK without a change: the row is rebuilt as always, but there is
        // nothing to undo and nothing new to save.
        rowChanged(row);
        return;
    }
    vars[row] = before;
    project_.replaceVariable(row, written, QStringLiteral("编辑变量"));
}

void ListCommands::ButtonDelClick() {
    const int row = takeSelectedRow();
    if (row < 0) {
        return;
    }
    project_.removeVariable(row, QStringLiteral("删除变量"));
}
