#include "ui/production/ProductionLaunch.h"

#include "production/Station.h"
#include "ui/production/LabelPrinter.h"
#include "ui/production/PinPanel.h"
#include "ui/production/ProductionWindow.h"
#include "ui/production/StationLedgerLink.h"
#include "ui/production/StationSetupDialog.h"
#include "ui/widgets/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>

namespace productionui {

using namespace production;

namespace {

// A shared ledger's password, when neither PGPASSWORD nor a ~/.pgpass gives
// one: asked for once, before any unit, and handed to libpq through this
// process's environment only. It is never written anywhere.
void askPasswordIfNeeded(const QString& ledger) {
    if (!ledger.startsWith(QLatin1String("postgresql://")) &&
        !ledger.startsWith(QLatin1String("postgres://"))) {
        return;
    }
    const QString passFile = qEnvironmentVariableIsSet("PGPASSFILE")
                                 ? qEnvironmentVariable("PGPASSFILE")
                                 : QDir::home().filePath(QStringLiteral(".pgpass"));
    if (qEnvironmentVariableIsSet("PGPASSWORD") || QFileInfo::exists(passFile)) {
        return;
    }
    bool ok = false;
    const QString password =
        QInputDialog::getText(nullptr, QStringLiteral("身份台账的密码"),
                              QStringLiteral("台账“%1”的密码（只用于本次，不保存）：").arg(ledger),
                              QLineEdit::Password, QString(), &ok);
    if (ok && !password.isEmpty()) {
        qputenv("PGPASSWORD", password.toUtf8());
    }
}

} // namespace

ProductionWindow* openStation(const StationSetup& setup, QString* error) {
    auto station = std::make_unique<Station>();
    if (!station->load(setup, error)) {
        return nullptr;
    }
    QStringList columns;
    if (!setup.ledger.isEmpty()) {
        askPasswordIfNeeded(setup.ledger);
        auto link = StationLedgerLink::open(setup.ledger, *station, error);
        if (!link) {
            return nullptr;
        }
        columns = link->columns();
        station->setLedger(std::move(link));
    }
    if (setup.label.enabled) {
        if (const QString why = LabelTemplateProblem(setup.label.qrTemplate, columns);
            !why.isEmpty()) {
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
    // The station is the one window at the bench: it takes the screen.
    w->showMaximized();
    return w;
}

bool setUpAndOpen(QWidget* parent, StationSetup setup) {
    if (!askSupervisor(parent, setup.pinHash, QStringLiteral("打开生产工位设置"))) {
        return false;
    }
    for (;;) {
        StationSetupDialog dialog(setup, parent);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        setup = dialog.setup();
        QString why;
        // Remembered only once the station opened with it: a setup whose
        // project or ledger could not be opened is not kept.
        if (openStation(setup, &why)) {
            SaveSetup(setup);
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
