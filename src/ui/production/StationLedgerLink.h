#pragma once
// The station's ledger: the command line's ledger download (the claim once the
// unit has answered, the unit's plan with the identity's values, the outcome
// recorded) behind the station's ledger seam, with the free count read for the
// window's counters and warning band.

#include "ledger/LedgerDownload.h"
#include "production/Station.h"

#include <QStringList>
#include <memory>

class StationLedgerLink : public production::StationLedger {
public:
    // Opens the ledger and checks its identities against the station's project
    // before any port is opened; nullptr with the reason in Chinese.
    static std::unique_ptr<StationLedgerLink>
    open(const QString& where, const production::Station& station, QString* error);

    QStringList columns() const override { return download_->columns(); }

    void attach(UnitEvents& events) override;
    QString identityKey(const QString& port) const override;
    QList<QPair<QString, QString>> identityValues(const QString& port) const override;
    int freeCount(QString* error) override;
    int writeWaiting(QString* error) override;
    void setScan(const QString& port, const QString& scan) override {
        download_->setScan(port, scan);
    }

private:
    explicit StationLedgerLink(const production::Station& station) : station_(station) {}

    // The station's project, read once by its load; it outlives the link.
    const production::Station& station_;
    std::unique_ptr<ledger::LedgerDownload> download_;
    // Read in the window's thread for the counts; each unit's claim uses a
    // connection of its own in the unit's thread.
    std::unique_ptr<ledger::Ledger> counter_;
    ledger::Address address_;
};
