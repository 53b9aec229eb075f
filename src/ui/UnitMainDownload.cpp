// The configuration download: the whole configuration goes to the unit as one
// acknowledged AT command after another, with the bar showing how far it got.
#include "device/DownloadPlan.h"
#include "device/DownloadPrefs.h"
#include "device/DownloadRun.h"
#include "model/Settings.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"

#include <QCheckBox>
#include <QProgressBar>

void TFormMain::ButtonDownloadClick() {
    if (!beginBusy()) {
        return;
    }
    // Worked out before anything else, from the table as it stands at the click.
    const int step = DownloadStep(Vars.VarCount);

    GatherSettings(*this, Settings);
    if (!link().Active()) {
        dialogs::message(this, QStringLiteral("请先打开串口！"));
        endBusy();
        return;
    }

    // The PLC-side values go out as the controls show them.
    PlcSideValues plc;
    plc.baudText = comboText(SettingCombo::Baud);
    plc.bitsText = comboText(SettingCombo::Bits);
    plc.stopText = comboText(SettingCombo::Stop);
    plc.parityIndex = comboIndex(SettingCombo::Check);
    plc.replyWait = replyWaitValue();
    plc.cmdInterval = cmdIntervalValue();
    plc.uploadTimeText = uploadTimeText();

    // Every command is built before the first goes out, so a text the unit
    // cannot take stops the download with nothing sent.
    const DownloadPlan plan = PlanDownload(Vars, Settings, plc);
    if (!plan.ok()) {
        dialogs::message(this, plan.error, QString(), dialogs::Icon::Warning);
        endBusy();
        return;
    }
    Q_ASSERT(plan.step == step);

    ProgressBar1->setValue(0);
    ProgressBar1->show();
    DownloadCallbacks callbacks;
    callbacks.progress = [this](int position) { ProgressBar1->setValue(position); };
    DownloadOptions options = LoadDownloadOptions();
    options.mode = CheckBoxFastDownload->isChecked() ? AckMode::Fast : AckMode::Standard;
    callbacks.fallback = [this](int, const QByteArray& head, const QByteArray&) {
        ProgressBar1->setFormat(QStringLiteral("%1 改用标准方式重发").arg(QLatin1String(head)));
        ProgressBar1->setTextVisible(true);
    };
    const DownloadRunResult result = RunDownload(link(), waiter(), plan, callbacks, options);
    ProgressBar1->setTextVisible(false);

    dialogs::message(this, result.ok ? QStringLiteral("下载成功！") : QStringLiteral("下载失败！"));
    ProgressBar1->hide();
    endBusy();
}
