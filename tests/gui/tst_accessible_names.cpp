// What a screen reader hears: every control on both tabs has a name through
// Qt's accessibility interface, each settings field's name holds its label, and
// the password eye is a named toggle whose state can be read.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "ui/SettingsTab.h"
#include "ui/widgets/GbkLineEdit.h"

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
        m.PageControl1->setCurrentIndex(tab);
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
