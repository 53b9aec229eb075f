// What a screen reader hears: every control on both tabs has a name through
// Qt's accessibility interface, each settings field's name holds its label, the
// password eye is a named toggle whose state can be read, and each list box is
// read by its label with its value, its items (the chosen one selected) and
// whether it is dropped down.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "ui/UnitNew.h"
#include "ui/VarDialog.h"
#include "ui/widgets/GbkLineEdit.h"
#include "ui/widgets/PortComboBox.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

namespace {

QString nameOf(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

bool isControl(QWidget* w) {
    // The line edit inside a combo box or a spin box, and the header of a list,
    // are parts of that control, which carries the name.
    if (qobject_cast<QComboBox*>(w->parentWidget()) ||
        qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
        qobject_cast<QAbstractItemView*>(w->parentWidget())) {
        return false;
    }
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QProgressBar*>(w) ||
           qobject_cast<QTabBar*>(w);
}

// The controls on view, with what each is called.
QStringList unnamedVisibleControls(TFormMain& m) {
    QStringList unnamed;
    for (QWidget* w : m.findChildren<QWidget*>()) {
        if (isControl(w) && w->isVisible() && nameOf(w).trimmed().isEmpty()) {
            unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                     QLatin1String(w->metaObject()->className()));
        }
    }
    return unnamed;
}

// A list box as a screen reader finds it.
struct ListReading {
    QString name;
    QString value;
    int children = 0;
    QStringList items;    // the children of its first child, the list
    QStringList selected; // those of them that are selected
};

ListReading readList(QWidget* box) {
    ListReading r;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    if (!a || a->role() != QAccessible::ComboBox) {
        return r;
    }
    r.name = a->text(QAccessible::Name);
    r.value = a->text(QAccessible::Value);
    r.children = a->childCount();
    QAccessibleInterface* list = a->child(0);
    if (!list || list->role() != QAccessible::List || list->parent() != a ||
        a->indexOfChild(list) != 0) {
        return r;
    }
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        r.items << item->text(QAccessible::Name);
        if (item->state().selected) {
            r.selected << item->text(QAccessible::Name);
        }
    }
    return r;
}

// The selected items of a list a screen reader already holds: it asks the
// items again, not the box for its list.
QStringList selectedIn(QAccessibleInterface* list) {
    QStringList selected;
    for (int i = 0; i < list->childCount(); ++i) {
        if (list->child(i)->state().selected) {
            selected << list->child(i)->text(QAccessible::Name);
        }
    }
    return selected;
}

bool expanded(QWidget* box) {
    return QAccessible::queryAccessibleInterface(box)->state().expanded;
}

