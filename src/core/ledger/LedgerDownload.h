#pragma once
// The ledger's part of a download to one or several units: once a unit has
// answered its information query, an identity is claimed for it, the unit's
// plan is built with the identity's values, and the outcome is recorded. It
// plugs into the per-unit driver through its prepare/finished seams, so the
// command line and the production station hand out identities the same way.

#include "device/UnitDriver.h"
#include "ledger/Ledger.h"
#include "model/SettingKeys.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ledger {

// The overrides that give a unit an identity's values, as --set-per-port gives
// them; a message names each "台账身份“KEY”的 COLUMN=VALUE" (passwords masked).
QList<settingkeys::Override> identityOverrides(const Identity& identity);

// A unit's plan with its identity: the project's settings and table with
// `given` (the unit's --set and --set-per-port) and then the identity's values
// applied. False with the reason. The command line and the production station
// both build a claimed unit's plan here.
bool identityPlan(const DeviceSettings& settings, const VarTable& table,
                  const QList<settingkeys::Override>& given, const Identity& identity,
                  DownloadPlan& plan, QString* error);

// Builds the plan of the unit on `port` for the identity claimed for it
// (through identityPlan); false with the reason.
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
    // Whether the ledger's identities fit a unit of the project named
    // `projectName`, checked before any port is opened: its first free
    // identity (read once), applied after `given`, gives a plan. Refused with
    // the reason ("台账中的身份不适用于工程…", or why the ledger cannot say).
    enum class Fit { Fits, NoneFree, Refused };
    Fit fits(const DeviceSettings& settings, const VarTable& table,
             const QList<settingkeys::Override>& given, const QString& projectName, QString* error);

    // Puts the ledger's steps into the download's events: the unit's
    // information, the claim and the job (prepare), the outcome (finished).
    // Each step is told through the events' `identity` (set it before); an
    // outcome that cannot be recorded is also said as one of the unit's lines.
    void attach(UnitEvents& events, BuildPlan build);

    // "PORT（KEY）": how every output line of a unit names it.
    QString label(const QString& port) const;
    // The identity claimed for the unit on `port` (the unit there now, or the
    // last one): its key and fields. Empty while none is claimed, and for a
    // unit refused before its claim.
    QString identityKey(const QString& port) const;
    Values identityValues(const QString& port) const;
    // What was scanned for the next unit on `port` (an IMEI or a serial):
    // kept with its outcome in the ledger. Empty for none.
    void setScan(const QString& port, const QString& scan);
    // What opening the ledger did that the user should hear of.
    QStringList notes() const { return main_->notes(); }

private:
    struct Unit {
        std::unique_ptr<Ledger> ledger; // opened and used in the unit's thread only
        std::optional<Claim> claim;
    };
    LedgerDownload() = default;
    UnitPreparation prepare(const UnitJob& job, DeviceSession& session);
    void finished(const UnitResult& result);

    Address address_;
    QString station_;
    std::unique_ptr<Ledger> main_;
    BuildPlan build_;
    void tell(const IdentityEvent& event) const;
    std::function<void(const QString& port, const QString& line)> line_;
    std::function<void(const IdentityEvent& event)> identity_;
    // The ledger's first free identity, read once for fits.
    std::optional<std::optional<Identity>> sample_;
    mutable QMutex mutex_;
    QHash<QString, Identity> identities_; // port -> the identity claimed there
    QHash<QString, std::shared_ptr<Unit>> units_;
    QHash<QString, QString> scans_; // port -> what was scanned for its unit
    int holdSeconds_ = 0;           // the claims' deadline, from the plan fits() built
    // Once one outcome could not be recorded, the others of the run share
    // what is left of its time instead of each waiting as long again.
    QElapsedTimer running_;
    qint64 recordDeadline_ = -1; // ms of running_, or -1
};

} // namespace ledger
