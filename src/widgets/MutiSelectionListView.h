#pragma once

#include <QListView>

// List view where a click into empty space clears the selection.
class MutiSelectionListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