// Drops the list down, arrows to another item and closes the list without
// choosing: expanded while open, and the chosen item is again the one read.
void arrowAndClose(QComboBox* box) {
    const QString chosen = box->currentText();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box)->child(0);
    QVERIFY(!expanded(box));
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QVERIFY(expanded(box));
    const int other = box->currentIndex() == 0 ? 1 : 0;
    box->view()->setCurrentIndex(box->model()->index(other, 0));
    box->hidePopup();
    QTRY_VERIFY(!box->view()->isVisible());
    QVERIFY(!expanded(box));
    QCOMPARE(box->currentText(), chosen);
    QCOMPARE(selectedIn(list), QStringList{chosen});
    QCOMPARE(readList(box).value, chosen);
}

} // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void everyVisibleControlNamed_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("protocol");
        QTest::newRow("list tab") << 0 << 0;
        QTest::newRow("settings, MQTT") << 1 << 0;
        QTest::newRow("settings, TCP") << 1 << 1;
        QTest::newRow("settings, 组态云") << 1 << 2;
    }
    void everyVisibleControlNamed() {
        QFETCH(int, tab);
        QFETCH(int, protocol);
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.project().setProtocol(protocol);
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(tab);
        const QStringList unnamed = unnamedVisibleControls(m);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    void fieldNamedByItsLabel_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        const QList<std::pair<const char*, const char*>> fields = {
            {"ComboBoxBaud", "波特率"},
            {"ComboBoxBits", "数据位"},
            {"ComboBoxCheck", "校验位"},
            {"ComboBoxStop", "停止位"},
            {"RzSpinEditComInt", "串口回复等待时间"},
            {"RzSpinEditIInt", "指令间隔时间"},
            {"ComboBoxNetChOneNETProt", "协议"},
            {"EditHartStepMQTT", "心跳间隔"},
            {"EditAddrMQTT", "MQTT域名"},
            {"EditPortMQTT", "MQTT端口号"},
            {"EditUserMQTT", "MQTT用户名"},
            {"EditPswMQTT", "MQTT密码"},
            {"EditGetMesMQTT", "订阅消息主题"},
            {"EditSendMesMQTT", "发布消息主题"},
            {"EditClientIDMQTT", "客户ID"},
            {"EditGetMesReqMQTT", "订阅消息回复"},
            {"EditHartTCP", "心跳包"},
            {"EditHartStepTCP", "心跳间隔"},
            {"EditAddrTCP", "域名"},
            {"EditPortTCP", "端口号"},
            {"CheckBox1", "注册包"},
            {"EditREGPagTCP", "注册包"},
            {"EditAddrZTY", "域名"},
            {"EditPortZTY", "端口号"},
            {"EditDeviceIDZTY", "设备ID"},
            {"EditPswZTY", "设备密钥"},
            {"RzSpinEdit1", "设备定时上传时间"},
            {"ComboBoxDownCom", "下载端口"},
        };
        for (const auto& [control, label] : fields) {
            QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(label);
        }
    }
    void fieldNamedByItsLabel() {
        QFETCH(QString, control);
        QFETCH(QString, label);
        gui::Fixture f;
        TFormMain& m = f.main();
        auto* w = m.findChild<QWidget*>(control);
        QVERIFY(w);
        QVERIFY2(nameOf(w).contains(label), qPrintable(nameOf(w)));
    }

    // What a field is and the hint beside it: the station field is named by
    // what it is (its label says only "地址"), both address fields carry their
    // range, the interval fields the text behind them, and each device step's
    // button its step label (as its label, and first in its description).
    void namesAndDescriptions_data() {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("label"); // the label tied to it, by objectName
        QTest::newRow("station") << true << "EditPlcAddr"
                                 << "站地址"
                                 << "0 到 255"
                                 << "LabelPlcAddr";
        QTest::newRow("address") << true << "EditAddr"
                                 << "变量地址"
                                 << "0 到 65535"
                                 << "LabelAddr";
        QTest::newRow("MQTT heartbeat") << false << "EditHartStepMQTT"
                                        << "心跳间隔"
                                        << "（秒），默认300" << QString();
        QTest::newRow("TCP heartbeat") << false << "EditHartStepTCP"
                                       << "心跳间隔"
                                       << "6-300秒，0表示关闭" << QString();
        QTest::newRow("第一步") << false << "Button1"
                                << "进入配置"
                                << "第一步：进入配置 (F6)"
                                << "Label11";
        QTest::newRow("第二步") << false << "ButtonDownload"
                                << "下载配置"
                                << "第二步：下载配置 (F7)"
                                << "Label12";
        QTest::newRow("第三步") << false << "Button2"
                                << "重启设备"
                                << "第三步"
                                << "Label13";
    }
    void namesAndDescriptions() {
        QFETCH(bool, dialog);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, label);
        gui::Fixture f;
        QWidget* window = &f.main();
        if (dialog) {
            window = f.windows->formNew();
        }
        auto* w = window->findChild<QWidget*>(control);
        QVERIFY(w);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QCOMPARE(a->text(QAccessible::Name), name);
        QCOMPARE(a->text(QAccessible::Description), description);
        if (!label.isEmpty()) {
            auto* l = window->findChild<QWidget*>(label);
            QVERIFY(l);
            QList<QAccessibleInterface*> labels;
            for (const auto& [other, relation] : a->relations(QAccessible::Label)) {
                labels << other;
            }
            QVERIFY(labels.contains(QAccessible::queryAccessibleInterface(l)));
        }
    }

    // The 生产 button in the menu bar's corner, reached with Tab, is in the
    // tree a screen reader walks: a child of the window, named, a button.
    void productionButtonInTheTree() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        auto* button = gui::find<QToolButton>(&m, "ButtonProduction");
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&m);
        QAccessibleInterface* found = nullptr;
        for (int i = 0; i < window->childCount(); ++i) {
            if (window->child(i) && window->child(i)->object() == button) {
                found = window->child(i);
                QCOMPARE(window->indexOfChild(found), i);
            }
        }
        QVERIFY(found);
        QCOMPARE(found->text(QAccessible::Name), QStringLiteral("生产"));
        QVERIFY(found->role() == QAccessible::ButtonMenu || found->role() == QAccessible::Button ||
                found->role() == QAccessible::ButtonDropDown);
    }

    // The window opens with the keyboard on the port list, the first step
    // towards the unit, not on nothing.
    void focusAtStart() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        auto* ports = gui::find<PortComboBox>(&m, "ComboBoxDownCom");
        QVERIFY(QApplication::focusWidget());
        QVERIFY(QApplication::focusWidget() == ports ||
                ports->isAncestorOf(QApplication::focusWidget()));
    }

    // The settings tab's lists: name, value, items with the chosen one
    // selected; a choice made while closed moves the value and the selection.
    void settingsListRead_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("chosen");
        QTest::newRow("波特率") << "ComboBoxBaud"
                                << "波特率"
                                << QStringList{"9600", "19200", "38400", "57600", "115200"} << 0;
        QTest::newRow("数据位") << "ComboBoxBits"
                                << "数据位" << QStringList{"7", "8"} << 1;
        QTest::newRow("校验位") << "ComboBoxCheck"
                                << "校验位" << QStringList{"NONE", "ODD", "EVEN"} << 0;
        QTest::newRow("停止位") << "ComboBoxStop"
                                << "停止位" << QStringList{"1", "2"} << 0;
        QTest::newRow("协议") << "ComboBoxNetChOneNETProt"
                              << "协议" << QStringList{"MQTT协议", "TCP协议", "组态云协议"} << 0;
    }
    void settingsListRead() {
        QFETCH(QString, control);
        QFETCH(QString, label);
        QFETCH(QStringList, items);
        QFETCH(int, chosen);
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        gui::find<QTabWidget>(&m, "PageControl1")->setCurrentIndex(1);
        auto* box = m.findChild<QComboBox*>(control);
        QVERIFY(box);

        ListReading r = readList(box);
        QCOMPARE(r.name, label);
        QCOMPARE(r.value, items[chosen]);
        QCOMPARE(r.children, 1); // the list only: nothing to type into
        QCOMPARE(r.items, items);
        QCOMPARE(r.selected, QStringList{items[chosen]});

        const int last = int(items.size()) - 1;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box)->child(0);
        box->setCurrentIndex(last);
        QCOMPARE(selectedIn(list), QStringList{items[last]});
        r = readList(box);
        QCOMPARE(r.name, label);
        QCOMPARE(r.value, items[last]);
        QCOMPARE(r.selected, QStringList{items[last]});

        arrowAndClose(box);
    }

    // The port list reads the same, and its edit, where a path is typed, is
    // named as the list.
    void portListAndItsEdit() {
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        PortComboBox* box = gui::find<PortComboBox>(&m, "ComboBoxDownCom");
        {
            const QSignalBlocker quiet(box);
            box->clear();
            box->addItems({QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")});
            box->setCurrentIndex(1);
        }
        box->setEditText(QStringLiteral("/dev/ttyACM7"));
        const ListReading r = readList(box);
        QCOMPARE(r.name, QStringLiteral("下载端口"));
        QCOMPARE(r.value, QStringLiteral("/dev/ttyACM7"));
        QCOMPARE(r.children, 2);
        QCOMPARE(r.items, QStringList({QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")}));
        QCOMPARE(r.selected, QStringList{QStringLiteral("ttyUSB0")});

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a->state().editable);
        QAccessibleInterface* edit = a->child(1);
        QVERIFY(edit);
        QCOMPARE(edit->role(), QAccessible::EditableText);
        QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("下载端口"));
        QCOMPARE(edit->text(QAccessible::Value), QStringLiteral("/dev/ttyACM7"));
        QCOMPARE(a->indexOfChild(edit), 1);
    }

    // The variable dialog's seven lists are read by their labels, not by the
    // item they show.
    void dialogListsRead_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("count");
        QTest::newRow("寄存器类型") << "ComboBoxRegType"
                                    << "寄存器类型"
                                    << "4X (D) " << 4;
        QTest::newRow("数据类型") << "ComboBoxDataType"
                                  << "数据类型"
                                  << "10进制浮点数" << 6;
        QTest::newRow("数据格式") << "ComboBoxDecimal"
                                  << "数据格式"
                                  << "4位小数" << 5;
        QTest::newRow("字节顺序") << "ComboBoxAli32Bit"
                                  << "32位寄存器高低字节顺序"
                                  << "ABCD/4321/前高后低" << 2;
        QTest::newRow("读写类型") << "ComboBoxWrite"
                                  << "读写类型"
                                  << "只读" << 2;
        QTest::newRow("安全配置") << "ComboBoxSafe"
                                  << "安全配置"
                                  << "不启用" << 2;
        QTest::newRow("存储方式") << "ComboBoxStore"
                                  << "存储方式"
                                  << "不存储" << 2;
    }
    void dialogListsRead() {
        QFETCH(QString, control);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(int, count);
        gui::Fixture f;
        TFormNew* d = f.windows->formNew();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // 4X, floating point: every list on view, three of them moved by the rules.
        gui::find<QComboBox>(d, "ComboBoxRegType")->setCurrentIndex(3);
        d->ComboBoxRegTypeChange();
        gui::find<QComboBox>(d, "ComboBoxDataType")->setCurrentIndex(5);
        d->ComboBoxDataTypeChange();
        auto* box = d->findChild<QComboBox*>(control);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY(!box->isEditable());

        const ListReading r = readList(box);
        QCOMPARE(r.name, label);
        QCOMPARE(r.value, value);
        QCOMPARE(r.children, 1);
        QCOMPARE(r.items.size(), count);
        QCOMPARE(r.selected, QStringList{value});

        arrowAndClose(box);
        d->reject();
    }

    void passwordEye_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("MQTT") << QStringLiteral("EditPswMQTT");
        QTest::newRow("组态云") << QStringLiteral("EditPswZTY");
    }
    void passwordEye() {
        QFETCH(QString, edit);
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        auto* e = m.findChild<QLineEdit*>(edit);
        QVERIFY(e);
        QToolButton* eye = nullptr;
        for (QToolButton* b : e->findChildren<QToolButton*>()) {
            if (nameOf(b) == QStringLiteral("显示密码")) {
                eye = b;
            }
        }
        QVERIFY(eye);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(eye);
        QVERIFY(a->state().checkable);
        QVERIFY(!a->state().checked);
        QCOMPARE(e->echoMode(), QLineEdit::Password);
        eye->click();
        QVERIFY(a->state().checked);
        QCOMPARE(e->echoMode(), QLineEdit::Normal);
        eye->click();
        QVERIFY(!a->state().checked);
        QCOMPARE(e->echoMode(), QLineEdit::Password);
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
