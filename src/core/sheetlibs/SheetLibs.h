#pragma once
// The spreadsheet libraries, loaded when a sheet is first written or read.
//
// libxlsxwriter brings OpenSSL's libcrypto with it (tens of thousands of
// relocations and more than a megabyte resident), and most sessions never touch
// a sheet; so neither it nor libzip is linked into the programs. The first call
// loads the library by its soname and looks up the functions we use; later
// calls return the same table. When the library cannot be loaded, nullptr comes
// back with a Chinese cause in error.

#include <QString>

#include <xlsxwriter.h>
#include <zip.h>

struct XlsxLib {
    decltype(&::workbook_new) workbook_new;
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_close) workbook_close;
    decltype(&::lxw_workbook_free) lxw_workbook_free;
    decltype(&::format_set_bold) format_set_bold;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::lxw_strerror) lxw_strerror;
};

struct ZipLib {
    decltype(&::zip_open) zip_open;
    decltype(&::zip_discard) zip_discard;
    decltype(&::zip_get_num_entries) zip_get_num_entries;
    decltype(&::zip_get_name) zip_get_name;
    decltype(&::zip_name_locate) zip_name_locate;
    decltype(&::zip_stat_init) zip_stat_init;
    decltype(&::zip_stat) zip_stat;
    decltype(&::zip_fopen) zip_fopen;
    decltype(&::zip_fread) zip_fread;
    decltype(&::zip_fclose) zip_fclose;
};

const XlsxLib* xlsxLib(QString* error);
const ZipLib* zipLib(QString* error);
