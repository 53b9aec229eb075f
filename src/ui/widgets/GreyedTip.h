#pragma once
// A control that is greyed out says why in its tooltip, and shows its own
// tooltip (if any) again once it is enabled.

class QString;
class QWidget;

void explainWhenGreyed(QWidget* control, const QString& why);
