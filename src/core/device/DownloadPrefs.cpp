#include "device/DownloadPrefs.h"

#include <QSettings>
#include <algorithm>

AckOptions LoadDownloadOptions() {
    const QSettings s(QStringLiteral("DTUConfig"), QStringLiteral("dtuconfig"));
    AckOptions options;
    options.mode = s.value(QStringLiteral("Download/Fast"), false).toBool() ? AckMode::Fast
                                                                            : AckMode::Standard;
    bool ok = false;
    const int settle =
        s.value(QStringLiteral("Download/SettleMs"), fastexchange::DefaultSettleMs).toInt(&ok);
    // A value edited out of range by hand is brought back into it, not refused:
    // the tick box must still work.
    options.settleMs = ok ? std::clamp(settle, fastexchange::MinSettleMs, fastexchange::MaxSettleMs)
                          : fastexchange::DefaultSettleMs;
    return options;
}

void SaveFastDownload(bool fast) {
    QSettings s(QStringLiteral("DTUConfig"), QStringLiteral("dtuconfig"));
    s.setValue(QStringLiteral("Download/Fast"), fast);
}
