#pragma once
// The variable list's view: a report list in which a click on empty space
// leaves no row selected (so a following edit or delete acts on nothing); its
// columns, and how wide it must be to show every column whole.

#include <QList>
#include <QTreeWidget>

#include <array>

class QStyle;

// The list's columns: header, the width drawn for it, the alignment of its
// texts, and the longest text a row can show in it.
struct VarListColumn {
    const char* header;
    int width;
    Qt::Alignment align;
    const char* longest;
};
const std::array<VarListColumn, 11>& varListColumns();

// Each column's width: the width drawn for it, widened where the header or the
// longest text would otherwise be cut, in the fonts the application gives an
// item view and its header, measured as the header measures a section.
QList<int> varListColumnWidths(const QStyle* style);

// The list's outer width at which every column is on view without scrolling
// sideways, with room kept for the vertical scroll bar; known before the list
// is made, so a window can open wide enough for a list it has not built yet.
int varListWidthForAllColumns(const QStyle* style);

// A column is widened where its rows or its header need more than the width
// given for it (a larger desktop font, a long name), never made narrower.
class VarListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit VarListView(QWidget* parent = nullptr);

    // Each column as wide as its given width, its header and its rows on view
    // need; done by itself shortly after rows or fonts change.
    void fitColumns();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void changeEvent(QEvent* event) override;

private:
    void fitSoon();
    bool fitPending_ = false;
};
