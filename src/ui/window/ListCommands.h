#pragma once
// The variable list on the tab "变量管理": its rows, kept in step with the
// project, and its commands: new, edit and delete (buttons, keys, the context
// menu), undo and redo, and the two variable dialogs. Row i always shows slot
// i; the list has VarCount rows.
//
// The dialogs write the slot they were handed, as they always have; the command
// then takes what was written back out and hands it to the project as one undo
// step, so that undo can put back the slot's exact bytes. The rows follow the
// project's signals, for the commands and for undo and redo alike.

#include "ui/widgets/BuiltOnUse.h"

#include <QObject>

class Project;
class QAction;
class QMenu;
class QPoint;
class QPushButton;
class QTreeWidget;
class QWidget;
class TFormModify;
class TFormNew;
struct VarRecord;

class ListCommands : public QObject {
public:
    // The list's controls go into `TabSheet1`'s layout when the page is first
    // shown or one of them is first used; `window` parents the dialogs and
    // the commands' actions.
    ListCommands(Project& project, QWidget* window, QWidget* TabSheet1);

    // Ctrl+Z and Ctrl+Y (Ctrl+Shift+Z) undo and redo project steps anywhere on
    // `page` too, outside its text fields.
    void answerUndoKeysOn(QWidget* page);
    // Makes the page's controls now, if they are not made yet.
    void build();
    // Rebuilds every row of the list from the table.
    void rebuildVarList();

    // The variable dialogs, made at the first call, parented to the window so
    // that they are centred on it and die with it.
    TFormNew* formNew();
    TFormModify* formModify();

    // Handlers, named after their controls.
    void ButtonNewClick();
    void ButtonModifyClick();
    void ButtonDelClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void attachActions();
    void updateActions();
    int takeSelectedRow();
    void showMenu(const QPoint& pos);
    void setRow(int row, const VarRecord& record, bool insert);
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);

    Project& project_;
    QWidget* window_;
    QWidget* TabSheet1_;
    BuiltOnUse<QTreeWidget> ListView1_{[this] { build(); }};
    BuiltOnUse<QPushButton> ButtonNew_{[this] { build(); }};
    BuiltOnUse<QPushButton> ButtonModify_{[this] { build(); }};
    BuiltOnUse<QPushButton> ButtonDel_{[this] { build(); }};
    // The list's context menu and its commands; undo and redo also answer
    // their shortcuts anywhere on the variable tab.
    QMenu* PopupMenuList_ = nullptr;
    QAction* NListNew_ = nullptr;
    QAction* NListModify_ = nullptr;
    QAction* NListDel_ = nullptr;
    QAction* NUndo_ = nullptr;
    QAction* NRedo_ = nullptr;
    TFormNew* formNew_ = nullptr;
    TFormModify* formModify_ = nullptr;
};
