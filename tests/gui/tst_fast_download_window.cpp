// The "快速下载" tick box: unticked at first, remembered between runs, and a
// download with it ticked acknowledges each command as soon as its answer line
// is complete and quiet.

#include "FakeUnit.h"
#include "GuiHelpers.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestFastDownloadWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The tick box is saved as it is toggled: kept in a folder of this test's
        // own, so no other window test starts with it ticked.
        QVERIFY(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init() { QSettings(QStringLiteral("DTUConfig"), QStringLiteral("dtuconfig")).clear(); }

    void uncheckedAtFirstThenRemembered() {
        {
            gui::Fixture f;
            auto* box = f.main().findChild<QCheckBox*>(QStringLiteral("CheckBoxFastDownload"));
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("快速下载"));
            QVERIFY(!box->isChecked());
            f.main().show();
            QTest::mouseClick(box, Qt::LeftButton);
            QVERIFY(box->isChecked());
        }
        {
            gui::Fixture f;
            auto* box = f.main().findChild<QCheckBox*>(QStringLiteral("CheckBoxFastDownload"));
            QVERIFY(box->isChecked());
            box->setChecked(false);
        }
        gui::Fixture f;
        QVERIFY(
            !f.main().findChild<QCheckBox*>(QStringLiteral("CheckBoxFastDownload"))->isChecked());
    }

    void tickedDownloadIsFast() {
        gui::Fixture f;
        TFormMain& m = f.main();
        fake::AnsweringLink link;
        link.answer = [](const QByteArray&) { return QByteArray("OK\r\n"); };
        fake::Clock clock;
        m.setLinkForTest(&link);
        m.setWaiterForTest(&clock);
        m.show();
        m.findChild<QCheckBox*>(QStringLiteral("CheckBoxFastDownload"))->setChecked(true);
        gui::ownMqttLogin(m);
        QTest::mouseClick(m.findChild<QPushButton*>(QStringLiteral("ButtonDownload")),
                          Qt::LeftButton);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("下载成功！"));
        QCOMPARE(link.written.size(), 5);
        QCOMPARE(link.written.first(), QByteArray("AT+CLRVAR?\r\n"));
        // Each answer is read at the first 2 ms poll, then 20 ms of quiet.
        QCOMPARE(int(clock.now), 5 * 22);
    }

    // A unit that lets the three fast sends of the first command go unanswered:
    // the bar says the command goes out again the standard way, and the
    // download still succeeds.
    void fallbackShowsOnTheBar() {
        gui::Fixture f;
        TFormMain& m = f.main();
        fake::AnsweringLink link;
        link.answer = [&](const QByteArray&) {
            return link.written.size() <= 3 ? QByteArray() : QByteArray("OK\r\n");
        };
        QString shownAtResend;
        link.onWrite = [&] {
            auto* bar = m.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
            if (link.written.size() == 3 && bar->isTextVisible()) {
                shownAtResend = bar->format();
            }
        };
        fake::Clock clock;
        m.setLinkForTest(&link);
        m.setWaiterForTest(&clock);
        m.show();
        m.findChild<QCheckBox*>(QStringLiteral("CheckBoxFastDownload"))->setChecked(true);
        gui::ownMqttLogin(m);
        QTest::mouseClick(m.findChild<QPushButton*>(QStringLiteral("ButtonDownload")),
                          Qt::LeftButton);
        QCOMPARE(dialogs::test::lastMessage(), QStringLiteral("下载成功！"));
        QCOMPARE(shownAtResend, QStringLiteral("AT+CLRVAR? 改用标准方式重发"));
        QCOMPARE(link.written.mid(0, 4), QList<QByteArray>(4, QByteArray("AT+CLRVAR?\r\n")));
        QVERIFY(!m.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"))->isVisible());
    }

private:
    QTemporaryDir settingsDir;
};

QTEST_MAIN(TestFastDownloadWindow)
#include "tst_fast_download_window.moc"
