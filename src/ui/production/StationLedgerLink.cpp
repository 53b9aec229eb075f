#include "ui/production/StationLedgerLink.h"

using namespace production;

std::unique_ptr<StationLedgerLink> StationLedgerLink::open(const QString& where,
                                                           const Station& station, QString* error) {
    std::unique_ptr<StationLedgerLink> link(new StationLedgerLink(station));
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
    if (link->download_->fits(station.settings(), station.table(), {}, station.projectFileName(),
                              error) == ledger::LedgerDownload::Fit::Refused) {
        return nullptr;
    }
    return link;
}

void StationLedgerLink::attach(UnitEvents& events) {
    download_->attach(events, [this](const QString&, const ledger::Identity& identity,
                                     DownloadPlan& plan, QString* error) {
        return ledger::identityPlan(station_.settings(), station_.table(), {}, identity, plan,
                                    error);
    });
}

QString StationLedgerLink::identityKey(const QString& port) const {
    return download_->identityKey(port);
}

QList<QPair<QString, QString>> StationLedgerLink::identityValues(const QString& port) const {
    return download_->identityValues(port);
}

int StationLedgerLink::freeCount(QString* error) {
    ledger::Counts c;
    if (!counter_->counts(c, error)) {
        return -1;
    }
    return c.free;
}
