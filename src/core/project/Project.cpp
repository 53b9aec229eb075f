#include "project/Project.h"

#include "device/DownloadPlan.h"

#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <optional>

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

// One change of the settings form: the form before and after, and the settings
// block as it stood before the change. The block is filled from the form only
// at certain moments (a save, leaving the tab, ...); when one came between the
// change and its undo, the filled bytes (behind each text's terminator too)
// would otherwise stay, so undo puts the block back as it was and redo puts
// back the block that undo found.
class SettingsStep : public QUndoCommand {
public:
    SettingsStep(Project* project, SettingsForm before, SettingsForm after, int merge,
                 const QString& text)
        : QUndoCommand(text), project_(project), before_(std::move(before)),
          after_(std::move(after)), blockBefore_(project->settings_), merge_(merge) {}

    int id() const override { return merge_; }

    // Only settings steps carry a merge id other than -1, and the stack asks
    // only when the ids are equal.
    bool mergeWith(const QUndoCommand* other) override {
        after_ = static_cast<const SettingsStep*>(other)->after_;
        // Typed back to where it began: the step goes, unless a filling of the
        // block since then left bytes that only its undo puts back.
        setObsolete(after_ == before_ && project_->settings_ == blockBefore_);
        return true;
    }

    void redo() override {
        if (blockAfter_) {
            project_->settings_ = *blockAfter_;
        }
        project_->applyForm(after_);
    }

    void undo() override {
        blockAfter_ = project_->settings_;
        project_->settings_ = blockBefore_;
        project_->applyForm(before_);
    }

private:
    Project* project_;
    SettingsForm before_;
    SettingsForm after_;
    DeviceSettings blockBefore_;
    std::optional<DeviceSettings> blockAfter_;
    int merge_;
};

namespace {

// Merge ids of the settings steps: each text field has its own, the reply wait
// one; lists, the protocol, the tick box and the upload time never merge.
constexpr int MergeNever = -1;
constexpr int MergeReplyWait = 1;
constexpr int MergeText = 100; // + the text's SettingText value

QString changeOf(const QString& name) {
    return QStringLiteral("修改") + name;
}

} // namespace

Project::Project(QObject* parent) : QObject(parent), undoStack_(new QUndoStack(this)) {
    connect(undoStack_, &QUndoStack::cleanChanged, this, &Project::updateModified);
}

Project::~Project() = default;

void Project::setCurrentFileName(const QString& path) {
    if (path == currentFileName_) {
        return;
    }
    currentFileName_ = path;
    emit fileNameChanged(currentFileName_);
}

void Project::resetSettingsForm(const SettingsForm& form) {
    if (form == form_) {
        return;
    }
    form_ = form;
    emit settingsChanged();
}

void Project::applyForm(const SettingsForm& form) {
    form_ = form;
    emit settingsChanged();
}

void Project::pushSettings(const SettingsForm& after, int merge, const QString& name) {
    if (after == form_) {
        return;
    }
    undoStack_->push(new SettingsStep(this, form_, after, merge, changeOf(name)));
}

bool Project::setSettingText(SettingText which, const QString& text) {
    const QString& previous = form_.text(which);
    if (text == previous) {
        return true;
    }
    if (!settings::acceptsText(which, previous, text)) {
        return false;
    }
    SettingsForm after = form_;
    after.texts[size_t(which)] = text;
    pushSettings(after, MergeText + int(which), settings::settingName(which));
    return true;
}

void Project::setReplyWait(double value) {
    SettingsForm after = form_;
    settings::setReplyWait(after, value);
    pushSettings(after, MergeReplyWait, QStringLiteral("串口回复等待时间"));
}

void Project::setListIndex(SettingList list, int index) {
    SettingsForm after = form_;
    settings::setListIndex(after, list, index);
    pushSettings(after, MergeNever, settings::settingName(list));
}

void Project::setCmdInterval(double value) {
    SettingsForm after = form_;
    after.cmdInterval = value;
    pushSettings(after, MergeNever, QStringLiteral("指令间隔时间"));
}

