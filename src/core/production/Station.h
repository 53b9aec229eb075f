#pragma once
// The production station: a locked project, one slot per port, each slot
// with its state machine and its worker thread, the automatic start, the
// counters, the day's record and the ledger's seams. The station's window is a
// view of it; tests drive it without a window.

#include "device/UnitDriver.h"
#include "model/DeviceSettings.h"
#include "model/VarTable.h"
#include "production/DayRecord.h"
#include "production/LabelText.h"
#include "production/SlotState.h"
#include "production/StationSetup.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>
#include <vector>

class QThread;
class QTimer;

namespace production {

class ResultCommand;
class SlotWorker;

// The identity ledger's part in a station's run: the same seams as
// `download --ledger` (the unit's information, the claim and the unit's plan in
// prepare, the outcome in finished).
class StationLedger {
public:
    virtual ~StationLedger() = default;
    // Puts prepare and finished into the events every unit runs with.
    virtual void attach(UnitEvents& events) = 0;
    // The identity claimed for the unit on `port` (the last one), or empty.
    virtual QString identityKey(const QString& port) const = 0;
    // Its fields, column -> value.
    virtual QList<QPair<QString, QString>> identityValues(const QString& port) const = 0;
    // The ledger's columns: the fields each unit gets from its identity.
    virtual QStringList columns() const = 0;
    // The identities still free; -1 with the reason when the ledger cannot say.
    virtual int freeCount(QString* error) = 0;
    // What was scanned for the unit now starting on `port` (empty: nothing),
    // kept with its outcome.
    virtual void setScan(const QString& port, const QString& scan) = 0;
    // Writes the outcomes waiting on this computer for the ledger, when it
    // answers; how many still wait (-1 with the reason when it cannot say).
    virtual int writeWaiting(QString* error) = 0;
};

class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(QObject* parent = nullptr);
    ~Station() override;

    // Reads the project and builds every slot's job and plan; false with the
    // reason in Chinese, touching no port.
    bool load(const StationSetup& setup, QString* error);
    // The ledger, after load and before begin.
    void setLedger(std::unique_ptr<StationLedger> ledger);
    // Starts the slots' threads and the automatic start.
    void begin();

    const StationSetup& setup() const { return setup_; }
    QString projectFileName() const;
    QString protocolName() const;
    int variableCount() const;
    QString fingerprint() const { return fingerprint_; }
    const DeviceSettings& settings() const { return settings_; }
    const VarTable& table() const { return *table_; }
    bool hasLedger() const { return ledger_ != nullptr; }
    // Without a ledger: what the band says of the one identity every unit
    // gets ("…仍是默认值“test”" where it is the placeholder).
    QString sameIdentityNote() const;

    int slotCount() const { return int(slots_.size()); }
    QString port(int slot) const;
    const SlotView& view(int slot) const;
    bool running(int slot) const;
    bool anyRunning() const;

    bool autoStart() const { return autoStart_; }
    void setAutoStart(bool on);

    // By hand: 开始 / 重试 of a tile, 停止 of a tile, 全部开始.
    void start(int slot);
    void stop(int slot);
    void startAll();
    // The label of the slot's last unit that succeeded, again; false when
    // there is none (or labels are off).
    bool reprintLabel(int slot);
    // Who works the station now: kept in each unit's record.
    void setOperatorName(const QString& name) { operator_ = name.trimmed(); }
    QString operatorName() const { return operator_; }
    // A scanned code bound to `slot`, or with -1 to the first slot waiting
    // without one; the slot, or -1 with why.
    int scanned(const QString& code, int slot, QString* why);
    void stopAll();

    // This run's and today's outcomes of this station.
    // Units, each counted once with its latest outcome (a retest is no
    // second pass).
    int runSucceeded() const { return run_.succeeded(); }
    int runFailed() const { return run_.failed(); }
    int todaySucceeded() const { return today_.succeeded(); }
    int todayFailed() const { return today_.failed(); }
    // Free identities in the ledger (-1 without a ledger or when unknown).
    int freeIdentities() const { return free_; }
    // No free identity left: nothing starts until identities are added.
    bool outOfIdentities() const { return ledger_ && free_ == 0; }
    bool fewIdentities() const { return ledger_ && free_ >= 0 && free_ < setup_.freeWarning; }
    // Outcomes of this station's units that wait on this computer for the ledger.
    int waitingResults() const { return waiting_; }
    // The warning band's text, empty when there is nothing to warn of.
    QString identityWarning() const;
    // Re-reads the ledger's free count.
    void refreshLedgerCounts();

    QString recordFolder() const { return recordFolder_; }
    void setRecordFolder(const QString& folder);

signals:
    void slotChanged(int slot);
    // A state change worth saying aloud: "工位 2：成功 ✓".
    void announced(int slot, const QString& text);
    void countersChanged();
    // A unit succeeded and labels are on: its label's fields.
    void labelWanted(int slot, const production::LabelFields& fields);
    // A unit failed (for the failure's sound).
    void unitFailed(int slot);
    // Something the operator should know that is no unit's state (the record
    // could not be written, the ledger could not be read).
    void problem(const QString& text);

private:
    struct Slot;
    void onPolled(int slot, const PollResult& r);
    void onFinished(int slot, const UnitResult& r);
    void onIdentity(const IdentityEvent& e);
    int slotOf(const QString& port) const;
    // While outcomes wait or no identity is known to be free: the ledger
    // looked at again now and then.
    void lookAgain();
    QString identityFreeWarning() const;
    void launch(int slot, const QString& imei);
    // Whether the scan lets the unit that answered with `imei` start (it
    // says why not on the tile).
    bool scanAllows(int slot, const QString& imei);
    void tick();
    void changed(int slot, bool announce);

    StationSetup setup_;
    DeviceSettings settings_;
    std::unique_ptr<VarTable> table_;
    QString fingerprint_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::unique_ptr<StationLedger> ledger_;
    QTimer* timer_ = nullptr;
    bool autoStart_ = true;
    bool begun_ = false;
    UnitTally run_;
    UnitTally today_;
    // Units that succeeded with this plan (today and yesterday, by their
    // IMEI): a unit still on its slot when the station starts again is shown
    // as done, not downloaded again.
    QHash<QString, DoneUnit> done_;
    QDate todayDate_;
    int free_ = -1;
    int waiting_ = 0;
    QTimer* ledgerTimer_ = nullptr;
    ResultCommand* results_ = nullptr; // the plant's command, when set up
    QString operator_;
    QString recordFolder_;
};

} // namespace production

Q_DECLARE_METATYPE(production::LabelFields)
