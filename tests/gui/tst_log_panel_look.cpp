// The main window with the communication log panel open, at 100 % and at 150 %
// text size: every label and button shows its whole text. With
// DTU_SCREENSHOT_DIR set, the window is also saved there as a PNG (the README's
// picture comes from here).

#include "FakeUnit.h"
#include "GuiHelpers.h"
#include "UserInput.h"
#include "device/DeviceSession.h"
#include "model/VarTable.h"
#include "ui/widgets/GbkLineEdit.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>

namespace {

QByteArray unitAnswer(const QByteArray& command) {
    if (command.startsWith("+++++")) {
        return "4G DTU Enter Config Mode OK\r\n";
    }
    if (command.startsWith("AT+CSQ?")) {
        return "\r\n+CSQ: 26,99\r\n\r\nOK\r\n";
    }
    return "\r\nOK\r\n";
}

// Texts cut off by a too small control, as "name: text".
QStringList clippedTexts(QWidget& root) {
    QStringList out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisible()) {
            continue;
        }
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else {
            continue;
        }
        // The whole width the text asks for, and at least one line's height: a
        // button in the tab row is a little flatter than it would like, which
        // cuts its frame, not its text.
        const QSize need(w->minimumSizeHint().width(), w->fontMetrics().height());
        if (!text.isEmpty() && (w->width() < need.width() || w->height() < need.height())) {
            out << QStringLiteral("%1: %2 (%3x%4 < %5x%6)")
                       .arg(w->objectName(), text)
                       .arg(w->width())
                       .arg(w->height())
                       .arg(need.width())
                       .arg(need.height());
        }
    }
    return out;
}

} // namespace

class TestLogPanelLook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void panelOpenEveryTextWhole_data() {
        QTest::addColumn<int>("percent");
        QTest::newRow("100 %") << 100;
        QTest::newRow("150 %") << 150;
    }
    void panelOpenEveryTextWhole() {
        QFETCH(int, percent);
        const QFont original = QApplication::font();
        QFont font = original;
        font.setPointSizeF(original.pointSizeF() * percent / 100.0);
        QApplication::setFont(font);
        {
            fake::AnsweringLink link;
            link.answer = unitAnswer;
            fake::Clock clock;
            gui::Fixture f;
            TFormMain& m = f.main();
            m.setLinkForTest(&link);
            m.setWaiterForTest(&clock);
            const qint64 base = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0)).toMSecsSinceEpoch();
            m.deviceSession().log().setClock([&] { return base + clock.now; });
            VarTable& t = m.varTable();
            t[0].setRegType(3);
            t[0].setDataType(5);
            t[0].setPlcAddr(1);
            t[0].setAddr(100);
            t[0].setDecimal(2);
            t[0].setVarName("T1");
            t.VarCount = 1;
            gui::typeInto(gui::find<QLineEdit>(&m, "EditClientIDMQTT"), QStringLiteral("UNIT7"));
            m.show();
            QVERIFY(QTest::qWaitForWindowExposed(&m));
            m.findChild<QPushButton*>(QStringLiteral("ButtonLog"))->click();
            gui::find<QPushButton>(&m, "Button1")->click();
            gui::find<QPushButton>(&m, "ButtonDownload")->click();
            gui::find<QPushButton>(&m, "ButtonReadStrong")->click();
            QCoreApplication::processEvents();
            auto* dock = m.findChild<QDockWidget*>(QStringLiteral("DockLog"));
            QVERIFY(dock->isVisible());
            QVERIFY(m.findChild<QPlainTextEdit*>(QStringLiteral("MemoLog"))
                        ->toPlainText()
                        .contains(QStringLiteral("+CSQ: 26,99")));
            QVERIFY(gui::find<QTextEdit>(&m, "RichEdit1")
                        ->toPlainText()
                        .contains(QStringLiteral("+CSQ: 26,99")));

            const QString dir = qEnvironmentVariable("DTU_SCREENSHOT_DIR");
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                QVERIFY(m.grab().save(
                    QDir(dir).filePath(QStringLiteral("comm-log-%1.png").arg(percent))));
            }
            const QStringList clipped = clippedTexts(m);
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
            // The log panel leaves the tabs their whole room.
            QVERIFY(gui::find<QTabWidget>(&m, "PageControl1")->width() >=
                    gui::find<QTabWidget>(&m, "PageControl1")->minimumSizeHint().width());
        }
        QApplication::setFont(original);
    }
};

QTEST_MAIN(TestLogPanelLook)
#include "tst_log_panel_look.moc"
