#include "ui/VarDialog.h"

#include "ui/widgets/AccessibleNames.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/GreyedTip.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Register-area index 2 and 3 are the 16-bit register areas 3X and 4X.
bool isRegisterArea(int regType) {
    return regType == 2 || regType == 3;
}

// A list read by a screen reader as its label ("寄存器类型"), not as its shown
// item; the shown item is its value.
QComboBox* makeList(QWidget* parent, const char* name, const QString& spoken,
                    const QStringList& items) {
    auto* box = new ListComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(spoken);
    // Not editable: the user chooses from the items only, so typing can never
    // leave a list without a chosen item.
    box->setEditable(false);
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

// The decimals and word-order controls come and go with the data type; keeping
// their room while hidden stops the rest of the dialog from jumping about.
void keepRoomWhenHidden(QWidget* w) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

// A scroll area that asks for its whole content: the dialog opens as large as
// the form needs, and only a screen too small for that makes it scroll.
class FormScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
    }
};

} // namespace

VarDialog::VarDialog(VarTable& table, QWidget* parent) : QDialog(parent), vars_(table) {
    buildControls();
    resize(418, 430);
}

void VarDialog::buildControls() {
    createControls();
    layOutControls();

    // Raised by the user's choice only: a selection set by code raises nothing.
    connect(ComboBoxRegType_, &QComboBox::activated, this, &VarDialog::ComboBoxRegTypeChange);
    connect(ComboBoxDataType_, &QComboBox::activated, this, &VarDialog::ComboBoxDataTypeChange);
    connect(ComboBoxStore_, &QComboBox::activated, this, &VarDialog::ComboBoxStoreChange);
    connect(ButtonOk_, &QPushButton::clicked, this, &VarDialog::ButtonOkClick);
    connect(ButtonCancel_, &QPushButton::clicked, this, &VarDialog::ButtonCancelClick);
}

