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

VarDialog::VarDialog(VarTable& table, QWidget* parent) : QDialog(parent), Vars(table) {
    buildControls();
    resize(418, 430);
}

void VarDialog::buildControls() {
    // Created in the order of the tab chain: top row, connection, column, buttons.
    GroupBoxPlcAddr = makeGroup(this, "GroupBoxPlcAddr", QStringLiteral("站地址（1-255）"));
    LabelPlcAddr = makeLabel(GroupBoxPlcAddr, "LabelPlcAddr", QStringLiteral("地址"));
    EditPlcAddr = new QLineEdit(QStringLiteral("0"), GroupBoxPlcAddr);
    EditPlcAddr->setObjectName(QStringLiteral("EditPlcAddr"));

    GroupBoxRegType = makeGroup(this, "GroupBoxRegType", QStringLiteral("寄存器类型"));
    // The trailing blanks belong to the item texts.
    ComboBoxRegType = makeList(GroupBoxRegType, "ComboBoxRegType", QStringLiteral("寄存器类型"),
                               {QStringLiteral("0X (M)"), QStringLiteral("1X (M)  "),
                                QStringLiteral("3X (D)  "), QStringLiteral("4X (D) ")});

    GroupBoxDataType = makeGroup(this, "GroupBoxDataType", QStringLiteral("数据类型"));
    ComboBoxDataType = makeList(GroupBoxDataType, "ComboBoxDataType", QStringLiteral("数据类型"),
                                {QStringLiteral("位变量"), QStringLiteral("有符号16位整数"),
                                 QStringLiteral("无符号16位整数"), QStringLiteral("有符号32位整数"),
                                 QStringLiteral("无符号32位整数"), QStringLiteral("10进制浮点数")});

    GroupBoxLink = makeGroup(this, "GroupBoxLink", QStringLiteral("连接变量"));
    LabelAddr = makeLabel(GroupBoxLink, "LabelAddr", QStringLiteral("变量地址"));
    EditAddr = new QLineEdit(QStringLiteral("0"), GroupBoxLink);
    EditAddr->setObjectName(QStringLiteral("EditAddr"));
    LabelDecimal = makeLabel(GroupBoxLink, "LabelDecimal", QStringLiteral("数据格式"));
    ComboBoxDecimal =
        makeList(GroupBoxLink, "ComboBoxDecimal", QStringLiteral("数据格式"),
                 {QStringLiteral("无小数"), QStringLiteral("1位小数"), QStringLiteral("2位小数"),
                  QStringLiteral("3位小数"), QStringLiteral("4位小数")});
    LabelAli32Bit =
        makeLabel(GroupBoxLink, "LabelAli32Bit", QStringLiteral("32位寄存器高低字节顺序"));
    ComboBoxAli32Bit =
        makeList(GroupBoxLink, "ComboBoxAli32Bit", QStringLiteral("32位寄存器高低字节顺序"),
                 {QStringLiteral("ABCD/4321/前高后低"), QStringLiteral("CDAB/2143/前低后高")});
    for (QWidget* w : QWidgetList{LabelDecimal, ComboBoxDecimal, LabelAli32Bit, ComboBoxAli32Bit}) {
        keepRoomWhenHidden(w);
        w->setVisible(false); // hidden at start-up
    }

    LabelVarName = makeLabel(this, "LabelVarName", QStringLiteral("变量名称"));
    EditVarName = new GbkLineEdit(10, true, this);
    EditVarName->setObjectName(QStringLiteral("EditVarName"));
    EditVarName->setText(QStringLiteral("D"));
    EditVarName->installEventFilter(this);
    LabelWrite = makeLabel(this, "LabelWrite", QStringLiteral("读写类型"));
    ComboBoxWrite = makeList(this, "ComboBoxWrite", QStringLiteral("读写类型"),
                             {QStringLiteral("只读"), QStringLiteral("读写")});
    LabelSafe = makeLabel(this, "LabelSafe", QStringLiteral("安全配置"));
    ComboBoxSafe = makeList(this, "ComboBoxSafe", QStringLiteral("安全配置"),
                            {QStringLiteral("不启用"), QStringLiteral("启用")});
    LabelStore = makeLabel(this, "LabelStore", QStringLiteral("存储方式"));
    ComboBoxStore = makeList(this, "ComboBoxStore", QStringLiteral("存储方式"),
                             {QStringLiteral("不存储"), QStringLiteral("存储")});
    LabelUnit = makeLabel(this, "LabelUnit", QStringLiteral("单位"));
    EditUnit = new GbkLineEdit(8, false, this);
    EditUnit->setObjectName(QStringLiteral("EditUnit"));
    LabelPeriod = makeLabel(this, "LabelPeriod", QStringLiteral("采集周期"));
    EditPeriod = new GbkLineEdit(8, false, this);
    EditPeriod->setObjectName(QStringLiteral("EditPeriod"));
    EditPeriod->setText(QStringLiteral("5"));
    EditPeriod->setEnabled(false); // disabled at start-up (rule 4: "不存储")
    LabelMinute = makeLabel(this, "LabelMinute", QStringLiteral("分钟"));
    explainWhenGreyed(
        ComboBoxDataType,
        QStringLiteral("0X、1X 区的变量都是位变量：数据类型只在寄存器类型为 3X、4X 时可选。"));
    explainWhenGreyed(EditPeriod,
                      QStringLiteral("只有存储的变量才有采集周期：请先把“存储方式”选为“存储”。"));

    ButtonOk = new QPushButton(QStringLiteral("确定"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Enter confirms from any entry, as in every other dialog of the desktop;
    // a focused 取消 takes Enter itself. Escape cancels (QDialog).
    ButtonOk->setDefault(true);

    for (QLabel* label : {LabelPlcAddr, LabelAddr, LabelVarName, LabelWrite, LabelSafe, LabelStore,
                          LabelUnit, LabelPeriod}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    LabelPlcAddr->setBuddy(EditPlcAddr);
    LabelAddr->setBuddy(EditAddr);
    LabelDecimal->setBuddy(ComboBoxDecimal);
    LabelAli32Bit->setBuddy(ComboBoxAli32Bit);
    LabelVarName->setBuddy(EditVarName);
    LabelWrite->setBuddy(ComboBoxWrite);
    LabelSafe->setBuddy(ComboBoxSafe);
    LabelStore->setBuddy(ComboBoxStore);
    LabelUnit->setBuddy(EditUnit);
    LabelPeriod->setBuddy(EditPeriod);

    // Top row: station address, register area, data type.
    auto* plcLayout = new QHBoxLayout(GroupBoxPlcAddr);
    plcLayout->addWidget(LabelPlcAddr);
    plcLayout->addWidget(EditPlcAddr, 1);
    auto* regLayout = new QHBoxLayout(GroupBoxRegType);
    regLayout->addWidget(ComboBoxRegType);
    auto* typeLayout = new QHBoxLayout(GroupBoxDataType);
    typeLayout->addWidget(ComboBoxDataType);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(GroupBoxPlcAddr, 1);
    topRow->addWidget(GroupBoxRegType, 1);
    topRow->addWidget(GroupBoxDataType, 1);

    // "连接变量": address with the decimals to its right; word order below.
    auto* link = new QGridLayout(GroupBoxLink);
    link->addWidget(LabelAddr, 0, 0);
    link->addWidget(EditAddr, 0, 1);
    link->addWidget(LabelDecimal, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    link->addWidget(ComboBoxDecimal, 0, 3);
    link->addWidget(LabelAli32Bit, 1, 0, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    link->addWidget(ComboBoxAli32Bit, 1, 2, 1, 2);
    link->setColumnStretch(1, 1);
    link->setColumnStretch(3, 1);

    // The column of labelled controls; "分钟" stands behind the period edit.
    auto* column = new QGridLayout;
    const QList<QPair<QLabel*, QWidget*>> rows = {
        {LabelVarName, EditVarName}, {LabelWrite, ComboBoxWrite}, {LabelSafe, ComboBoxSafe},
        {LabelStore, ComboBoxStore}, {LabelUnit, EditUnit},       {LabelPeriod, EditPeriod}};
    for (int r = 0; r < rows.size(); ++r) {
        column->addWidget(rows[r].first, r, 0);
        column->addWidget(rows[r].second, r, 1);
    }
    column->addWidget(LabelMinute, rows.size() - 1, 2);
    column->setColumnStretch(1, 1);
    column->setColumnMinimumWidth(2, LabelMinute->sizeHint().width());
    auto* columnRow = new QHBoxLayout;
    columnRow->addSpacing(24);
    columnRow->addLayout(column, 3);
    columnRow->addStretch(2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOk);
    buttons->addStretch(1);
    buttons->addWidget(ButtonCancel);
    buttons->addStretch(1);

    // The form moves into the scroll area as a whole; its controls keep their
    // place in the tab chain (they stay in this window).
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("FormContent"));
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addLayout(topRow);
    formLayout->addWidget(GroupBoxLink);
    formLayout->addSpacing(6);
    formLayout->addLayout(columnRow);
    formLayout->addStretch(1);
    ScrollBoxForm = new FormScrollArea(this);
    ScrollBoxForm->setObjectName(QStringLiteral("ScrollBoxForm"));
    ScrollBoxForm->setFrameShape(QFrame::NoFrame);
    ScrollBoxForm->setWidgetResizable(true);
    // Only its controls are Tab stops; the area itself would be one with no
    // visible focus. Tab into a control below the fold scrolls it into view.
    ScrollBoxForm->setFocusPolicy(Qt::NoFocus);
    ScrollBoxForm->setWidget(form);

    auto* main = new QVBoxLayout(this);
    main->addWidget(ScrollBoxForm, 1);
    main->addLayout(buttons);

    // Raised by the user's choice only: a selection set by code raises nothing.
    connect(ComboBoxRegType, &QComboBox::activated, this, &VarDialog::ComboBoxRegTypeChange);
    connect(ComboBoxDataType, &QComboBox::activated, this, &VarDialog::ComboBoxDataTypeChange);
    connect(ComboBoxStore, &QComboBox::activated, this, &VarDialog::ComboBoxStoreChange);
    connect(ButtonOk, &QPushButton::clicked, this, &VarDialog::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &VarDialog::ButtonCancelClick);
}

// Rule 1: the data type list is enabled exactly for 3X and 4X.
void VarDialog::applyRule1() {
    ComboBoxDataType->setEnabled(isRegisterArea(ComboBoxRegType->currentIndex()));
}

// Rule 2: decimals shown exactly when the data type is not "位变量".
void VarDialog::applyRule2() {
    const bool show = ComboBoxDataType->currentIndex() != 0;
    LabelDecimal->setVisible(show);
    ComboBoxDecimal->setVisible(show);
}

// Rule 3: word order shown exactly for the 32-bit and floating-point types.
void VarDialog::applyRule3() {
    const bool show = ComboBoxDataType->currentIndex() >= 3;
    LabelAli32Bit->setVisible(show);
    ComboBoxAli32Bit->setVisible(show);
}

// Rule 4: the period edit is enabled exactly when the variable is stored.
void VarDialog::applyRule4() {
    EditPeriod->setEnabled(ComboBoxStore->currentIndex() != 0);
}

void VarDialog::ComboBoxRegTypeChange() {
    if (isRegisterArea(ComboBoxRegType->currentIndex())) {
        ComboBoxDataType->setEnabled(true);
        ComboBoxDataType->setCurrentIndex(1); // "有符号16位整数"
        LabelDecimal->setVisible(true);
        ComboBoxDecimal->setVisible(true);
        LabelAli32Bit->setVisible(false);
        ComboBoxAli32Bit->setVisible(false);
    } else {
        ComboBoxDataType->setEnabled(false);
        ComboBoxDataType->setCurrentIndex(0); // "位变量"
        applyRule2();
        applyRule3();
    }
    // The decimals list keeps its chosen item either way.
}

void VarDialog::ComboBoxDataTypeChange() {
    // A bit variable cannot live in 3X or 4X.
    if (ComboBoxRegType->currentIndex() >= 2 && ComboBoxDataType->currentIndex() == 0) {
        ComboBoxDataType->setCurrentIndex(1);
        LabelDecimal->setVisible(true);
        ComboBoxDecimal->setVisible(true);
    }
    applyRule2();
    applyRule3();
    if (ComboBoxDataType->currentIndex() == 5) {
        ComboBoxDecimal->setCurrentIndex(4); // "4位小数"; the user may change it later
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
    if (watched == EditVarName && event->type() == QEvent::KeyPress) {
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
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBoxForm);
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
        edit = EditAddr;
        break;
    case VarEntryField::PlcAddr:
        edit = EditPlcAddr;
        break;
    case VarEntryField::Name:
        edit = EditVarName;
        break;
    case VarEntryField::Unit:
        edit = EditUnit;
        break;
    case VarEntryField::Period:
        edit = EditPeriod;
        break;
    case VarEntryField::None:
        return;
    }
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll(); // the next key typed replaces what was refused
    ScrollBoxForm->ensureWidgetVisible(edit);
}

void VarDialog::ButtonCancelClick() {
    // VarDialogConfirmed stays 0 and no slot is touched; the close box ends the
    // same way (QDialog turns it into reject()).
    reject();
}

void VarDialog::ButtonOkClick() {
    VarEntry e;
    e.addrText = EditAddr->text();
    e.plcAddrText = EditPlcAddr->text();
    e.name = EditVarName->text();
    e.unit = EditUnit->text();
    e.period = EditPeriod->text();
    e.regType = ComboBoxRegType->currentIndex();
    e.dataType = ComboBoxDataType->currentIndex();
    e.decimal = ComboBoxDecimal->currentIndex();
    e.ali32Bit = ComboBoxAli32Bit->currentIndex();
    e.access = ComboBoxWrite->currentIndex();
    e.safe = ComboBoxSafe->currentIndex();
    e.store = ComboBoxStore->currentIndex();
    e.keepUnchangedTexts = keepsUnchangedTexts();
    // Decimals, word order and period are written whether their controls are
    // shown and enabled or not.
    if (const auto refusal = ApplyVarEntry(Vars, targetSlot(), nameSkipSlot(), e)) {
        dialogs::error(this, refusal->text, refusal->caption);
        focusField(refusal->field);
        return;
    }

    Vars.VarDialogConfirmed = 1;
    accept();
}
