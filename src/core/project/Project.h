#pragma once
// The project document: the variable table with its count and hand-over values,
// the settings block with the settings tab's values it is filled from, the name
// of the project file, whether there are changes that the file does not hold
// yet, and the undo stack of the variable list.
//
// The main window is a view of it (it is handed the project, it does not own
// it), the variable dialogs write the slot it hands
// them, and the command line can use it without any window. Every change of the
// list made through the window goes through one of the list operations below, so
// it is one undo step that restores the exact bytes of every slot it touched.
// The table is still plain data: code that writes it directly (tests, the file
// reader) bypasses the undo stack and must tell the views itself.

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

    VarTable& varTable() { return Vars; }
    const VarTable& varTable() const { return Vars; }
    DeviceSettings& deviceSettings() { return Settings; }
    const DeviceSettings& deviceSettings() const { return Settings; }

    // The settings tab's values. Each setter applies the rule that ties the
    // values together, raises settingsChanged and marks the project modified
    // when something changed; a text its field cannot take is refused (false).
    const SettingsForm& settingsForm() const { return Form; }
    // Puts a whole form in place (a fresh window's initial texts, a view's
    // widgets): raises settingsChanged but leaves the modified state to the
    // caller, which knows whether the user made the change.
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
    // Fills the settings block from the form: before a save, a download, an
    // export, opening the port and leaving the settings tab.
    void gatherSettings();
    // The values the download sends as the tab shows them.
    PlcSideValues plcSideValues() const;

    // The full path of the project file; empty until a file has been named.
    const QString& currentFileName() const { return CurrentFileName; }
    void setCurrentFileName(const QString& path);

    // True while the project holds changes that its file does not: a list step
    // since the saved point, or a change outside the undo stack (a setting, New).
    bool isModified() const;
    // Records a change that is not an undo step (a settings control, New).
    void markModified();
    // The project now matches its file: the undo stack's clean point is here and
    // nothing else is pending.
    void markSaved();

    QUndoStack* undoStack() const { return UndoStack; }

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
    // is saved. The caller gathers the settings first.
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
    enum class RowEffect { Insert, Remove, Change, Reset };
    // Writes `records` into slots first.. and sets VarCount; then tells the views.
    void applySlots(int first, const QList<VarRecord>& records, quint16 count, RowEffect effect,
                    int row);
    bool pushStep(int first, const QList<VarRecord>& after, quint16 countAfter, RowEffect effect,
                  int row, const QString& undoText);
    void updateModified();
    void formChanged(const SettingsForm& before);

    VarTable Vars;
    DeviceSettings Settings;
    SettingsForm Form = settings::builtInForm();
    QString CurrentFileName;
    QUndoStack* UndoStack = nullptr;
    bool OtherChanges = false; // changes that are not undo steps
    bool LastModified = false;
};
