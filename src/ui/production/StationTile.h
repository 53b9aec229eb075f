#pragma once
// One slot's tile: "工位 N", its port, the state in words, colour and symbol,
// the bar, the identity, the IMEI, the time used, and for a failure what to do
// with the details one click away. The tile is a focusable group: Tab moves
// from tile to tile, Space or Enter starts (or retries) the focused one,
// Escape stops it; the buttons do the same by mouse.

#include "production/SlotState.h"

#include <QGroupBox>

class QLabel;
class QProgressBar;
class QPushButton;

class StationTile : public QGroupBox {
    Q_OBJECT
public:
    StationTile(int slot, const QString& port, QWidget* parent = nullptr);

    void display(const production::SlotView& view);
    // Whether the tile offers 重印标签 (labels are on).
    void setReprintShown(bool shown);
    // The state as the tile reads it ("下载中 3/7").
    QString stateText() const;

signals:
    void startRequested();
    void reprintRequested();
    // Letters or digits typed on the tile (a scanner's): for the scan field.
    void typed(const QString& text);
    void stopRequested();

protected:
    // The group box takes Space for itself (its check box) before any key
    // handler sees it: the tile's keys are taken here first.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The controls; each member is its objectName followed by "_".
    QLabel* LabelPort_ = nullptr;
    QLabel* LabelState_ = nullptr;
    QProgressBar* Bar_ = nullptr;
    QLabel* LabelIdentity_ = nullptr;
    QLabel* LabelImei_ = nullptr;
    QLabel* LabelScan_ = nullptr;
    QLabel* scanCaption_ = nullptr;
    QPushButton* ButtonReprint_ = nullptr;
    QLabel* LabelTime_ = nullptr;
    QLabel* LabelAdvice_ = nullptr;
    QPushButton* ButtonStart_ = nullptr;
    QPushButton* ButtonStop_ = nullptr;
    QPushButton* ButtonRetry_ = nullptr;
    QPushButton* ButtonDetails_ = nullptr;
    QLabel* LabelDetails_ = nullptr;

    void showPort();
    QString frameStyle() const;
    int slot_;
    QString port_;
    QString colour_;
};
