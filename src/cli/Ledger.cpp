// The identity ledger on the command line: `ledger import|status|report|release`.
// The ledger's part of `download --ledger` is ledger::LedgerDownload in the core.

#include "Cli.h"
#include "CliOutput.h"
#include "Readers.h"

#include "export/XlsxWriter.h"
#include "files/FileErrors.h"
#include "ledger/Ledger.h"
#include "model/SettingKeys.h"
#include "project/TableCsv.h"
#include "project/TableFile.h"
#include "project/TableSave.h"
#include "text/GbkText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cerrno>

namespace cli {
namespace {

using settingkeys::isSecretKey;

// The same text stands in for every masked table cell, even when the secret is empty, so it shows
// neither the length of the value nor whether there is one.
const QString Masked = QStringLiteral("******");

// Parses the address, then opens the ledger. Either failure prints its reason and yields nullptr,
// so a caller has nothing left to print and only returns BadInput. Import passes Create; status,
// report and release pass Existing.
std::unique_ptr<ledger::Ledger> openLedger(const QString& where, ledger::Ledger::Open how) {
    ledger::Address address;
    QString error;
    if (!ledger::parseAddress(where, address, &error)) {
        fail(error + QLatin1Char('\n'));
        return nullptr;
    }
    auto l = ledger::Ledger::open(address, how, &error);
    if (!l) {
        fail(error + QLatin1Char('\n'));
    }
    return l;
}

// Imports a whole list or nothing: the sheet is read, the ledger opened, and importSheet decides
// on all rows at once. A refusal also undoes the creation of the ledger, if this run created it.
int runImport(const Args& a) {
    const QString list = a.positional.at(1);
    // The list is read whole before the ledger is touched.
    tablecsv::ReadResult read;
    if (!readSheet(list, read)) {
        return BadInput;
    }
    auto l = openLedger(a.positional.at(0), ledger::Ledger::Open::Create);
    if (!l) {
        return BadInput;
    }
    // The rules for column names and values are handed over as callbacks, so importSheet applies
    // the setting-key checks while this function never walks the cells itself.
    ledger::ImportChecks checks;
    checks.column = [](const QString& c) { return settingkeys::checkIdentityColumn(c); };
    checks.value = [](const QString& c, const QString& v) {
        return settingkeys::checkIdentityValue(c, v);
    };
    const ledger::ImportResult r = l->importSheet(read.sheet, checks);
    if (!r.ok) {
        // A refusal may bring problems found in the sheet, a general error, or both. They are
        // gathered into one message so the user can correct the list in one pass.
        QString text = QStringLiteral("清单“%1”未导入，台账未改动：\n").arg(list);
        for (const tablesheet::Problem& problem : r.problems) {
            text += problem.text() + QLatin1Char('\n');
        }
        if (!r.error.isEmpty()) {
            text += r.error + QLatin1Char('\n');
        }
        fail(text);
        // Only a ledger created by this run is deleted; one that existed before stays, since it
        // may hold earlier identities.
        if (l->created()) {
            // A first import that was refused leaves no ledger behind.
            const QString path = l->address().path;
            // The ledger has to be closed before its files are removed. The path was copied out
            // first because the object is gone after this.
            l.reset();
            // The empty suffix stands for the database itself, the other two for the files SQLite
            // keeps beside it in WAL mode: a.db, a.db-wal and a.db-shm. Removing one that does not
            // exist does no harm.
            for (const QString& suffix :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                QFile::remove(path + suffix);
            }
        }
        return BadInput;
    }
    ledger::Counts counts;
    QString error;
    l->counts(counts, &error);
    // The first number covers this list only, while the last counts the free identities of the
    // whole ledger, including those from earlier imports.
    out(QStringLiteral("已导入 %1 个身份到台账“%2”，现有空闲身份 %3 个。\n")
            .arg(r.added)
            .arg(l->address().display())
            .arg(counts.free));
    return Success;
}

// Takes the five counts in one call, then prints them as JSON or as text, so both forms show the
// same numbers.
int runStatus(const Args& a) {
    auto l = openLedger(a.positional.at(0), ledger::Ledger::Open::Existing);
    if (!l) {
        return BadInput;
    }
    ledger::Counts c;
    QString error;
    if (!l->counts(c, &error)) {
        fail(error + QLatin1Char('\n'));
        return BadInput;
    }
    if (a.isSet(QStringLiteral("json"))) {
        // QJsonObject keeps its keys sorted, so the order of these inserts does not affect the
        // output: claimed comes first and interrupted last.
        QJsonObject o;
        o.insert(QStringLiteral("free"), c.free);
        o.insert(QStringLiteral("claimed"), c.claimed);
        o.insert(QStringLiteral("done"), c.done);
        o.insert(QStringLiteral("failed"), c.failed);
        o.insert(QStringLiteral("interrupted"), c.interrupted);
        out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        return Success;
    }
    out(QStringLiteral("free（空闲）：%1\nclaimed（下载中）：%2\ndone（已完成）：%3\n"
                       "failed（失败）：%4\ninterrupted（中断）：%5\n")
            .arg(c.free)
            .arg(c.claimed)
            .arg(c.done)
            .arg(c.failed)
            .arg(c.interrupted));
    return Success;
}

// Heading i names cell i of the list built by `fixed` in runReport, for JSON and tables alike.
// Adding or moving an entry here needs the same change there.
const QStringList ReportHeadings = {QStringLiteral("key"),      QStringLiteral("state"),
                                    QStringLiteral("station"),  QStringLiteral("port"),
                                    QStringLiteral("info"),     QStringLiteral("claimed"),
                                    QStringLiteral("finished"), QStringLiteral("message")};

// Checks the options, reads all records, then writes them in one of three ways: JSON Lines on
// standard output, CSV on standard output, or a .csv or .xlsx file.
int runReport(const Args& p) {
    const QString json = QStringLiteral("json");
    const QString output = QStringLiteral("output");
    const QString secrets = QStringLiteral("with-secrets");
    std::optional<tablefile::Format> format;
    // The output options are settled before the ledger is opened, so a wrong ending is refused at
    // once. Without -o, `format` stays empty, which later selects CSV on standard output.
    if (p.isSet(output)) {
        if (p.isSet(json)) {
            fail(QStringLiteral("--json 与 -o 只能选一个：-o 写 .csv 或 .xlsx 文件，--json "
                                "输出到标准输出。\n"));
            return BadInput;
        }
        format = tablefile::formatOf(p.value(output));
        if (!format) {
            fail(QStringLiteral("“%1”：报告文件须以 .csv 或 .xlsx 结尾。\n").arg(p.value(output)));
            return BadInput;
        }
    }
    auto l = openLedger(p.positional.at(0), ledger::Ledger::Open::Existing);
    if (!l) {
        return BadInput;
    }
    QList<ledger::Record> records;
    QString error;
    if (!l->records(records, &error)) {
        fail(error + QLatin1Char('\n'));
        return BadInput;
    }
    const bool withSecrets = p.isSet(secrets);
    // The key is the first column; the others follow the fixed ones.
    const QStringList fields = l->columns().mid(1);
    // The condition groups as (withSecrets or not secret) ? value : Masked. A column such as
    // PswZTY becomes ****** unless --with-secrets is given. Only the table forms use this; JSON
    // masks in its own way.
    const auto shown = [&](const QString& column, const QString& value) {
        return withSecrets || !isSecretKey(column) ? value : Masked;
    };
    const auto fixed = [](const ledger::Record& r) {
        return QStringList{r.identity.key, ledger::stateKey(r.state),
                           r.station,      r.port,
                           r.info,         r.claimed,
                           r.finished,     r.message};
    };

    // Each record becomes one compact object on its own line, so a reader can take them one at a
    // time. A ledger without records gives empty output.
    if (p.isSet(json)) {
        QString text;
        for (const ledger::Record& r : records) {
            QJsonObject o;
            const QStringList cells = fixed(r);
            for (int i = 0; i < ReportHeadings.size(); ++i) {
                o.insert(ReportHeadings.at(i), cells.at(i));
            }
            for (const auto& [column, value] : r.identity.values) {
                // `fields` leaves out the key column, whose value already stands under "key".
                if (fields.contains(column)) {
                    // A masked secret is null here, not asterisks, so a program cannot take the
                    // mask for a real password.
                    o.insert(column, withSecrets || !isSecretKey(column)
                                         ? QJsonValue(value)
                                         : QJsonValue(QJsonValue::Null));
                }
            }
            text += QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) +
                    QLatin1Char('\n');
        }
        out(text);
        return Success;
    }

