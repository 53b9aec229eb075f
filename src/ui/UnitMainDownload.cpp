// The configuration download (placeholder until the download lands).
#include "ui/UnitMain.h"

void TFormMain::ButtonDownloadClick() {}
