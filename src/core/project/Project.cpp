#include "project/Project.h"

#include "device/DownloadPlan.h"

#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>

// One step of the variable list: the slots it touches as they were before and
// after, and VarCount before and after. Undo and redo write whole 58-byte
// records back, so a step restores the slots byte for byte, the reserved bits
// and the bytes behind each text's terminator included.
class VarTableStep : public QUndoCommand {
public:
    VarTableStep(Project* project, int first, QList<VarRecord> before, QList<VarRecord> after,
                 quint16 countBefore, quint16 countAfter, Project::RowEffect effect, int row,
                 const QString& text)
        : QUndoCommand(text), project_(project), first_(first), before_(std::move(before)),
          after_(std::move(after)), countBefore_(countBefore), countAfter_(countAfter),
          effect_(effect), row_(row) {}

    void redo() override { project_->applySlots(first_, after_, countAfter_, effect_, row_); }

    void undo() override {
        project_->applySlots(first_, before_, countBefore_, inverse(effect_), row_);
    }

private:
    static Project::RowEffect inverse(Project::RowEffect e) {
        switch (e) {
        case Project::RowEffect::Insert:
            return Project::RowEffect::Remove;
        case Project::RowEffect::Remove:
            return Project::RowEffect::Insert;
        default:
            return e;
        }
    }

    Project* project_;
    int first_;
    QList<VarRecord> before_;
    QList<VarRecord> after_;
    quint16 countBefore_;
    quint16 countAfter_;
    Project::RowEffect effect_;
    int row_;
};

Project::Project(QObject* parent) : QObject(parent), UndoStack(new QUndoStack(this)) {
    connect(UndoStack, &QUndoStack::cleanChanged, this, &Project::updateModified);
}

Project::~Project() = default;

void Project::setCurrentFileName(const QString& path) {
    if (path == CurrentFileName) {
        return;
    }
    CurrentFileName = path;
    emit fileNameChanged(CurrentFileName);
}

void Project::resetSettingsForm(const SettingsForm& form) {
    if (form == Form) {
        return;
    }
    Form = form;
    emit settingsChanged();
}

void Project::formChanged(const SettingsForm& before) {
    if (Form == before) {
        return;
    }
    emit settingsChanged();
    markModified();
}

bool Project::setSettingText(SettingText which, const QString& text) {
    const QString& previous = Form.text(which);
    if (text == previous) {
        return true;
    }
    if (!settings::acceptsText(which, previous, text)) {
        return false;
    }
    const SettingsForm before = Form;
    Form.texts[size_t(which)] = text;
    formChanged(before);
    return true;
}

void Project::setReplyWait(double value) {
    const SettingsForm before = Form;
    settings::setReplyWait(Form, value);
    formChanged(before);
}

void Project::setListIndex(SettingList list, int index) {
    const SettingsForm before = Form;
    settings::setListIndex(Form, list, index);
    formChanged(before);
}

void Project::setCmdInterval(double value) {
    const SettingsForm before = Form;
    Form.cmdInterval = value;
    formChanged(before);
}

void Project::setUploadTime(int value) {
    const SettingsForm before = Form;
    settings::setUploadTime(Form, value);
    formChanged(before);
}

void Project::setProtocol(int index) {
    const SettingsForm before = Form;
    settings::setProtocol(Form, index);
    formChanged(before);
}

void Project::setRegTicked(bool ticked) {
    if (ticked == Form.regTicked()) {
        return; // the stored byte stays as it is
    }
    const SettingsForm before = Form;
    settings::setRegTicked(Form, ticked);
    formChanged(before);
}

void Project::gatherSettings() {
    StoreSettings(Form, Settings);
}

PlcSideValues Project::plcSideValues() const {
    return settings::plcSide(Form);
}

bool Project::isModified() const {
    return OtherChanges || !UndoStack->isClean();
}

void Project::markModified() {
    OtherChanges = true;
    updateModified();
}

