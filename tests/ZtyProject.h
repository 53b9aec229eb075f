#pragma once
// The project the ledger and station suites download: 组态云 with one
// variable, whose device ID and password ("FILE-ID", "file-pw") a ledger's
// identity replaces.

#include "project/ProjectFile.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// Written as `name` into `dir`; its path, or empty when it could not be written.
inline QString writeZtyProject(const QTemporaryDir& dir,
                               const QString& name = QStringLiteral("unit.rorizo2"),
                               const QByteArray& deviceId = "FILE-ID",
                               const QByteArray& password = "file-pw") {
    DeviceSettings s;
    s.Protocol = ProtocolZTY;
    setFieldBytes(s.ZtyBlock, zty::AddrZTY, "cloud.lan");
    setFieldBytes(s.ZtyBlock, zty::PortZTY, "8080");
    setFieldBytes(s.ZtyBlock, zty::DeviceIDZTY, deviceId);
    setFieldBytes(s.ZtyBlock, zty::PswZTY, password);
    auto t = std::make_unique<VarTable>();
    (*t)[0].setRegType(3);
    (*t)[0].setDataType(5);
    (*t)[0].setPlcAddr(1);
    (*t)[0].setAddr(100);
    (*t)[0].setVarName("T1");
    t->VarCount = 1;
    const QString path = dir.filePath(name);
    return WriteProjectFile(path, s, *t) ? path : QString();
}
