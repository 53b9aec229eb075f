#pragma once
// The program's three windows: the main window, and the new-variable and edit
// dialogs, which the main window makes when they are first wanted (most starts
// never open them). Tests build a fresh set each.

#include "ui/UnitMain.h"
#include "ui/UnitModify.h"
#include "ui/UnitNew.h"

#include <memory>

struct AppWindows {
    AppWindows();
    ~AppWindows();
    std::unique_ptr<TFormMain> owner;
    TFormMain* FormMain = nullptr;
    TFormNew* formNew() const { return FormMain->formNew(); }
    TFormModify* formModify() const { return FormMain->formModify(); }
};
