// The two variable dialogs, driven through their real widgets
// offscreen: controls and texts, the four rules, the name filter, every refusal
// of OK, the conversions, and what each dialog writes into its slot.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "text/GbkText.h"
#include "ui/VarDialog.h"
#include "ui/widgets/GbkLineEdit.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

namespace {

// Chooses an item the way a user does: drop the list down, move to the item,
// press Enter. Raises the list's change event (activated).
void choose(QComboBox* box, int index) {
    // A failed check in here leaves this helper alone: the test that called it runs on, though it
    // is already marked as failed. A disabled box is refused first, since a user could not drop
    // its list down.
    QVERIFY(box->isEnabled());
    box->showPopup();
    QAbstractItemView* view = box->view();
    // The list opens and closes through the event loop, so both ends are waited for. The view has
    // to be up before it gets the Enter key, and gone before the next control is driven.
    QTRY_VERIFY(view->isVisible());
    view->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    // The item chosen must also be the item that stays. Where a rule moves the selection on, as
    // from item 0 to item 1 in dataTypeRule(), this check would fail, so that test drives the list
    // by hand.
    QCOMPARE(box->currentIndex(), index);
}

// Types each character as a key press carrying that text, as a keyboard or an
// input method does (QTest::keyClicks knows ASCII only).
void typeChars(QWidget* w, const QString& text) {
    // The loop runs over UTF-16 units, so a character outside the basic plane would arrive as two
    // halves. byteLimits() therefore pastes its emoji instead of typing it.
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, char(c.unicode()));
        } else {
            // An edit inserts the text an event carries, not its key code, so Key_unknown is
            // enough for a character such as 中 that has no key of its own.
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Replaces an edit's text as typing does (through the validator and filter).
void typeInto(QLineEdit* edit, const QString& text) {
    // The old text goes first, so it does not count against the byte limit of the new one. On an
    // empty edit these two steps change nothing. The characters then come one at a time, so a text
    // that is too long is cut where the limit falls: fourteen letters typed into the name leave
    // ten.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeChars(edit, text);
}

// Asks whether the widget itself was hidden, not whether it can be seen now. isVisible() would
// also be false for a control whose dialog is not open, so it could not tell a rule's effect from
// a closed window.
bool shown(const QWidget* w) {
    return !w->isHidden();
}

// The texts come in list order and untrimmed, so a comparison also catches a lost trailing blank
// or two items that changed places.
QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) {
        list << box->itemText(i);
    }
    return list;
}

// A record with every field set, reserved bits set and tails behind the texts.
VarRecord sampleRecord(const QByteArray& name, int regType, int dataType, int store) {
    VarRecord r;
    // The fill has to come before the setters. What they leave untouched keeps 0xAA, so a later
    // write that clears more than its own text and terminator shows up as a changed byte.
    r.bytes.fill(0xAA); // tails behind the terminators
    r.bytes[3] = 0xC0;  // reserved bits 14-15 of the packed word
    r.bytes[4] = 0xE0;  // reserved bits 5-7 of the packed byte
    // The low byte of the packed word starts at zero and the high byte with its two reserved bits
    // alone, so register type, data type and station hold just what the setters below put there.
    r.bytes[2] = 0;
    // 40001 lies above 32767, so an address read as a signed 16-bit number would come out negative
    // and be noticed.
    r.setAddr(40001 % 65536);
    r.setRegType(quint8(regType));
    r.setDataType(quint8(dataType));
    r.setPlcAddr(17);
    r.setDecimal(3);
    r.setAli32Bit(1);
    r.setVarName(name);
    r.setAccess(1);
    r.setSafe(1);
    r.setStore(quint8(store));
    r.setUnit(gbk::encode(QStringLiteral("℃")));
    // The period is filled in even when store is 0. modifyLoads() relies on this: the text must be
    // loaded although its entry is then disabled.
    r.setPeriod("15");
    return r;
}

// Every slot's bytes and the three values, to show that nothing changed.
QByteArray tableBytes(const VarTable& t) {
    // The slots come first and in order, so the first VarRecord::Size bytes are slot 0;
    // enterConfirmsEscapeCancels() cuts them out that way. Slots behind VarCount are included too,
    // so a stray write to an unused slot is also found.
    QByteArray all;
    for (const VarRecord& r : t.records) {
        all += r.toByteArray();
    }
    // The three values follow as decimal text with commas between them, so 1 and 12 cannot be
    // mistaken for 11 and 2.
    all += QByteArray::number(t.VarCount) + ',' + QByteArray::number(t.CurrentVarIndex) + ',' +
           QByteArray::number(t.VarDialogConfirmed);
    return all;
}

} // namespace

