#pragma once

#include "document/WatermarkInfo.h"

#include <kestrum/watermarks.h>

#include <QFrame>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSet>

#include <memory>

class WatermarkCreate;

// One page of the open document as it would look with the pending watermark changes of a
// dialog applied, rendered on the worker and scaled into the widget. It also keeps those pending
// changes: each recording is a task of the worker's global queue, followed by a new render.
// The lists are guarded by a lock of their own and shared with the queued tasks, so the getters
// and clearData may run on the GUI thread while a task still runs, and a task that outlives the
// widget touches no widget.
class WatermarkViewWidget : public QFrame {
    Q_OBJECT
public:
    using WatermarkPtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark>;

    struct AddItem {
        WatermarkInfo info;
        WatermarkPtr watermark;
    };
    struct UpdateItem {
        WatermarkInfo info;
        WatermarkPtr newWatermark;
        WatermarkPtr oldWatermark;
    };

    explicit WatermarkViewWidget(QWidget* parent = nullptr);
    ~WatermarkViewWidget() override;

    void setWatermarkCreate(const std::shared_ptr<WatermarkCreate>& builder, int pageCount);

    void updatePage(int index);
    void updatePixmap();
    bool createPixmap(int index, const QSizeF& size);
    int pageIndex() const { return m_pageIndex; }

    void updateData(const QList<WatermarkInfo>& infos);
    void appendData(const WatermarkInfo& info);
    void deleteDate(const WatermarkInfo& info);
    void updateInfo(const WatermarkInfo& info);
    void setUpdateWatermark(WatermarkPtr watermark);
    void addDeleteWatermark(int position, WatermarkPtr watermark);
    void addUpdateWatermark(const WatermarkInfo& info, int position, WatermarkPtr replaced);
    void deleteUpdateWatermark(const WatermarkInfo& info);
    void clearData();

    QList<WatermarkInfo> addInfos() const;
    QList<WatermarkPtr> addWatermarks() const;
    QList<QPair<WatermarkPtr, WatermarkPtr>> updateWatermarkPairs() const;
    QList<QPair<int, WatermarkInfo>> updateInfos() const;
    QList<WatermarkPtr> deleteWatermarks() const;
    QSet<int> deleteIndexes() const;

    // Where the page image is drawn, in widget pixels.
    QRectF pixmapRect() const { return m_pixmapRect; }
    QPixmap pixmap() const { return m_pixmap; }
    // The page rectangle of a page of pageSize points in a widget of widgetSize pixels.
    static QRectF fitPageRect(const QSizeF& widgetSize, const QSizeF& pageSize, float margin);

signals:
    // A render has arrived (null or not).
    void pixmapUpdated();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Pending;

    // Queues a change of the lists, run on the worker, then a new render.
    void record(std::function<void(Pending&)> change);
    static QImage renderPage(const std::shared_ptr<WatermarkCreate>& builder, const Pending& pending, int index,
                             const QSizeF& size);
    void adjustPixmapRect();

    float m_margin = 5;
    int m_pageIndex = -1;
    int m_pageCount = 0;
    QPixmap m_pixmap;
    QSizeF m_pageSize = QSizeF(-1, -1);
    QRectF m_pixmapRect;
    std::shared_ptr<WatermarkCreate> m_watermarkCreate;

    std::shared_ptr<Pending> m_pending;
};
