#include "sheetlibs/SheetLibs.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// One library and the outcome of loading it.
struct Loaded {
    void* handle = nullptr;
    QString error;
};

Loaded load(const char* soname) {
    Loaded l;
    l.handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
        const char* why = dlerror();
        l.error = QStringLiteral("无法加载表格组件 %1（%2），请安装它所在的软件包。")
                      .arg(QLatin1String(soname), QString::fromLocal8Bit(why ? why : ""));
    }
    return l;
}

// Fills one function pointer; false (with the cause) when the symbol is missing.
template <typename Fn> bool bind(void* handle, const char* name, Fn& fn, QString& error) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && error.isEmpty()) {
        error = QStringLiteral("表格组件缺少函数 %1，版本不符。").arg(QLatin1String(name));
    }
    return fn != nullptr;
}

#define DTU_BIND(lib, handle, name, error) bind(handle, #name, (lib).name, error)

} // namespace

const XlsxLib* xlsxLib(QString* error) {
    static XlsxLib lib;
    static QString failure;
    static std::once_flag once;
    std::call_once(once, [] {
        const Loaded l = load(DTU_XLSXWRITER_SONAME);
        if (!l.handle) {
            failure = l.error;
            return;
        }
        QString e;
        bool ok = true;
        ok &= DTU_BIND(lib, l.handle, workbook_new, e);
        ok &= DTU_BIND(lib, l.handle, workbook_new_opt, e);
        ok &= DTU_BIND(lib, l.handle, workbook_add_worksheet, e);
        ok &= DTU_BIND(lib, l.handle, workbook_add_format, e);
        ok &= DTU_BIND(lib, l.handle, workbook_close, e);
        ok &= DTU_BIND(lib, l.handle, lxw_workbook_free, e);
        ok &= DTU_BIND(lib, l.handle, format_set_bold, e);
        ok &= DTU_BIND(lib, l.handle, worksheet_freeze_panes, e);
        ok &= DTU_BIND(lib, l.handle, worksheet_write_number, e);
        ok &= DTU_BIND(lib, l.handle, worksheet_write_string, e);
        ok &= DTU_BIND(lib, l.handle, worksheet_set_column, e);
        ok &= DTU_BIND(lib, l.handle, lxw_strerror, e);
        if (!ok) {
            failure = e;
        }
    });
    if (!failure.isEmpty()) {
        if (error) {
            *error = failure;
        }
        return nullptr;
    }
    return &lib;
}

const ZipLib* zipLib(QString* error) {
    static ZipLib lib;
    static QString failure;
    static std::once_flag once;
    std::call_once(once, [] {
        const Loaded l = load(DTU_LIBZIP_SONAME);
        if (!l.handle) {
            failure = l.error;
            return;
        }
        QString e;
        bool ok = true;
        ok &= DTU_BIND(lib, l.handle, zip_open, e);
        ok &= DTU_BIND(lib, l.handle, zip_discard, e);
        ok &= DTU_BIND(lib, l.handle, zip_get_num_entries, e);
        ok &= DTU_BIND(lib, l.handle, zip_get_name, e);
        ok &= DTU_BIND(lib, l.handle, zip_name_locate, e);
        ok &= DTU_BIND(lib, l.handle, zip_stat_init, e);
        ok &= DTU_BIND(lib, l.handle, zip_stat, e);
        ok &= DTU_BIND(lib, l.handle, zip_fopen, e);
        ok &= DTU_BIND(lib, l.handle, zip_fread, e);
        ok &= DTU_BIND(lib, l.handle, zip_fclose, e);
        if (!ok) {
            failure = e;
        }
    });
    if (!failure.isEmpty()) {
        if (error) {
            *error = failure;
        }
        return nullptr;
    }
    return &lib;
}
