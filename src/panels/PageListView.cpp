/*
 * Shows page thumbnails as a centred icon grid and lets the user drag them to a new place in it.
 * startDrag gives the selected rows to the tracker and blocks while the drag runs; the drag events
 * then feed it positions and repaint the rows it names. A drop with a known place ends in the
 * dragDropped signal, and the model is not changed here. Centring works on the cells' positions
 * after Qt has laid them out.
 */
#include "panels/PageListView.h"

#include "panels/PageDocThumbnailModel.h"

#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// PageDragTracker::halfPitch has the same 40 in its own formula, so the two must change together.
constexpr int kSpacing = 40;

} // namespace

PageListView::PageListView(QWidget* parent) : QListView(parent)
{
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::WheelFocus);
    setStyleSheet(QStringLiteral("background-color:#ebedf2"));
    // centerItems needs this mode: setPositionForIndex has no effect in list mode.
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setSpacing(kSpacing);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// startDrag creates the QDrag with this view as its source. A drag from another application has a
// null source and is refused.
bool PageListView::isOwnDrag(const QDropEvent* event) const
{
    return event->source() == this;
}

int PageListView::halfPitch() const
{
    auto* model = qobject_cast<PageDocThumbnailModel*>(this->model());
    return PageDragTracker::halfPitch(model ? model->scale() : PageDocThumbnailModel::zoomScale(2));
}

void PageListView::repaintRows(const QList<int>& rows)
{
    if (!model())
        return;
    // The tracker can name -2, -1 or the row after the last cell; such rows are skipped here.
    for (int row : rows) {
        if (row >= 0 && row < model()->rowCount())
            update(model()->index(row, 0));
    }
}

// The base method would remove the moved rows once the drag is over. This override does not call
// it, so the rows stay until a receiver of dragDropped moves them.
void PageListView::startDrag(Qt::DropActions)
{
    QList<int> rows;
    for (const QModelIndex& index : selectedIndexes())
        rows << index.row();
    // exec returns only when the drag is over and the drag events arrive meanwhile, so the tracker
    // must have the rows before it.
    m_tracker.start(currentIndex().row(), rows);

    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << currentIndex().data(PageDocThumbnailModel::ThumbnailRole).value<QImage>();
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("PageListView/image"), bytes);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void PageListView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only thumbnails of this view are moved here.
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    m_tracker.enter();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PageListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    const QPoint position = event->posF().toPoint();
    const int half = halfPitch();
    // Looking half a pitch to the left finds the cell before the gap nearest to the pointer. With
    // half at 177, a pointer at x 500 looks at x 323.
    const QModelIndex left = indexAt(QPoint(position.x() - half, position.y()));
    QList<int> repaint;
    m_tracker.move(position, half, left.isValid() ? left.row() : -1, &repaint);
    repaintRows(repaint);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PageListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QList<int> repaint;
    m_tracker.leave(&repaint);
    repaintRows(repaint);
    event->accept();
}

void PageListView::dropEvent(QDropEvent* event)
{
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    QList<int> repaint;
    PageDragTracker::Drop drop;
    // The tracker leaves drop unfilled when it returns false, so its members are read only when
    // known is true.
    const bool known = m_tracker.drop(&drop, &repaint);
    repaintRows(repaint);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // A drop that no move placed goes nowhere.
    if (known)
        emit dragDropped(drop.rows, drop.targetRow, drop.insertionRow);
}

void PageListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // This goes out before the base class reacts, but the selection model already holds the new
    // selection.
    emit selectionAboutChanged(!selectionModel() || !selectionModel()->hasSelection());
    QListView::selectionChanged(selected, deselected);
}

// Moves the cells right by half of the unused width. In a view 1000 wide with cells of 256, three
// to a row, the pitch is 296 and 960 is available: 960 - 888 leaves 72, so the offset is 36. The
// offset is added to where the cells stand, so they must stand where the layout put them.
void PageListView::centerItems(bool reset)
{
    if (reset)
        QListView::reset();
    auto* model = qobject_cast<PageDocThumbnailModel*>(this->model());
    if (!model || model->rowCount() < 1)
        return;
    const int pitch = visualRect(model->index(0)).width() + kSpacing;
    const int available = width() - kSpacing;
    if (pitch <= 0)
        return;
    const int columns = qMin(available / pitch, firstRowItemCount());
    if (columns <= 0)
        return;
    const int rows = model->rowCount();
    const int spare = rows >= columns ? available - pitch * columns : available - pitch * rows;
    if (spare <= 0)
        return;
    const int offset = spare / 2;
    // Positions are in content coordinates: visual rectangles are shifted by the scroll bars.
    const QPoint scroll(horizontalOffset(), verticalOffset());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row);
        setPositionForIndex(visualRect(index).topLeft() + scroll + QPoint(offset, 0), index);
    }
}

// Probes along the top edge of the first cell every 50 pixels and counts a cell when the index
// differs from the last one found. Gaps give an invalid index and add nothing. Cells wider than 50
// cannot slip between two probes.
int PageListView::firstRowItemCount() const
{
    auto* model = qobject_cast<PageDocThumbnailModel*>(this->model());
    if (!model || model->rowCount() < 1 || width() < 50)
        return 0;
    const QRect first = visualRect(model->index(0));
    int count = 0;
    QModelIndex last;
    for (int offset = 50; offset <= width(); offset += 50) {
        const QModelIndex index = indexAt(QPoint(first.left() + offset, first.top()));
        if (index.isValid() && index != last) {
            ++count;
            last = index;
        }
    }
    return count;
}

PageListWidgetBase::PageListWidgetBase(DocumentDetail* document, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    m_listView = new PageListView(this);
    m_listView->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->addWidget(m_listView, 1);
}
