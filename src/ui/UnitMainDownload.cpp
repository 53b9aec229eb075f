// The configuration download: the whole configuration goes to the unit as one
// acknowledged AT command after another, with the bar showing how far it got.
// While it runs the button reads "停止下载" and stops it after the command in
// flight.
#include "device/DeviceSession.h"
#include "device/DownloadPlan.h"
#include "device/DownloadPrefs.h"
#include "device/DownloadRun.h"
#include "project/Project.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>

namespace {
const QString DownloadText = QStringLiteral("下载配置");
const QString StopText = QStringLiteral("停止下载");
const QString StoppingText = QStringLiteral("正在停止…");
} // namespace

void TFormMain::ButtonDownloadClick() {
    if (Session->downloading()) {
        // The button is the stop button now; the run ends after the command in flight.
        Session->requestCancel();
        ButtonDownload->setText(StoppingText);
        ButtonDownload->setEnabled(false);
        return;
    }
    if (busy()) {
        return;
    }
    // Worked out before anything else, from the table as it stands at the click.
    const int step = DownloadStep(Vars.VarCount);

    Proj->fillSettingsBlock();
    if (!link().Active()) {
        dialogs::message(this, QStringLiteral("请先打开串口！"));
        return;
    }

    // The PLC-side values go out as the settings tab shows them.
    const PlcSideValues plc = Proj->plcSideValues();

    // Every command is built before the first goes out, so a text the unit
    // cannot take stops the download with nothing sent.
    const DownloadPlan plan = PlanDownload(Vars, Settings, plc);
    if (!plan.ok()) {
        dialogs::message(this, plan.error, QString(), dialogs::Icon::Warning);
        return;
    }
    // A unit downloaded with the placeholder identity would log in to the cloud
    // as every other such unit does: asked first, with 取消 for Enter.
    const QStringList placeholders = PlaceholderIdentityNotes(Settings);
    if (!placeholders.isEmpty() &&
        !dialogs::question(
            this, placeholders.join(QStringLiteral("，")) + QStringLiteral("，确定下载吗？"),
            QStringLiteral("下载"), QStringLiteral("取消"), DownloadText)) {
        return;
    }
    // Refusals above leave the window as it was; from here on the unit is talked to.
    if (!beginBusy()) {
        return;
    }
    Q_ASSERT(plan.step == step);
    const int total = int(plan.commands.size());

    ButtonDownload->setText(StopText);
    ButtonDownload->setToolTip(StopText);
    ButtonDownload->setEnabled(true);
    ProgressBar1->setValue(0);
    ProgressBar1->setFormat(QStringLiteral("0/%1").arg(total));
    ProgressBar1->setTextVisible(true);
    ProgressBar1->show();
    DownloadOptions options = LoadDownloadOptions();
    options.mode = CheckBoxFastDownload->isChecked() ? AckMode::Fast : AckMode::Standard;
    const DownloadRunResult result = Session->download(
        plan, [this](int position) { ProgressBar1->setValue(position); },
        [this](int done, int all) {
            ProgressBar1->setFormat(QStringLiteral("%1/%2").arg(done).arg(all));
        },
        options,
        [this](const QByteArray& head) {
            ProgressBar1->setFormat(QStringLiteral("%1 改用标准方式重发").arg(QLatin1String(head)));
        });
    ButtonDownload->setText(DownloadText);
    ButtonDownload->setToolTip(keyTip(DownloadText, NDownload));

    if (result.ok) {
        // The count's steps are rounded down and never reach the end; a download
        // that is done shows a full bar beside its message.
        ProgressBar1->setValue(ProgressBar1->maximum());
        dialogs::message(this, QStringLiteral("下载成功！"), QString(), dialogs::Icon::Information);
    } else if (result.cancelled) {
        dialogs::message(this, DownloadStoppedText(result, total), QString(),
                         dialogs::Icon::Warning);
    } else {
        dialogs::message(this, DownloadFailureText(result, total, Session->portName()), QString(),
                         result.linkLost ? dialogs::Icon::Error : dialogs::Icon::Warning);
    }
    ProgressBar1->hide();
    endBusy();
}
