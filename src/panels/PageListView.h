#pragma once

#include "panels/PageDragTracker.h"

#include <QListView>
#include <QWidget>

class DocumentDetail;
class QVBoxLayout;

// The organiser's grid of page thumbnails: equal cells flowing left to right, centred, that
// the user reorders by dragging within the view. A drop is reported, not carried out.
class PageListView : public QListView {
    Q_OBJECT
public:
    explicit PageListView(QWidget* parent);

    bool isDragging() const { return m_tracker.isDragging(); }
    int dropRow() const { return m_tracker.dropRow(); }
    int pressedRow() const { return m_tracker.pressedRow(); }
    int insertRow() const { return m_tracker.insertRow(); }

    // Re-centres the grid, after a reset of the view when reset is true.
    void centerItems(bool reset);
    // Cells in the first visual row.
    int firstRowItemCount() const;

signals:
    void dragDropped(QList<int> theDragRowList, int dropRowIndex, int insertRowIndex);
    void selectionAboutChanged(bool selectedRowsEmpty);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool isOwnDrag(const QDropEvent* event) const;
    int halfPitch() const;
    void repaintRows(const QList<int>& rows);

    PageDragTracker m_tracker;
};

// The organiser's frame: the grid filling a vertical layout.
class PageListWidgetBase : public QWidget {
    Q_OBJECT
public:
    PageListWidgetBase(DocumentDetail* document, QWidget* parent);

    PageListView* listView() const { return m_listView; }
    DocumentDetail* documentDetail() const { return m_document; }

signals:
    void hideNotify();

protected:
    PageListView* m_listView = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    DocumentDetail* m_document = nullptr; // not owned
};
