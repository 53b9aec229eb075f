#pragma once
// The ledger's part of a download to one or several units: once a unit has
// answered its information query, an identity is claimed for it, the unit's
// plan is built with the identity's values, and the outcome is recorded. It
// plugs into the per-unit driver through its prepare/finished seams, so the
// command line and the production station hand out identities the same way.

#include "device/UnitDriver.h"
#include "ledger/Ledger.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ledger {

// Builds the unit's plan with the identity's values applied as --set-per-port
// applies them; false with the reason.
using BuildPlan = std::function<bool(const QString& port, const Identity& identity,
                                     DownloadPlan& plan, QString* error)>;

class LedgerDownload {
public:
    // Opens and checks the ledger before any port is opened.
    static std::unique_ptr<LedgerDownload> open(const QString& where, const QString& station,
                                                QString* error);
    ~LedgerDownload();

    QStringList columns() const { return main_->columns(); }
    // Whether KEY (bare or with its block) names one of the ledger's columns.
    bool hasColumn(const QString& key) const;
    std::optional<Identity> sample(QString* error) { return main_->firstIdentity(error); }

    // Puts the ledger's steps into the download's events: the unit's
    // information, the claim and the job (prepare), the outcome (finished).
    // An outcome that cannot be recorded is said as one of the unit's lines.
    void attach(UnitEvents& events, BuildPlan build);

    // "PORT（KEY）": how every output line of a unit names it.
    QString label(const QString& port) const;
    QString identityKey(const QString& port) const;
    // Outcomes that could not be written to the ledger.
    int recordFailures() const;

private:
    struct Unit {
        std::unique_ptr<Ledger> ledger; // opened and used in the unit's thread only
        std::optional<Claim> claim;
        qint64 renewed = 0;
    };
    LedgerDownload() = default;
    UnitPreparation prepare(const UnitJob& job, DeviceSession& session);
    void finished(const UnitResult& result);

    Address address_;
    QString station_;
    std::unique_ptr<Ledger> main_;
    BuildPlan build_;
    std::function<void(const QString& port, const QString& line)> line_;
    mutable QMutex mutex_;
    QHash<QString, QString> keys_; // port -> identity key
    QHash<QString, std::shared_ptr<Unit>> units_;
    int recordFailures_ = 0;
};

} // namespace ledger
