// Read-only collections handed to the engine, and the reader of engine point collections.
#pragma once

#include <kestrum/values.h>
#include <kestrum/watermarks.h>

#include <QPointF>
#include <QVector>

#include <functional>
#include <vector>

namespace nsPdfProtocol {

// Element identifier of an action list: sixteen zero bytes.
struct ActionsGUID {
    static const nsKestrum::GUID& guid()
    {
        static const nsKestrum::GUID id{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return id;
    }
};

// Containers of values or of borrowed pointers rely on their maker to keep the elements
// alive; containers of PdfAutoPtr hold one reference per element.
using CPdfPointCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFPointCollection, QVector<nsKestrum::TPDFPoint<float>>,
                                          nsKestrum::PointGUID>;
using CPdfIntCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFIntCollection, QVector<int>, nsKestrum::IntGUID>;
using CPdfActionCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFAction*>,
                                          QVector<nsKestrum::IPDFAction*>, nsKestrum::IPDFActionGUID>;
using CPdfCursorPosCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFCursorPosition*>,
                                          QVector<nsKestrum::IPDFCursorPosition*>, nsKestrum::CursorPosGUID>;
using CPdfTextSpanCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>,
                                          QVector<nsKestrum::IPDFVariableTextSpan*>,
                                          nsKestrum::VariableTextSpanGUID>;
using CPdfTextParagraphCollection = nsKestrum::CPdfReadOnlyCollectionImpl<
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>,
    QVector<nsKestrum::IPDFVariableTextParagraph*>, nsKestrum::VariableTextPragraphGUID>;
using CPdfInkList =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFInkList,
                                          QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection>>,
                                          nsKestrum::PointCollectionGUID>;
using CPdfActionList =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFActionList,
                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction>>, ActionsGUID>;

// 0-based page indexes of a watermark, and watermarks borrowed from their maker.
using CPdfWatermarkPageCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFWatermarkPages, std::vector<long>,
                                          nsKestrum::OFDWatermarkPageGUIDGetter>;
using CPdfWatermarkCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFWatermarkCollection, std::vector<nsKestrum::IPDFWatermark*>,
                                          nsKestrum::OFDWatermarkGUIDGetter>;

} // namespace nsPdfProtocol

// Walks an engine point collection forward and converts each point; a null collection gives
// an empty vector.
QVector<QPointF> toQPointVector(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection>& points,
                                std::function<QPointF(const nsKestrum::TPDFPoint<float>&)> convert);
