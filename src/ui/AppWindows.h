#pragma once
// The program as it runs on a desktop: the project document and the device
// session, and the three windows that show them: the main window, and the
// new-variable and edit dialogs, which the main window makes when they are
// first wanted (most starts never open them). The project and the session are
// made here and handed to the window. Tests build a fresh set each.

#include "ui/UnitMain.h"
#include "ui/UnitModify.h"
#include "ui/UnitNew.h"

#include "device/DeviceSession.h"
#include "project/Project.h"

#include <memory>

struct AppWindows {
    AppWindows();
    ~AppWindows();
    std::unique_ptr<Project> project;
    std::unique_ptr<DeviceSession> session;
    std::unique_ptr<TFormMain> owner;
    TFormMain* FormMain = nullptr;
    TFormNew* formNew() const { return FormMain->formNew(); }
    TFormModify* formModify() const { return FormMain->formModify(); }
};
