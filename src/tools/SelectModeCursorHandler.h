#pragma once

#include "tools/CursorHandler.h"

#include <memory>

class MultiPageTextSelection;

// The select tool: the tool a document starts with and returns to. It holds the view's text
// selection, which the text-markup tool shares.
class SelectModeCursorHandler : public CursorHandler {
    Q_OBJECT
public:
    explicit SelectModeCursorHandler(QGraphicsView* view);
    ~SelectModeCursorHandler() override;

    int kind() override;
    void clearTemporaryItem() override;

    // Null once dropped by clearTemporaryItem.
    std::shared_ptr<MultiPageTextSelection> textSelection() const { return m_textSelection; }
    bool hasTextSelection() const;

private:
    std::shared_ptr<MultiPageTextSelection> m_textSelection;
};
