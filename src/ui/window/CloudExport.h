#pragma once
// Export of the variable sheet for the cloud platform, run by both export menu
// items ("导出云文件", "导出云平台变量文件").

#include <QObject>
#include <QString>

class Project;
class QWidget;

class CloudExport : public QObject {
public:
    CloudExport(Project& project, QWidget* window);

    // The handler of both menu items.
    void NExportClick();

private:
    Project& project_;
    QWidget* window_;
    // This session's last export name, where the dialog starts.
    QString lastExportName_;
};