void VarDialog::createControls() {
    // Created in the order of the tab chain: top row, connection, column, buttons.
    GroupBoxPlcAddr_ = makeGroup(this, "GroupBoxPlcAddr", QStringLiteral("站地址（1-255）"));
    LabelPlcAddr_ = makeLabel(GroupBoxPlcAddr_, "LabelPlcAddr", QStringLiteral("地址"));
    EditPlcAddr_ = new QLineEdit(QStringLiteral("0"), GroupBoxPlcAddr_);
    EditPlcAddr_->setObjectName(QStringLiteral("EditPlcAddr"));
    // Its label says only "地址", beside "变量地址": a screen reader names it by
    // what it is, with its range.
    EditPlcAddr_->setAccessibleName(QStringLiteral("站地址"));
    EditPlcAddr_->setAccessibleDescription(
        QStringLiteral("%1 到 %2").arg(varentry::PlcAddrMin).arg(varentry::PlcAddrMax));

    GroupBoxRegType_ = makeGroup(this, "GroupBoxRegType", QStringLiteral("寄存器类型"));
    // The trailing blanks belong to the item texts.
    ComboBoxRegType_ = makeList(GroupBoxRegType_, "ComboBoxRegType", QStringLiteral("寄存器类型"),
                                {QStringLiteral("0X (M)"), QStringLiteral("1X (M)  "),
                                 QStringLiteral("3X (D)  "), QStringLiteral("4X (D) ")});

    GroupBoxDataType_ = makeGroup(this, "GroupBoxDataType", QStringLiteral("数据类型"));
    ComboBoxDataType_ =
        makeList(GroupBoxDataType_, "ComboBoxDataType", QStringLiteral("数据类型"),
                 {QStringLiteral("位变量"), QStringLiteral("有符号16位整数"),
                  QStringLiteral("无符号16位整数"), QStringLiteral("有符号32位整数"),
                  QStringLiteral("无符号32位整数"), QStringLiteral("10进制浮点数")});

    GroupBoxLink_ = makeGroup(this, "GroupBoxLink", QStringLiteral("连接变量"));
    LabelAddr_ = makeLabel(GroupBoxLink_, "LabelAddr", QStringLiteral("变量地址"));
    EditAddr_ = new QLineEdit(QStringLiteral("0"), GroupBoxLink_);
    EditAddr_->setObjectName(QStringLiteral("EditAddr"));
    EditAddr_->setAccessibleDescription(
        QStringLiteral("%1 到 %2").arg(varentry::AddrMin).arg(varentry::AddrMax));
    LabelDecimal_ = makeLabel(GroupBoxLink_, "LabelDecimal", QStringLiteral("数据格式"));
    ComboBoxDecimal_ =
        makeList(GroupBoxLink_, "ComboBoxDecimal", QStringLiteral("数据格式"),
                 {QStringLiteral("无小数"), QStringLiteral("1位小数"), QStringLiteral("2位小数"),
                  QStringLiteral("3位小数"), QStringLiteral("4位小数")});
    LabelAli32Bit_ =
        makeLabel(GroupBoxLink_, "LabelAli32Bit", QStringLiteral("32位寄存器高低字节顺序"));
    ComboBoxAli32Bit_ =
        makeList(GroupBoxLink_, "ComboBoxAli32Bit", QStringLiteral("32位寄存器高低字节顺序"),
                 {QStringLiteral("ABCD/4321/前高后低"), QStringLiteral("CDAB/2143/前低后高")});
    for (QWidget* w :
         QWidgetList{LabelDecimal_, ComboBoxDecimal_, LabelAli32Bit_, ComboBoxAli32Bit_}) {
        keepRoomWhenHidden(w);
        w->setVisible(false); // hidden at start-up
    }

    LabelVarName_ = makeLabel(this, "LabelVarName", QStringLiteral("变量名称"));
    EditVarName_ = new GbkLineEdit(10, true, this);
    EditVarName_->setObjectName(QStringLiteral("EditVarName"));
    EditVarName_->setText(QStringLiteral("D"));
    EditVarName_->installEventFilter(this);
    LabelWrite_ = makeLabel(this, "LabelWrite", QStringLiteral("读写类型"));
    ComboBoxWrite_ = makeList(this, "ComboBoxWrite", QStringLiteral("读写类型"),
                              {QStringLiteral("只读"), QStringLiteral("读写")});
    LabelSafe_ = makeLabel(this, "LabelSafe", QStringLiteral("安全配置"));
    ComboBoxSafe_ = makeList(this, "ComboBoxSafe", QStringLiteral("安全配置"),
                             {QStringLiteral("不启用"), QStringLiteral("启用")});
    LabelStore_ = makeLabel(this, "LabelStore", QStringLiteral("存储方式"));
    ComboBoxStore_ = makeList(this, "ComboBoxStore", QStringLiteral("存储方式"),
                              {QStringLiteral("不存储"), QStringLiteral("存储")});
    LabelUnit_ = makeLabel(this, "LabelUnit", QStringLiteral("单位"));
    EditUnit_ = new GbkLineEdit(8, false, this);
    EditUnit_->setObjectName(QStringLiteral("EditUnit"));
    LabelPeriod_ = makeLabel(this, "LabelPeriod", QStringLiteral("采集周期"));
    EditPeriod_ = new GbkLineEdit(8, false, this);
    EditPeriod_->setObjectName(QStringLiteral("EditPeriod"));
    EditPeriod_->setText(QStringLiteral("5"));
    EditPeriod_->setEnabled(false); // disabled at start-up (rule 4: "不存储")
    LabelMinute_ = makeLabel(this, "LabelMinute", QStringLiteral("分钟"));
    explainWhenGreyed(
        ComboBoxDataType_,
        QStringLiteral("0X、1X 区的变量都是位变量：数据类型只在寄存器类型为 3X、4X 时可选。"));
    explainWhenGreyed(EditPeriod_,
                      QStringLiteral("只有存储的变量才有采集周期：请先把“存储方式”选为“存储”。"));

    ButtonOk_ = new QPushButton(QStringLiteral("确定"), this);
    ButtonOk_->setObjectName(QStringLiteral("ButtonOk"));
    ButtonCancel_ = new QPushButton(QStringLiteral("取消"), this);
    ButtonCancel_->setObjectName(QStringLiteral("ButtonCancel"));
    // Enter confirms from any entry, as in every other dialog of the desktop;
    // a focused 取消 takes Enter itself. Escape cancels (QDialog).
    ButtonOk_->setDefault(true);

    for (QLabel* label : {LabelPlcAddr_, LabelAddr_, LabelVarName_, LabelWrite_, LabelSafe_,
                          LabelStore_, LabelUnit_, LabelPeriod_}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    LabelPlcAddr_->setBuddy(EditPlcAddr_);
    LabelAddr_->setBuddy(EditAddr_);
    LabelDecimal_->setBuddy(ComboBoxDecimal_);
    LabelAli32Bit_->setBuddy(ComboBoxAli32Bit_);
    LabelVarName_->setBuddy(EditVarName_);
    LabelWrite_->setBuddy(ComboBoxWrite_);
    LabelSafe_->setBuddy(ComboBoxSafe_);
    LabelStore_->setBuddy(ComboBoxStore_);
    LabelUnit_->setBuddy(EditUnit_);
    LabelPeriod_->setBuddy(EditPeriod_);
}

void VarDialog::layOutControls() {
    // Top row: station address, register area, data type.
    auto* plcLayout = new QHBoxLayout(GroupBoxPlcAddr_);
    plcLayout->addWidget(LabelPlcAddr_);
    plcLayout->addWidget(EditPlcAddr_, 1);
    auto* regLayout = new QHBoxLayout(GroupBoxRegType_);
    regLayout->addWidget(ComboBoxRegType_);
    auto* typeLayout = new QHBoxLayout(GroupBoxDataType_);
    typeLayout->addWidget(ComboBoxDataType_);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(GroupBoxPlcAddr_, 1);
    topRow->addWidget(GroupBoxRegType_, 1);
    topRow->addWidget(GroupBoxDataType_, 1);

    // "连接变量": address with the decimals to its right; word order below.
    auto* link = new QGridLayout(GroupBoxLink_);
    link->addWidget(LabelAddr_, 0, 0);
    link->addWidget(EditAddr_, 0, 1);
    link->addWidget(LabelDecimal_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    link->addWidget(ComboBoxDecimal_, 0, 3);
    link->addWidget(LabelAli32Bit_, 1, 0, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    link->addWidget(ComboBoxAli32Bit_, 1, 2, 1, 2);
    link->setColumnStretch(1, 1);
    link->setColumnStretch(3, 1);

    // The column of labelled controls; "分钟" stands behind the period edit.
    auto* column = new QGridLayout;
    const QList<QPair<QLabel*, QWidget*>> rows = {
        {LabelVarName_, EditVarName_}, {LabelWrite_, ComboBoxWrite_}, {LabelSafe_, ComboBoxSafe_},
        {LabelStore_, ComboBoxStore_}, {LabelUnit_, EditUnit_},       {LabelPeriod_, EditPeriod_}};
    for (int r = 0; r < rows.size(); ++r) {
        column->addWidget(rows[r].first, r, 0);
        column->addWidget(rows[r].second, r, 1);
    }
    column->addWidget(LabelMinute_, rows.size() - 1, 2);
    column->setColumnStretch(1, 1);
    column->setColumnMinimumWidth(2, LabelMinute_->sizeHint().width());
    auto* columnRow = new QHBoxLayout;
    columnRow->addSpacing(24);
    columnRow->addLayout(column, 3);
    columnRow->addStretch(2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOk_);
    buttons->addStretch(1);
    buttons->addWidget(ButtonCancel_);
    buttons->addStretch(1);

    // The form moves into the scroll area as a whole; its controls keep their
    // place in the tab chain (they stay in this window).
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("FormContent"));
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addLayout(topRow);
    formLayout->addWidget(GroupBoxLink_);
    formLayout->addSpacing(6);
    formLayout->addLayout(columnRow);
    formLayout->addStretch(1);
    ScrollBoxForm_ = new FormScrollArea(this);
    ScrollBoxForm_->setObjectName(QStringLiteral("ScrollBoxForm"));
    ScrollBoxForm_->setFrameShape(QFrame::NoFrame);
    ScrollBoxForm_->setWidgetResizable(true);
    // Only its controls are Tab stops; the area itself would be one with no
    // visible focus. Tab into a control below the fold scrolls it into view.
    ScrollBoxForm_->setFocusPolicy(Qt::NoFocus);
    ScrollBoxForm_->setWidget(form);

    auto* main = new QVBoxLayout(this);
    main->addWidget(ScrollBoxForm_, 1);
    main->addLayout(buttons);
}

// Rule 1: the data type list is enabled exactly for 3X and 4X.
void VarDialog::applyRule1() {
    ComboBoxDataType_->setEnabled(isRegisterArea(ComboBoxRegType_->currentIndex()));
}

// Rule 2: decimals shown exactly when the data type is not "位变量".
void VarDialog::applyRule2() {
    const bool show = ComboBoxDataType_->currentIndex() != 0;
    LabelDecimal_->setVisible(show);
    ComboBoxDecimal_->setVisible(show);
}

// Rule 3: word order shown exactly for the 32-bit and floating-point types.
void VarDialog::applyRule3() {
    const bool show = ComboBoxDataType_->currentIndex() >= 3;
    LabelAli32Bit_->setVisible(show);
    ComboBoxAli32Bit_->setVisible(show);
}

// Rule 4: the period edit is enabled exactly when the variable is stored.
void VarDialog::applyRule4() {
    EditPeriod_->setEnabled(ComboBoxStore_->currentIndex() != 0);
}

void VarDialog::ComboBoxRegTypeChange() {
    if (isRegisterArea(ComboBoxRegType_->currentIndex())) {
        ComboBoxDataType_->setEnabled(true);
        ComboBoxDataType_->setCurrentIndex(1); // "有符号16位整数"
        LabelDecimal_->setVisible(true);
        ComboBoxDecimal_->setVisible(true);
        LabelAli32Bit_->setVisible(false);
        ComboBoxAli32Bit_->setVisible(false);
    } else {
        ComboBoxDataType_->setEnabled(false);
        ComboBoxDataType_->setCurrentIndex(0); // "位变量"
        applyRule2();
        applyRule3();
    }
    // The decimals list keeps its chosen item either way.
}

void VarDialog::ComboBoxDataTypeChange() {
    // A bit variable cannot live in 3X or 4X.
    if (ComboBoxRegType_->currentIndex() >= 2 && ComboBoxDataType_->currentIndex() == 0) {
        ComboBoxDataType_->setCurrentIndex(1);
        LabelDecimal_->setVisible(true);
        ComboBoxDecimal_->setVisible(true);
    }
    applyRule2();
    applyRule3();
    if (ComboBoxDataType_->currentIndex() == 5) {
        ComboBoxDecimal_->setCurrentIndex(4); // "4位小数"; the user may change it later
    }
}

void VarDialog::ComboBoxStoreChange() {
    applyRule4(); // the period text stays as it is
}

bool VarDialog::nameCharPasses(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
           u == 8;
}

bool VarDialog::EditVarNameKeyPress(QKeyEvent* event) {
    // Only keys that would type a character are filtered. Keys without one
    // (arrows, Delete, Home) and shortcuts keep their editing work; they type
    // nothing, and the edit's validator filters pasted and composed text the same
    // way, so no other character can reach the name by any road.
    const QString text = event->text();
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        return false;
    }
    for (QChar c : text) {
        if (c.isPrint() && !nameCharPasses(c)) {
            return true;
        }
    }
    return false;
}

bool VarDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditVarName_ && event->type() == QEvent::KeyPress) {
        return EditVarNameKeyPress(static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

void VarDialog::showEvent(QShowEvent* event) {
    // The show event of the form, not the window system's re-show after a
    // minimise.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void VarDialog::setVisible(bool visible) {
    // Sized before QDialog places it, so it is placed whole on the screen.
    if (visible && !isVisible()) {
        fitToScreen();
    }
    QDialog::setVisible(visible);
}

void VarDialog::fitToScreen() {
    QWidget* anchor = parentWidget() ? parentWidget() : this;
    const QScreen* screen = anchor->screen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // The window frame is known once the window system has framed the dialog;
    // before that, room for a title bar and the borders.
    QSize frame = frameGeometry().size() - size();
    if (frame.height() <= 0) {
        const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        frame = QSize(2 * border, title + 2 * border);
    }
    const QSize room = available.size() - frame;

    // What the form asks for, or the size the dialog has if it is larger (a
    // user may have enlarged it), within the room on the screen.
    QSize want = sizeHint().expandedTo(size());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBoxForm_);
    if (want.height() > room.height()) {
        want.setHeight(room.height());
        want.rwidth() += bar; // the vertical scroll bar takes its width from the form
    }
    if (want.width() > room.width()) {
        want.setWidth(room.width());
        want.setHeight(qMin(want.height() + bar, room.height()));
    }
    resize(want.expandedTo(minimumSizeHint()).boundedTo(room));
}

void VarDialog::focusField(VarEntryField field) {
    QLineEdit* edit = nullptr;
    switch (field) {
    case VarEntryField::Addr:
        edit = EditAddr_;
        break;
    case VarEntryField::PlcAddr:
        edit = EditPlcAddr_;
        break;
    case VarEntryField::Name:
        edit = EditVarName_;
        break;
    case VarEntryField::Unit:
        edit = EditUnit_;
        break;
    case VarEntryField::Period:
        edit = EditPeriod_;
        break;
    case VarEntryField::None:
        return;
    }
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll(); // the next key typed replaces what was refused
    ScrollBoxForm_->ensureWidgetVisible(edit);
}

void VarDialog::ButtonCancelClick() {
    // VarDialogConfirmed stays 0 and no slot is touched; the close box ends the
    // same way (QDialog turns it into reject()).
    reject();
}

void VarDialog::ButtonOkClick() {
    VarEntry e;
    e.addrText = EditAddr_->text();
    e.plcAddrText = EditPlcAddr_->text();
    e.name = EditVarName_->text();
    e.unit = EditUnit_->text();
    e.period = EditPeriod_->text();
    e.regType = ComboBoxRegType_->currentIndex();
    e.dataType = ComboBoxDataType_->currentIndex();
    e.decimal = ComboBoxDecimal_->currentIndex();
    e.ali32Bit = ComboBoxAli32Bit_->currentIndex();
    e.access = ComboBoxWrite_->currentIndex();
    e.safe = ComboBoxSafe_->currentIndex();
    e.store = ComboBoxStore_->currentIndex();
    e.keepUnchangedTexts = keepsUnchangedTexts();
    // Decimals, word order and period are written whether their controls are
    // shown and enabled or not.
    if (const auto refusal = ApplyVarEntry(vars_, targetSlot(), nameSkipSlot(), e)) {
        dialogs::message(this, refusal->text, refusal->caption, dialogs::Icon::Error,
                         refusal->details);
        focusField(refusal->field);
        return;
    }

    vars_.VarDialogConfirmed = 1;
    done(Accepted);
}
