#include "ui/AppWindows.h"

AppWindows::AppWindows() : owner(std::make_unique<TFormMain>()) {
    FormMain = owner.get();
    // Parented to the main window so they are centred on it and die with it.
    FormNew = new TFormNew(FormMain->varTable(), FormMain);
    FormModify = new TFormModify(FormMain->varTable(), FormMain);
    FormMain->setDialogs(FormNew, FormModify);
}

AppWindows::~AppWindows() = default;
