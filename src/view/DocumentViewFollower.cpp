/*
 * Turns a document's announcements of page and annotation changes into updates of the page items,
 * the layout and the display controller's signals. The constructor makes the connections, and each
 * slot then works in the same order: change the items in the scene, let the view lay out or fetch
 * images, and only then emit, so that listeners meet a view already up to date. Two slots also
 * hand data back to the sender through a pointer, the first page's size and the page order before
 * a move.
 */
#include "view/DocumentViewFollower.h"

#include "annotation/PageAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/PDFProgress.h"
#include "history/AnnotationCommand.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <functional>

namespace {

// Page items refresh their thumbnails for this mode.
constexpr int kAnnotationPageUpdate = 5;
// Sent by followWatermarks in the signal that followCrop sends with 0, so a listener can tell the
// two apart.
constexpr int kWatermarkPageUpdate = 4;

// The positions after a move whose page, by its index before the move, is accepted.
QList<int> positionsWhere(const QList<int>& before, const std::function<bool(int position, int index)>& accept)
{
    QList<int> positions;
    // The value at position i is the index that the page now standing there had before the move.
    for (int i = 0; i < before.size(); ++i) {
        if (accept(i, before.at(i)))
            positions << i;
    }
    return positions;
}

} // namespace

DocumentViewFollower::DocumentViewFollower(DocumentDetail* document)
    : QObject(document), m_document(document)
{
    // The slot answers through the sender's pointer, so it has to run inside the emit. Queued, it
    // would write after the sender had gone on without the size.
    connect(document, &DocumentDetail::firstPageSizeWanted, this, &DocumentViewFollower::answerFirstPageSize,
            Qt::DirectConnection);
    // Progress comes from the worker and goes on from there, as the listeners expect.
    connect(document, &DocumentDetail::insertPageProgress, this, &DocumentViewFollower::relayInsertProgress,
            Qt::DirectConnection);
    connect(document, &DocumentDetail::pagesInserted, this, &DocumentViewFollower::insertPages);
    connect(document, &DocumentDetail::insertedPagesRemoved, this, &DocumentViewFollower::removeInsertedPages);
    // Direct for the same reason: movePages fills the order list that the sender passes by
    // pointer.
    connect(document, &DocumentDetail::pagesMoved, this, &DocumentViewFollower::movePages, Qt::DirectConnection);
    connect(document, &DocumentDetail::pagesMovedBack, this, &DocumentViewFollower::movePagesBack);
    connect(document, &DocumentDetail::pagesRotated, this, &DocumentViewFollower::followRotation);
    connect(document, &DocumentDetail::pagesCropped, this, &DocumentViewFollower::followCrop);
    connect(document, &DocumentDetail::watermarkPagesChanged, this, &DocumentViewFollower::followWatermarks);
    // The sink is connected to the view before the emit returns, so the sender can report progress
    // right afterwards.
    connect(document, &DocumentDetail::progressSinkCreated, this, &DocumentViewFollower::showProgress,
            Qt::DirectConnection);
    connect(document, &DocumentDetail::annotationPageChanged, this, &DocumentViewFollower::updateAnnotationPage);
}

DocumentGraphicsScene* DocumentViewFollower::scene() const
{
    // The cast gives null for a missing scene as well as for one of another class, so callers test
    // the result before using it.
    return qobject_cast<DocumentGraphicsScene*>(m_document->scene());
}

DocumentGraphicsView* DocumentViewFollower::view() const
{
    return qobject_cast<DocumentGraphicsView*>(m_document->view());
}

DisplayController* DocumentViewFollower::controller() const
{
    return m_document->displayController();
}

void DocumentViewFollower::relayout() const
{
    // Without a display controller the pages are laid out with mode 0.
    if (DocumentGraphicsView* documentView = view())
        documentView->relayout(controller() ? int(controller()->pageMode()) : 0);
}

void DocumentViewFollower::refreshVisiblePages() const
{
    if (DocumentGraphicsView* documentView = view())
        documentView->refreshVisiblePages();
    relayout();
}

void DocumentViewFollower::refreshItems(const QList<int>& pages) const
{
    DocumentGraphicsScene* documentScene = scene();
    for (int index : pages) {
        // Indexes without an item are skipped. A changed page needs both steps: its cached image
        // shows the old look, and the layout that follows relies on the new size.
        if (PageGraphicsItem* item = documentScene ? documentScene->pageItem(index) : nullptr) {
            item->clearCache();
            item->updatePageSize();
        }
    }
}

void DocumentViewFollower::answerFirstPageSize(QSizeF* size) const
{
    // Without a scene or a first page item *size is left untouched, so the value the sender put
    // there stands.
    if (DocumentGraphicsScene* documentScene = scene()) {
        if (PageGraphicsItem* first = documentScene->pageItem(0))
            *size = first->pageSize();
    }
}

void DocumentViewFollower::relayInsertProgress(float value) const
{
    // Emitted in the calling thread; with Qt's default connection type, a receiver that lives in
    // another thread gets it queued.
    if (DisplayController* display = controller())
        emit display->insertPageProgress(value);
}

