#pragma once
// The project document: the variable table with its count and hand-over values,
// the settings block with the settings tab's values it is filled from, the name
// of the project file, whether there are changes that the file does not hold
// yet, and one undo stack for the list and the settings.
//
// The main window and its settings tab are views of it (they are handed the
// project, they do not own it); the variable dialogs write the slot it hands
// them. The command line does not use it: it holds DeviceSettings and VarTable
// pairs of its own and reads and writes them through the project file functions.
//
// Every change the user makes goes through one of the operations below, so it
// is one undo step: a list step restores the exact bytes of every slot it
// touched; a settings step puts the whole form back and, with it, the settings
// block as it stood before the change. Whether the project is modified follows
// the undo stack's clean point. The table is still plain data: code that writes
// it directly (tests, the file reader) bypasses the undo stack and must tell the
// views itself.

#include "model/DeviceSettings.h"
#include "model/Settings.h"
#include "model/VarTable.h"
#include "project/ProjectFile.h"

#include <QList>
#include <QObject>
#include <QString>

class QUndoStack;

class Project : public QObject {
    Q_OBJECT
public:
    explicit Project(QObject* parent = nullptr);
    ~Project() override;

    VarTable& varTable() { return vars_; }
    const VarTable& varTable() const { return vars_; }
    DeviceSettings& deviceSettings() { return settings_; }
    const DeviceSettings& deviceSettings() const { return settings_; }

    // The settings tab's values. Each setter applies the rule that ties the
    // values together and, when something changed, pushes one undo step named
    // after the setting ("修改波特率"), which raises settingsChanged. Consecutive
    // edits of one text field (or of the reply wait) merge into one step, so
    // typing a word is undone at once. A value that changes nothing pushes
    // nothing; a text its field cannot take is refused (false).
    const SettingsForm& settingsForm() const { return form_; }
    // Puts a whole form in place without an undo step (a fresh window's initial
    // texts): raises settingsChanged and leaves the modified state as it is.
    void resetSettingsForm(const SettingsForm& form);
    bool setSettingText(SettingText which, const QString& text);
    void setListIndex(SettingList list, int index);
    void setReplyWait(double value);
    // The command interval is set from the project file and by the reply wait;
    // its edit is disabled, so only code sets it directly.
    void setCmdInterval(double value);
    void setUploadTime(int value);
    void setProtocol(int index);
    void setRegTicked(bool ticked);
    // Fills the settings block from the form (the chosen protocol's block, see
    // StoreSettings): before a save, a download, an export, opening the port and
    // leaving the settings tab.
    void fillSettingsBlock();
    // The values the download sends as the tab shows them.
    PlcSideValues plcSideValues() const;

    // The full path of the project file; empty until a file has been named.
    const QString& currentFileName() const { return currentFileName_; }
    void setCurrentFileName(const QString& path);

    // True while the project holds changes that its file does not: the undo
    // stack is away from its clean point (a list or settings step done or undone
    // since the save), or New named a file that does not hold it yet.
    bool isModified() const;
    // Records a change that is not an undo step (New: the file is yet to be
    // written); it stays until the next save or open.
    void markModified();
    // The project now matches its file: the undo stack's clean point is here and
    // nothing else is pending.
    void markSaved();

    QUndoStack* undoStack() const { return undoStack_; }

    // The list operations, each one undo step named `undoText`. They refuse (and
    // return false, changing nothing) a slot or a count the table cannot take.
    // Adds `record` at slot VarCount and counts it.
    bool appendVariable(const VarRecord& record, const QString& undoText);
    // Rewrites used slot `slot` in place.
    bool replaceVariable(int slot, const VarRecord& record, const QString& undoText);
    // Removes used slot `slot`; later records move down by one and the slot that
    // was last keeps its stale copy, as VarTable::removeAt does.
    bool removeVariable(int slot, const QString& undoText);
    // Puts `records` in slots 0.. and sets VarCount to their number: a whole list
    // replaced at once (an import) as one step. Slots behind the new count keep
    // what they held.
    bool replaceVariables(const QList<VarRecord>& records, const QString& undoText);

    // Writes the project to `path`; on success the file is named and the project
    // is saved. The caller fills the settings block first (fillSettingsBlock).
    ProjectFileResult save(const QString& path);
    // Reads the project from `path`. Nothing changes unless the whole file is
    // sound; on success the file is named, the undo stack starts empty, the
    // project is saved, the settings form shows the file's settings, and
    // variablesReset and settingsChanged are raised.
    ProjectFileResult open(const QString& path);

signals:
    void modifiedChanged(bool modified);
    void fileNameChanged(const QString& path);
    // What a list operation (or its undo) did to the rows: row i shows slot i.
    void rowsInserted(int row);
    void rowsRemoved(int row);
    void rowsChanged(int row);
    // Every row may have changed, and VarCount too.
    void variablesReset();
    // A value of the settings form changed.
    void settingsChanged();

private:
    friend class VarTableStep;
    friend class SettingsStep;
    enum class RowEffect { Insert, Remove, Change, Reset };
    // Writes `records` into slots first.. and sets VarCount; then tells the views.
    void applySlots(int first, const QList<VarRecord>& records, quint16 count, RowEffect effect,
                    int row);
    bool pushStep(int first, const QList<VarRecord>& after, quint16 countAfter, RowEffect effect,
                  int row, const QString& undoText);
    // Pushes the step from the present form to `after`, unless they are equal.
    // `merge` is the step's merge id (-1: never merged), `name` the setting's.
    void pushSettings(const SettingsForm& after, int merge, const QString& name);
    // The form as a settings step puts it (do or undo); tells the views.
    void applyForm(const SettingsForm& form);
    void updateModified();

    VarTable vars_;
    DeviceSettings settings_;
    SettingsForm form_ = settings::builtInForm();
    QString currentFileName_;
    QUndoStack* undoStack_ = nullptr;
    bool unsavedNew_ = false; // New named a file that does not hold the project yet
    bool lastModified_ = false;
};