void Project::setUploadTime(int value) {
    SettingsForm after = form_;
    settings::setUploadTime(after, value);
    pushSettings(after, MergeNever, QStringLiteral("设备定时上传时间"));
}

void Project::setProtocol(int index) {
    SettingsForm after = form_;
    settings::setProtocol(after, index);
    pushSettings(after, MergeNever, QStringLiteral("协议"));
}

void Project::setRegTicked(bool ticked) {
    SettingsForm after = form_;
    settings::setRegTicked(after, ticked);
    pushSettings(after, MergeNever, QStringLiteral("注册包允许"));
}

void Project::fillSettingsBlock() {
    StoreSettings(form_, settings_);
}

PlcSideValues Project::plcSideValues() const {
    return settings::plcSide(form_);
}

bool Project::isModified() const {
    return unsavedNew_ || !undoStack_->isClean();
}

void Project::markModified() {
    unsavedNew_ = true;
    updateModified();
}

void Project::markSaved() {
    unsavedNew_ = false;
    undoStack_->setClean();
    updateModified();
}

void Project::updateModified() {
    const bool now = isModified();
    if (now != lastModified_) {
        lastModified_ = now;
        emit modifiedChanged(now);
    }
}

void Project::applySlots(int first, const QList<VarRecord>& records, quint16 count,
                         RowEffect effect, int row) {
    for (int i = 0; i < records.size(); ++i) {
        vars_[first + i] = records[i];
    }
    vars_.VarCount = count;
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
        before.append(vars_[first + i]);
    }
    undoStack_->push(new VarTableStep(this, first, std::move(before), after, vars_.VarCount,
                                      countAfter, effect, row, undoText));
    return true;
}

bool Project::appendVariable(const VarRecord& record, const QString& undoText) {
    const int slot = vars_.VarCount;
    if (slot >= VarTable::Slots) {
        return false;
    }
    return pushStep(slot, {record}, static_cast<quint16>(slot + 1), RowEffect::Insert, slot,
                    undoText);
}

bool Project::replaceVariable(int slot, const VarRecord& record, const QString& undoText) {
    if (slot < 0 || slot >= std::min<int>(vars_.VarCount, VarTable::Slots)) {
        return false;
    }
    return pushStep(slot, {record}, vars_.VarCount, RowEffect::Change, slot, undoText);
}

bool Project::removeVariable(int slot, const QString& undoText) {
    const int count = std::min<int>(vars_.VarCount, VarTable::Slots);
    if (slot < 0 || slot >= count) {
        return false;
    }
    // The records behind the slot move down by one; the last slot keeps its copy.
    QList<VarRecord> after;
    for (int i = slot + 1; i < count; ++i) {
        after.append(vars_[i]);
    }
    after.append(vars_[count - 1]);
    return pushStep(slot, after, static_cast<quint16>(count - 1), RowEffect::Remove, slot,
                    undoText);
}

bool Project::replaceVariables(const QList<VarRecord>& records, const QString& undoText) {
    if (records.size() > VarTable::Slots) {
        return false;
    }
    // The step covers the old used slots too, so undo brings back every one of them.
    const int oldCount = std::min<int>(vars_.VarCount, VarTable::Slots);
    QList<VarRecord> after = records;
    for (qsizetype i = records.size(); i < oldCount; ++i) {
        after.append(vars_[static_cast<int>(i)]);
    }
    return pushStep(0, after, static_cast<quint16>(records.size()), RowEffect::Reset, 0, undoText);
}

ProjectFileResult Project::save(const QString& path) {
    const ProjectFileResult result = WriteProjectFile(path, settings_, vars_);
    if (result) {
        setCurrentFileName(path);
        markSaved();
    }
    return result;
}

ProjectFileResult Project::open(const QString& path) {
    const ProjectFileResult result = ReadProjectFile(path, settings_, vars_);
    if (!result) {
        return result;
    }
    // Steps of the project that was on screen mean nothing for this one.
    undoStack_->clear();
    setCurrentFileName(path);
    markSaved();
    LoadSettings(settings_, form_);
    emit settingsChanged();
    emit variablesReset();
    return result;
}
