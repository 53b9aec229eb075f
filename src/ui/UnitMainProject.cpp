// The window as a view of the project document: the caption with its mark for
// unsaved changes, the question before changes are discarded, undo and redo,
// and the list's context menu.

#include "project/Project.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/VarListView.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUndoStack>
#include <algorithm>

namespace {

const QString SaveQuestion = QStringLiteral("当前项目尚未保存，是否保存？");
enum SaveAnswer { AnswerSave = 0, AnswerDiscard = 1, AnswerCancel = 2 };

} // namespace

const QString& TFormMain::currentFileName() const {
    return Proj->currentFileName();
}

void TFormMain::connectProject() {
    connect(Proj, &Project::fileNameChanged, this, &TFormMain::updateCaption);
    connect(Proj, &Project::modifiedChanged, this, &TFormMain::updateCaption);
    connect(Proj, &Project::rowsInserted, this, &TFormMain::varRowInserted);
    connect(Proj, &Project::rowsRemoved, this, &TFormMain::varRowRemoved);
    connect(Proj, &Project::rowsChanged, this, &TFormMain::varRowChanged);
    connect(Proj, &Project::variablesReset, this, [this] {
        if (ListView1.isBuilt()) {
            rebuildVarList();
            ListView1->clearSelection();
            ListView1->setCurrentItem(nullptr);
        }
    });
    buildListActions();
    rebuildVarList();
    updateCaption();
}

void TFormMain::updateCaption() {
    // The title at start, the project file's full path once one is named, and
    // " *" behind either while the project holds unsaved changes. The title is
    // set whole (no "[*]" placeholder) so that it reads exactly so everywhere.
    QString base = Proj->currentFileName().isEmpty() ? mainCaption() : Proj->currentFileName();
    // A path that holds "[*]" itself is shown as it stands, not taken for Qt's
    // placeholder (Qt shows a doubled one once).
    base.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    const bool modified = Proj->isModified();
    setWindowTitle(modified ? base + QStringLiteral(" *") : base);
    // Qt's own modified flag, for the platform and accessibility; set without
    // touching the title, which already carries the mark.
    setAttribute(Qt::WA_WindowModified, modified);
}

bool TFormMain::maybeSaveBeforeDiscard() {
    if (!Proj->isModified()) {
        return true;
    }
    const int answer =
        dialogs::choose(this, SaveQuestion, QString(),
                        {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")},
                        AnswerSave, AnswerCancel);
    switch (answer) {
    case AnswerSave:
        return saveProject();
    case AnswerDiscard:
        return true;
    default:
        return false;
    }
}

void TFormMain::buildListActions() {
    auto action = [this](const char* name, const QString& caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    NListNew = action("NListNew", QStringLiteral("新建变量"));
    NListModify = action("NListModify", QStringLiteral("编辑变量"));
    NListDel = action("NListDel", QStringLiteral("删除变量"));
    NUndo = action("NUndo", QStringLiteral("撤销"));
    NRedo = action("NRedo", QStringLiteral("重做"));
    connect(NListNew, &QAction::triggered, this, &TFormMain::ButtonNewClick);
    connect(NListModify, &QAction::triggered, this, &TFormMain::ButtonModifyClick);
    connect(NListDel, &QAction::triggered, this, &TFormMain::ButtonDelClick);

    // Enter edits and Delete deletes the selected row while the list has the focus.
    NListModify->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    NListDel->setShortcut(QKeySequence::Delete);
    for (QAction* a : {NListModify, NListDel}) {
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    // Undo and redo of the project answer anywhere on either tab; inside a text
    // field the field's own undo takes the keys first.
    QUndoStack* stack = Proj->undoStack();
    NUndo->setShortcut(QKeySequence::Undo);
    NRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* a : {NUndo, NRedo}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        TabSheet1->addAction(a);
        TabSheet3->addAction(a);
    }
    NUndo->setEnabled(stack->canUndo());
    NRedo->setEnabled(stack->canRedo());
    connect(stack, &QUndoStack::canUndoChanged, NUndo, &QAction::setEnabled);
    connect(stack, &QUndoStack::canRedoChanged, NRedo, &QAction::setEnabled);
    // The step's name shows where the menu shows tips: "撤销" stays as it is.
    connect(stack, &QUndoStack::undoTextChanged, NUndo, &QAction::setToolTip);
    connect(stack, &QUndoStack::redoTextChanged, NRedo, &QAction::setToolTip);
    connect(NUndo, &QAction::triggered, stack, &QUndoStack::undo);
    connect(NRedo, &QAction::triggered, stack, &QUndoStack::redo);

    updateListActions();
}

// The list's keys and its context menu, once the list is made.
void TFormMain::attachListActions() {
    ListView1->addActions({NListModify, NListDel});
    PopupMenuList = new QMenu(ListView1);
    PopupMenuList->setObjectName(QStringLiteral("PopupMenuList"));
    PopupMenuList->addActions({NListNew, NListModify, NListDel});
    PopupMenuList->addSeparator();
    PopupMenuList->addActions({NUndo, NRedo});
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TFormMain::showListMenu);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TFormMain::updateListActions);
    updateListActions();
}

void TFormMain::updateListActions() {
    const bool chosen = ListView1.isBuilt() && !ListView1->selectedItems().isEmpty();
    NListModify->setEnabled(chosen);
    NListDel->setEnabled(chosen);
}

void TFormMain::showListMenu(const QPoint& pos) {
    updateListActions();
    PopupMenuList->popup(ListView1->viewport()->mapToGlobal(pos));
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !WidthFitted) {
        WidthFitted = true;
        fitWidthToColumns();
        fitHeightToSettings();
    }
}

void TFormMain::fitHeightToSettings() {
    // At the size the window opens with by default the settings fields show
    // whole, with no scroll bar: where the fonts need a few pixels more, the
    // window opens that much higher (within the screen, still centred).
    auto* area = findChild<QScrollArea*>(QStringLiteral("TabSheet3Scroll"));
    if (height() != 587 + menuBar()->height() || !area || !area->widget()) {
        return;
    }
    const int missing = area->widget()->minimumSizeHint().height() - area->viewport()->height();
    if (missing <= 0) {
        return;
    }
    const QRect frame = frameGeometry();
    int top = frame.top() - missing / 2;
    int grow = missing;
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        top = std::max(top, room.top());
        grow = std::min(grow, room.bottom() + 1 - top - frame.height());
    }
    if (grow > 0) {
        move(x(), top);
        resize(width(), height() + grow);
    }
}

void TFormMain::fitWidthToColumns() {
    // The tab pages share one place; the settings page is the one laid out at
    // start. The list sits in the variable page within its margins.
    // Only the size the window opens with by default is widened: a size the user
    // chose (a restored geometry) stays as it is, and the list scrolls sideways.
    QWidget* page = PageControl1->currentWidget();
    if (width() != DefaultWidth || !page || page->width() <= 0) {
        return;
    }
    int left = 0;
    int right = 0;
    TabSheet1->layout()->getContentsMargins(&left, nullptr, &right, nullptr);
    const int available = page->width() - left - right;
    const int needed = varListWidthForAllColumns(style());
    if (needed > available) {
        // Wider fonts than the list was drawn for: the window opens wider
        // rather than cutting a header or hiding a column.
        // It grows on both sides, so a window centred at its first start stays
        // centred, and never past the screen's left edge.
        const int extra = needed - available;
        int left = x() - extra / 2;
        if (const QScreen* screen = this->screen()) {
            left = std::max(left, screen->availableGeometry().left());
        }
        setGeometry(left, y(), width() + extra, height());
    }
}
