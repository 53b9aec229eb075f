#include "ui/widgets/VarListView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <algorithm>

namespace {

// The list's header. The toolkit measures every section in bold, to leave room
// for a section drawn highlighted; these sections never are (the header does
// not highlight the selected row's columns), and measuring in bold would load
// the CJK font's bold face at start-up for nothing. Otherwise measured as the
// toolkit measures.
class VarListHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override {
        ensurePolished();
        const QVariant hint = model()->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
        if (hint.isValid()) {
            return qvariant_cast<QSize>(hint);
        }
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.section = logicalIndex;
        const QVariant font = model()->headerData(logicalIndex, orientation(), Qt::FontRole);
        opt.fontMetrics =
            QFontMetrics(font.canConvert<QFont>() ? qvariant_cast<QFont>(font) : this->font());
        opt.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        const QVariant decoration =
            model()->headerData(logicalIndex, orientation(), Qt::DecorationRole);
        opt.icon = qvariant_cast<QIcon>(decoration);
        if (opt.icon.isNull()) {
            opt.icon = qvariant_cast<QPixmap>(decoration);
        }
        if (isSortIndicatorShown()) {
            opt.sortIndicator = QStyleOptionHeader::SortDown;
        }
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    }
};

} // namespace

const std::array<VarListColumn, 11>& varListColumns() {
    static const std::array<VarListColumn, 11> columns{{
        {"站地址", 50, Qt::AlignLeft, "255"},
        {"本地数据类型", 90, Qt::AlignHCenter, "10进制浮点数"},
        {"变量地址", 70, Qt::AlignLeft, "4X(D)65535"},
        {"小数位数", 60, Qt::AlignHCenter, "15"},
        {"32位寄存器顺序", 100, Qt::AlignHCenter, "低位前高位后"},
        {"变量名称", 120, Qt::AlignHCenter, ""},
        {"变量单位", 60, Qt::AlignHCenter, ""},
        {"读写类型", 60, Qt::AlignHCenter, "读写"},
        {"启用安全配置", 85, Qt::AlignHCenter, "不启用"},
        {"存储方式", 60, Qt::AlignHCenter, "不存储"},
        {"采集周期", 60, Qt::AlignHCenter, ""},
    }};
    return columns;
}

QList<int> varListColumnWidths(const QStyle* style) {
    // The fonts a header and an item view get from the application (a desktop
    // theme may give them their own), as the widgets themselves would have.
    const QFontMetrics header(QApplication::font("QHeaderView"));
    const QFontMetrics cells(QApplication::font("QAbstractItemView"));
    QList<int> widths;
    for (const VarListColumn& c : varListColumns()) {
        QStyleOptionHeader opt;
        opt.orientation = Qt::Horizontal;
        opt.fontMetrics = header;
        opt.text = QString::fromUtf8(c.header);
        const int headerWidth =
            style->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), nullptr).width();
        const int cellWidth = cells.horizontalAdvance(QString::fromUtf8(c.longest)) + 12;
        widths << std::max({c.width, headerWidth, cellWidth});
    }
    return widths;
}

int varListWidthForAllColumns(const QStyle* style) {
    int sum = 0;
    for (int w : varListColumnWidths(style)) {
        sum += w;
    }
    // The frame the list draws around its rows, as any sunken panel has it.
    QFrame panel;
    panel.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    const int bar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, nullptr);
    return sum + 2 * panel.frameWidth() + bar;
}

VarListView::VarListView(QWidget* parent) : QTreeWidget(parent) {
    // Set up as the tree view sets up its own header.
    auto* header = new VarListHeader(Qt::Horizontal, this);
    header->setSectionsMovable(true);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHeader(header);
}

void VarListView::mousePressEvent(QMouseEvent* event) {
    // The item views keep the old selection on a click below the rows; here such
    // a click chooses nothing, as the user sees it.
    if (!indexAt(event->position().toPoint()).isValid()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
    }
    QTreeWidget::mousePressEvent(event);
}

void VarListView::fitColumns() {
    fitPending_ = false;
    if (columnCount() != int(varListColumns().size())) {
        return;
    }
    const QList<int> given = varListColumnWidths(style());
    for (int i = 0; i < columnCount(); ++i) {
        const int needed =
            std::max({given.value(i), sizeHintForColumn(i), header()->sectionSizeHint(i)});
        if (columnWidth(i) != needed) {
            setColumnWidth(i, needed);
        }
    }
}

void VarListView::fitSoon() {
    // Once for a whole refill, not once a row.
    if (!fitPending_) {
        fitPending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (fitPending_) {
                fitColumns();
            }
        });
    }
}

void VarListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QTreeWidget::rowsInserted(parent, start, end);
    fitSoon();
}

void VarListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QList<int>& roles) {
    QTreeWidget::dataChanged(topLeft, bottomRight, roles);
    fitSoon();
}

void VarListView::changeEvent(QEvent* event) {
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitSoon();
    }
}
