/*
 * Joins a production station to its identity ledger through two objects: download_ serves the
 * units, and counter_ answers how many identities are free. open() makes both and hands out a link
 * only when both opened and the ledger fits the project. The address is kept so that counter_ can
 * be replaced by a new connection later.
 */
#include "ui/production/StationLedgerLink.h"

#include "ledger/Journal.h"

using namespace production;

std::unique_ptr<StationLedgerLink> StationLedgerLink::open(const QString& where,
                                                           const Station& station, QString* error) {
    // Plain `new`, since the constructor is private and std::make_unique could not reach it. On a
    // failed return below, the unique_ptr frees what was opened so far.
    std::unique_ptr<StationLedgerLink> link(new StationLedgerLink(station));
    link->download_ = ledger::LedgerDownload::open(where, station.setup().station, error);
    if (!link->download_) {
        return nullptr;
    }
    ledger::Address address;
    if (!ledger::parseAddress(where, address, error)) {
        return nullptr;
    }
    link->address_ = address;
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
    // The callback holds `this` and reads station_ through it, so the link and the station must
    // outlive its use.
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
    // This first failure puts its reason in `error`; the second try writes to `again`, so the
    // caller sees the first reason.
    if (!counter_->counts(c, error)) {
        // The connection may have gone with the server: once more, anew.
        QString again;
        auto fresh = ledger::Ledger::open(address_, ledger::Ledger::Open::Existing, &again);
        if (!fresh || !fresh->counts(c, &again)) {
            // -1 means that the count is not known, unlike 0, which means no identity is left.
            return -1;
        }
        // Swapped in only once the new connection has given its counts; until then the old one
        // stays.
        counter_ = std::move(fresh);
    }
    return c.free;
}

int StationLedgerLink::writeWaiting(QString* error) {
    // Opening the ledger writes what waits for it on this computer.
    auto fresh = ledger::Ledger::open(address_, ledger::Ledger::Open::Existing, error);
    if (!fresh) {
        return -1;
    }
    // Taken before the move below, which leaves `fresh` null.
    const QString id = fresh->id();
    counter_ = std::move(fresh);
    return ledger::journal::waiting(id);
}