void DocumentViewFollower::insertPages(int index, const QList<int>& pages) const
{
    if (DocumentGraphicsScene* documentScene = scene()) {
        // Only the number of pages counts here: index 4 with pages {4, 5, 6} asks for three items
        // from 4 on. The items must exist before the view is told to fetch images for what it
        // shows.
        documentScene->insertPageGraphicsItem(index, pages.size());
        refreshVisiblePages();
    }
    if (DisplayController* display = controller())
        emit display->insertPageFinished(pages);
}

void DocumentViewFollower::removeInsertedPages(const QList<int>& pages) const
{
    if (DocumentGraphicsScene* documentScene = scene())
        documentScene->deletePageGraphicsItem(pages);
    relayout();
    if (DisplayController* display = controller())
        emit display->deletePagesFinished(pages);
}

void DocumentViewFollower::movePages(const QList<int>& pages, int insertRow, QList<int>* before) const
{
    DocumentGraphicsScene* documentScene = scene();
    // Without a scene the move is not announced to the display controller either, and *before
    // stays as it was passed.
    if (!documentScene)
        return;
    before->clear();
    documentScene->movePageGraphicsItems(pages, insertRow);
    // The items already stand in their new order but still carry their old indexes. The old index
    // therefore has to be recorded before setPageIndex overwrites it.
    documentScene->forEachPageItem([&](PageGraphicsItem* item, int i) {
        item->releasePageContext();
        *before << item->pageIndex();
        item->setPageIndex(i);
    });
    if (DisplayController* display = controller()) {
        // Announces first the positions that now show another page, then those where the moved
        // pages landed. If page 3 of four moves to the front, *before is {3, 0, 1, 2}: the first
        // list is {0, 1, 2, 3} and the second {0}.
        emit display->exchangePagesFinished(positionsWhere(*before, [](int i, int index) { return index != i; }),
                                            positionsWhere(*before, [&pages](int, int index) {
                                                return pages.contains(index);
                                            }));
    }
}

// The order before the move, whatever later commands did.
void DocumentViewFollower::movePagesBack(const QList<int>& before, const QList<int>& pages) const
{
    DocumentGraphicsScene* documentScene = scene();
    if (!documentScene)
        return;
    documentScene->forEachPageItem([&](PageGraphicsItem* item, int i) {
        item->releasePageContext();
        // Reads the recorded order backwards: with {3, 0, 1, 2} the item at position 0 gets index
        // 3 again and the one at 1 gets 0. A position past the end of the list keeps its own
        // number.
        const int index = i < before.size() ? before[i] : i;
        item->setSortIndex(index);
        item->setPageIndex(index);
    });
    // Sorting waits until each item has its old index; done inside the loop it would shift the
    // items that the loop is still counting.
    documentScene->sortByIndex();
    // A position changes in the undo exactly when it changed in the move, so the recorded order
    // gives the right list for both directions. The moved pages are back at their own indexes, so
    // pages is passed on as it is.
    if (DisplayController* display = controller())
        emit display->exchangePagesFinished(positionsWhere(before, [](int i, int index) { return index != i; }), pages);
}

void DocumentViewFollower::followRotation(const QList<int>& pages) const
{
    // Caches and sizes come first; otherwise the view would ask for images and lay out with the
    // values from before the rotation.
    refreshItems(pages);
    refreshVisiblePages();
    if (DisplayController* display = controller())
        emit display->rotatePagesFinished(pages);
}

void DocumentViewFollower::followCrop(const QList<int>& pages) const
{
    refreshItems(pages);
    relayout();
    if (DisplayController* display = controller())
        emit display->pageAppearanceUpdate(pages, 0);
}

void DocumentViewFollower::followWatermarks(const QList<int>& pages) const
{
    refreshItems(pages);
    relayout();
    if (DisplayController* display = controller())
        emit display->pageAppearanceUpdate(pages, kWatermarkPageUpdate);
}

void DocumentViewFollower::showProgress(PDFProgress* progress) const
{
    if (DocumentGraphicsView* documentView = view())
        documentView->connectProgress(progress);
}

void DocumentViewFollower::updateAnnotationPage(const std::shared_ptr<PageAnnotation>& annotation, int action) const
{
    // A null annotation, or one whose page has no item, ends here without an announcement.
    PageGraphicsItem* item = annotation ? annotation->pageItem() : nullptr;
    if (!item)
        return;
    // Other actions change nothing on the item here but still go through the announcement and the
    // refetch below.
    if (action == AnnotationCommand::kSelectAnnotation)
        item->selectAnnotation(annotation);
    else if (action == AnnotationCommand::kRefreshLayer)
        item->refreshAnnotationLayer();
    if (DisplayController* display = controller())
        emit display->pageAppearanceUpdate(QList<int>{item->pageIndex()}, kAnnotationPageUpdate);
    item->refetch();
}
