#pragma once
// The PLC-side values of a download: what the unit's own serial line is set to.
// The settings form gives them as the settings tab shows them; the command line
// derives them from a settings block; the download plan sends them.

#include <QString>

struct PlcSideValues {
    QString baudText = QStringLiteral("9600");
    QString bitsText = QStringLiteral("8");
    QString stopText = QStringLiteral("1");
    int parityIndex = 0; // 0 NONE, 1 ODD, 2 EVEN; sent as the index
    double replyWait = 100;
    double cmdInterval = 200;
    QString uploadTimeText = QStringLiteral("8");
};
