/*
 * Counts one station's records of the current day and shows them as a table and two bar charts,
 * with a button that saves them as an HTML page. refresh() is the one way data comes in: it counts
 * the day file into figures_, fills the table and hands each chart its bars. ShiftChart keeps a
 * copy of its bars and paints from that whenever Qt asks. saveReport() calls refresh() first and
 * builds its page from the same figures_, so page and window agree. The panel does not watch the
 * day file, so new records show only after another refresh().
 */
#include "ui/production/ShiftPanel.h"

#include "production/DayRecord.h"
#include "production/ShiftReportText.h"
#include "ui/widgets/Dialogs.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace production;

ShiftChart::ShiftChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(140);
}

// The bars are copied, so the caller's list may go once this returns. The spoken text follows the
// same rule as the painted numbers: both parts when stacked, else their sum. A cause bar of 0 and
// 4 is read as 4.
void ShiftChart::setBars(const QList<Bar>& bars, bool stacked) {
    stacked_ = stacked;
    bars_ = bars;
    // What the chart shows, for a screen reader.
    QStringList said;
    for (const Bar& b : bars_) {
        said << (stacked_ ? QStringLiteral("%1 时：通过 %2，失败 %3")
                                .arg(b.label)
                                .arg(b.first)
                                .arg(b.second)
                          : QStringLiteral("%1：%2").arg(b.label).arg(b.first + b.second));
    }
    setAccessibleDescription(said.isEmpty() ? QStringLiteral("无")
                                            : said.join(QStringLiteral("，")));
    // Only asks for a repaint; paintEvent() runs later from the event loop and reads bars_ and
    // stacked_ as they are then.
    update();
}

QSize ShiftChart::sizeHint() const {
    return {360, 160};
}

void ShiftChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics fm = fontMetrics();
    // Leaves a strip one text line high above the bars for their numbers and one below for their
    // labels. Shrinking either margin cuts off the text of the tallest bar or the labels.
    const QRect area = rect().adjusted(8, fm.height() + 8, -8, -fm.height() - 10);
    // Starts at 1, not 0, because the heights below are divided by it: an hour list with nothing
    // but zeros would otherwise divide by zero.
    int most = 1;
    for (const Bar& b : bars_) {
        most = std::max(most, b.first + b.second);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    // The base line is already drawn, so an empty chart still shows its axis. Returning here also
    // keeps the division by the number of bars away from zero.
    if (bars_.isEmpty()) {
        p.drawText(area, Qt::AlignCenter, QStringLiteral("暂无数据"));
        return;
    }
    // Kept as a double so that rounding does not add up from bar to bar. At the hinted width of
    // 360 the area is 344 wide; eight bars get 43 each, a bar is int(25.8) = 25 wide and starts 9
    // in from its slot's left edge.
    const double slot = double(area.width()) / bars_.size();
    const int width = std::max(2, int(slot * 0.6));
    for (qsizetype i = 0; i < bars_.size(); ++i) {
        const Bar& b = bars_.at(i);
        const int x = area.left() + int(slot * i + (slot - width) / 2);
        // Whole-number division rounds down, so the two parts together do not exceed the area.
        // With height 100 and most 8, a bar of 5 and 3 gives 62 + 37 = 99. A small count can round
        // to no height at all; its number is still drawn.
        const int h1 = area.height() * b.first / most;
        const int h2 = area.height() * b.second / most;
        p.fillRect(QRect(x, area.bottom() - h1, width, h1), QColor(0x15, 0x80, 0x3d));
        // Starts h1 higher than the base line, so the red part sits on top of the green one
        // instead of covering it.
        p.fillRect(QRect(x, area.bottom() - h1 - h2, width, h2), QColor(0xb9, 0x1c, 0x1c));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(int(area.left() + slot * i), area.bottom() + 4, int(slot), fm.height()),
                   Qt::AlignHCenter, fm.elidedText(b.label, Qt::ElideRight, int(slot)));
        // The bar's number above it, so that no figure rests on its height alone.
        const QString n = stacked_ ? QStringLiteral("%1/%2").arg(b.first).arg(b.second)
                                   : QString::number(b.first + b.second);
        p.drawText(QRect(int(area.left() + slot * i), area.bottom() - h1 - h2 - fm.height() - 2,
                         int(slot), fm.height()),
                   Qt::AlignHCenter, n);
    }
}

