#pragma once

#include "tools/CursorHandler.h"
#include "widgets/StampWidgets.h"

class QGraphicsView;

// The interaction tools that the ribbon installs. Every ribbon entry makes its tool here, so
// a tool becomes available to the ribbon by its line in RibbonTools.cpp.
enum class RibbonTool {
    Highlight,
    SquigglyUnderline,
    Underline,
    StrikeOut,
    InsertCaret,
    AreaHighlight,
    // Shapes in the order of their shape kinds (0 line ... 6 cloud).
    ShapeLine,
    ShapeRectangle,
    ShapePolyline,
    ShapePolygon,
    ShapeOval,
    ShapeArrow,
    ShapeCloud,
    TypeWriter,
    TextBox,
    Pencil,
    Eraser,
    // Links in the order of their link kinds (0 page, 1 file, 2 web page).
    PageLink,
    FileLink,
    WebLink,
    OverlapPrint,
};

namespace ribbontools {

RibbonTool shapeTool(int shapeKind);
RibbonTool markupTool(int markupKind);
RibbonTool textTool(int textKind);
RibbonTool linkTool(int linkKind);

// Whether this build has the tool.
bool isAvailable(RibbonTool tool);
// A new tool for the view; null when the tool is not available.
CursorHandler::Ptr create(RibbonTool tool, QGraphicsView* view);

bool isStampToolAvailable();
// A new tool placing the stamp; null when not available.
CursorHandler::Ptr createStampTool(const IStampDataBase::Ptr& stamp, QGraphicsView* view);

} // namespace ribbontools
