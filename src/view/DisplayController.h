#pragma once

#include "widgets/PageSetType.h"

#include <QList>
#include <QObject>

// Display state of one document's page view: zoom mode and percentage, current page, page
// count and page layout. Views and panels set these values here and follow the change signals.
class DisplayController : public QObject {
    Q_OBJECT
public:
    // Zoom modes: 0 custom percentage, 1 actual size, 2 fit width, 3 fit height, 4 fit page,
    // 5 never rescaled (full screen).
    using ScaleMode = int;
    // Page layouts: 2 single page, 3 single page continuous, 4 two pages, 5 two pages
    // continuous, 6 two pages with the first alone on the right, 7 continuous form of 6.
    using PageMode = int;

    static constexpr int kMinScale = 10;
    static constexpr int kMaxScale = 6400;

    explicit DisplayController(QObject* parent);

    ScaleMode scaleMode() const { return m_scaleMode; }
    int scaleFactor() const { return m_scaleFactor; }
    // An unchanged mode with a factor of 0 or the same factor changes nothing; a changed mode
    // with 0 takes 100; factors are clamped to 10..6400.
    void setScale(ScaleMode mode, int factor);

    int pageIndex() const { return m_pageIndex; }
    // Accepted only for 0 <= index < page count and a different index.
    void setPageIndex(int index);

    int pageCount() const { return m_pageCount; }
    void setPageCount(int count);

    PageMode pageMode() const { return m_pageMode; }
    // 1 is taken as 3.
    void setPageMode(PageMode mode);

signals:
    void scaleChanged(int mode, int scaleFactor);
    void pageIndexChanged(int pageIndex);
    void pageCountChanged(int pageCount);
    void pageModeChanged(int pageLayout);
    void pageSelectFinished(PageSetType type, QList<int> selectIndexList, int pageNum);

private:
    ScaleMode m_scaleMode = 0;
    int m_scaleFactor = 100;
    int m_pageIndex = 0;
    int m_pageCount = 0;
    PageMode m_pageMode = 3;
};
