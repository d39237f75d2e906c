/*
 * Steps an engine iterator through the points, with MoveNext before the first Current, and
 * collects the converted values; a missing iterator also gives an empty vector.
 */
#include "document/PdfCollections.h"

using namespace nsKestrum;

QVector<QPointF> toQPointVector(const PdfAutoPtr<IPDFPointCollection>& points,
                                std::function<QPointF(const TPDFPoint<float>&)> convert)
{
    QVector<QPointF> result;
    if (!points)
        return result;
    const PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> it(points->Begin());
    if (!it)
        return result;
    while (it->MoveNext())
        result.append(convert(it->Current()));
    return result;
}
