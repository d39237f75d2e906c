#pragma once

#include "panels/OutlineTreeWidget.h"

// The outline page ("大纲") of an OFD document; its items can also be moved by drag and drop.
class OFDOutlineWidget : public OutlineTreeWidget {
    Q_OBJECT
public:
    OFDOutlineWidget(DocumentDetail* document, QWidget* parent);
    ~OFDOutlineWidget() override;

    static OutlinePanelTexts texts();
};
