#pragma once
// The production station's window, a view of a production::Station: the locked
// project (file name, protocol, variable count, fingerprint), the counters, the
// ledger's warning band, 全部开始 and 自动开始, and a tile per slot. Nothing of
// the project can be changed here, and no modal box appears while units run:
// every outcome is shown on its tile. Leaving asks for confirmation.

#include <QList>
#include <QMainWindow>
#include <functional>
#include <memory>

class Announcer;
class PinPanel;
class ShiftPanel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QLayout;
class QPushButton;
class StationTile;

namespace production {
class Station;
struct LabelFields;
} // namespace production

class ProductionWindow : public QMainWindow {
    Q_OBJECT
public:
    // Takes the station, loaded and with its ledger; starts it.
    explicit ProductionWindow(std::unique_ptr<production::Station> station,
                              QWidget* parent = nullptr);
    ~ProductionWindow() override;

    production::Station& station() { return *station_; }
    StationTile* tile(int slot) const { return tiles_.at(slot); }
    // 今日统计, opened (and made first) when it is not.
    ShiftPanel* shiftPanel();

    // The last state change worth saying aloud ("工位 2：成功 ✓").
    QString lastAnnouncement() const { return lastAnnouncement_; }

    // Label printing, set by whoever makes the window (a test, the launcher).
    void setLabelSink(std::function<QString(int slot, const production::LabelFields&)> sink);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls; each member is its objectName followed by "_".
    QLabel* LabelProject_ = nullptr;
    QLabel* LabelFingerprint_ = nullptr;
    QLabel* LabelCounters_ = nullptr;
    QLabel* LabelLedger_ = nullptr;
    QLabel* LabelSameIdentity_ = nullptr;
    QLabel* LabelWarning_ = nullptr;
    QLabel* LabelProblem_ = nullptr;
    QPushButton* ButtonStartAll_ = nullptr;
    QPushButton* ButtonStopAll_ = nullptr;
    QCheckBox* CheckBoxAutoStart_ = nullptr;
    QPushButton* ButtonOpenRecords_ = nullptr;
    QPushButton* ButtonShift_ = nullptr;
    ShiftPanel* shift_ = nullptr; // 今日统计, once opened
    Announcer* LabelLastOutcome_ = nullptr;
    PinPanel* PanelPin_ = nullptr;
    QLineEdit* EditScan_ = nullptr;
    QLineEdit* EditOperator_ = nullptr;
    QLabel* LabelScan_ = nullptr;

    // The window's parts, top to bottom, and what it hears from the station.
    QLayout* buildHead();
    void buildBands();
    QLayout* buildBar();
    QWidget* buildTiles();
    void connectStation();
    void showCounters();
    void showSlot(int slot);
    void announce(int slot, const QString& text);
    // Runs `act` once the supervisor's PIN is given (at once without one).
    void supervised(const QString& what, std::function<void()> act);

    std::unique_ptr<production::Station> station_;
    QList<StationTile*> tiles_;
    std::function<QString(int, const production::LabelFields&)> labelSink_;
    QString lastAnnouncement_;
    bool leaveAllowed_ = false; // the supervisor allowed leaving
    int scanSlot_ = -1;         // the tile a scan was typed on, if any
    void takeScan();
};