// Tests of both variable dialogs against the table they write to. A test that opens a dialog first
// builds a gui::Fixture and takes the dialog and the table from it. Some tests call show() and
// drive the controls directly; others register a callback with gui::onNextModal() and then run
// exec() or press a button of the main window, which returns once the dialog is closed. A function
// ending in _data supplies the rows for the test of the same name.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row, so a text pasted in one
    // test cannot turn up in the next.
    void init() { QApplication::clipboard()->clear(); }

    // --- Controls, texts, arrangement ------------------------------------

    void controlsAndTexts_data() {
        QTest::addColumn<bool>("modify");
        QTest::newRow("new") << false;
        QTest::newRow("modify") << true;
    }
    void controlsAndTexts() {
        // Both dialogs must offer the same controls, so one body checks them through their common
        // base class. Just the title, the object name and the data type's starting state depend on
        // the row.
        QFETCH(bool, modify);
        gui::Fixture f;
        VarDialog* d = modify ? static_cast<VarDialog*>(f.windows->formModify())
                              : static_cast<VarDialog*>(f.windows->formNew());
        QCOMPARE(d->windowTitle(),
                 modify ? QStringLiteral("修改变量") : QStringLiteral("新建变量"));
        QCOMPARE(d->objectName(),
                 modify ? QStringLiteral("FormModify") : QStringLiteral("FormNew"));
        // The main window is the parent of both dialogs.
        QCOMPARE(d->parentWidget(), &f.main());

        // Every control is found by its own name.
        const auto combo = [d](const char* name) {
            auto* box = d->findChild<QComboBox*>(QLatin1String(name));
            return box;
        };
        // A GbkLineEdit is a QLineEdit as well, so this lookup finds the three byte-limited
        // entries along with the two plain ones. A name that is not there gives a null pointer,
        // and the comparison below fails.
        const auto edit = [d](const char* name) {
            return d->findChild<QLineEdit*>(QLatin1String(name));
        };
        // The plain lookup by object name and gui::find() must arrive at the same widget. The rest
        // of the tests use gui::find(), so a renamed control is reported here first.
        QCOMPARE(edit("EditPlcAddr"), gui::find<QLineEdit>(d, "EditPlcAddr"));
        QCOMPARE(edit("EditAddr"), gui::find<QLineEdit>(d, "EditAddr"));
        QCOMPARE(edit("EditVarName"), gui::find<GbkLineEdit>(d, "EditVarName"));
        QCOMPARE(edit("EditUnit"), gui::find<GbkLineEdit>(d, "EditUnit"));
        QCOMPARE(edit("EditPeriod"), gui::find<GbkLineEdit>(d, "EditPeriod"));
        QCOMPARE(combo("ComboBoxRegType"), gui::find<QComboBox>(d, "ComboBoxRegType"));
        QCOMPARE(combo("ComboBoxDataType"), gui::find<QComboBox>(d, "ComboBoxDataType"));
        QCOMPARE(combo("ComboBoxDecimal"), gui::find<QComboBox>(d, "ComboBoxDecimal"));
        QCOMPARE(combo("ComboBoxAli32Bit"), gui::find<QComboBox>(d, "ComboBoxAli32Bit"));
        QCOMPARE(combo("ComboBoxWrite"), gui::find<QComboBox>(d, "ComboBoxWrite"));
        QCOMPARE(combo("ComboBoxSafe"), gui::find<QComboBox>(d, "ComboBoxSafe"));
        QCOMPARE(combo("ComboBoxStore"), gui::find<QComboBox>(d, "ComboBoxStore"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("LabelDecimal")),
                 gui::find<QLabel>(d, "LabelDecimal"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("LabelAli32Bit")),
                 gui::find<QLabel>(d, "LabelAli32Bit"));
        QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("ButtonOk")),
                 gui::find<QPushButton>(d, "ButtonOk"));
        QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("ButtonCancel")),
                 gui::find<QPushButton>(d, "ButtonCancel"));

        // Items, exactly; the trailing blanks belong to the register areas.
        QCOMPARE(items(gui::find<QComboBox>(d, "ComboBoxRegType")),
                 QStringList({"0X (M)", "1X (M)  ", "3X (D)  ", "4X (D) "}));
        QCOMPARE(items(gui::find<QComboBox>(d, "ComboBoxDataType")),
                 QStringList({QStringLiteral("位变量"), QStringLiteral("有符号16位整数"),
                              QStringLiteral("无符号16位整数"), QStringLiteral("有符号32位整数"),
                              QStringLiteral("无符号32位整数"), QStringLiteral("10进制浮点数")}));
        QCOMPARE(items(gui::find<QComboBox>(d, "ComboBoxDecimal")),
                 QStringList({QStringLiteral("无小数"), QStringLiteral("1位小数"),
                              QStringLiteral("2位小数"), QStringLiteral("3位小数"),
                              QStringLiteral("4位小数")}));
        QCOMPARE(items(gui::find<QComboBox>(d, "ComboBoxAli32Bit")),
                 QStringList(
                     {QStringLiteral("ABCD/4321/前高后低"), QStringLiteral("CDAB/2143/前低后高")}));
        QCOMPARE(items(gui::find<QComboBox>(d, "ComboBoxWrite")),
                 QStringList({QStringLiteral("只读"), QStringLiteral("读写")}));
        QCOMPARE(items(gui::find<QComboBox>(d, "ComboBoxSafe")),
                 QStringList({QStringLiteral("不启用"), QStringLiteral("启用")}));
        QCOMPARE(items(gui::find<QComboBox>(d, "ComboBoxStore")),
                 QStringList({QStringLiteral("不存储"), QStringLiteral("存储")}));
        // First item chosen, and no list takes typed text.
        for (QComboBox* box : d->findChildren<QComboBox*>()) {
            QCOMPARE(box->currentIndex(), 0);
            QVERIFY(!box->isEditable());
        }

        // Initial texts and limits.
        QCOMPARE(gui::find<QLineEdit>(d, "EditPlcAddr")->text(), QStringLiteral("0"));
        QCOMPARE(gui::find<QLineEdit>(d, "EditAddr")->text(), QStringLiteral("0"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("D"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->text(), QString());
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->text(), QStringLiteral("5"));
        // The limits count GBK bytes, not characters: eight bytes are eight ASCII letters or four
        // Chinese characters. They hold for typing and pasting; a record may carry longer texts,
        // which modifyKeepsFileTexts() loads.
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->maxBytes(), 10);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->maxBytes(), 8);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->maxBytes(), 8);

        // Labels, group captions, buttons.
        const auto groupTitle = [d](const char* name) {
            // A missing group gives an empty title, so the test fails with a readable comparison
            // and not with a crash on a null pointer.
            auto* g = d->findChild<QGroupBox*>(QLatin1String(name));
            return g ? g->title() : QString();
        };
        QCOMPARE(groupTitle("GroupBoxPlcAddr"), QStringLiteral("站地址（1-255）"));
        QCOMPARE(groupTitle("GroupBoxRegType"), QStringLiteral("寄存器类型"));
        QCOMPARE(groupTitle("GroupBoxDataType"), QStringLiteral("数据类型"));
        QCOMPARE(groupTitle("GroupBoxLink"), QStringLiteral("连接变量"));
        QCOMPARE(gui::find<QLabel>(d, "LabelPlcAddr")->text(), QStringLiteral("地址"));
        QCOMPARE(gui::find<QLabel>(d, "LabelAddr")->text(), QStringLiteral("变量地址"));
        QCOMPARE(gui::find<QLabel>(d, "LabelDecimal")->text(), QStringLiteral("数据格式"));
        QCOMPARE(gui::find<QLabel>(d, "LabelAli32Bit")->text(),
                 QStringLiteral("32位寄存器高低字节顺序"));
        QCOMPARE(gui::find<QLabel>(d, "LabelVarName")->text(), QStringLiteral("变量名称"));
        QCOMPARE(gui::find<QLabel>(d, "LabelWrite")->text(), QStringLiteral("读写类型"));
        QCOMPARE(gui::find<QLabel>(d, "LabelSafe")->text(), QStringLiteral("安全配置"));
        QCOMPARE(gui::find<QLabel>(d, "LabelStore")->text(), QStringLiteral("存储方式"));
        QCOMPARE(gui::find<QLabel>(d, "LabelUnit")->text(), QStringLiteral("单位"));
        QCOMPARE(gui::find<QLabel>(d, "LabelPeriod")->text(), QStringLiteral("采集周期"));
        QCOMPARE(gui::find<QLabel>(d, "LabelMinute")->text(), QStringLiteral("分钟"));
        QCOMPARE(gui::find<QPushButton>(d, "ButtonOk")->text(), QStringLiteral("确定"));
        QCOMPARE(gui::find<QPushButton>(d, "ButtonCancel")->text(), QStringLiteral("取消"));
        // The label and its list sit in the same container, so they are laid out and hidden within
        // the same group.
        QCOMPARE(gui::find<QLabel>(d, "LabelDecimal")->parentWidget(),
                 gui::find<QComboBox>(d, "ComboBoxDecimal")->parentWidget());

        // Start-up states.
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->isEnabled(), modify);
        QVERIFY(gui::find<QLabel>(d, "LabelDecimal")->isHidden());
        QVERIFY(gui::find<QComboBox>(d, "ComboBoxDecimal")->isHidden());
        QVERIFY(gui::find<QLabel>(d, "LabelAli32Bit")->isHidden());
        QVERIFY(gui::find<QComboBox>(d, "ComboBoxAli32Bit")->isHidden());
        QVERIFY(!gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled());

        // 确定 is the default button; a focused 取消 takes Enter for itself.
        QVERIFY(gui::find<QPushButton>(d, "ButtonOk")->isDefault());
        QVERIFY(!gui::find<QPushButton>(d, "ButtonCancel")->isDefault());
        // autoDefault makes a focused button answer Enter itself. Without it, Enter on 取消 would go
        // to the default button and confirm.
        QVERIFY(gui::find<QPushButton>(d, "ButtonCancel")->autoDefault());
    }

    void arrangement() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        // Sizes and positions are settled once the window has been laid out, so nothing is
        // measured before it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // The controls sit in nested groups, and each widget's own position is relative to its
        // parent. Mapping them to the dialog makes their rectangles comparable.
        const auto at = [d](const QWidget* w) {
            return QRect(w->mapTo(d, QPoint(0, 0)), w->size());
        };

        QVERIFY(d->width() >= 418 && d->width() <= 520);
        QVERIFY(d->height() >= 430 && d->height() <= 520);

        // Top row of three groups, left to right.
        const QRect plc = at(d->findChild<QGroupBox*>(QStringLiteral("GroupBoxPlcAddr")));
        const QRect reg = at(d->findChild<QGroupBox*>(QStringLiteral("GroupBoxRegType")));
        const QRect type = at(d->findChild<QGroupBox*>(QStringLiteral("GroupBoxDataType")));
        const QRect link = at(d->findChild<QGroupBox*>(QStringLiteral("GroupBoxLink")));
        // Equal tops mean one row. The strict comparisons below also rule out groups that overlap
        // or touch on the same column.
        QCOMPARE(plc.top(), reg.top());
        QCOMPARE(reg.top(), type.top());
        QVERIFY(plc.right() < reg.left());
        QVERIFY(reg.right() < type.left());
        QVERIFY(link.top() > plc.bottom());

        // Address first, decimals to its right, word order on the second line.
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 3);
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 3);
        QVERIFY(at(gui::find<QComboBox>(d, "ComboBoxDecimal")).left() >
                at(gui::find<QLineEdit>(d, "EditAddr")).right());
        // An edit and a list may differ in height, so their centres are compared and may lie up to
        // three units apart.
        QVERIFY(std::abs(at(gui::find<QComboBox>(d, "ComboBoxDecimal")).center().y() -
                         at(gui::find<QLineEdit>(d, "EditAddr")).center().y()) < 4);
        QVERIFY(at(gui::find<QComboBox>(d, "ComboBoxAli32Bit")).top() >
                at(gui::find<QLineEdit>(d, "EditAddr")).bottom());
        QVERIFY(at(gui::find<QLabel>(d, "LabelAli32Bit")).right() <
                at(gui::find<QComboBox>(d, "ComboBoxAli32Bit")).left());

        // The column below, in order; labels to the left of their controls.
        const QList<QPair<QWidget*, QWidget*>> column = {
            {gui::find<QLabel>(d, "LabelVarName"), gui::find<GbkLineEdit>(d, "EditVarName")},
            {gui::find<QLabel>(d, "LabelWrite"), gui::find<QComboBox>(d, "ComboBoxWrite")},
            {gui::find<QLabel>(d, "LabelSafe"), gui::find<QComboBox>(d, "ComboBoxSafe")},
            {gui::find<QLabel>(d, "LabelStore"), gui::find<QComboBox>(d, "ComboBoxStore")},
            {gui::find<QLabel>(d, "LabelUnit"), gui::find<GbkLineEdit>(d, "EditUnit")},
            {gui::find<QLabel>(d, "LabelPeriod"), gui::find<GbkLineEdit>(d, "EditPeriod")}};
        // Starts at the lower edge of the group above. Each control must then begin lower than the
        // one before it, so two controls in one row fail as surely as two that changed places.
        int lastTop = link.bottom();
        for (const auto& [label, control] : column) {
            QVERIFY2(at(control).top() > lastTop, qPrintable(control->objectName()));
            QVERIFY(at(label).right() < at(control).left());
            lastTop = at(control).top();
        }
        // The word for minutes belongs behind the number, to the right of the period's entry.
        QVERIFY(at(gui::find<QLabel>(d, "LabelMinute")).left() >
                at(gui::find<GbkLineEdit>(d, "EditPeriod")).right());

        // The buttons at the bottom, "确定" on the left.
        QVERIFY(at(gui::find<QPushButton>(d, "ButtonOk")).top() >
                at(gui::find<GbkLineEdit>(d, "EditPeriod")).bottom());
        QVERIFY(at(gui::find<QPushButton>(d, "ButtonOk")).right() <
                at(gui::find<QPushButton>(d, "ButtonCancel")).left());
        QCOMPARE(at(gui::find<QPushButton>(d, "ButtonOk")).top(),
                 at(gui::find<QPushButton>(d, "ButtonCancel")).top());
        d->close();
    }

    // Every text has the room it needs with the fonts at hand, and every
    // control lies inside the dialog.
    void nothingClipped_data() {
        QTest::addColumn<bool>("modify");
        QTest::newRow("new") << false;
        QTest::newRow("modify") << true;
    }
    void nothingClipped() {
        QFETCH(bool, modify);
        gui::Fixture f;
        VarDialog* d = modify ? static_cast<VarDialog*>(f.windows->formModify())
                              : static_cast<VarDialog*>(f.windows->formNew());
        VarTable& t = f.main().varTable();
        // The record is there for the edit dialog, which loads it on show. The new-variable dialog
        // does not read it, so the optional controls are brought up by hand further down.
        t[0] = sampleRecord("Temp", 3, 5, 1); // every optional control shown
        t.VarCount = 1;
        t.CurrentVarIndex = 0;
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        if (!modify) {
            // 3X with the float shows both the decimals and the word order, the same optional
            // controls that the 4X float record brings up in the edit dialog.
            choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 2);
            choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 5);
        }
        // Makes sure the optional controls are really there. Without this check the loop below
        // would pass over hidden ones and prove too little.
        QVERIFY(!gui::find<QComboBox>(d, "ComboBoxAli32Bit")->isHidden());
        const QRect inside = d->rect();
        for (QWidget* w : d->findChildren<QWidget*>()) {
            // Left out are hidden widgets, windows of their own such as a list's popup, and
            // children of a parent that is not visible. The last need their own test, because
            // isHidden() is false for a child whose parent alone was hidden.
            if (w->isHidden() || w->isWindow() || !w->parentWidget()->isVisible()) {
                continue;
            }
            const QRect r(w->mapTo(d, QPoint(0, 0)), w->size());
            QVERIFY2(inside.contains(r), qPrintable(w->objectName()));
            if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) ||
                qobject_cast<QComboBox*>(w)) {
                // A combo box's size hint is wide enough for its longest item.
                QVERIFY2(w->width() >= w->sizeHint().width() &&
                             w->height() >= w->minimumSizeHint().height(),
                         qPrintable(w->objectName()));
            }
            if (auto* g = qobject_cast<QGroupBox*>(w)) {
                // A group is measured twice: against its own minimum and against the plain width
                // of its title, which must fit on its own.
                QVERIFY2(g->width() >= g->minimumSizeHint().width(), qPrintable(g->title()));
                QVERIFY(g->width() >= g->fontMetrics().horizontalAdvance(g->title()));
            }
        }
        d->close();
    }

    // --- Rules between the controls --------------------------------------

    void regTypeRule() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        choose(gui::find<QComboBox>(d, "ComboBoxDecimal"),
               0); // hidden, but it still holds an index
        // Item 2 is a mark to follow: it is neither the starting item 0 nor the 4 that a float
        // sets. Any rule below that touched the decimals would show.
        gui::find<QComboBox>(d, "ComboBoxDecimal")->setCurrentIndex(2);

        // 3X: data type enabled at "有符号16位整数", decimals shown, word order not.
        const QString bitOnly =
            QStringLiteral("0X、1X 区的变量都是位变量：数据类型只在寄存器类型为 3X、4X 时可选。");
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->toolTip(),
                 bitOnly); // greyed out at 0X: says why
        // Leaving 0X enables the type and moves it from the bit, item 0, to the signed 16-bit
        // integer, item 1, because a bit cannot be chosen for 3X or 4X.
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 2);
        QVERIFY(gui::find<QComboBox>(d, "ComboBoxDataType")->isEnabled());
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->toolTip(), QString());
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 1);
        QVERIFY(shown(gui::find<QLabel>(d, "LabelDecimal")) &&
                shown(gui::find<QComboBox>(d, "ComboBoxDecimal")));
        QVERIFY(!shown(gui::find<QLabel>(d, "LabelAli32Bit")) &&
                !shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")));
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 2); // kept

        // A 32-bit type on 3X, then 4X: back to the 16-bit type, word order gone.
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 3);
        QVERIFY(shown(gui::find<QLabel>(d, "LabelAli32Bit")) &&
                shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")));
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 3);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 1);
        QVERIFY(!shown(gui::find<QLabel>(d, "LabelAli32Bit")) &&
                !shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")));
        QVERIFY(shown(gui::find<QComboBox>(d, "ComboBoxDecimal")));

        // 1X: bit variable, disabled, decimals and word order hidden.
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 4);
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 1);
        QVERIFY(!gui::find<QComboBox>(d, "ComboBoxDataType")->isEnabled());
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->toolTip(), bitOnly);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 0);
        QVERIFY(!shown(gui::find<QLabel>(d, "LabelDecimal")) &&
                !shown(gui::find<QComboBox>(d, "ComboBoxDecimal")));
        QVERIFY(!shown(gui::find<QLabel>(d, "LabelAli32Bit")) &&
                !shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")));
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 2); // kept
    }

    // Choosing 4X, "无符号32位整数", then 0X again; OK stores the word order the
    // hidden list still holds, and no decimals: a bit variable has none.
    void hiddenListsStillStored() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        d->show();
        // The register type comes first, because at 0X the type is disabled and choose() would
        // refuse it. Decimals and word order are set while they are on view and are hidden again
        // by the return to 0X.
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 3);
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 4);
        choose(gui::find<QComboBox>(d, "ComboBoxDecimal"), 2);
        choose(gui::find<QComboBox>(d, "ComboBoxAli32Bit"), 1);
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 0);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 0);
        QVERIFY(!gui::find<QComboBox>(d, "ComboBoxDataType")->isEnabled());
        QVERIFY(!shown(gui::find<QComboBox>(d, "ComboBoxDecimal")) &&
                !shown(gui::find<QLabel>(d, "LabelDecimal")));
        QVERIFY(!shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")) &&
                !shown(gui::find<QLabel>(d, "LabelAli32Bit")));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        QCOMPARE(int(t[0].RegType()), 0);
        QCOMPARE(int(t[0].DataType()), 0);
        // The hidden list still stands at item 2, but OK writes 0 for a bit variable. The word
        // order is stored as it stands, at 1.
        QCOMPARE(int(t[0].Decimal()), 0);
        QCOMPARE(int(t[0].Ali32Bit()), 1);
        // The packed byte holds the decimals in its low four bits and the word order in bit 4.
        // Decimals 0 and word order 1 give 0x10; the reserved bits are clear, as this slot was not
        // used before.
        QCOMPARE(int(t[0].bytes[4]), 0x10);
    }

    void dataTypeRule() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 3);

        // "位变量" cannot be chosen for 4X: the list jumps to "有符号16位整数".
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 2);
        // The steps of choose() by hand, without its last check: the item picked is 0 and the item
        // that must stay is 1.
        gui::find<QComboBox>(d, "ComboBoxDataType")->showPopup();
        gui::find<QComboBox>(d, "ComboBoxDataType")
            ->view()
            ->setCurrentIndex(gui::find<QComboBox>(d, "ComboBoxDataType")->model()->index(0, 0));
        QTest::keyClick(gui::find<QComboBox>(d, "ComboBoxDataType")->view(), Qt::Key_Return);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 1);
        QVERIFY(shown(gui::find<QLabel>(d, "LabelDecimal")) &&
                shown(gui::find<QComboBox>(d, "ComboBoxDecimal")));
        QVERIFY(!shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")));

        // Word order from index 3 on.
        const QList<QPair<int, bool>> wordOrder = {{1, false}, {2, false}, {3, true}, {4, true}};
        for (const auto& [type, visible] : wordOrder) {
            choose(gui::find<QComboBox>(d, "ComboBoxDataType"), type);
            QCOMPARE(shown(gui::find<QLabel>(d, "LabelAli32Bit")), visible);
            QCOMPARE(shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")), visible);
            QVERIFY(shown(gui::find<QComboBox>(d, "ComboBoxDecimal")));
        }
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(),
                 0); // integers leave decimals alone

        // Floating point: "4位小数", which the user may change afterwards.
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 5);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 4);
        QVERIFY(shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")));
        choose(gui::find<QComboBox>(d, "ComboBoxDecimal"), 2);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 2);
        // Choosing the float again sets it again.
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 5);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 4);
    }

    void storeRule() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        const QString storedOnly =
            QStringLiteral("只有存储的变量才有采集周期：请先把“存储方式”选为“存储”。");
        QVERIFY(!gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled());
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->toolTip(), storedOnly);
        // The entry follows the list at once in both directions, and the hint explaining why it is
        // greyed out goes and comes back with it.
        choose(gui::find<QComboBox>(d, "ComboBoxStore"), 1);
        QVERIFY(gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled());
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->toolTip(), QString());
        typeInto(gui::find<GbkLineEdit>(d, "EditPeriod"), QStringLiteral("30"));
        choose(gui::find<QComboBox>(d, "ComboBoxStore"), 0);
        QVERIFY(!gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled());
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->toolTip(), storedOnly);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->text(),
                 QStringLiteral("30")); // the text stays
    }

    // A selection set by code raises no change event.
    void codeSelectionRaisesNothing() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        // The rules hang on the choice a user makes, and setCurrentIndex() does not report one. At
        // 4X the type would be enabled, and with storing on the period would be, yet both stay
        // disabled. Code that fills the lists has to put the dependent controls right itself.
        gui::find<QComboBox>(d, "ComboBoxRegType")->setCurrentIndex(3);
        gui::find<QComboBox>(d, "ComboBoxStore")->setCurrentIndex(1);
        QVERIFY(!gui::find<QComboBox>(d, "ComboBoxDataType")->isEnabled());
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 0);
        QVERIFY(!gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled());
        // The float set by code neither shows the decimals nor moves them to 4, as a user's choice
        // would.
        gui::find<QComboBox>(d, "ComboBoxDataType")->setCurrentIndex(5);
        QVERIFY(gui::find<QComboBox>(d, "ComboBoxDecimal")->isHidden());
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 0);
    }

    // --- The name filter and the byte limits -----------------------------

    void nameCharPasses_data() {
        QTest::addColumn<QChar>("c");
        QTest::addColumn<bool>("passes");
        QTest::newRow("0") << QChar(u'0') << true;
        QTest::newRow("9") << QChar(u'9') << true;
        QTest::newRow("a") << QChar(u'a') << true;
        QTest::newRow("z") << QChar(u'z') << true;
        QTest::newRow("A") << QChar(u'A') << true;
        QTest::newRow("Z") << QChar(u'Z') << true;
        // Backspace reaches the filter as character 8 and must pass; tab and return are control
        // characters too and must not.
        QTest::newRow("backspace") << QChar(8) << true;
        QTest::newRow("underscore") << QChar(u'_') << false;
        QTest::newRow("minus") << QChar(u'-') << false;
        QTest::newRow("blank") << QChar(u' ') << false;
        QTest::newRow("tab") << QChar(9) << false;
        QTest::newRow("return") << QChar(13) << false;
        QTest::newRow("chinese") << QChar(u'中') << false;
        // This and the next row are letters by Unicode's reckoning. They guard against a filter
        // built on a general test for letters, which would let them through; just the ASCII
        // letters and digits may pass.
        QTest::newRow("fullwidth A") << QChar(u'Ａ') << false;
        QTest::newRow("e acute") << QChar(u'é') << false;
    }
    void nameCharPasses() {
        QFETCH(QChar, c);
        QFETCH(bool, passes);
        // The filter is a static function and needs no dialog, so it is tested character by
        // character here. nameTyped() and namePasted() show it at work in the entry.
        QCOMPARE(VarDialog::nameCharPasses(c), passes);
    }

    void nameTyped() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        // Seven of the characters are dropped one by one as they are typed: the minus, the
        // underscore, the blank, the full stop, 中, é and the exclamation mark. What is left is
        // abcd1Z.
        typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("a-b_c d.1中é!Z"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("abcd1Z"));
        QTest::keyClick(gui::find<GbkLineEdit>(d, "EditVarName"), Qt::Key_Backspace);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("abcd1"));
        // At most 10 letters and digits.
        typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("ABCDEFGHIJKLMN"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("ABCDEFGHIJ"));
        // Keys that type nothing keep working.
        QTest::keyClick(gui::find<GbkLineEdit>(d, "EditVarName"), Qt::Key_Home);
        QTest::keyClick(gui::find<GbkLineEdit>(d, "EditVarName"), Qt::Key_Delete);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("BCDEFGHIJ"));
    }

    void namePasted() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        // The entry starts with D, which would otherwise stand in front of the pasted text.
        gui::find<GbkLineEdit>(d, "EditVarName")->clear();
        QApplication::clipboard()->setText(QStringLiteral("Tank-1 温度_A"));
        gui::find<GbkLineEdit>(d, "EditVarName")->paste();
        // A paste within the limit is filtered, not refused: the minus, the blank, the two Chinese
        // characters and the underscore drop out and the other six characters go in.
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("Tank1A"));
        // Beyond the limit the paste is refused as a whole.
        QApplication::clipboard()->setText(QStringLiteral("abcdefghijk"));
        // Eleven letters pass the filter but not the limit of ten bytes. Typed, the first ones
        // would go in until the entry is full; pasted, they are all turned away and the old text
        // stays.
        gui::find<GbkLineEdit>(d, "EditVarName")->paste();
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("Tank1A"));
    }

    // A unit pasted with a line feed is stored as the field shows it: the
    // line feed became a blank, and the comma stays.
    void pastedUnitStoredAsShown() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        d->show();
        auto* unit = gui::find<GbkLineEdit>(d, "EditUnit");
        // Seven bytes, one below the unit's limit, so the length plays no part and the line feed
        // alone is on trial.
        QApplication::clipboard()->setText(QStringLiteral("L1\nL2,x"));
        unit->paste();
        QCOMPARE(unit->text(), QStringLiteral("L1 L2,x"));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        // The record must hold what the user saw: a blank where the line feed was. A raw line feed
        // in the slot would differ from the text on the screen.
        QCOMPARE(t[0].Unit(), QByteArray("L1 L2,x"));
    }

    // A name read from a project file may hold what cannot be typed; typing
    // more keeps it and filters only the new characters.
    void foreignNameKeptWhileTyping() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        // Loaded as the edit dialog loads a stored name, past the filter.
        const QValidator* filter = gui::find<GbkLineEdit>(d, "EditVarName")->validator();
        gui::find<GbkLineEdit>(d, "EditVarName")->setValidator(nullptr);
        gui::find<GbkLineEdit>(d, "EditVarName")->setText(QStringLiteral("温度_"));
        gui::find<GbkLineEdit>(d, "EditVarName")->setValidator(filter);
        // The cursor goes behind the old text, with nothing selected, so that insert() adds to the
        // name and does not replace part of it.
        gui::find<GbkLineEdit>(d, "EditVarName")->end(false);
        // insert() goes through the validator as typing does. The minus is dropped and the 7 is
        // taken, while the underscore already there stays, though it could not be typed.
        gui::find<GbkLineEdit>(d, "EditVarName")->insert(QStringLiteral("-7"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("温度_7"));
    }

    void byteLimits() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        d->show();
        // Four Chinese characters are eight bytes; a fifth does not fit.
        typeInto(gui::find<GbkLineEdit>(d, "EditUnit"), QStringLiteral("千瓦小时度"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->text(), QStringLiteral("千瓦小时"));
        typeInto(gui::find<GbkLineEdit>(d, "EditUnit"), QStringLiteral("m3/h"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->text(), QStringLiteral("m3/h"));
        // A character without a GBK form is refused, the rest stays whole.
        gui::find<GbkLineEdit>(d, "EditUnit")->clear();
        QApplication::clipboard()->setText(QStringLiteral("°C😀"));
        gui::find<GbkLineEdit>(d, "EditUnit")->paste();
        // °C alone would fit, but the emoji spoils the whole paste and the entry stays empty.
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->text(), QString());
        typeChars(gui::find<GbkLineEdit>(d, "EditUnit"), QStringLiteral("°C"));
        // The degree sign takes two bytes in GBK and the C one. Counted in characters the text
        // would be 2 long, so this also tells the two ways of counting apart.
        QCOMPARE(gbk::byteLength(gui::find<GbkLineEdit>(d, "EditUnit")->text()), 3);

        // The period is disabled until storing is chosen, and a disabled entry takes no keys.
        choose(gui::find<QComboBox>(d, "ComboBoxStore"), 1);
        typeInto(gui::find<GbkLineEdit>(d, "EditPeriod"), QStringLiteral("123456789"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->text(), QStringLiteral("12345678"));
    }

    // --- OK: refusals, conversions, what is written ----------------------

    void refusals_data() {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plc");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("focus"); // the entry the cursor goes back to
        const QString addrCap = QStringLiteral("变量地址错误！");
        const QString plcCap = QStringLiteral("站地址错误！");
        const QString nameCap = QStringLiteral("变量名称错误！");
        const QString range = QStringLiteral("变量地址超过范围，请修改！");
        const QString plcRange = QStringLiteral("站地址超出范围（0 到 255），请修改！");
        const QString empty = QStringLiteral("变量名称不允许为空，请修改！");
        const QString exists = QStringLiteral("变量名称已经存在，请修改！");
        const QString addr = QStringLiteral("EditAddr");
        const QString plc = QStringLiteral("EditPlcAddr");
        const QString name = QStringLiteral("EditVarName");

        // First value past the upper edge. The next row writes the same number, 65536, in
        // hexadecimal.
        QTest::newRow("address 65536") << "65536"
                                       << "T1"
                                       << "1" << range << addrCap << addr;
        QTest::newRow("address hex 10000") << "$10000"
                                           << "T1"
                                           << "1" << range << addrCap << addr;
        // Cut down to 16 bits, -1 would turn into 65535 and look valid. The range must be tested
        // on the full number, before it is stored.
        QTest::newRow("address -1") << "-1"
                                    << "T1"
                                    << "1" << range << addrCap << addr;
        // Far enough below zero to come back into range if it were cut to 16 bits: -70000 plus
        // 131072 is 61072.
        QTest::newRow("address -70000") << "-70000"
                                        << "T1"
                                        << "1" << range << addrCap << addr;
        // This is 2 to the power of 32, which a 32-bit conversion could cut to 0. It must be
        // refused as out of range, not as text that is no number.
        QTest::newRow("address beyond 32 bits") << "4294967296"
                                                << "T1"
                                                << "1" << range << addrCap << addr;
        QTest::newRow("address letters")
            << "abc"
            << "T1"
            << "1" << QStringLiteral("变量地址“abc”不是整数，请修改！") << addrCap << addr;
        QTest::newRow("address empty")
            << ""
            << "T1"
            << "1" << QStringLiteral("变量地址不允许为空，请修改！") << addrCap << addr;
        // Blanks in front are accepted, as conversions() shows, but one behind the number is not.
        // The message quotes the entry with its blank, so the user can see the cause.
        QTest::newRow("address trailing blank")
            << "12 "
            << "T1"
            << "1" << QStringLiteral("变量地址“12 ”不是整数，请修改！") << addrCap << addr;
        // The address comes before the name.
        QTest::newRow("bad address and empty name")
            << "x"
            << ""
            << "1" << QStringLiteral("变量地址“x”不是整数，请修改！") << addrCap << addr;
        QTest::newRow("name empty") << "1"
                                    << ""
                                    << "1" << empty << nameCap << name;
        QTest::newRow("name exists") << "1"
                                     << "Flow"
                                     << "1" << exists << nameCap << name;
        // The same name in slot 1, so a search that stopped after the first slot would miss it.
        QTest::newRow("name exists, later slot") << "1"
                                                 << "Level2"
                                                 << "1" << exists << nameCap << name;
        // The name tests come before the station address.
        QTest::newRow("name empty, bad station") << "1"
                                                 << ""
                                                 << "abc" << empty << nameCap << name;
        // A valid number out of range, where the row before has letters. Neither kind of bad
        // station may be reported ahead of the name.
        QTest::newRow("name exists, station 300") << "1"
                                                  << "Flow"
                                                  << "300" << exists << nameCap << name;
        QTest::newRow("station letters")
            << "1"
            << "T1"
            << "abc" << QStringLiteral("站地址“abc”不是整数，请修改！") << plcCap << plc;
        QTest::newRow("station empty")
            << "1"
            << "T1"
            << "" << QStringLiteral("站地址不允许为空，请修改！") << plcCap << plc;
        QTest::newRow("station decimal point")
            << "1"
            << "T1"
            << "1.5" << QStringLiteral("站地址“1.5”不是整数，请修改！") << plcCap << plc;
        QTest::newRow("station 256") << "1"
                                     << "T1"
                                     << "256" << plcRange << plcCap << plc;
        // Stored in eight bits, 300 would become 44, a valid station. It has to be refused, not
        // cut down.
        QTest::newRow("station 300") << "1"
                                     << "T1"
                                     << "300" << plcRange << plcCap << plc;
        QTest::newRow("station -1") << "1"
                                    << "T1"
                                    << "-1" << plcRange << plcCap << plc;
        // A bare x is enough to mark a hexadecimal number; 1FF is 511 and out of range, so the
        // refusal names the range and not the spelling.
        QTest::newRow("station hex 1FF") << "1"
                                         << "T1"
                                         << "x1FF" << plcRange << plcCap << plc;
    }
    void refusals() {
        QFETCH(QString, addr);
        QFETCH(QString, name);
        QFETCH(QString, plc);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(QString, focus);
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        t[0] = sampleRecord("Flow", 3, 1, 0);
        t[1] = sampleRecord("Level2", 3, 1, 0);
        // Two slots in use make slot 2 the one that OK would write, so its bytes are noted before
        // the attempt.
        t.VarCount = 2;
        const QByteArray before = t[2].toByteArray();

        d->show();
        // Focus is given to a widget in the active window. Without this wait, the check of where
        // the cursor went could fail for no fault of the dialog.
        QVERIFY(QTest::qWaitForWindowActive(d));
        // The entries accept any text given here, and the judgement is left to OK. The name rows
        // use letters and digits alone, so the filter does not interfere.
        gui::find<QLineEdit>(d, "EditAddr")->setText(addr);
        gui::find<GbkLineEdit>(d, "EditVarName")->setText(name);
        gui::find<QLineEdit>(d, "EditPlcAddr")->setText(plc);
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);

        const QList<dialogs::Shown>& boxes = dialogs::test::shownMessages();
        // One press of OK gives one message: the tests stop at the first fault, even in a row that
        // has two.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, text);
        QCOMPARE(boxes[0].caption, caption);
        QCOMPARE(boxes[0].icon, dialogs::Icon::Error);
        // The address's refusal names the range under its words, as the
        // station's names it in them.
        QCOMPARE(boxes[0].details, text == QStringLiteral("变量地址超过范围，请修改！")
                                       ? QStringLiteral("变量地址的范围是 0 到 65535。")
                                       : QString());
        // Open, entries kept, nothing written, the cursor in the entry at fault
        // with its text chosen, so typing replaces it.
        QVERIFY(d->isVisible());
        QCOMPARE(t.VarDialogConfirmed, quint8(0));
        QCOMPARE(t[2].toByteArray(), before);
        QCOMPARE(t.VarCount, quint16(2));
        QCOMPARE(gui::find<QLineEdit>(d, "EditAddr")->text(), addr);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), name);
        QCOMPARE(gui::find<QLineEdit>(d, "EditPlcAddr")->text(), plc);
        QVERIFY(QApplication::focusWidget());
        // The row names the entry at fault. With two faults it is the one that was reported, so
        // the message and the cursor agree.
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // For an empty entry both sides are empty, so the rows with no text pass here as well.
        QCOMPARE(edit->selectedText(), edit->text());
        d->close();
    }

    // What passes: both ranges up to their edges, in any of the conversion's
    // spellings, stored as the number typed.
    void conversions_data() {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("plc");
        QTest::addColumn<int>("storedAddr");
        QTest::addColumn<int>("storedPlc");
        QTest::newRow("initial texts") << "0"
                                       << "0" << 0 << 0;
        QTest::newRow("address 65535") << "65535"
                                       << "1" << 65535 << 1;
        // A dollar sign marks hexadecimal as 0x and a bare x do in other rows; 0xFFFF is 65535,
        // the upper edge.
        QTest::newRow("address hex") << "$FFFF"
                                     << "1" << 65535 << 1;
        QTest::newRow("address 0x") << "0x9C41"
                                    << "1" << 40001 << 1;
        QTest::newRow("leading blanks") << "  12"
                                        << "  7" << 12 << 7;
        QTest::newRow("station 255") << "1"
                                     << "255" << 1 << 255;
        // 0xFF is 255, the highest station, and fills all eight bits of its field.
        QTest::newRow("station hex") << "1"
                                     << "xFF" << 1 << 255;
        // A sign in front is allowed, and minus zero is zero, so it does not fall under the
        // refusal of negative numbers.
        QTest::newRow("signed zeros") << "-0"
                                      << "+0" << 0 << 0;
    }
    void conversions() {
        QFETCH(QString, addr);
        QFETCH(QString, plc);
        QFETCH(int, storedAddr);
        QFETCH(int, storedPlc);
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        d->show();
        gui::find<QLineEdit>(d, "EditAddr")->setText(addr);
        gui::find<QLineEdit>(d, "EditPlcAddr")->setText(plc);
        // The packed word is register type plus 8 times data type plus 64 times station. With 4X,
        // a 16-bit integer and station 255 that is 3 + 8 + 16320 = 16331, or 0x3FCB, so an overlap
        // between the fields would show in one of them.
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"),
               3); // bits of the neighbours must not leak
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(dialogs::test::shownMessages().size(), 0);
        QVERIFY(!d->isVisible());
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        QCOMPARE(int(t[0].Addr()), storedAddr);
        QCOMPARE(int(t[0].PlcAddr()), storedPlc);
        QCOMPARE(int(t[0].RegType()), 3);
        // Nobody chose the type: the rule for the register type moved it from 0 to 1, and that is
        // what must be stored.
        QCOMPARE(int(t[0].DataType()), 1);
        // The two reserved bits lie just above the station. Even 255 must not spill into them, and
        // they were clear before, so they must stay clear.
        QCOMPARE(t[0].bytes[3] & 0xC0, 0);
    }

    // First use, OK at once, through the add command of the main window.
    void firstUseRecord() {
        gui::Fixture f;
        VarTable& t = f.main().varTable();
        bool acted = false;
        // The callback has to be registered before the click, because the click opens the dialog
        // and does not return until it is closed. It runs while the dialog is open.
        gui::onNextModal([&](QWidget* w) {
            acted = true;
            QCOMPARE(w, static_cast<QWidget*>(f.windows->formNew()));
            QCOMPARE(t.VarDialogConfirmed, quint8(0));
            QTest::mouseClick(gui::find<QPushButton>(f.windows->formNew(), "ButtonOk"),
                              Qt::LeftButton);
        });
        gui::find<QPushButton>(f.main().listPage(), "ButtonNew")->click();
        // A callback that was not run would take its checks with it and leave the test green, so
        // the flag is asked for here.
        QVERIFY(acted);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        // The dialog writes the slot and sets VarDialogConfirmed; the add command then raises the
        // count.
        QCOMPARE(t.VarCount, quint16(1));
        // Station 0, 0X, bit, address 0, decimals 0, word order 0, "D", read-only,
        // safety off, not stored, no unit, period "5" (stored though disabled).
        QByteArray expected(VarRecord::Size, '\0');
        // The name begins at byte 5 and the period at byte 48. Everything else is zero because the
        // slot was not used before and the starting choices are all item 0.
        expected[5] = 'D';
        expected[48] = '5';
        QCOMPARE(t[0].toByteArray(), expected);
        QCOMPARE(gui::find<QTreeWidget>(f.main().listPage(), "ListView1")->topLevelItemCount(), 1);
    }

    // Every field from the controls, written with its own bits only.
    void everyFieldWritten() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        // Three slots in use, so the new record goes to slot 3, the first one behind them.
        t.VarCount = 3;
        t[0] = sampleRecord("A0", 0, 0, 0);
        t[1] = sampleRecord("A1", 0, 0, 0);
        t[2] = sampleRecord("A2", 0, 0, 0);
        // Slot 3 was used before (a deletion leaves a copy): reserved bits and
        // the tails behind the texts stay as they are.
        VarRecord stale = sampleRecord("LongName12", 0, 0, 0);
        // The old record differs from what is entered in nearly all fields, so one that was not
        // written would keep a wrong value: station 17, decimals 3 and safety 1, for example.
        t[3] = stale;
        d->show();
        gui::find<QLineEdit>(d, "EditPlcAddr")->setText(QStringLiteral("2"));
        choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 2);
        choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 5);
        choose(gui::find<QComboBox>(d, "ComboBoxDecimal"), 2);
        choose(gui::find<QComboBox>(d, "ComboBoxAli32Bit"), 1);
        gui::find<QLineEdit>(d, "EditAddr")->setText(QStringLiteral("1234"));
        typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Pv"));
        choose(gui::find<QComboBox>(d, "ComboBoxWrite"), 1);
        // Item 0 is chosen already, but the old slot holds 1. The stored 0 proves that the field
        // is written and not just added to.
        choose(gui::find<QComboBox>(d, "ComboBoxSafe"), 0);
        choose(gui::find<QComboBox>(d, "ComboBoxStore"), 1);
        typeInto(gui::find<GbkLineEdit>(d, "EditUnit"), QStringLiteral("米"));
        typeInto(gui::find<GbkLineEdit>(d, "EditPeriod"), QStringLiteral("10"));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);

        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        QCOMPARE(t.VarCount, quint16(3)); // the add command counts it, not the dialog
        const VarRecord& r = t[3];
        QCOMPARE(int(r.Addr()), 1234);
        QCOMPARE(int(r.RegType()), 2);
        QCOMPARE(int(r.DataType()), 5);
        QCOMPARE(int(r.PlcAddr()), 2);
        QCOMPARE(int(r.Decimal()), 2);
        QCOMPARE(int(r.Ali32Bit()), 1);
        QCOMPARE(r.VarName(), QByteArray("Pv"));
        QCOMPARE(int(r.Access()), 1);
        QCOMPARE(int(r.Safe()), 0);
        QCOMPARE(int(r.Store()), 1);
        QCOMPARE(r.Unit(), gbk::encode(QStringLiteral("米")));
        QCOMPARE(r.Period(), QByteArray("10"));
        // Packed word: RegType 2, DataType 5, PlcAddr 2 -> 0x00AA, reserved 0xC000.
        QCOMPARE(int(r.bytes[2]), 0xAA);
        QCOMPARE(int(r.bytes[3]), 0xC0);
        // The byte was 0xF3 with the old decimals of 3 and becomes 0xF2. The reserved bits 0xE0
        // and the word order bit 0x10 stay set.
        QCOMPARE(int(r.bytes[4]), 0xE0 | 0x10 | 2);
        // Terminators written; the old tails behind them kept.
        const QByteArray bytes = r.toByteArray();
        const QByteArray old = stale.toByteArray();
        QCOMPARE(bytes.mid(5, 3), QByteArray("Pv\0", 3));
        // LongName12 starts at byte 5, so its first three bytes become P, v and the zero. From
        // byte 8 on, gName12, its zero and the filling must still be there, up to byte 24.
        QCOMPARE(bytes.mid(8, 17), old.mid(8, 17));
        // 米 takes two bytes and its terminator a third, so the old tail of the unit begins at byte
        // 31. For the period, the two digits and a zero lead to byte 51.
        QCOMPARE(bytes.mid(28 + 3, 17), old.mid(28 + 3, 17));
        QCOMPARE(bytes.mid(48 + 3, 7), old.mid(48 + 3, 7));
    }

    void caseCountsInNames() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        // The two names differ in the case of one letter. The search for duplicates must take them
        // for two names and let the new one into slot 1.
        t[0] = sampleRecord("flow", 0, 0, 0);
        t.VarCount = 1;
        d->show();
        typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Flow"));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(dialogs::test::shownMessages().size(), 0);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        QCOMPARE(t[1].VarName(), QByteArray("Flow"));
    }

    // Slots from VarCount on are not used: their names are no duplicates.
    void unusedSlotsAreNoDuplicates() {
        gui::Fixture f;
        VarDialog* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        t[0] = sampleRecord("A", 0, 0, 0);
        // D is the name the dialog starts with, so OK pressed at once would be refused if the
        // search went beyond VarCount. Slot 1 is also the slot about to be written.
        t[1] = sampleRecord("D", 0, 0, 0); // a stale copy behind the end
        t.VarCount = 1;
        d->show();
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(dialogs::test::shownMessages().size(), 0);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
    }

    // The new-variable dialog opens as it was last closed, by OK or by Cancel.
    void newKeepsEntries() {
        gui::Fixture f;
        TFormNew* d = f.windows->formNew();
        VarTable& t = f.main().varTable();
        gui::onNextModal([&](QWidget*) {
            // Nearly every entry is moved away from its starting value, so one that was reset
            // would be noticed when the dialog opens again.
            gui::find<QLineEdit>(d, "EditPlcAddr")->setText(QStringLiteral("3"));
            choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 3);
            choose(gui::find<QComboBox>(d, "ComboBoxDataType"), 4);
            choose(gui::find<QComboBox>(d, "ComboBoxDecimal"), 1);
            gui::find<QLineEdit>(d, "EditAddr")->setText(QStringLiteral("100"));
            typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Energy"));
            choose(gui::find<QComboBox>(d, "ComboBoxStore"), 1);
            typeInto(gui::find<GbkLineEdit>(d, "EditUnit"), QStringLiteral("kWh"));
            typeInto(gui::find<GbkLineEdit>(d, "EditPeriod"), QStringLiteral("60"));
            QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        });
        gui::find<QPushButton>(f.main().listPage(), "ButtonNew")->click();
        QCOMPARE(t.VarCount, quint16(1));

        // The lists are checked for their selection and also for the state that depends on it,
        // enabled or shown. Restoring the selection alone would leave the controls at odds with
        // each other.
        const auto checkKept = [&] {
            QCOMPARE(gui::find<QLineEdit>(d, "EditPlcAddr")->text(), QStringLiteral("3"));
            QCOMPARE(gui::find<QComboBox>(d, "ComboBoxRegType")->currentIndex(), 3);
            QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 4);
            QVERIFY(gui::find<QComboBox>(d, "ComboBoxDataType")->isEnabled());
            QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 1);
            QVERIFY(!gui::find<QComboBox>(d, "ComboBoxDecimal")->isHidden());
            QVERIFY(!gui::find<QComboBox>(d, "ComboBoxAli32Bit")->isHidden());
            QCOMPARE(gui::find<QLineEdit>(d, "EditAddr")->text(), QStringLiteral("100"));
            QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("Energy"));
            QCOMPARE(gui::find<QComboBox>(d, "ComboBoxStore")->currentIndex(), 1);
            QVERIFY(gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled());
            QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->text(), QStringLiteral("kWh"));
            QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->text(), QStringLiteral("60"));
        };

        // Opened again: the same entries, so the same name is refused until changed.
        bool second = false;
        gui::onNextModal([&](QWidget*) {
            second = true;
            // The first round left this at 1. If it were not cleared, a later Cancel would look
            // like a confirmation to the command that opened the dialog.
            QCOMPARE(t.VarDialogConfirmed, quint8(0)); // cleared on show
            checkKept();
            QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
            QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("变量名称已经存在，请修改！"));
            // After the refusal the dialog stays open in the same modal run, so the name can be
            // changed and the dialog cancelled without opening it again.
            QVERIFY(d->isVisible());
            typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Energy2"));
            QTest::mouseClick(gui::find<QPushButton>(d, "ButtonCancel"), Qt::LeftButton);
        });
        gui::find<QPushButton>(f.main().listPage(), "ButtonNew")->click();
        QVERIFY(second);
        QCOMPARE(t.VarDialogConfirmed, quint8(0));
        QCOMPARE(t.VarCount, quint16(1));

        // Cancel keeps the entries too.
        bool third = false;
        gui::onNextModal([&](QWidget*) {
            third = true;
            // The name was typed and then cancelled, so it is in no slot. It can come from the
            // entry alone.
            QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("Energy2"));
            QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        });
        gui::find<QPushButton>(f.main().listPage(), "ButtonNew")->click();
        QVERIFY(third);
        QCOMPARE(t.VarCount, quint16(2));
        QCOMPARE(t[1].VarName(), QByteArray("Energy2"));
        QCOMPARE(int(t[1].DataType()), 4);
    }

    // The edit dialog loads every control from slot CurrentVarIndex on each show.
    void modifyLoads_data() {
        QTest::addColumn<int>("regType");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("store");
        QTest::addColumn<bool>("typeEnabled");
        QTest::addColumn<bool>("decimalsShown");
        QTest::addColumn<bool>("wordOrderShown");
        // The last three columns follow from the first two: the type can be chosen from 3X on,
        // where the decimals are also shown, and the word order needs a type of 3 or more.
        QTest::newRow("0X bit") << 0 << 0 << 0 << false << false << false;
        QTest::newRow("1X bit stored") << 1 << 0 << 1 << false << false << false;
        QTest::newRow("3X signed16") << 2 << 1 << 0 << true << true << false;
        QTest::newRow("4X unsigned16") << 3 << 2 << 1 << true << true << false;
        QTest::newRow("4X signed32") << 3 << 3 << 1 << true << true << true;
        QTest::newRow("3X float") << 2 << 5 << 0 << true << true << true;
    }
    void modifyLoads() {
        QFETCH(int, regType);
        QFETCH(int, dataType);
        QFETCH(int, store);
        QFETCH(bool, typeEnabled);
        QFETCH(bool, decimalsShown);
        QFETCH(bool, wordOrderShown);
        gui::Fixture f;
        TFormModify* d = f.windows->formModify();
        VarTable& t = f.main().varTable();
        // Slot 0 holds other values than slot 1, so a dialog that loaded the first slot and not
        // the current one would be found out.
        t[0] = sampleRecord("First", 3, 4, 1);
        t[1] = sampleRecord(gbk::encode(QStringLiteral("温度1")), regType, dataType, store);
        // The highest address: read as a signed number it would be shown as -1.
        t[1].setAddr(65535);
        t.VarCount = 2;
        t.CurrentVarIndex = 1;
        // Set to 1 by hand, so that the 0 expected after show() must come from the dialog.
        t.VarDialogConfirmed = 1;

        // The slot number and the records have to be in place before this call, because showing
        // the dialog is what loads them.
        d->show();
        QCOMPARE(t.VarDialogConfirmed, quint8(0));
        QCOMPARE(gui::find<QLineEdit>(d, "EditPlcAddr")->text(), QStringLiteral("17"));
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxRegType")->currentIndex(), regType);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), dataType);
        QCOMPARE(gui::find<QLineEdit>(d, "EditAddr")->text(), QStringLiteral("65535"));
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), 3);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxAli32Bit")->currentIndex(), 1);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(),
                 QStringLiteral("温度1")); // loaded as it stands
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxWrite")->currentIndex(), 1);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxSafe")->currentIndex(), 1);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxStore")->currentIndex(), store);
        // The entry's state has to come from the loaded value, since lists set by code do not run
        // the rules a user's choice does.
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled(), store != 0);
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->text(), QStringLiteral("℃"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->text(), QStringLiteral("15"));
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->isEnabled(), typeEnabled);
        QCOMPARE(shown(gui::find<QLabel>(d, "LabelDecimal")), decimalsShown);
        QCOMPARE(shown(gui::find<QComboBox>(d, "ComboBoxDecimal")), decimalsShown);
        QCOMPARE(shown(gui::find<QLabel>(d, "LabelAli32Bit")), wordOrderShown);
        QCOMPARE(shown(gui::find<QComboBox>(d, "ComboBoxAli32Bit")), wordOrderShown);

        // Changed and cancelled: the next show reloads from the slot.
        typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Other"));
        // Turns storing the other way round, so the period's state changes in every row before the
        // dialog is cancelled.
        choose(gui::find<QComboBox>(d, "ComboBoxStore"), store == 0 ? 1 : 0);
        gui::find<QLineEdit>(d, "EditAddr")->setText(QStringLiteral("5"));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonCancel"), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(t.VarDialogConfirmed, quint8(0));
        QCOMPARE(t[1].varNameText(), QStringLiteral("温度1"));

        t.CurrentVarIndex = 0;
        d->show();
        // A different slot and a closed dialog in between: nothing of Other, nor of the reversed
        // storing, may be left over from the round before.
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("First"));
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxRegType")->currentIndex(), 3);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDataType")->currentIndex(), 4);
        QVERIFY(gui::find<GbkLineEdit>(d, "EditPeriod")->isEnabled());
        QVERIFY(!gui::find<QComboBox>(d, "ComboBoxAli32Bit")->isHidden());
        d->close();
    }

    // OK without changes: its own name is no duplicate, and the slot is
    // rewritten with the same bytes (reserved bits and tails included).
    void modifyOwnName() {
        gui::Fixture f;
        TFormModify* d = f.windows->formModify();
        VarTable& t = f.main().varTable();
        t[0] = sampleRecord("Alpha", 2, 3, 1);
        t[1] = sampleRecord("Beta", 3, 5, 0);
        t[2] = sampleRecord("Gamma", 0, 0, 1);
        t.VarCount = 3;
        // The record has marks in its reserved bits and behind its texts, so equal bytes after OK
        // mean that each field went back into its own place and nothing else was touched.
        const QByteArray before = t[1].toByteArray();

        t.CurrentVarIndex = 1;
        d->show();
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(dialogs::test::shownMessages().size(), 0);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        QVERIFY(!d->isVisible());
        QCOMPARE(t[1].toByteArray(), before);

        // Another slot's name is still a duplicate.
        d->show();
        typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Gamma"));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("变量名称已经存在，请修改！"));
        QCOMPARE(t.VarDialogConfirmed, quint8(0));
        QCOMPARE(t[1].toByteArray(), before);

        // A shorter name over a longer one keeps the tail behind the terminator.
        typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Be"));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        QCOMPARE(t[1].VarName(), QByteArray("Be"));
        const QByteArray after = t[1].toByteArray();
        // Beta stood in bytes 5 to 8. Be takes 5 and 6 and its zero replaces the t in byte 7, so
        // the a in byte 8 is the first byte of the tail that must survive.
        QCOMPARE(int(after[7]), 0);
        QCOMPARE(after.mid(8, 17), before.mid(8, 17)); // "a", its zero, the old tail
        QCOMPARE(after[8], 'a');
    }

    // Texts that a project file brought beyond what can be typed (a Chinese
    // name, a unit over its limit) are shown whole and written back unchanged.
    void modifyKeepsFileTexts() {
        gui::Fixture f;
        TFormModify* d = f.windows->formModify();
        VarTable& t = f.main().varTable();
        t[0] = sampleRecord(gbk::encode(QStringLiteral("温度_1")), 3, 2, 1);
        // Twelve bytes where typing allows eight; the period below has nine. The name breaks the
        // character filter and not its limit, so both kinds of restriction are covered.
        t[0].setUnit("abcdefghijkl");
        t[0].setPeriod("123456789");
        t.VarCount = 1;
        t.CurrentVarIndex = 0;
        const QByteArray before = t[0].toByteArray();
        d->show();
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("温度_1"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditUnit")->text(), QStringLiteral("abcdefghijkl"));
        QCOMPARE(gui::find<GbkLineEdit>(d, "EditPeriod")->text(), QStringLiteral("123456789"));
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        // A limit or filter applied while loading would cut the texts, and OK would then write the
        // shortened ones over the originals.
        QCOMPARE(t[0].toByteArray(), before);
        // What the user types is still filtered.
        d->show();
        QTest::keyClick(gui::find<GbkLineEdit>(d, "EditVarName"), Qt::Key_End);
        // The name is six bytes long and leaves room up to ten, so it is the filter that keeps the
        // minus out and not the limit.
        typeChars(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("-"));
        QVERIFY(!gui::find<GbkLineEdit>(d, "EditVarName")->text().endsWith(u'-'));
        d->close();
    }

    // Through the edit command: the selected row's slot is rewritten in place.
    void modifyThroughEditCommand() {
        gui::Fixture f;
        TFormModify* d = f.windows->formModify();
        VarTable& t = f.main().varTable();
        bool acted = false;
        // Two variables added through the new-variable dialog.
        for (const char* name : {"One", "Two"}) {
            gui::onNextModal([&, name](QWidget*) {
                typeInto(gui::find<GbkLineEdit>(f.windows->formNew(), "EditVarName"),
                         QLatin1String(name));
                QTest::mouseClick(gui::find<QPushButton>(f.windows->formNew(), "ButtonOk"),
                                  Qt::LeftButton);
            });
            gui::find<QPushButton>(f.main().listPage(), "ButtonNew")->click();
        }
        QCOMPARE(t.VarCount, quint16(2));
        QTreeWidget* list = gui::find<QTreeWidget>(f.main().listPage(), "ListView1");
        // The row is made current and selected as well, so the edit command finds it whichever of
        // the two it goes by.
        list->setCurrentItem(list->topLevelItem(0));
        list->topLevelItem(0)->setSelected(true);
        gui::onNextModal([&](QWidget* w) {
            acted = true;
            QCOMPARE(w, static_cast<QWidget*>(d));
            QCOMPARE(gui::find<GbkLineEdit>(d, "EditVarName")->text(), QStringLiteral("One"));
            typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Uno"));
            QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        });
        gui::find<QPushButton>(f.main().listPage(), "ButtonModify")->click();
        QVERIFY(acted);
        // The edit command turned the selected row into a slot number before the dialog opened,
        // which is why One was loaded.
        QCOMPARE(t.CurrentVarIndex, qint16(0));
        QCOMPARE(t[0].VarName(), QByteArray("Uno"));
        QCOMPARE(t[1].VarName(), QByteArray("Two"));
        QCOMPARE(t.VarCount, quint16(2));
    }

    // Bytes a file may bring beyond a list's items leave that list with no
    // chosen item; OK then keeps those fields as they were.
    void modifyOutOfRangeBytes() {
        gui::Fixture f;
        TFormModify* d = f.windows->formModify();
        VarTable& t = f.main().varTable();
        t[0] = sampleRecord("Odd", 3, 1, 1);
        // The list for reading and writing has items 0 and 1, and the decimals go from 0 to 4, so
        // neither 2 nor 9 has an item to select.
        t[0].setAccess(2);
        t[0].setDecimal(9);
        t.VarCount = 1;
        t.CurrentVarIndex = 0;
        d->show();
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxWrite")->currentIndex(), -1);
        QCOMPARE(gui::find<QComboBox>(d, "ComboBoxDecimal")->currentIndex(), -1);
        QTest::mouseClick(gui::find<QPushButton>(d, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(t.VarDialogConfirmed, quint8(1));
        // With no item chosen the index is -1. Written as it stands it would replace the value
        // from the file, so the field has to be left out.
        QCOMPARE(int(t[0].Access()), 2);
        QCOMPARE(int(t[0].Decimal()), 9);
        QCOMPARE(t[0].bytes[4] & 0xE0, 0xE0);
    }

    // --- Enter, Escape, Cancel and the close box --------------------------

    // Enter confirms from any entry (确定 is the default button) and Escape
    // closes the dialog as 取消 does; a focused button takes Enter itself.
    void enterConfirmsEscapeCancels_data() {
        QTest::addColumn<bool>("modify");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key"); // 0: the close box
        QTest::addColumn<bool>("confirmed");
        // The targets cover entries, lists and the default button. The period is missing because
        // storing is off in both dialogs here, and a disabled entry cannot take the focus.
        const char* targets[] = {"EditPlcAddr",   "ComboBoxRegType", "EditAddr", "EditVarName",
                                 "ComboBoxWrite", "ComboBoxStore",   "EditUnit", "ButtonOk"};
        // Each dialog gets sixteen rows from the targets and three more below, 38 rows in all.
        for (const bool modify : {false, true}) {
            const char* dialog = modify ? "modify" : "new";
            for (const char* target : targets) {
                QTest::addRow("%s: Return in %s", dialog, target)
                    << modify << QString::fromLatin1(target) << int(Qt::Key_Return) << true;
                QTest::addRow("%s: Escape in %s", dialog, target)
                    << modify << QString::fromLatin1(target) << int(Qt::Key_Escape) << false;
            }
            QTest::addRow("%s: keypad Enter", dialog)
                << modify << QStringLiteral("EditAddr") << int(Qt::Key_Enter) << true;
            // The one row where Return does not confirm: the focused button answers the key before
            // the default button can.
            QTest::addRow("%s: Return on 取消", dialog)
                << modify << QStringLiteral("ButtonCancel") << int(Qt::Key_Return) << false;
            QTest::addRow("%s: close box", dialog)
                << modify << QStringLiteral("EditVarName") << 0 << false;
        }
    }
    void enterConfirmsEscapeCancels() {
        QFETCH(bool, modify);
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        gui::Fixture f;
        VarTable& t = f.main().varTable();
        t[0] = sampleRecord("Keep", 3, 1, 0);
        t.VarCount = 1;
        t.CurrentVarIndex = 0;
        // Taken while VarDialogConfirmed is still 0. The comparison at the end therefore sets it
        // back to 0 first, after its value has been checked.
        const QByteArray before = tableBytes(t);
        VarDialog* d = modify ? static_cast<VarDialog*>(f.windows->formModify())
                              : static_cast<VarDialog*>(f.windows->formNew());
        bool acted = false;
        gui::onNextModal([&](QWidget*) {
            acted = true;
            // Whatever fails below, the modal loop ends.
            const auto closer = qScopeGuard([d] {
                if (d->isVisible()) {
                    d->done(-1);
                }
            });
            if (!modify) {
                // A name of its own also makes the written slot recognisable. The edit dialog is
                // left as loaded, so its OK must change nothing.
                typeInto(gui::find<GbkLineEdit>(d, "EditVarName"),
                         QStringLiteral("Fresh")); // OK would succeed
            }
            auto* w = d->findChild<QWidget*>(target);
            QVERIFY(w);
            w->setFocus();
            // The focus arrives once the window is active, which may take a few turns of the event
            // loop. A key sent earlier would test the wrong widget.
            QTRY_COMPARE(QApplication::focusWidget(), w);
            if (key == 0) {
                d->close();
            } else {
                QTest::keyClick(w, Qt::Key(key));
            }
        });
        const int result = d->exec();
        QVERIFY(acted);
        QVERIFY(dialogs::test::shownMessages().isEmpty());
        QCOMPARE(result, int(confirmed ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(t.VarDialogConfirmed, quint8(confirmed ? 1 : 0));
        if (confirmed && !modify) {
            // The new record is in slot 1 although VarCount is still 1: run without the add
            // command, the dialog writes the slot and leaves the counting to others.
            QCOMPARE(t[1].VarName(), QByteArray("Fresh"));
            QCOMPARE(t[0].toByteArray(), before.left(VarRecord::Size));
        } else {
            // Cancelled, or the edit dialog confirmed without changes: every
            // byte as it was.
            t.VarDialogConfirmed = 0;
            // Compares all slots, the count and the current index, not just the record on view.
            QCOMPARE(tableBytes(t), before);
        }
    }

    void cancelWritesNothing() {
        gui::Fixture f;
        VarTable& t = f.main().varTable();
        t[0] = sampleRecord("Keep", 3, 1, 0);
        t.VarCount = 1;
        t.CurrentVarIndex = 0;
        const QByteArray before = tableBytes(t);
        TFormModify* d = f.windows->formModify();
        gui::onNextModal([&](QWidget*) {
            // The changes go through the real controls, including a register type that resets the
            // data type, so Cancel has more than one altered field to throw away.
            typeInto(gui::find<GbkLineEdit>(d, "EditVarName"), QStringLiteral("Changed"));
            choose(gui::find<QComboBox>(d, "ComboBoxRegType"), 0);
            QTest::mouseClick(gui::find<QPushButton>(d, "ButtonCancel"), Qt::LeftButton);
        });
        // exec() shows the dialog, which loads slot 0, and the callback then closes it. The result
        // comes back here after 取消 was pressed.
        QCOMPARE(d->exec(), int(QDialog::Rejected));
        QCOMPARE(t.VarDialogConfirmed, quint8(0));
        QCOMPARE(tableBytes(t), before);
    }
};

// Expands to the main() that creates the application and runs the slots. The class with Q_OBJECT
// is defined in a source file and not in a header, so its generated code has to be included after
// it, below.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
