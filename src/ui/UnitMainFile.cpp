// File commands (placeholder until the project file lands).
#include "ui/UnitMain.h"

void TFormMain::NNewClick() {}
void TFormMain::NOpenClick() {}
void TFormMain::NSaveClick() {}
void TFormMain::NSaveasClick() {}
