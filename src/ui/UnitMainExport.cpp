// Export of the variable sheet (placeholder until the export lands).
#include "ui/UnitMain.h"

void TFormMain::NExportClick() {}
