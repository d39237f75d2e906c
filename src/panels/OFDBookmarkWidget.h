#pragma once

#include "app/EngineMetaTypes.h"
#include "panels/NavigateBarBase.h"

#include <QVector>

class OFDBookmarkModel;
class QKeyEvent;

// The bookmarks page of an OFD document: lists the bookmarks, adds one for the current view,
// renames, deletes and re-targets them, jumps to a bookmark when it is clicked and keeps their
// pages right when pages are deleted, inserted or moved.
class OFDBookmarkWidget : public NavigateBarTreeWidgetBase {
    Q_OBJECT
public:
    OFDBookmarkWidget(DocumentDetail* document, QWidget* parent);
    ~OFDBookmarkWidget() override;

    OFDBookmarkModel* model() const { return m_model; }
    void initialize(OFDBookmarkModel* model);
    void addBookmark();
    void addNamedBookmark(const QString& name);
    void deleteBookmark(const QModelIndex& index);
    // Points the bookmark at the current view (without an undo step).
    void setDestinationToCurrentView(const QModelIndex& index);
    // The pages printing the bookmark would print; shows the tip when it has no target.
    QList<int> printBookmarkPage(const QModelIndex& index);
    // A click on a bookmark.
    void navigate(const QModelIndex& index);
    // The add button and the menu entry: titled by the selected text when there is some.
    void addFromSelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildModel();
    void showContextMenu();
    void askSetDestination(const QModelIndex& index);
    // The document's pages in their current order, to follow page moves.
    void rememberPageOrder();
    void followPageMoves();

    OFDBookmarkModel* m_model = nullptr;
    bool m_pageSignalsConnected = false;
    QVector<IPDFDocPagePtr> m_pageOrder;
};