    // The heading row fixes the width of the table: the fixed columns first, then those of the
    // list. Each row below is built in the same order.
    QList<QStringList> rows{ReportHeadings + fields};
    for (const ledger::Record& r : records) {
        QStringList row = fixed(r);
        // Goes by the ledger's columns, not the record's own values, so each cell stays under its
        // heading. With the columns PswZTY and ClientIDMQTT and a record holding only the second,
        // the row gets ****** and then the value; a missing ordinary column gives an empty cell.
        for (const QString& column : fields) {
            QString value;
            for (const auto& [c, v] : r.identity.values) {
                if (c == column) {
                    value = v;
                }
            }
            row << shown(column, value);
        }
        rows << row;
    }
    if (!format) {
        QByteArray bytes = tablecsv::toCsv(rows);
        // These three bytes are the UTF-8 byte order mark. On standard output they would stick to
        // the first heading, so a program reading the pipe would not find "key". The file form
        // below keeps what toCsv returns.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            bytes.remove(0, 3);
        }
        out(QString::fromUtf8(bytes));
        return Success;
    }
    const QString target = p.value(output);
    // `format` holds a value from here on, because the empty case has already returned.
    if (*format == tablefile::Format::Xlsx) {
        const XlsxWriteResult w = WriteXlsxSheet(target, rows);
        if (!w.ok) {
            fail(w.error + QLatin1Char('\n'));
            return BadInput;
        }
    } else {
        // A pipe or a device is never replaced by the report.
        if (const QString problem = tablesave::targetProblem(target); !problem.isEmpty()) {
            fail(problem + QLatin1Char('\n'));
            return BadInput;
        }
        // QSaveFile writes to a scratch file and puts it in place of the target at commit, so a
        // failure before that leaves an earlier report as it was.
        QSaveFile f(target);
        const QByteArray bytes = tablecsv::toCsv(rows);
        // With the keys inside, the scratch file is the owner's alone before a
        // byte goes into it.
        errno = 0;
        // The steps run left to right and stop at the first failure: open, narrow the permissions,
        // write, commit. A short write counts as a failure, and without a commit the scratch file
        // is dropped. errno is cleared beforehand so that an old code is not reported as the
        // cause.
        if (!f.open(QIODevice::WriteOnly) ||
            (withSecrets && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
            f.write(bytes) != bytes.size() || !f.commit()) {
            fail(QStringLiteral("无法写入报告文件“%1”：%2\n")
                     .arg(target, fileerrors::causeOf(f, errno)));
            return BadInput;
        }
    }
    // Both file formats pass through here, once the report is under its final name.
    if (withSecrets) {
        // It holds the keys, as the ledger does.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    out(QStringLiteral("已写入报告“%1”：%2 个身份。\n").arg(target).arg(records.size()));
    return Success;
}

// Hands all keys to the ledger in one call, then splits the accepted ones into those released now
// and those that were free already.
int runRelease(const Args& a) {
    auto l = openLedger(a.positional.at(0), ledger::Ledger::Open::Existing);
    if (!l) {
        return BadInput;
    }
    QStringList keys = a.positional.mid(1);
    // A key typed twice is passed on and counted once: A B A becomes A, B.
    keys.removeDuplicates();
    QStringList refusals;
    QStringList alreadyFree;
    QString error;
    // Two kinds of failure are told apart: refusals name the keys that blocked the release, while
    // an empty list means the ledger itself reported an error.
    if (!l->release(keys, &refusals, &alreadyFree, &error)) {
        if (!refusals.isEmpty()) {
            fail(QStringLiteral("未释放任何身份：\n%1\n").arg(refusals.join(QLatin1Char('\n'))));
        } else {
            fail(error + QLatin1Char('\n'));
        }
        return BadInput;
    }
    // Keys that were already free are accepted but not counted as released. For A B C with B
    // already free, the first line names A and C and the second names B.
    QStringList released = keys;
    for (const QString& key : alreadyFree) {
        released.removeAll(key);
    }
    QString text;
    if (!released.isEmpty()) {
        text += QStringLiteral("已释放 %1 个身份：%2。\n")
                    .arg(released.size())
                    .arg(released.join(QStringLiteral("、")));
    }
    if (!alreadyFree.isEmpty()) {
        text +=
            QStringLiteral("本来就是空闲的：%1。\n").arg(alreadyFree.join(QStringLiteral("、")));
    }
    out(text);
    return Success;
}

} // namespace

// Ties each command's name, arguments, options and help to the function that runs it. Those
// functions index the positional arguments without checking how many there are, so the argument
// names listed here must keep covering the indexes they use.
QList<Command> ledgerCommands() {
    // Shared ending of all four help texts, so the ledger address is described the same way in
    // each.
    const QString where = QStringLiteral(
        "LEDGER 是台账文件的路径（SQLite，只供本机），或 postgresql://用户@主机[:端口]/数据库\n"
        "（多个工位共用）；密码只从环境变量 PGPASSWORD 或 ~/.pgpass 读取，不能写在地址里。");
    return {
        {QStringLiteral("ledger import"),
         QStringLiteral("LEDGER LIST.csv|LIST.xlsx"),
         QStringLiteral("把身份清单导入台账"),
         {},
         QStringLiteral(
             "把身份清单（.xlsx，或 UTF-8/GBK 的 .csv，逗号或分号分隔）导入台账：第一行\n"
             "是列名，即 --set 的项目名称（DeviceIDZTY、PswZTY、ClientIDMQTT……），第一列\n"
             "是身份的键，不能重复。任何一行有错，整个清单都不导入，并列出每个出错的行\n"
             "和列。第一次导入时建立台账（文件权限 0600）。\n") +
             where,
         {QStringLiteral("LEDGER"), QStringLiteral("LIST")},
         {},
         runImport},
        {QStringLiteral("ledger status"),
         QStringLiteral("LEDGER [--json]"),
         QStringLiteral("台账中各状态的身份个数"),
         {},
         QStringLiteral("各状态的身份个数：free 空闲、claimed 下载中、done 已完成、failed 失败、\n"
                        "interrupted 中断（认领它的程序已不在）。\n") +
             where,
         {QStringLiteral("LEDGER")},
         {{{QStringLiteral("json")}, QString(), QStringLiteral("输出一个 JSON 对象")}},
         runStatus},
        {QStringLiteral("ledger report"),
         QStringLiteral("LEDGER [--json] [-o OUT.csv|OUT.xlsx] [--with-secrets]"),
         QStringLiteral("台账的报告：每个身份一行"),
         {},
         QStringLiteral("每个身份一行，按导入的顺序：key、state、station、port、info、claimed、\n"
                        "finished、message 和清单的各列；密码列遮盖，除非给出 --with-secrets。\n") +
             where,
         {QStringLiteral("LEDGER")},
         {{{QStringLiteral("json")},
           QString(),
           QStringLiteral("每行输出一个 JSON 对象（JSON Lines）")},
          {{QStringLiteral("o"), QStringLiteral("output")},
           QStringLiteral("OUT"),
           QStringLiteral("写入 .csv 或 .xlsx 文件")},
          {{QStringLiteral("with-secrets")}, QString(), QStringLiteral("密码列不遮盖")}},
         runReport},
        {QStringLiteral("ledger release"),
         QStringLiteral("LEDGER KEY..."),
         QStringLiteral("让失败或中断的身份重新可用"),
         {},
         QStringLiteral(
             "让 failed 或 interrupted 的身份重新可用（设备可能已带着它，确认后再释放）；\n"
             "done 的身份不能释放。全部可释放时才释放。\n") +
             where,
         {QStringLiteral("LEDGER"), QStringLiteral("KEY...")},
         {},
         runRelease},
    };
}

} // namespace cli
