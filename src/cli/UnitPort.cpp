/*
 * Supplies what commands that talk to a unit share: option descriptions, the serial parameter
 * text, answer printing and the status of a stop. portParams turns optional project settings into
 * the text for opening the port and prints its own refusal, so a caller only has to test for an
 * empty string. Answers go through out and reasons through fail, which keeps the two apart.
 */
#include "UnitPort.h"

#include "CliOutput.h"
#include "device/DownloadPlan.h"
#include "device/SerialLink.h"
#include "text/GbkText.h"

namespace cli {

const Option& portOption() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const Option o{{QStringLiteral("port")},
                          QStringLiteral("PORT"),
                          QStringLiteral("串口名称或设备路径，如 COM3、/dev/ttyUSB0")};
    return o;
}

const Option& logOption() {
    static const Option o{{QStringLiteral("log")},
                          QStringLiteral("FILE"),
                          QStringLiteral("把通讯记录（每个收发的字节，密码已遮盖）写入文件")};
    return o;
}

const Option& verboseOption() {
    static const Option o{
        {QStringLiteral("verbose")}, QString(), QStringLiteral("把通讯记录写到标准错误")};
    return o;
}

const Option& projectOption() {
    static const Option o{{QStringLiteral("project")},
                          QStringLiteral("FILE"),
                          QStringLiteral("按此工程的 PLC 端串口参数打开串口（默认 9600,N,8,1）")};
    return o;
}

QString portParams(const QString& port, const DeviceSettings* settings) {
    PlcSideValues plc;
    QString parity = QStringLiteral("N");
    if (settings) {
        QString why;
        const auto fromSettings = PlcSideFromSettings(*settings, &why);
        if (!fromSettings) {
            fail(why + QLatin1Char('\n'));
            return QString();
        }
        plc = *fromSettings;
        parity = uart::parityLetter(settings->UartWord);
    }
    const QString params = MakePortParams(port, plc.baudText, parity, plc.bitsText, plc.stopText);
    if (params.isEmpty()) {
        fail(QStringLiteral("串口名称“%1”中不能含有逗号！\n").arg(port));
    }
    return params;
}

void printAnswer(const QByteArray& answer) {
    out(gbk::decode(answer));
    // An empty answer has no line feed at its end either, so it prints as one blank line.
    if (!answer.endsWith('\n')) {
        out(QStringLiteral("\n"));
    }
}

int interrupted() {
    fail(QStringLiteral("已按 Ctrl+C 停止。\n"));
    return Interrupted;
}

} // namespace cli