void Project::markSaved() {
    OtherChanges = false;
    UndoStack->setClean();
    updateModified();
}

void Project::updateModified() {
    const bool now = isModified();
    if (now != LastModified) {
        LastModified = now;
        emit modifiedChanged(now);
    }
}

void Project::applySlots(int first, const QList<VarRecord>& records, quint16 count,
                         RowEffect effect, int row) {
    for (int i = 0; i < records.size(); ++i) {
        Vars[first + i] = records[i];
    }
    Vars.VarCount = count;
    switch (effect) {
    case RowEffect::Insert:
        emit rowsInserted(row);
        break;
    case RowEffect::Remove:
        emit rowsRemoved(row);
        break;
    case RowEffect::Change:
        emit rowsChanged(row);
        break;
    case RowEffect::Reset:
        emit variablesReset();
        break;
    }
}

bool Project::pushStep(int first, const QList<VarRecord>& after, quint16 countAfter,
                       RowEffect effect, int row, const QString& undoText) {
    if (first < 0 || first + after.size() > VarTable::Slots) {
        return false;
    }
    QList<VarRecord> before;
    before.reserve(after.size());
    for (int i = 0; i < after.size(); ++i) {
        before.append(Vars[first + i]);
    }
    UndoStack->push(new VarTableStep(this, first, std::move(before), after, Vars.VarCount,
                                     countAfter, effect, row, undoText));
    return true;
}

bool Project::appendVariable(const VarRecord& record, const QString& undoText) {
    const int slot = Vars.VarCount;
    if (slot >= VarTable::Slots) {
        return false;
    }
    return pushStep(slot, {record}, static_cast<quint16>(slot + 1), RowEffect::Insert, slot,
                    undoText);
}

bool Project::replaceVariable(int slot, const VarRecord& record, const QString& undoText) {
    if (slot < 0 || slot >= std::min<int>(Vars.VarCount, VarTable::Slots)) {
        return false;
    }
    return pushStep(slot, {record}, Vars.VarCount, RowEffect::Change, slot, undoText);
}

bool Project::removeVariable(int slot, const QString& undoText) {
    const int count = std::min<int>(Vars.VarCount, VarTable::Slots);
    if (slot < 0 || slot >= count) {
        return false;
    }
    // The records behind the slot move down by one; the last slot keeps its copy.
    QList<VarRecord> after;
    for (int i = slot + 1; i < count; ++i) {
        after.append(Vars[i]);
    }
    after.append(Vars[count - 1]);
    return pushStep(slot, after, static_cast<quint16>(count - 1), RowEffect::Remove, slot,
                    undoText);
}

bool Project::replaceVariables(const QList<VarRecord>& records, const QString& undoText) {
    if (records.size() > VarTable::Slots) {
        return false;
    }
    // The step covers the old used slots too, so undo brings back every one of them.
    const int oldCount = std::min<int>(Vars.VarCount, VarTable::Slots);
    QList<VarRecord> after = records;
    for (qsizetype i = records.size(); i < oldCount; ++i) {
        after.append(Vars[static_cast<int>(i)]);
    }
    return pushStep(0, after, static_cast<quint16>(records.size()), RowEffect::Reset, 0, undoText);
}

ProjectFileResult Project::save(const QString& path) {
    const ProjectFileResult result = WriteProjectFile(path, Settings, Vars);
    if (result) {
        setCurrentFileName(path);
        markSaved();
    }
    return result;
}

ProjectFileResult Project::open(const QString& path) {
    const ProjectFileResult result = ReadProjectFile(path, Settings, Vars);
    if (!result) {
        return result;
    }
    // Steps of the project that was on screen mean nothing for this one.
    UndoStack->clear();
    setCurrentFileName(path);
    markSaved();
    LoadSettings(Settings, Form);
    emit settingsChanged();
    emit variablesReset();
    return result;
}
