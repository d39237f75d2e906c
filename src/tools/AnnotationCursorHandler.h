#pragma once

#include "tools/CursorHandler.h"

// The common base of the tools that create annotations.
class AnnotationCursorHandler : public CursorHandler {
    Q_OBJECT
public:
    using CursorHandler::CursorHandler;
};
