#pragma once

#include "document/AnnotsChangedEventArgs.h"
#include "panels/AnnotationListSupport.h"
#include "panels/NavigateBarBase.h"

#include <QList>

#include <atomic>
#include <memory>

class AnnotationListDelegate;
class AnnotationListModel;
class PageAnnotation;
class QModelIndex;
class QToolButton;

// The side panel "注释": every annotation of the document but links and seals, as cards in the
// chosen order. It fills on the worker when first shown, follows the document's annotation
// changes, turns comment edits into undo steps (for a text box or typewriter text the edit is
// its text, drawn again on the page), selects the annotation of the current card on
// its page and the card of the annotation selected there, deletes through the page's undoable
// removal, and exchanges the annotations with FDF files.
class AnnotationListWidget : public NavigateBarListWidgetBase {
    Q_OBJECT
public:
    AnnotationListWidget(DocumentDetail* document, QWidget* parent);
    ~AnnotationListWidget() override;

    bool isBuilt() const { return m_built; }
    int sortType() const { return m_sortType; }
    // Sort type 1 page, 2 date, 3 author, 4 kind; choosing the current one does nothing.
    void chooseSortType(int type);
    AnnotationListModel* model() const { return m_model; }
    AnnotationListDelegate* delegate() const { return m_delegate; }

    // The FDF exchange with a chosen file (the buttons ask for one first).
    bool exportFdf(const QString& chosenPath);
    bool importFdf(const QString& path);

public slots:
    void onCleanItemModel();
    void onAnnotsChanged(AnnotsChangedEventArgs args);
    // Full rebuild on the worker; results of an earlier rebuild that arrive later are dropped.
    void initAnnots();

signals:
    // A full rebuild put its entries into the list.
    void annotationsLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initWidget();
    void initConnect();
    void fill(const QList<AnnotationListEntry>& entries);
    void updateWidth();
    void commitEdit(const QModelIndex& topLeft, const QVector<int>& roles);
    void goToAnnotation(const QModelIndex& current);
    void selectEntry(const std::shared_ptr<PageAnnotation>& annotation);
    void showContextMenu(const QPoint& pos);
    void deleteAnnotation(const IPDFPageAnnotPtr& annot);
    void showSortMenu();
    void onExportClicked();
    void onImportClicked();

    bool m_built = false;
    AnnotationListModel* m_model = nullptr;
    AnnotationListDelegate* m_delegate = nullptr;
    QToolButton* m_sortButton = nullptr;
    int m_sortType = 1;
    // Raised by every rebuild; a result whose number is no longer current is dropped.
    std::shared_ptr<std::atomic<int>> m_generation;
    // Set while the panel writes item data itself: such changes are no comment edits.
    bool m_refreshing = false;
};
