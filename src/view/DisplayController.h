#pragma once

#include "widgets/PageSetType.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QVector>

// First and last page index, inclusive; (-1, -1) is no page.
struct IndexRange {
    int first = -1;
    int last = -1;

    IndexRange() = default;
    IndexRange(int first, int last) : first(first), last(last) {}

    bool isEmpty() const { return first < 0 && last < 0; }
    bool contains(int index) const { return index >= first && index <= last; }
    // The smallest range holding both; an empty range adds nothing.
    IndexRange united(const IndexRange& other) const;

    bool operator==(const IndexRange& o) const { return first == o.first && last == o.last; }
    bool operator!=(const IndexRange& o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(IndexRange)

// Display state of one document's page view: zoom mode and percentage, current page, page
// count, page layout, visible page ranges and annotation visibility. Views and panels set these
// values here and follow the change signals; the page-operation signals are relayed here too.
class DisplayController : public QObject {
    Q_OBJECT
public:
    // Zoom modes: 0 custom percentage, 1 actual size, 2 fit width, 3 fit height, 4 fit page,
    // 5 never rescaled (full screen).
    using ScaleMode = int;
    // Page layouts: 2 single page, 3 single page continuous, 4 two pages, 5 two pages
    // continuous, 6 two pages with the first alone on the right, 7 continuous form of 6.
    using PageMode = int;
    // How the listeners of pageAppearanceUpdate refresh the pages; set by the senders.
    using PageUpdateMode = int;

    static constexpr int kMinScale = 10;
    static constexpr int kMaxScale = 6400;

    explicit DisplayController(QObject* parent);

    // The zoom percentages that zoomIn and zoomOut step through, ascending.
    static const QVector<int>& presetScales();

    ScaleMode scaleMode() const { return m_scaleMode; }
    int scaleFactor() const { return m_scaleFactor; }
    // An unchanged mode with a factor of 0 or the same factor changes nothing; a changed mode
    // with 0 takes 100; factors are clamped to 10..6400.
    void setScale(ScaleMode mode, int factor);
    // To the next preset above / below the current factor, as a custom percentage.
    void zoomIn();
    void zoomOut();
    bool canZoomIn() const { return m_scaleFactor != kMaxScale; }
    bool canZoomOut() const { return m_scaleFactor != kMinScale; }

    int pageIndex() const { return m_pageIndex; }
    // Accepted only for 0 <= index < page count and a different index.
    void setPageIndex(int index);
    void previousPage();
    void nextPage();

    int pageCount() const { return m_pageCount; }
    void setPageCount(int count);

    PageMode pageMode() const { return m_pageMode; }
    // 1 is taken as 3.
    void setPageMode(PageMode mode);

    bool annotationVisible() const { return m_annotationVisible; }
    void setAnnotationVisible(bool visible);

    // Safe to read from the worker thread.
    IndexRange mainViewVisibleRange() const;
    IndexRange thumbnailVisibleRange() const { return m_thumbnailRange; }
    IndexRange totalVisibleRange() const { return m_totalRange; }
    void setMainViewVisibleRange(const IndexRange& range);
    void setThumbnailVisibleRange(const IndexRange& range);
    void updateTotalVisibleRange();

signals:
    void scaleChanged(int mode, int scaleFactor);
    void pageIndexChanged(int pageIndex);
    void pageCountChanged(int pageCount);
    void pageModeChanged(int pageLayout);
    void pageCropBoxChange(QList<int> pages, QRectF box);
    void pageAppearanceUpdate(QList<int> pages, int updateMode);
    void mainViewVisibleIndexRangeChanged(IndexRange oldRange, IndexRange newRange);
    void totalVisibleIndexRangeChanged(IndexRange oldRange, IndexRange newRange);
    void annotationVisibleChanged(bool visible);
    void pageSetTypeSelectChanged(PageSetType type, QString text);
    void pageSelectFinished(PageSetType type, QList<int> selectIndexList, int pageNum);
    void deletePagesFinished(QList<int> deleteIndexList);
    void rotatePagesFinished(QList<int> pageList);
    void insertPageProgress(float value);
    void insertPageFinished(QList<int> pageList);
    void extractPageProgress(float value);
    void exchangePagesFinished(QList<int> needRefreshPageList, QList<int> needSelectPageList);
    void roleSelected(int role);

private:
    ScaleMode m_scaleMode = 0;
    int m_scaleFactor = 100;
    int m_pageIndex = 0;
    int m_pageCount = 0;
    PageMode m_pageMode = 3;
    IndexRange m_thumbnailRange;
    IndexRange m_mainViewRange; // guarded by m_rangeMutex
    IndexRange m_totalRange;
    bool m_annotationVisible = true;
    mutable QMutex m_rangeMutex;
};
