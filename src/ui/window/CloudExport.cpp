#include "ui/window/CloudExport.h"

#include "desktop/DesktopState.h"
#include "export/VarSheet.h"
#include "export/XlsxWriter.h"
#include "project/Project.h"
#include "ui/widgets/Dialogs.h"

#include <QWidget>

CloudExport::CloudExport(Project& project, QWidget* window)
    : QObject(window), project_(project), window_(window) {}

void CloudExport::NExportClick() {
    dialogs::FileDialogOptions options;
    options.title = QStringLiteral("导出云文件");
    options.filter = QStringLiteral("Excel 工作簿 (*.xlsx)");
    options.defaultSuffix = QStringLiteral("xlsx");
    // This session's last export name, else the folder exported to last time.
    options.directory =
        lastExportName_.isEmpty() ? desktop::startFolder(desktop::Folder::Export) : lastExportName_;
    // The save replaces an existing file, so ask before doing that.
    options.confirmOverwrite = true;
    const QString fileName = dialogs::getSaveFileName(window_, options);
    if (fileName.isEmpty()) {
        return;
    }
    lastExportName_ = fileName;
    desktop::rememberFolderOf(desktop::Folder::Export, fileName);

    project_.fillSettingsBlock();
    const XlsxWriteResult result = WriteXlsxSheet(fileName, VarSheetRows(project_.varTable()));
    if (!result.ok) {
        dialogs::error(window_, result.error, QStringLiteral("导出云文件"));
        return;
    }
    // Said with the caption the save dialog had and the full path written, the
    // ".xlsx" the dialog added included, so the user knows where to look.
    dialogs::message(window_, QStringLiteral("云文件导出成功！"), QStringLiteral("导出云文件"),
                     dialogs::Icon::None,
                     QStringLiteral("已保存到：%1").arg(dialogs::fullPath(fileName)));
}
