#pragma once
// The ways into the production station: the main window's "生产 → 生产工位…"
// (the setup dialog first), and `dtuconfig --production` (straight to the
// station, ready to start).

#include "production/StationSetup.h"

#include <QString>

class QWidget;
class ProductionWindow;

namespace productionui {

// Loads the station and opens its window (deleted when closed); nullptr with
// the reason in Chinese when the project, the ports or the ledger are refused.
ProductionWindow* openStation(const production::StationSetup& setup, QString* error);

// The setup dialog showing `setup`; the station's window once the setup is
// accepted, true then. A setup the station refuses is said and the dialog
// comes back with it; false when the dialog is cancelled.
bool setUpAndOpen(QWidget* parent, production::StationSetup setup);
// The same for the station last set up here, with `project` when one is given.
bool setUpAndOpen(QWidget* parent, const QString& project);

} // namespace productionui
