// A two-page OFD document whose page content carries click actions (no fixture has any).
#pragma once

#include "OfdTestSupport.h"

namespace enginetest {

// Page content, in millimetres: a text object (ID 10) at (20, 20) 60 x 12 with two click
// actions, the first with a rectangle region round the object; a page block holding a
// path (ID 11) at (50, 25) 40 x 20 whose one action has no region; a square (ID 9) without
// actions at (120, 120).
inline QByteArray actionObjects()
{
    return "<ofd:TextObject ID=\"10\" Boundary=\"20 20 60 12\" Font=\"2\" Size=\"8\">"
           "<ofd:Actions>"
           "<ofd:Action Event=\"CLICK\"><ofd:Region><ofd:Area Start=\"20 20\"><ofd:Line Point1=\"80 20\"/>"
           "<ofd:Line Point1=\"80 32\"/><ofd:Line Point1=\"20 32\"/><ofd:Close/></ofd:Area></ofd:Region>"
           "<ofd:URI URI=\"https://example.com/first\"/></ofd:Action>"
           "<ofd:Action Event=\"PO\"><ofd:URI URI=\"https://example.com/not-a-click\"/></ofd:Action>"
           "<ofd:Action Event=\"CLICK\"><ofd:URI URI=\"https://example.com/second\"/></ofd:Action>"
           "</ofd:Actions>"
           "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"8\">Link text</ofd:TextCode></ofd:TextObject>"
           "<ofd:PageBlock ID=\"12\">"
           "<ofd:PathObject ID=\"11\" Boundary=\"50 25 40 20\" Fill=\"true\" Stroke=\"false\">"
           "<ofd:Actions><ofd:Action Event=\"CLICK\"><ofd:URI URI=\"https://example.com/block\"/></ofd:Action>"
           "</ofd:Actions><ofd:FillColor Value=\"200 200 255\"/>"
           "<ofd:AbbreviatedData>M 0 0 L 40 0 L 40 20 L 0 20 C</ofd:AbbreviatedData></ofd:PathObject>"
           "</ofd:PageBlock>" +
           squareAt(120, 120);
}

// The document: both pages show the same content.
inline QMap<QString, QByteArray> actionOfdFiles()
{
    QMap<QString, QByteArray> files = ofdFiles(actionObjects());
    files["Doc_0/Document.xml"].replace("</ofd:Pages>",
                                        "<ofd:Page ID=\"4\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>");
    return files;
}

// Millimetres of an A4 page to page space (points, y up).
inline QPointF mmToPageSpace(double x, double y)
{
    const double k = 72.0 / 25.4;
    return QPointF(x * k, (297 - y) * k);
}

} // namespace enginetest
