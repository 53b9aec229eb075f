#pragma once
// 今日统计: the station's shift in figures, a window beside the station's:
// the figures' table, units per hour (passed and failed stacked) and the
// failures by cause, read from the station's own day file, the same numbers
// as `dtuconfig-cli station report` gives for it. Read again after each unit.

#include "production/ShiftFigures.h"

#include <QWidget>

class QLabel;
class QTableWidget;

// A bar chart drawn by hand: one bar per label, each of one or two parts.
class ShiftChart : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QString label;
        int first = 0;  // drawn green (passed), or the one value
        int second = 0; // stacked on it, red (failed)
    };
    explicit ShiftChart(QWidget* parent = nullptr);
    // `stacked`: passed and failed per hour; else one value per label.
    void setBars(const QList<Bar>& bars, bool stacked);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Bar> bars_;
    bool stacked_ = false;
};

class ShiftPanel : public QWidget {
    Q_OBJECT
public:
    ShiftPanel(QString folder, QString station, QWidget* parent = nullptr);

    // Reads today's day file again and shows it.
    void refresh();
    const production::ShiftFigures& figures() const { return figures_; }

private:
    QString folder_;
    QString station_;
    production::ShiftFigures figures_;
    QLabel* LabelSaved_ = nullptr;
    QString dayFile() const;
    // 保存报表: the report page of today's figures, to a file the user names.
    void saveReport();
    QTableWidget* TableFigures_ = nullptr;
    ShiftChart* ChartHours_ = nullptr;
    ShiftChart* ChartCauses_ = nullptr;
};
