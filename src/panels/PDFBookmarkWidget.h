#pragma once

#include "panels/OutlineTreeWidget.h"

// The bookmarks page of a PDF document: its outline, called bookmarks ("书签").
class PDFBookmarkWidget : public OutlineTreeWidget {
    Q_OBJECT
public:
    PDFBookmarkWidget(DocumentDetail* document, QWidget* parent);
    ~PDFBookmarkWidget() override;

    static OutlinePanelTexts texts();
};
