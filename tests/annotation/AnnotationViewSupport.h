// A page view over one A4 page of either format, blank or made by the test, for annotation
// tests that draw.
#pragma once

#include "TestWaits.h"
#include "../engine/AnnotTestSupport.h"
#include "../view/ViewTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "document/DocumentWorker.h"
#include "document/PageTransform.h"
#include "view/PageGraphicsItem.h"

#include <QtTest>

namespace annottest {

// One A4 page of either format in a page view.
struct OpenPage : viewtest::ViewFixture {
    PageGraphicsItem* item = nullptr;

    bool open(bool ofd, int id)
    {
        return open(ofd ? "blank.ofd" : "blank.pdf", id, ofd ? enginetest::blankOfd() : enginetest::blankPdf());
    }
    // A document made by the test, saved under `name` first.
    bool open(const QString& name, int id, const QByteArray& bytes)
    {
        if (!ViewFixture::open(name, id, bytes, QSize(900, 1000)))
            return false;
        item = view->currentPageItem();
        return waitForImage();
    }
    bool waitForImage()
    {
        view->viewport()->update();
        return QTest::qWaitFor([this] { return item->isImageReady(); }, testwait::kStateTimeout);
    }
    // Renders the page again and answers its image.
    QImage rerender()
    {
        // A render still running delivers first, so that only a new one is taken.
        DocumentWorker::instance()->sync<void>([] {});
        QCoreApplication::processEvents();
        item->clearCache();
        item->update();
        return waitForImage() ? item->image() : QImage();
    }
    AnnotationCreator creator() const { return AnnotationCreator(document->pdfDocument(), item); }
    // The page rectangle in the item's image.
    QRect imageArea(const QRectF& pageRect) const
    {
        const QRectF itemRect = item->pageContext()->mapRectFromPage(pageRect).normalized();
        const double scale = item->imageScale();
        return QRectF((itemRect.topLeft() - item->imageRect().topLeft()) * scale, itemRect.size() * scale)
            .toAlignedRect();
    }
    QPointF itemPoint(const QPointF& pagePoint) const { return item->pageContext()->mapFromPage(pagePoint); }
};

} // namespace annottest
