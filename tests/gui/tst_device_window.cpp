// The port band and the four device buttons of the main window: the port opened
// from the settings, the caption that follows it, the refusals, and the unit's
// answers, against a scripted link or the simulated unit on a pseudo-terminal.

#include "TestMode.h"

#include "DtuSim.h"
#include "GuiHelpers.h"
#include "device/CommLink.h"
#include "device/Exchange.h"
#include "device/PortList.h"
#include "device/RealWaiter.h"
#include "device/SerialLink.h"
#include "text/GbkText.h"
#include "ui/widgets/PortComboBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

// A unit behind a scripted line: once a command has gone out, the answer waits
// to be read.
class FakeLink : public CommLink {
public:
    bool Active() const override { return active; }
    void PurgeRead() override { inbox.clear(); }
    int Write(const QByteArray& bytes) override {
        writes.append(bytes);
        inbox += answer;
        return int(bytes.size());
    }
    int Read(char* buffer, int maxCount) override {
        const int n = int(qMin<qsizetype>(maxCount, inbox.size()));
        memcpy(buffer, inbox.constData(), size_t(n));
        inbox.remove(0, n);
        return n;
    }
    bool active = true;
    QByteArray answer;
    QByteArray inbox;
    QList<QByteArray> writes;
};

// A clock that moves only when waited on, and runs a test's action during the
// first wait (while the command is in progress).
class HookWaiter : public Waiter {
public:
    void wait(int ms, bool) override {
        now += quint32(ms);
        if (duringWait) {
            auto action = std::move(duringWait);
            duringWait = nullptr;
            action();
        }
    }
    quint32 tickCount() const override { return now; }
    quint32 now = 0;
    std::function<void()> duringWait;
};

const QString PortClosed = QStringLiteral("请先打开串口！");
const QString Opened = QStringLiteral("关闭串口");
const QString Closed = QStringLiteral("打开串口");

QPushButton* button(TFormMain& m, const QString& name) {
    return m.findChild<QPushButton*>(name);
}

// Opens the simulated unit's terminal the way a user does: its path typed into
// the port list, then "打开串口".
bool openTyped(TFormMain& m, const QString& path) {
    m.ComboBoxDownCom->setEditText(path);
    m.ButtonOpen->click();
    return m.serialLink().Active();
}

} // namespace

class TestDeviceWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void buttonsNeedAnOpenPort_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("进入配置") << "Button1";
        QTest::newRow("查询设备信息") << "ButtonReadVer";
        QTest::newRow("查询信号强度") << "ButtonReadStrong";
        QTest::newRow("重启设备") << "Button2";
    }
    void buttonsNeedAnOpenPort() {
        QFETCH(QString, name);
        FakeLink link;
        link.active = false;
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        m.setWaiterForTest(&waiter);
        m.RichEdit1->setPlainText(QStringLiteral("earlier answer"));
        button(m, name)->click();
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), PortClosed);
        QVERIFY(link.writes.isEmpty());
        QCOMPARE(waiter.now, 0u);
        QCOMPARE(m.RichEdit1->toPlainText(), QStringLiteral("earlier answer"));
    }

    void openFromTheSettings_data() {
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("letter");
        QTest::newRow("NONE") << 0 << "N";
        QTest::newRow("ODD") << 1 << "O";
        QTest::newRow("EVEN") << 2 << "E";
    }
    void openFromTheSettings() {
        QFETCH(int, check);
        QFETCH(QString, letter);
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.ComboBoxCheck->setCurrentIndex(check);
        QVERIFY2(openTyped(m, sim.path), qPrintable(dialogs::test::lastMessage()));
        QCOMPARE(m.serialLink().portParams(),
                 QStringLiteral("%1,9600,%2,8,1").arg(sim.path, letter));
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void captionFollowsThePort() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QCOMPARE(m.ButtonOpen->text(), Closed);
        QVERIFY(openTyped(m, sim.path));
        QTRY_COMPARE(m.ButtonOpen->text(), Opened);

        // Closing gathers the settings too.
        m.ComboBoxCheck->setCurrentIndex(2);
        m.ButtonOpen->click();
        QVERIFY(!m.serialLink().Active());
        QCOMPARE(uart::parityIndex(m.deviceSettings().UartWord), 2);
        QTRY_COMPARE(m.ButtonOpen->text(), Closed);

        // The typed path is still there: a second click opens it again.
        m.ButtonOpen->click();
        QVERIFY(m.serialLink().Active());
        QTRY_COMPARE(m.ButtonOpen->text(), Opened);
    }

    void choosingAnotherRowClosesThePort() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        QTRY_COMPARE(m.ButtonOpen->text(), Opened);
        {
            const QSignalBlocker quiet(m.ComboBoxDownCom);
            m.ComboBoxDownCom->addItem(QStringLiteral("ttyS0"));
            m.ComboBoxDownCom->setCurrentIndex(-1);
        }
        QTest::keyClick(m.ComboBoxDownCom, Qt::Key_Down);
        QCOMPARE(m.ComboBoxDownCom->currentIndex(), 0);
        QVERIFY(!m.serialLink().Active());
        QTRY_COMPARE(m.ButtonOpen->text(), Closed);
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void dropDownRefillsWithoutClosing() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        // The user's focus is in the list's edit, where typing is a change of choice.
        m.activateWindow();
        m.ComboBoxDownCom->lineEdit()->setFocus();
        QTRY_VERIFY(m.ComboBoxDownCom->lineEdit()->hasFocus());
        m.ComboBoxDownCom->showPopup();
        m.ComboBoxDownCom->hidePopup();

        const QList<PortEntry> ports = EnumeratePorts();
        QCOMPARE(m.ComboBoxDownCom->count(), ports.size());
        for (qsizetype i = 0; i < ports.size(); ++i) {
            QCOMPARE(m.ComboBoxDownCom->itemText(int(i)), ports[i].friendlyName);
            QCOMPARE(m.portNames().value(i), ports[i].systemName);
        }
        QCOMPARE(m.ComboBoxDownCom->currentIndex(), -1);
        QCOMPARE(m.ComboBoxDownCom->currentText(), QString());
        QVERIFY(m.serialLink().Active());
        // With no choice left, the next click closes without reading the list.
        m.ButtonOpen->click();
        QVERIFY(!m.serialLink().Active());
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void openingRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing chosen")
            << ""
            << "请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！";
        QTest::newRow("blank")
            << "   "
            << "请先在“下载端口”中选择串口，或输入串口名称（如 COM3、/dev/ttyUSB0）！";
        QTest::newRow("comma") << "/dev/pts/1,x"
                               << "串口名称中不能含有逗号！";
        QTest::newRow("missing port")
            << "/dev/no-such-dtu"
            << "串行口:“/dev/no-such-dtu”- 不能打开串行口，找不到该端口，请检查端口名和设备连接";
    }
    void openingRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        gui::Fixture f;
        TFormMain& m = f.main();
        QVERIFY(!openTyped(m, typed));
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QCOMPARE(dialogs::test::lastMessage(), message);
        QTRY_COMPARE(m.ButtonOpen->text(), Closed);
    }

    void buttonsTalkToTheUnit() {
        DtuSim sim;
        QCOMPARE(sim.start(), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));

        m.Button1->click();
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("成功进入配置模式！"));
        m.RichEdit1->setPlainText(QStringLiteral("earlier answer"));
        m.ButtonReadVer->click();
        QVERIFY2(m.RichEdit1->toPlainText().contains(QStringLiteral("+MINFO: RX20-4G DTU")),
                 qPrintable(m.RichEdit1->toPlainText()));
        m.ButtonReadStrong->click();
        QVERIFY(m.RichEdit1->toPlainText().contains(QStringLiteral("+CSQ: 26,99")));
        m.Button2->click();
        QCOMPARE(m.RichEdit1->toPlainText().trimmed(), QStringLiteral("OK"));
        // Only entering configuration mode speaks in a box.
        QCOMPARE(dialogs::test::shownMessages().size(), 1);
        QVERIFY(sim.stop());
        QCOMPARE(QByteArray::fromHex(sim.record().value("received").toString().toLatin1()),
                 exchange::EnterConfigCommand + exchange::InfoCommand + exchange::SignalCommand +
                     exchange::RebootCommand);
    }

    void enterConfigOutcome_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("message");
        QTest::newRow("acknowledged")
            << QByteArray("4G DTU Enter Config Mode OK\r\n") << 1 << "成功进入配置模式！";
        QTest::newRow("a plain OK is not enough")
            << QByteArray("OK\r\n") << 3
            << "进入配置模式失败！可能设备已经进入配置模式，或重启设备再试！";
    }
    void enterConfigOutcome() {
        QFETCH(QByteArray, answer);
        QFETCH(int, sends);
        QFETCH(QString, message);
        FakeLink link;
        link.answer = answer;
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        m.setWaiterForTest(&waiter);
        m.RichEdit1->setPlainText(QStringLiteral("untouched"));
        m.Button1->click();
        QCOMPARE(link.writes, QList<QByteArray>(sends, exchange::EnterConfigCommand));
        QCOMPARE(dialogs::test::lastMessage(), message);
        QCOMPARE(m.RichEdit1->toPlainText(), QStringLiteral("untouched"));
    }

    void answerShownUpToTheFirstZero() {
        FakeLink link;
        link.answer = gbk::encode(QStringLiteral("设备型号：RX20")) + QByteArray("\0junk", 5);
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        m.setWaiterForTest(&waiter);
        m.ButtonReadVer->click();
        QCOMPARE(m.RichEdit1->toPlainText(), QStringLiteral("设备型号：RX20"));
        link.answer = QByteArray("\0OK", 3);
        m.ButtonReadVer->click();
        QCOMPARE(m.RichEdit1->toPlainText(), QString());
        QVERIFY(dialogs::test::shownMessages().isEmpty());
    }

    void noSecondCommandWhileOneRuns_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        QTest::newRow("query during the exchange")
            << "Button1"
            << "ButtonReadVer" << exchange::EnterConfigCommand << QStringList{"成功进入配置模式！"};
        QTest::newRow("exchange during the live restart wait")
            << "Button2"
            << "Button1" << exchange::RebootCommand << none;
        QTest::newRow("download during a query")
            << "ButtonReadStrong"
            << "ButtonDownload" << exchange::SignalCommand << none;
        QTest::newRow("port button during the live restart wait")
            << "Button2"
            << "ButtonOpen" << exchange::RebootCommand << none;
    }
    void noSecondCommandWhileOneRuns() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, messages);
        FakeLink link;
        link.answer = "4G DTU Enter Config Mode OK\r\n";
        HookWaiter waiter;
        gui::Fixture f;
        TFormMain& m = f.main();
        m.setLinkForTest(&link);
        m.setWaiterForTest(&waiter);
        m.show();
        bool closedDuringWait = true;
        waiter.duringWait = [&] {
            QVERIFY(m.busy());
            button(m, second)->click();
            m.close();
            closedDuringWait = !m.isVisible();
        };
        button(m, first)->click();
        QCOMPARE(link.writes, QList<QByteArray>{sent});
        QStringList shown;
        for (const dialogs::Shown& s : dialogs::test::shownMessages())
            shown << s.text;
        QCOMPARE(shown, messages);
        // The close waited for the command, then happened.
        QVERIFY(!closedDuringWait);
        QVERIFY(!m.busy());
        QTRY_VERIFY(!m.isVisible());
    }

    void userInputDroppedWhileWaiting_data() {
        QTest::addColumn<bool>("serviceWindow");
        QTest::addColumn<int>("clicks");
        QTest::newRow("window not serviced") << false << 0;
        QTest::newRow("window serviced") << true << 1;
    }
    void userInputDroppedWhileWaiting() {
        QFETCH(bool, serviceWindow);
        QFETCH(int, clicks);
        QPushButton target(QStringLiteral("target"));
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QSignalSpy clicked(&target, &QPushButton::clicked);
        QTimer::singleShot(10, &target, [&] { QTest::mouseClick(&target, Qt::LeftButton); });
        RealWaiter().wait(100, serviceWindow);
        // Nothing held back turns up after the wait either.
        QTest::qWait(50);
        QCOMPARE(clicked.count(), clicks);
    }

    void lostPortDuringACommand() {
        DtuSim sim;
        QCOMPARE(sim.start({"--hangup-after", "0"}), QString());
        gui::Fixture f;
        TFormMain& m = f.main();
        m.show();
        QVERIFY(openTyped(m, sim.path));
        m.Button1->click();
        QCOMPARE(dialogs::test::lastMessage(),
                 QStringLiteral("串口已断开！请检查设备连接，然后重新打开串口。"));
        QVERIFY(!m.serialLink().Active());
        QTRY_COMPARE(m.ButtonOpen->text(), Closed);
    }
};

QTEST_MAIN(TestDeviceWindow)
#include "tst_device_window.moc"
