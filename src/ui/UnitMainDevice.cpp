// The port and the device commands (placeholder until the serial link lands).
#include "ui/UnitMain.h"

void TFormMain::ComboBoxDownComDropDown() {}
void TFormMain::ComboBoxDownComChange() {}
void TFormMain::ButtonOpenClick() {}
void TFormMain::Timer1Timer() {}
void TFormMain::Button1Click() {}
void TFormMain::ButtonReadVerClick() {}
void TFormMain::ButtonReadStrongClick() {}
void TFormMain::Button2Click() {}
