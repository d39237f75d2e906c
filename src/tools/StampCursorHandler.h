#pragma once

#include "tools/AnnotationCursorHandler.h"
#include "view/LayerGraphicsItem.h"
#include "widgets/StampWidgets.h"

class DocumentDetail;
class PageGraphicsItem;
class StampGraphicsItem;

// Places the stamp chosen in the stamp menu: a preview of the stamp follows the pointer over
// the pages (and stays put over the gaps), and a left release on a page creates the stamp
// centred there, selected, as one undo step. Near an edge the stamp is moved in so that it lies
// on the page, and one larger than the page is scaled down to fit it; the preview shows it so.
// Escape goes back to the select tool.
class StampCursorHandler : public AnnotationCursorHandler {
    Q_OBJECT
public:
    StampCursorHandler(const IStampDataBase::Ptr& stamp, QGraphicsView* view);
    ~StampCursorHandler() override;

    int kind() override { return StampKind; }
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    bool escapeKeyPressed() override;
    // The preview lives on a page item: it goes before the scene does.
    void clearTemporaryItem() override;

    IStampDataBase::Ptr stamp() const { return m_stamp; }
    // Null also once the preview went with its page.
    StampGraphicsItem* stampPreview() const;

protected:

private:
    void deleteStampPreview();

    IStampDataBase::Ptr m_stamp;
    StampGraphicsItem* m_stampPreview = nullptr; // owned while its page lives
    LayerPointer<PageGraphicsItem> m_stampPreviewPage;
};
