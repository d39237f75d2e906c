#pragma once

#include "tools/CursorHandler.h"

// The select tool: the tool a document starts with and returns to.
class SelectModeCursorHandler : public CursorHandler {
    Q_OBJECT
public:
    explicit SelectModeCursorHandler(QGraphicsView* view);

    int kind() override;
};
