#pragma once
// The program's three windows, created in start-up order: the main window, then
// the new-variable dialog, then the edit dialog. Tests build a fresh set each.

#include "ui/UnitMain.h"
#include "ui/UnitModify.h"
#include "ui/UnitNew.h"

#include <memory>

struct AppWindows {
    AppWindows();
    ~AppWindows();
    std::unique_ptr<TFormMain> owner;
    TFormMain* FormMain = nullptr;
    TFormNew* FormNew = nullptr;
    TFormModify* FormModify = nullptr;
};
