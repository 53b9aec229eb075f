// A floor for the start-up benchmark: a window with the controls the program's
// main window opens with (menu bar, two tabs with the port band beside them,
// the settings page's group boxes, combo boxes, line edits, labels, buttons,
// tick box and reply box), built with the toolkit alone: no project, no
// settings file, no signals; only the program's font setup, so that both
// measure text alike. What it takes over the bare label window is the
// toolkit's own cost for such a window, which no program showing these
// controls can go below.
#include "ui/widgets/ChineseFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QComboBox* combo(const QStringList& items, bool editable = false) {
    auto* c = new QComboBox;
    c->setEditable(editable);
    c->addItems(items);
    return c;
}

QWidget* settingsPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);

    auto* plc = new QGroupBox(QStringLiteral("PLC端参数设置"));
    auto* com = new QGridLayout(plc);
    const char* comLabels[] = {"波特率：", "数据位：", "校验位：", "停止位："};
    for (int i = 0; i < 4; ++i) {
        com->addWidget(new QLabel(QString::fromUtf8(comLabels[i])), i % 2, (i / 2) * 2);
        com->addWidget(combo({QStringLiteral("9600"), QStringLiteral("19200")}), i % 2,
                       (i / 2) * 2 + 1);
    }
    com->addWidget(new QLabel(QStringLiteral("串口回复等待时间（毫秒）")), 0, 4);
    com->addWidget(new QLineEdit(QStringLiteral("100")), 0, 5);
    com->addWidget(new QLabel(QStringLiteral("指令间隔时间（毫秒）")), 1, 4);
    com->addWidget(new QLineEdit(QStringLiteral("200")), 1, 5);
    column->addWidget(plc);

    auto* cloud = new QGroupBox(QStringLiteral("云端参数设置"));
    auto* cloudLayout = new QVBoxLayout(cloud);
    auto* protRow = new QHBoxLayout;
    protRow->addWidget(new QLabel(QStringLiteral("协议：")));
    protRow->addWidget(
        combo({QStringLiteral("MQTT协议"), QStringLiteral("TCP协议"), QStringLiteral("组态云协议")},
              true));
    protRow->addStretch(1);
    cloudLayout->addLayout(protRow);
    auto* fields = new QGridLayout;
    const char* names[] = {"心跳间隔：",     "MQTT域名：", "MQTT端口号：",
                           "MQTT用户名：",   "MQTT密码：", "订阅消息主题：",
                           "发布消息主题：", "客户ID：",   "订阅消息回复："};
    for (int i = 0; i < 9; ++i) {
        fields->addWidget(new QLabel(QString::fromUtf8(names[i])), i % 5, (i / 5) * 2);
        fields->addWidget(new QLineEdit(QStringLiteral("mqtt.example.com")), i % 5,
                          (i / 5) * 2 + 1);
    }
    cloudLayout->addLayout(fields);
    auto* upload = new QHBoxLayout;
    upload->addWidget(new QLabel(QStringLiteral("设备定时上传时间：")));
    upload->addWidget(new QLineEdit(QStringLiteral("8")));
    upload->addStretch(1);
    cloudLayout->addLayout(upload);
    column->addWidget(cloud, 1);

    auto* lower = new QHBoxLayout;
    auto* cmds = new QGridLayout;
    const char* buttons[] = {"查询设备信息", "查询信号强度", "进入配置", "下载配置", "重启设备"};
    for (int i = 0; i < 5; ++i) {
        cmds->addWidget(new QPushButton(QString::fromUtf8(buttons[i])), i < 2 ? 0 : 1,
                        i < 2 ? i : i - 2);
    }
    const char* steps[] = {"第一步", "第二步", "第三步"};
    for (int i = 0; i < 3; ++i) {
        cmds->addWidget(new QLabel(QString::fromUtf8(steps[i])), 2, i);
    }
    cmds->addWidget(new QCheckBox(QStringLiteral("快速下载")), 3, 1);
    lower->addLayout(cmds);
    auto* reply = new QVBoxLayout;
    auto* replyRow = new QHBoxLayout;
    replyRow->addWidget(new QLabel(QStringLiteral("设备返回信息")));
    replyRow->addStretch(1);
    replyRow->addWidget(new QPushButton(QStringLiteral("通讯记录")));
    reply->addLayout(replyRow);
    auto* text = new QTextEdit;
    text->setReadOnly(true);
    reply->addWidget(text);
    lower->addLayout(reply);
    column->addLayout(lower);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    return scroll;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setApplicationFont();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("QORIN RX20云网关&VELTA K1&K2&K3系列云PLC 配置"));
    for (const char* menu : {"文件", "新建", "保存", "导出云平台变量文件(excel)", "关于"}) {
        window.menuBar()->addMenu(QString::fromUtf8(menu));
    }
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, QStringLiteral("变量管理"));
    tabs->addTab(settingsPage(), QStringLiteral("通讯设置及下载"));
    tabs->setCurrentIndex(1);
    auto* band = new QWidget;
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->addWidget(new QLabel(QStringLiteral("下载端口")));
    bandLayout->addWidget(combo({}, true));
    bandLayout->addWidget(new QPushButton(QStringLiteral("打开串口")));
    tabs->setCornerWidget(band, Qt::TopRightCorner);
    window.setCentralWidget(tabs);
    window.resize(859, 610);
    window.show();
    return QApplication::exec();
}
