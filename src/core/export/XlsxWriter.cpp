#include "export/XlsxWriter.h"

#include "files/FileErrors.h"
#include "zip/ZipRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "sheetlibs/SheetLibs.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

xlsx_testing::StagedHook stagedHook = nullptr;
xlsx_testing::StagedHook createdHook = nullptr;
xlsx_testing::StagedHook placingHook = nullptr;

XlsxWriteResult failure(const QString& fileName, const QString& cause) {
    return {false, QStringLiteral("无法导出文件：\n%1\n\n原因：%2")
                       .arg(QDir::toNativeSeparators(fileName), cause)};
}

// The staged workbook is ".NAME.XXXXXXXX.tmp" beside the target (NAME cut to 64
// characters, X a hexadecimal digit).
QString stagedPrefix(const QString& baseName) {
    return QLatin1Char('.') + baseName.left(64) + QLatin1Char('.');
}

// A write that was killed leaves its staged workbook behind; the next write to
// the same target clears such leftovers of ours, and nothing else.
void removeLeftovers(const QString& folder, const QString& baseName) {
    const QString prefix = stagedPrefix(baseName);
    static const QRegularExpression tail(QStringLiteral("^[0-9a-f]{8}\\.tmp$"));
    QDir dir(folder);
    const QStringList names = dir.entryList({prefix + QStringLiteral("*.tmp")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.startsWith(prefix) && tail.match(name.mid(prefix.size())).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

// Creates an empty, new file with a name of its own in the folder. A plain
// one gets the permissions that the user's other new files get; an owner-only
// one is created 0600 in the same step, so that nobody else can open it, not
// even while it is still empty (a descriptor opened then would read the
// secrets later).
QString createTempFile(const QString& folder, const QString& baseName, bool ownerOnly,
                       QString* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = QDir(folder).filePath(
            stagedPrefix(baseName) +
            QStringLiteral("%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                         QLatin1Char('0')));
        QFile file(path);
        errno = 0;
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::NewOnly;
        if (ownerOnly ? file.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                      : file.open(mode)) {
            if (createdHook) {
                createdHook(path);
            }
            return path;
        }
        const int why = errno;
        if (!file.exists()) {
            *error = fileerrors::causeOf(file, why);
            return {};
        }
    }
    *error = QStringLiteral("找不到可用的临时文件名");
    return {};
}

// Makes sure the bytes are on the disk before the rename, so a crash right
// after it never leaves an empty file where the old one stood.
bool syncToDisk(const QString& path) {
#ifdef Q_OS_UNIX
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(path);
    return true;
#endif
}

std::filesystem::path nativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

lxw_error writeCells(const XlsxLib& lib, lxw_worksheet* sheet, const QList<QStringList>& rows) {
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (row[c].isEmpty()) {
                continue;
            }
            const QByteArray utf8 = EscapeXlsxText(row[c]).toUtf8();
            const lxw_error err = lib.worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                                             utf8.constData(), nullptr);
            if (err != LXW_NO_ERROR) {
                return err;
            }
        }
    }
    return LXW_NO_ERROR;
}

// Follows a chain of symbolic links to the file it ends at (which may not exist
// yet), so that an export through a link replaces the linked file, not the link.
QString resolveLinks(const QString& fileName) {
    QString path = QFileInfo(fileName).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            return path;
        path = info.symLinkTarget();
    }
    return path;
}

// Parses one XML part to its end; false with the reason when it is cut off or
// malformed. Counts the elements the sheet check needs.
bool parsePart(const QByteArray& xml, QHash<QString, int>* counts, QString* uniqueCount,
               QString* error) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++(*counts)[reader.name().toString()];
            if (uniqueCount && reader.name() == QLatin1String("sst"))
                *uniqueCount = reader.attributes().value(QLatin1String("uniqueCount")).toString();
        }
    }
    if (reader.hasError()) {
        // The parser's own wording is English; the place is what matters.
        *error = QStringLiteral("在第 %1 个字符处中断或有误").arg(reader.characterOffset());
        return false;
    }
    return true;
}

