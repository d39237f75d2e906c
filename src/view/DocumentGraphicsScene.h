#pragma once

#include <kestrum/document.h>

#include <QGraphicsScene>
#include <QList>
#include <QSizeF>

#include <functional>

class DocumentDetail;
class PageGraphicsItem;

// The scene of one document: one page item per page, in page order, placed for the page layout
// modes. One scene unit is one point.
class DocumentGraphicsScene : public QGraphicsScene {
    Q_OBJECT
public:
    DocumentGraphicsScene(DocumentDetail* document, QObject* parent);
    ~DocumentGraphicsScene() override;

    DocumentDetail* documentDetail() const { return m_document; }
    const QList<PageGraphicsItem*>& pageItems() const { return m_pageItems; }
    PageGraphicsItem* pageItem(int index) const;
    int pageItemCount() const { return m_pageItems.size(); }
    int indexOfPageItem(PageGraphicsItem* item) const { return m_pageItems.indexOf(item); }
    // Loads engine pages up to the match.
    int indexOfEnginePage(nsKestrum::IPDFDocPage* page) const;

    double referenceWidth() const { return m_referenceWidth; }
    double referenceHeight() const { return m_referenceHeight; }
    void growReferenceSize(const QSizeF& size);

    void forEachPageItem(const std::function<void(PageGraphicsItem*, int)>& fn) const;

    void createPageItems();
    // Deletes every item and forgets the page items (the engine document is being replaced).
    void clearPageItems();
    // Modes 2..7; any other mode changes nothing.
    void layoutPages(int mode);
    // A page learnt its real size: lays out again and tells the views.
    void relayoutForPageSize(int mode);
    void insertPageGraphicsItem(const int& index, const int& count);
    // The removed items are kept out of the scene until the scene goes: a render may still
    // name them.
    void deletePageGraphicsItem(const QList<int>& pageIndexes);
    void movePageGraphicsItems(const QList<int>& pageIndexes, const int& targetIndex);
    void sortByIndex();

signals:
    // The pages were placed again because a page's size became known.
    void pagesRelaidOut(int mode);

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    void renumber();
    void releaseEngineObjects();
    double placeRow(PageGraphicsItem* left, PageGraphicsItem* right, double y);

    DocumentDetail* m_document; // not owned
    double m_referenceWidth = -1;
    double m_referenceHeight = -1;
    QList<PageGraphicsItem*> m_pageItems;
    QList<PageGraphicsItem*> m_removedItems; // owned
};