// Qt::Window makes this a window of its own even when it has a parent, which still owns and
// deletes it. The parameters are moved from in the initialiser list, so the body must use station_
// and not `station`.
ShiftPanel::ShiftPanel(QString folder, QString station, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(std::move(folder)), station_(std::move(station)) {
    setObjectName(QStringLiteral("ShiftPanel"));
    setWindowTitle(QStringLiteral("今日统计 — %1").arg(station_));
    auto* v = new QVBoxLayout(this);
    // The seven rows, their header labels below and the list of values in refresh() go by
    // position. A figure added or moved in one place must be changed in the others too.
    TableFigures_ = new QTableWidget(7, 1);
    TableFigures_->setObjectName(QStringLiteral("TableFigures"));
    TableFigures_->setAccessibleName(QStringLiteral("今日统计"));
    TableFigures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableFigures_->horizontalHeader()->hide();
    TableFigures_->horizontalHeader()->setStretchLastSection(true);
    TableFigures_->setVerticalHeaderLabels({LabelUnits, LabelFirstPass, LabelAfterRetry,
                                            LabelFailed, LabelYield, LabelUnitsPerHour,
                                            LabelMedianSeconds});
    // Every figure in sight, no scrolling.
    TableFigures_->resizeRowsToContents();
    // The frame counts twice, for the top and the bottom edge. The rows must have been sized to
    // their contents before their heights are added up.
    int height = 2 * TableFigures_->frameWidth();
    for (int row = 0; row < TableFigures_->rowCount(); ++row) {
        height += TableFigures_->rowHeight(row);
    }
    TableFigures_->setFixedHeight(height);
    TableFigures_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(TableFigures_);
    auto* charts = new QHBoxLayout;
    // `member` refers to the panel's own pointer, so a call both lays out a titled chart and sets
    // ChartHours_ or ChartCauses_. The equal stretch gives the two charts an equal claim to the
    // width.
    const auto chart = [&](const QString& caption, const char* name, ShiftChart*& member) {
        auto* box = new QVBoxLayout;
        auto* title = new QLabel(caption);
        member = new ShiftChart;
        member->setObjectName(QLatin1String(name));
        member->setAccessibleName(caption);
        box->addWidget(title);
        box->addWidget(member, 1);
        charts->addLayout(box, 1);
    };
    chart(QStringLiteral("每小时台数（绿：通过，红：失败）"), "ChartHours", ChartHours_);
    chart(LabelByCause, "ChartCauses", ChartCauses_);
    v->addLayout(charts, 1);
    // The shift's report for the supervisor, without a terminal: the same
    // page as `dtuconfig-cli station report --html`, to open and print.
    auto* save = new QPushButton(QStringLiteral("保存报表(&S)…"));
    save->setObjectName(QStringLiteral("ButtonSaveReport"));
    LabelSaved_ = new QLabel;
    LabelSaved_->setObjectName(QStringLiteral("LabelSaved"));
    LabelSaved_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QHBoxLayout;
    row->addWidget(save);
    row->addWidget(LabelSaved_, 1);
    v->addLayout(row);
    connect(save, &QPushButton::clicked, this, &ShiftPanel::saveReport);
    resize(760, 560);
    // Must stay after the table and both charts are made, since it writes into them through the
    // member pointers.
    refresh();
}

// Worked out anew at each call, so a panel left open past midnight turns to the new day's file at
// its next refresh.
QString ShiftPanel::dayFile() const {
    return QDir(folder_).filePath(DayFileName(QDate::currentDate()));
}

void ShiftPanel::saveReport() {
    dialogs::FileDialogOptions o;
    o.title = QStringLiteral("保存报表");
    o.filter = QStringLiteral("网页 (*.html)");
    o.defaultSuffix = QStringLiteral("html");
    o.directory = QDir::home().filePath(
        QStringLiteral("%1-%2.html")
            .arg(station_, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString path = dialogs::getSaveFileName(this, o);
    // An empty path means that the user cancelled; the message of an earlier save stays in place.
    if (path.isEmpty()) {
        return;
    }
    // Counts again after the file dialog closes, as units may have finished while it was open.
    refresh();
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed save
    // leaves an earlier report of that name as it was.
    QSaveFile f(path);
    const QByteArray page = ShiftReportHtml(figures_, {dayFile()});
    // The order matters: nothing is written unless the file opened, and a short write stops before
    // commit(), so half a page does not replace a whole one.
    if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size() || !f.commit()) {
        LabelSaved_->setText(QStringLiteral("⚠ 报表未能保存到“%1”：%2")
                                 .arg(QDir::toNativeSeparators(path), f.errorString()));
        return;
    }
    LabelSaved_->setText(QStringLiteral("报表已保存到“%1”（可用浏览器打开并打印）。")
                             .arg(QDir::toNativeSeparators(path)));
}

void ShiftPanel::refresh() {
    const QDate today = QDate::currentDate();
    // The span runs from 00:00:00.000 to 23:59:59.999 local time, the whole of the current day.
    ShiftCounter counter(QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59, 59, 999)),
                         station_);
    QString ignored;
    counter.addFile(dayFile(), nullptr, &ignored);
    // Kept in the member because saveReport() and figures() read it later; `f` below is only a
    // reference to it.
    figures_ = counter.report(false).figures;
    const ShiftFigures& f = figures_;
    const QStringList values{QString::number(f.units),      QString::number(f.firstPass),
                             QString::number(f.afterRetry), QString::number(f.failed),
                             PercentText(f.firstPassYield), RateText(f.unitsPerHour),
                             SecondsText(f.medianSeconds)};
    for (int row = 0; row < values.size(); ++row) {
        // The table takes ownership of the new item and deletes the one it held in that cell, so
        // repeated refreshes do not pile up items.
        TableFigures_->setItem(row, 0, new QTableWidgetItem(values.at(row)));
    }
    QList<ShiftChart::Bar> hours;
    for (const HourCount& h : f.perHour) {
        // Passed goes first and failed second, which setBars() and paintEvent() take as the green
        // and the red part.
        hours.append({h.hour.toString(QStringLiteral("HH")), h.passed, h.failed});
    }
    ChartHours_->setBars(hours, true);
    QList<ShiftChart::Bar> causes;
    for (const auto& [cause, n] : f.failuresByCause) {
        // The count goes in the second part, so the bar is drawn red. The first part is 0, and the
        // number shown, 0 + n, is the count itself.
        causes.append({CauseLabel(cause), 0, n});
    }
    ChartCauses_->setBars(causes, false);
}