// Reads the staged workbook back: every part present and intact (CRC), every XML
// part complete, and the sheet holding every row and cell that was written.
QString verifyWorkbook(const QString& path, const QList<QStringList>& rows) {
    int expectedRows = 0;
    int expectedCells = 0;
    QSet<QString> texts;
    for (const QStringList& row : rows) {
        int inRow = 0;
        for (const QString& text : row) {
            if (!text.isEmpty()) {
                ++inRow;
                texts.insert(text);
            }
        }
        expectedCells += inRow;
        expectedRows += inRow > 0 ? 1 : 0;
    }

    ZipRead zip;
    QString error;
    if (!zip.open(path, &error))
        return error;
    QStringList parts = {
        QStringLiteral("[Content_Types].xml"),     QStringLiteral("_rels/.rels"),
        QStringLiteral("docProps/app.xml"),        QStringLiteral("docProps/core.xml"),
        QStringLiteral("xl/workbook.xml"),         QStringLiteral("xl/_rels/workbook.xml.rels"),
        QStringLiteral("xl/styles.xml"),           QStringLiteral("xl/theme/theme1.xml"),
        QStringLiteral("xl/worksheets/sheet1.xml")};
    if (expectedCells > 0)
        parts << QStringLiteral("xl/sharedStrings.xml");
    for (const QString& name : zip.names()) {
        if (!parts.contains(name))
            parts << name;
    }
    for (const QString& name : parts) {
        const std::optional<QByteArray> bytes = zip.entry(name, &error);
        if (!bytes)
            return error;
        if (!name.endsWith(QLatin1String(".xml")) && !name.endsWith(QLatin1String(".rels")))
            continue;
        QHash<QString, int> counts;
        QString uniqueCount;
        if (!parsePart(*bytes, &counts, &uniqueCount, &error))
            return QStringLiteral("%1 不完整（%2）").arg(name, error);
        if (name == QLatin1String("xl/worksheets/sheet1.xml") &&
            (counts.value(QStringLiteral("row")) != expectedRows ||
             counts.value(QStringLiteral("c")) != expectedCells)) {
            return QStringLiteral("%1 只有 %2 行 %3 个单元格，应为 %4 行 %5 个")
                .arg(name)
                .arg(counts.value(QStringLiteral("row")))
                .arg(counts.value(QStringLiteral("c")))
                .arg(expectedRows)
                .arg(expectedCells);
        }
        if (name == QLatin1String("xl/sharedStrings.xml") &&
            (counts.value(QStringLiteral("si")) != texts.size() ||
             uniqueCount != QString::number(texts.size()))) {
            return QStringLiteral("%1 的文字不全").arg(name);
        }
    }
    return {};
}

// Where a staged file goes: the target through its links, checked before
// anything is written. The cause in Chinese when it cannot be written there.
QString checkTarget(const QString& fileName, QFileInfo& target) {
    if (fileName.isEmpty()) {
        return QStringLiteral("没有给出文件名。");
    }
    target = QFileInfo(resolveLinks(fileName));
    const QString folder = target.absolutePath();
    const QFileInfo folderInfo(folder);
    if (target.fileName().isEmpty()) {
        return QStringLiteral("没有给出文件名。");
    }
    if (!folderInfo.exists()) {
        return QStringLiteral("文件夹“%1”不存在。").arg(QDir::toNativeSeparators(folder));
    }
    if (!folderInfo.isDir()) {
        return QStringLiteral("“%1”不是文件夹。").arg(QDir::toNativeSeparators(folder));
    }
    if (target.isDir()) {
        return QStringLiteral("已有同名的文件夹。");
    }
    // A pipe or a device would be replaced by a regular file by the rename.
    if (const QString why = fileerrors::notRegularFile(target.absoluteFilePath()); !why.isEmpty()) {
        return why + QStringLiteral("。没有写入任何内容。");
    }
    // The rename would replace a write-protected file too; the user protected
    // it for a reason.
    if (target.exists() && !target.isWritable()) {
        return QStringLiteral("文件是只读的，请另选文件名或取消其只读属性。");
    }
    return {};
}

// The new, empty staged file beside the target (leftovers of a killed write
// cleared first); empty with the cause when none could be made.
QString stage(const QFileInfo& target, bool ownerOnly, QString* error) {
    const QString folder = target.absolutePath();
    removeLeftovers(folder, target.fileName());
    QString tempError;
    const QString tempPath = createTempFile(folder, target.fileName(), ownerOnly, &tempError);
    if (tempPath.isEmpty()) {
        *error = QFileInfo(folder).isWritable()
                     ? QStringLiteral("无法在该文件夹中创建文件（%1）。").arg(tempError)
                     : QStringLiteral("没有写入该文件夹的权限。");
    }
    return tempPath;
}

// Puts the complete staged file in the target's place in one step; the cause
// when it could not. A file that replaces another keeps the old one's
// permissions, unless it is the owner's alone: that one stays 0600 whatever
// the file it replaces allowed.
QString place(const QString& tempPath, const QFileInfo& target, bool ownerOnly) {
    const QString finalPath = target.absoluteFilePath();
    if (target.exists() && !ownerOnly) {
        QFile::setPermissions(tempPath, QFile::permissions(finalPath));
    }
    if (placingHook) {
        placingHook(tempPath);
    }
    // Unlike QFile::rename, this replaces an existing target in one step.
    std::error_code ec;
    std::filesystem::rename(nativePath(tempPath), nativePath(finalPath), ec);
    if (ec) {
        return QStringLiteral("无法把新文件放到原位置（%1）。")
            .arg(fileerrors::causeOf(ec.value()));
    }
    return {};
}

} // namespace

XlsxQuietStderr::XlsxQuietStderr() {
#ifdef Q_OS_UNIX
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0)
        ::dup2(null, STDERR_FILENO);
    if (null >= 0)
        ::close(null);
#endif
}

XlsxQuietStderr::~XlsxQuietStderr() {
#ifdef Q_OS_UNIX
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
#endif
}

