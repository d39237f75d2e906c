#pragma once

#include "view/ViewSearchBox.h"
#include "widgets/MoveDialogBase.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>

class DocumentDetail;
class DocumentGraphicsView;
class PageGraphicsItem;
class QCheckBox;
class QLineEdit;

// The floating search box of a page view: finds text on every page of the document, steps
// through the hits with wrap-around and highlights the current one on its page.
class FindAndReplaceDialog : public MoveDialogBase, public ViewSearchBox {
    Q_OBJECT
public:
    // One rectangle of a match, in page space as the engine gives it (not normalised).
    struct Hit {
        int pageIndex = -1;
        QRectF rect;
    };

    FindAndReplaceDialog(DocumentDetail* document, QWidget* parent);
    ~FindAndReplaceDialog() override;

    // The view's search box: made for its document, showing its hits in the view's free part
    // and following its active page.
    static ViewSearchBox* createFor(DocumentGraphicsView* view);

    QWidget* widget() override { return this; }
    void showAndReset() override;
    void setBoundingRect(const QRect& rect) override;
    void search(bool backwards);

    // Every hit of the document; a first step that showed only the first page with hits
    // finishes the search here.
    QList<Hit> hits();

public slots:
    void onReflushFinder();
    // The view's active page changed.
    void onActivePageChanged(int index);

signals:
    // The view is to show the rectangle (display space of the page) in sight, clear of the
    // dialog.
    void showHitRequested(int pageIndex, const QRectF& rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void initWidget();
    void initConnections();
    PageGraphicsItem* pageItem(int pageIndex) const;
    int currentPageIndex() const;
    void clearHighlight();
    // The hits of the first page with any, from the current page on; the whole document when
    // that page holds none.
    void findFirstFromCurrentPage();
    // The whole document's hits in place of the first page's, keeping the current and shown hit.
    void completeHits();
    QList<Hit> searchWhole();
    void showTextContextMenu(const QPoint& globalPos);

    DocumentDetail* m_document; // not owned
    QList<Hit> m_hits;
    int m_currentIndex = -1;
    bool m_navigating = false;
    int m_shownIndex = -1;
    int m_watchedPage = -1;
    bool m_dirty = true;
    // m_hits holds only the first page with hits.
    bool m_partial = false;
    QLineEdit* m_lineEdit = nullptr;
    QRect m_boundingRect;
    bool m_wholeWord = false;
    bool m_caseSensitive = false;
    // The page whose search layer shows a hit; -1 when none does.
    int m_highlightedPage = -1;
    QCheckBox* m_wholeWordCheckBox = nullptr;
    QCheckBox* m_caseSensitiveCheckBox = nullptr;
};
