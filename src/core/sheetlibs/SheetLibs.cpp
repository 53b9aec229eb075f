/*
 * Loads libxlsxwriter and libzip at run time and hands out a table of function pointers for each.
 * xlsxLib and zipLib supply the soname and the symbols to look up; loadOnce does the loading and
 * keeps the outcome in statics. Callers get a fully bound table or nullptr, so they must test the
 * pointer before calling through it.
 */
#include "sheetlibs/SheetLibs.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// Fills one function pointer; false (with the cause) when the symbol is missing.
template <typename Fn> bool bind(void* handle, const char* name, Fn& fn, QString& error) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && error.isEmpty()) {
        error = QStringLiteral("表格组件缺少函数 %1，版本不符。").arg(QLatin1String(name));
    }
    return fn != nullptr;
}

// One name serves as both the dlsym string and the table member, so members must be spelt exactly
// like the C functions. Expects handle, lib and error in scope.
#define DTU_BIND(name) bind(handle, #name, lib.name, error)

// Loads the library once for the process and fills its table through
// `bindAll`; every later call gives the same table, or the same failure.
template <typename Lib, typename BindAll>
const Lib* loadOnce(const char* soname, BindAll bindAll, QString* error) {
    // Each instantiation has its own three statics, so one library's failure does not affect the
    // other.
    static Lib lib;
    static QString failure;
    static std::once_flag once;
    std::call_once(once, [&] {
        // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load
        // instead of a later call.
        void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            failure = QStringLiteral("无法加载表格组件 %1（%2），请安装它所在的软件包。")
                          .arg(QLatin1String(soname), QString::fromLocal8Bit(why ? why : ""));
            return;
        }
        if (QString e; !bindAll(handle, lib, e)) {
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

} // namespace

const XlsxLib* xlsxLib(QString* error) {
    return loadOnce<XlsxLib>(
        DTU_XLSXWRITER_SONAME,
        [](void* handle, XlsxLib& lib, QString& error) {
            // The chain stops at the first missing symbol and leaves later pointers null; loadOnce
            // then withholds the table.
            return DTU_BIND(workbook_new) && DTU_BIND(workbook_new_opt) &&
                   DTU_BIND(workbook_add_worksheet) && DTU_BIND(workbook_add_format) &&
                   DTU_BIND(workbook_close) && DTU_BIND(lxw_workbook_free) &&
                   DTU_BIND(format_set_bold) && DTU_BIND(worksheet_freeze_panes) &&
                   DTU_BIND(worksheet_write_number) && DTU_BIND(worksheet_write_string) &&
                   DTU_BIND(worksheet_set_column) && DTU_BIND(lxw_strerror);
        },
        error);
}

const ZipLib* zipLib(QString* error) {
    return loadOnce<ZipLib>(
        DTU_LIBZIP_SONAME,
        [](void* handle, ZipLib& lib, QString& error) {
            return DTU_BIND(zip_open) && DTU_BIND(zip_discard) && DTU_BIND(zip_get_num_entries) &&
                   DTU_BIND(zip_get_name) && DTU_BIND(zip_name_locate) && DTU_BIND(zip_stat_init) &&
                   DTU_BIND(zip_stat) && DTU_BIND(zip_fopen) && DTU_BIND(zip_fread) &&
                   DTU_BIND(zip_fclose);
        },
        error);
}