QString EscapeXlsxText(const QString& text) {
    if (!text.contains(QLatin1String("_x"), Qt::CaseInsensitive))
        return text;
    static const QRegularExpression escape(QStringLiteral("_(?=[xX][0-9A-Fa-f]{4}_)"));
    QString out = text;
    return out.replace(escape, QStringLiteral("_x005F_"));
}

void xlsx_testing::setStagedHook(StagedHook hook) {
    stagedHook = hook;
}

void xlsx_testing::setCreatedHook(StagedHook hook) {
    createdHook = hook;
}

void xlsx_testing::setPlacingHook(StagedHook hook) {
    placingHook = hook;
}

XlsxWriteResult WriteXlsxSheet(const QString& fileName, const QList<QStringList>& rows,
                               bool ownerOnly) {
    QFileInfo target;
    if (const QString why = checkTarget(fileName, target); !why.isEmpty()) {
        return failure(fileName, why);
    }
    QString unavailable;
    const XlsxLib* loaded = xlsxLib(&unavailable);
    if (!loaded) {
        return failure(fileName, unavailable);
    }
    const XlsxLib& lib = *loaded;

    QString tempError;
    const QString tempPath = stage(target, ownerOnly, &tempError);
    if (tempPath.isEmpty()) {
        return failure(fileName, tempError);
    }
    const auto discard = [&](const QString& cause) {
        QFile::remove(tempPath);
        return failure(fileName, cause);
    };

    {
        const XlsxQuietStderr quiet;
        const QByteArray nativeTemp = QFile::encodeName(tempPath);
        // The library's scratch files go beside the target too: the system's
        // temporary folder may be full or small while the target's is not, and
        // a failure there is one we see.
        QByteArray scratch = QFile::encodeName(target.absolutePath());
        lxw_workbook_options options{};
        options.tmpdir = scratch.data();
        lxw_workbook* book = lib.workbook_new_opt(nativeTemp.constData(), &options);
        lxw_worksheet* sheet = book ? lib.workbook_add_worksheet(book, nullptr) : nullptr;
        if (!sheet) {
            if (book) {
                lib.lxw_workbook_free(book);
            }
            return discard(XlsxWriteCause(LXW_ERROR_MEMORY_MALLOC_FAILED));
        }
        if (const lxw_error err = writeCells(lib, sheet, rows); err != LXW_NO_ERROR) {
            lib.lxw_workbook_free(book);
            return discard(XlsxWriteCause(err));
        }
        // Writing the cells only fills memory; the file itself is built here
        // (into the staged file as it stands, its permissions kept).
        if (const lxw_error err = lib.workbook_close(book); err != LXW_NO_ERROR) {
            return discard(XlsxWriteCause(err));
        }
    }
    if (stagedHook) {
        stagedHook(tempPath);
    }
    if (!syncToDisk(tempPath)) {
        return discard(QStringLiteral("写入文件时出错，磁盘可能已满。"));
    }
    // The library does not check every write of its own; a full disk or a file
    // size limit can leave a workbook cut short behind a success code. Only a
    // workbook that reads back whole replaces the old file.
    if (const QString problem = verifyWorkbook(tempPath, rows); !problem.isEmpty()) {
        return discard(QStringLiteral("写入的文件不完整（%1），磁盘可能已满或超出了文件大小限制。")
                           .arg(problem));
    }
    if (const QString why = place(tempPath, target, ownerOnly); !why.isEmpty()) {
        return discard(why);
    }
    return {true, {}};
}

QString WriteFileWhole(const QString& fileName, const QByteArray& bytes, bool ownerOnly) {
    QFileInfo target;
    if (const QString why = checkTarget(fileName, target); !why.isEmpty()) {
        return why;
    }
    QString why;
    const QString tempPath = stage(target, ownerOnly, &why);
    if (tempPath.isEmpty()) {
        return why;
    }
    {
        QFile file(tempPath);
        // Unbuffered, so a short write (disk full, size limit) is seen here.
        errno = 0;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            why = fileerrors::causeOf(file, errno);
        }
        for (qint64 done = 0; why.isEmpty() && done < bytes.size();) {
            errno = 0;
            const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0) {
                why = QStringLiteral("写入文件时出错：%1。原有的文件没有改变。")
                          .arg(fileerrors::causeOf(file, errno));
            }
            done += n;
        }
    }
    if (why.isEmpty() && !syncToDisk(tempPath)) {
        why = QStringLiteral("写入文件时出错，磁盘可能已满。");
    }
    if (why.isEmpty()) {
        why = place(tempPath, target, ownerOnly);
    }
    if (!why.isEmpty()) {
        QFile::remove(tempPath);
    }
    return why;
}

// The workbook is always staged in the target's folder, so every failure
// leaves the old file as it was.
QString XlsxWriteCause(int code) {
    const auto err = static_cast<lxw_error>(code);
    switch (err) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("内存不足。");
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("无法在目标文件夹中写入临时文件（磁盘可能已满或不可写）。"
                              "原有的文件没有改变。");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("写入文件时出错，磁盘可能已满或超出了文件大小限制。"
                              "原有的文件没有改变。");
    default:
        return QStringLiteral("生成表格时出错（错误代码 %1）。原有的文件没有改变。").arg(int(err));
    }
}
