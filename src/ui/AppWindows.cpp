#include "ui/AppWindows.h"

#include "model/Settings.h"

AppWindows::AppWindows()
    : project(std::make_unique<Project>()), session(std::make_unique<DeviceSession>()) {
    // A fresh project on the desktop starts with the installation's texts.
    project->resetSettingsForm(settings::initialForm());
    owner = std::make_unique<TFormMain>(*project, *session);
    FormMain = owner.get();
}

AppWindows::~AppWindows() = default;
