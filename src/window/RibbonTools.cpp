/*
 * Turns a ribbon entry into a new cursor handler. makerOf holds the one table from tool to
 * factory; isAvailable asks whether there is a factory and create runs it, so the two cannot
 * disagree. The shapeTool, markupTool and linkTool functions turn a numeric kind into a tool by
 * arithmetic on the enum, which makes the order of its enumerators matter.
 */
#include "window/RibbonTools.h"

#include "items/TextAnnotGraphicsItem.h"
#include "tools/InkCursorHandler.h"
#include "tools/InkEraserCursorHandler.h"
#include "tools/LinkCursorHandler.h"
#include "tools/OverlapPrintCursorHandler.h"
#include "tools/RubberCursorHandler.h"
#include "tools/ShapeCursorHandler.h"
#include "tools/StampCursorHandler.h"
#include "tools/TextAnnotCursorHandler.h"
#include "tools/TextMarkupCursorHandler.h"

#include <functional>

namespace ribbontools {

namespace {

using Maker = std::function<CursorHandler*(QGraphicsView*)>;

// The kind is captured by value, so the returned function stays usable after this call.
Maker markup(int kind)
{
    return [kind](QGraphicsView* view) { return new TextMarkupCursorHandler(kind, view); };
}

Maker link(int kind)
{
    // LinkCursorHandler takes the view first, unlike the markup and shape handlers.
    return [kind](QGraphicsView* view) { return new LinkCursorHandler(view, kind); };
}

Maker shape(int kind)
{
    return [kind](QGraphicsView* view) { return new ShapeCursorHandler(kind, view); };
}

// Null for a tool this build does not have.
Maker makerOf(RibbonTool tool)
{
    switch (tool) {
    case RibbonTool::Highlight: return markup(0);
    case RibbonTool::SquigglyUnderline: return markup(1);
    case RibbonTool::Underline: return markup(2);
    case RibbonTool::StrikeOut: return markup(3);
    case RibbonTool::InsertCaret: return markup(4);
    case RibbonTool::AreaHighlight: return [](QGraphicsView* view) { return new RubberCursorHandler(view); };
    case RibbonTool::ShapeLine: return shape(0);
    case RibbonTool::ShapeRectangle: return shape(1);
    case RibbonTool::ShapePolyline: return shape(2);
    case RibbonTool::ShapePolygon: return shape(3);
    case RibbonTool::ShapeOval: return shape(4);
    case RibbonTool::ShapeArrow: return shape(5);
    case RibbonTool::ShapeCloud: return shape(6);
    case RibbonTool::TypeWriter: return [](QGraphicsView* view) { return new TextAnnotCursorHandler(view, 1); };
    case RibbonTool::TextBox: return [](QGraphicsView* view) { return new TextAnnotCursorHandler(view, 2); };
    case RibbonTool::Pencil: return [](QGraphicsView* view) { return new InkCursorHandler(view); };
    case RibbonTool::Eraser: return [](QGraphicsView* view) { return new InkEraserCursorHandler(view); };
    case RibbonTool::PageLink: return link(0);
    case RibbonTool::FileLink: return link(1);
    case RibbonTool::WebLink: return link(2);
    case RibbonTool::OverlapPrint: return [](QGraphicsView* view) { return new OverlapPrintCursorHandler(view); };
    }
    // Becomes an empty std::function, which tests false in isAvailable and create.
    return nullptr;
}

} // namespace

RibbonTool shapeTool(int shapeKind)
{
    // Needs the shape enumerators to stay adjacent and in the order of the numbers in makerOf: 4
    // gives ShapeOval, while 9 is cut to 6 and gives ShapeCloud.
    return RibbonTool(int(RibbonTool::ShapeLine) + qBound(0, shapeKind, 6));
}

RibbonTool markupTool(int markupKind)
{
    // AreaHighlight comes next in the enum but is out of reach here: 5 is cut to 4, InsertCaret.
    return RibbonTool(int(RibbonTool::Highlight) + qBound(0, markupKind, 4));
}

RibbonTool textTool(int textKind)
{
    // Every kind other than 1 becomes a text box.
    return textKind == 1 ? RibbonTool::TypeWriter : RibbonTool::TextBox;
}

RibbonTool linkTool(int linkKind)
{
    // Out-of-range kinds go to the nearest end: -1 gives PageLink and 5 gives WebLink.
    return RibbonTool(int(RibbonTool::PageLink) + qBound(0, linkKind, 2));
}

bool isAvailable(RibbonTool tool)
{
    // Only the factory is built for this test; no tool is created.
    return bool(makerOf(tool));
}

CursorHandler::Ptr create(RibbonTool tool, QGraphicsView* view)
{
    const Maker maker = makerOf(tool);
    return maker ? CursorHandler::Ptr(maker(view)) : CursorHandler::Ptr();
}

bool isStampToolAvailable()
{
    return true;
}

CursorHandler::Ptr createStampTool(const IStampDataBase::Ptr& stamp, QGraphicsView* view)
{
    return CursorHandler::Ptr(new StampCursorHandler(stamp, view));
}

} // namespace ribbontools
