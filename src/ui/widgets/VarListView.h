#pragma once
// The variable list's view: a report list in which a click on empty space
// leaves no row selected (so a following edit or delete acts on nothing), and
// which can tell how wide it must be to show every column whole.

#include <QTreeWidget>

class VarListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit VarListView(QWidget* parent = nullptr);

    // The outer width at which every column is on view without scrolling
    // sideways, with room kept for the vertical scroll bar.
    int widthForAllColumns() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
