// The password eye on the settings tab from the keyboard: a Tab stop right
// behind its edit, toggled with Space, with a visible focus mark.

#include "TestMode.h"

#include "GuiHelpers.h"
#include "UserInput.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

namespace {

QToolButton* eyeButton(QLineEdit* edit) {
    for (QToolButton* b : edit->findChildren<QToolButton*>()) {
        if (b->defaultAction() &&
            b->defaultAction()->objectName() == edit->objectName() + QStringLiteral("Reveal")) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

class TestPasswordEye : public QObject {
    Q_OBJECT
private slots:
    void tabAndSpace_data() {
        QTest::addColumn<QString>("editName");
        QTest::addColumn<int>("protocol"); // the protocol whose page holds the edit
        QTest::newRow("MQTT") << "EditPswMQTT" << 0;
        QTest::newRow("组态云") << "EditPswZTY" << 2;
    }
    void tabAndSpace() {
        QFETCH(QString, editName);
        QFETCH(int, protocol);
        gui::Fixture f;
        TFormMain& m = f.main();
        QWidget* t = gui::find<QWidget>(&m, "SettingsTab");
        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        auto* tabs = m.findChild<QTabWidget*>();
        QVERIFY(tabs);
        tabs->setCurrentWidget(t);
        gui::choose(gui::find<QComboBox>(&m, "ComboBoxNetChOneNETProt"), protocol);
        auto* edit = t->findChild<QLineEdit*>(editName);
        QVERIFY(edit);
        QTRY_VERIFY(edit->isVisible());
        QToolButton* eye = eyeButton(edit);
        QVERIFY(eye);
        edit->setText(QStringLiteral("s3cret"));

        // Tab from the edit lands on the eye, Shift+Tab goes back.
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
        const QImage unfocused = eye->grab().toImage();
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(eye));
        // Where Space will act is seen: the eye looks different with focus.
        QVERIFY(eye->grab().toImage() != unfocused);

        // Space shows the text, Space again hides it.
        QTest::keyClick(eye, Qt::Key_Space);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QVERIFY(eye->defaultAction()->isChecked());
        QTest::keyClick(eye, Qt::Key_Space);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(!eye->defaultAction()->isChecked());
        QCOMPARE(edit->text(), QStringLiteral("s3cret"));

        QTest::keyClick(eye, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));

        // A click on the eye leaves the cursor in the edit.
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
    }
};

QTEST_MAIN(TestPasswordEye)
#include "tst_password_eye.moc"
