// Export of the variable sheet for the cloud platform, run by both export menu
// commands.
#include "desktop/DesktopState.h"
#include "export/VarSheet.h"
#include "export/XlsxWriter.h"
#include "project/Project.h"
#include "ui/UnitMain.h"
#include "ui/widgets/Dialogs.h"

void TFormMain::NExportClick() {
    dialogs::FileDialogOptions options;
    options.title = QStringLiteral("导出云文件");
    options.filter = QStringLiteral("Excel 工作簿 (*.xlsx)");
    options.defaultSuffix = QStringLiteral("xlsx");
    // This session's last export name, else the folder exported to last time.
    options.directory =
        LastExportName.isEmpty() ? desktop::startFolder(desktop::Folder::Export) : LastExportName;
    // The save replaces an existing file, so ask before doing that.
    options.confirmOverwrite = true;
    const QString fileName = dialogs::getSaveFileName(this, options);
    if (fileName.isEmpty()) {
        return;
    }
    LastExportName = fileName;
    desktop::rememberFolderOf(desktop::Folder::Export, fileName);

    Proj->fillSettingsBlock();
    const XlsxWriteResult result = WriteXlsxSheet(fileName, VarSheetRows(Vars));
    if (!result.ok) {
        dialogs::error(this, result.error, QStringLiteral("导出云文件"));
        return;
    }
    // Said with the caption the save dialog had and the full path written, the
    // ".xlsx" the dialog added included, so the user knows where to look.
    dialogs::message(this, QStringLiteral("云文件导出成功！"), QStringLiteral("导出云文件"),
                     dialogs::Icon::None,
                     QStringLiteral("已保存到：%1").arg(dialogs::fullPath(fileName)));
}
