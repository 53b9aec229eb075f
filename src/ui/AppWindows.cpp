#include "ui/AppWindows.h"

AppWindows::AppWindows() : owner(std::make_unique<TFormMain>()) {
    FormMain = owner.get();
}

AppWindows::~AppWindows() = default;
