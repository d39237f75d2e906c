#pragma once

#include "tools/StampCursorHandler.h"
#include "widgets/SignatureInfo.h"

#include <QRectF>

class SignatureGraphicsItem;

// Places an electronic seal: a semi-transparent preview of the seal's picture follows the
// pointer while it is over a page; a left press on a page asks for the seal to be signed
// there and ends the tool, a right press or Escape ends it without signing. The tool never
// stays, whatever the keep-tool flag.
//
// Made for a seal and the document's view: SignatureCursorHandler(seal, view), installed with
// DocumentDetail::setCursorHandler; whoever installs it connects sealPlaced to the signing.
class SignatureCursorHandler : public StampCursorHandler {
    Q_OBJECT
public:
    SignatureCursorHandler(const SignatureInfo::Ptr& seal, QGraphicsView* view);
    ~SignatureCursorHandler() override;

    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    // Nothing: a press has either placed the seal or found no preview.
    bool mouseReleaseEvent(QMouseEvent* event) override;
    // Drops the preview and the seal: the tool then places nothing.
    void clearTemporaryItem() override;

    SignatureInfo::Ptr seal() const { return m_seal; }
    // Null also once the preview went with its page.
    SignatureGraphicsItem* sealPreview() const;

    // Called while sealPlaced is handled: the seal was not signed and the tool stays to place
    // it again (a wrong password), instead of going back to the select tool.
    void keepPlacing() { m_keepPlacing = true; }

signals:
    // The seal of that id is to be signed on the page at the rectangle (page-item coordinates).
    void sealPlaced(const QString& sealId, PageGraphicsItem* page, const QRectF& rect);

private:
    void deleteSealPreview();
    QRectF placedRect(PageGraphicsItem* page, const QPointF& at) const;

    SignatureInfo::Ptr m_seal;
    SignatureGraphicsItem* m_sealPreview = nullptr; // owned while its page lives
    LayerPointer<PageGraphicsItem> m_sealPreviewPage;
    bool m_keepPlacing = false;
};
