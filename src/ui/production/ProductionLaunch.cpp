#include "ui/production/ProductionLaunch.h"

#include "production/Station.h"
#include "ui/production/LabelPrinter.h"
#include "ui/production/ProductionWindow.h"
#include "ui/production/StationSetupDialog.h"
#include "ui/widgets/Dialogs.h"

namespace productionui {

using namespace production;

ProductionWindow* openStation(const StationSetup& setup, QString* error) {
    auto station = std::make_unique<Station>();
    if (!station->load(setup, error)) {
        return nullptr;
    }
    // With a ledger the template may name its columns; they are checked as
    // the ledger is opened.
    if (setup.label.enabled && setup.ledger.isEmpty()) {
        if (const QString why = LabelTemplateProblem(setup.label.qrTemplate, {}); !why.isEmpty()) {
            *error = why;
            return nullptr;
        }
    }
    SetLastStation(setup.station);
    auto* w = new ProductionWindow(std::move(station));
    w->setAttribute(Qt::WA_DeleteOnClose);
    const LabelSetup label = setup.label;
    const QString name = setup.station;
    w->setLabelSink(
        [label, name](int slot, const LabelFields& f) { return PrintLabel(label, name, slot, f); });
    w->show();
    return w;
}

bool setUpAndOpen(QWidget* parent, StationSetup setup) {
    for (;;) {
        StationSetupDialog dialog(setup, parent);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        setup = dialog.setup();
        QString why;
        if (openStation(setup, &why)) {
            return true;
        }
        dialogs::error(parent, why, QStringLiteral("生产工位"));
    }
}

bool setUpAndOpen(QWidget* parent, const QString& project) {
    StationSetup setup = LoadSetup(LastStation());
    if (!project.isEmpty()) {
        setup.project = project;
    }
    return setUpAndOpen(parent, setup);
}

} // namespace productionui
