#include "ui/widgets/VarListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

VarListView::VarListView(QWidget* parent) : QTreeWidget(parent) {}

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
