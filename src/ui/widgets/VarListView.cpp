#include "ui/widgets/VarListView.h"

#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>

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

VarListView::VarListView(QWidget* parent) : QTreeWidget(parent) {
    // Set up as the tree view sets up its own header.
    auto* header = new VarListHeader(Qt::Horizontal, this);
    header->setSectionsMovable(true);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHeader(header);
}

int VarListView::widthForAllColumns() const {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return header()->length() + 2 * frameWidth() + bar;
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
