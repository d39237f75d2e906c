#pragma once

#include <QList>
#include <QObject>

#include <memory>

class DisplayController;
class DocumentDetail;
class DocumentGraphicsScene;
class DocumentGraphicsView;
class PageAnnotation;
class PDFProgress;
class QSizeF;

// Makes a document's main view follow what the undo commands announce on the document: page
// items inserted, removed, moved, refreshed, an annotation's page updated. Then it relays the
// change to the display controller's listeners. The scene and view are looked up on each
// announcement; without them only the display controller hears of the change.
class DocumentViewFollower : public QObject {
    Q_OBJECT
public:
    // A child of document.
    explicit DocumentViewFollower(DocumentDetail* document);

private:
    DocumentGraphicsScene* scene() const;
    DocumentGraphicsView* view() const;
    DisplayController* controller() const;
    void relayout() const;
    // The view asks for the images of the pages it shows, then lays the pages out again.
    void refreshVisiblePages() const;
    // Drops the cached images of the pages' items and takes their new sizes.
    void refreshItems(const QList<int>& pages) const;

    void answerFirstPageSize(QSizeF* size) const;
    void relayInsertProgress(float value) const;
    void insertPages(int index, const QList<int>& pages) const;
    void removeInsertedPages(const QList<int>& pages) const;
    void movePages(const QList<int>& pages, int insertRow, QList<int>* before) const;
    void movePagesBack(const QList<int>& before, const QList<int>& pages) const;
    void followRotation(const QList<int>& pages) const;
    void followCrop(const QList<int>& pages) const;
    void followWatermarks(const QList<int>& pages) const;
    void showProgress(PDFProgress* progress) const;
    void updateAnnotationPage(const std::shared_ptr<PageAnnotation>& annotation, int action) const;

    DocumentDetail* m_document; // parent
};
