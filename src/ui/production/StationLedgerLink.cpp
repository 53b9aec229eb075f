#include "ui/production/StationLedgerLink.h"

#include "model/SettingKeys.h"
#include "project/ProjectJson.h"

using namespace production;

std::unique_ptr<StationLedgerLink> StationLedgerLink::open(const QString& where,
                                                           const Station& station, QString* error) {
    std::unique_ptr<StationLedgerLink> link(new StationLedgerLink);
    link->project_ = projectjson::toJson(station.settings(), station.table(), true);
    link->download_ = ledger::LedgerDownload::open(where, station.setup().station, error);
    if (!link->download_) {
        return nullptr;
    }
    ledger::Address address;
    if (!ledger::parseAddress(where, address, error)) {
        return nullptr;
    }
    link->counter_ = ledger::Ledger::open(address, ledger::Ledger::Open::Existing, error);
    if (!link->counter_) {
        return nullptr;
    }
    // The ledger's fields must be ones this project's protocol has, as the
    // command line checks them before any unit is touched.
    const std::optional<ledger::Identity> sample = link->download_->sample(error);
    if (!error->isEmpty()) {
        return nullptr;
    }
    DownloadPlan probe;
    if (sample && !link->buildPlan(*sample, probe, error)) {
        *error = QStringLiteral("台账中的身份不适用于工程“%1”：%2")
                     .arg(station.projectFileName(), *error);
        return nullptr;
    }
    return link;
}

bool StationLedgerLink::buildPlan(const ledger::Identity& identity, DownloadPlan& plan,
                                  QString* error) const {
    // The identity's values applied as --set-per-port applies them.
    QList<settingkeys::Override> overrides;
    for (const auto& [column, value] : identity.values) {
        settingkeys::Override o;
        o.key = column;
        o.value = value;
        o.option = QStringLiteral("台账身份“%1”的 %2=%3")
                       .arg(identity.key, column,
                            settingkeys::isSecretKey(column) ? QStringLiteral("…") : value);
        overrides << o;
    }
    DeviceSettings settings;
    auto table = std::make_unique<VarTable>();
    if (!settingkeys::unitValues(project_, overrides, settings, *table, error)) {
        return false;
    }
    const auto plc = PlcSideFromSettings(settings, error);
    if (!plc) {
        return false;
    }
    plan = PlanDownload(*table, settings, *plc);
    if (!plan.ok()) {
        *error = plan.error;
        return false;
    }
    return true;
}

void StationLedgerLink::attach(UnitEvents& events) {
    download_->attach(events, [this](const QString& port, const ledger::Identity& identity,
                                     DownloadPlan& plan, QString* error) {
        {
            const QMutexLocker lock(&mutex_);
            values_.insert(port, identity.values);
        }
        return buildPlan(identity, plan, error);
    });
}

QString StationLedgerLink::identityKey(const QString& port) const {
    return download_->identityKey(port);
}

QList<QPair<QString, QString>> StationLedgerLink::identityValues(const QString& port) const {
    const QMutexLocker lock(&mutex_);
    return values_.value(port);
}

int StationLedgerLink::freeCount(QString* error) {
    ledger::Counts c;
    if (!counter_->counts(c, error)) {
        return -1;
    }
    return c.free;
}
