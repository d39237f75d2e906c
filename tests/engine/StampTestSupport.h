// Stamps as other programs make them: a PDF stamp whose appearance is a form of its own and an
// OFD stamp annotation showing a picture, each a single colour over its whole rectangle.
#pragma once

#include "OfdTestSupport.h"
#include "PdfBytes.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRectF>

namespace enginetest {

// A one-page A4 PDF with a stamp named `name` over `rect` (points: the lower left corner, then
// the size). Its form fills a box of 10 x 10 that its /Matrix doubles, so that readers fit it
// through /BBox and /Matrix.
inline QByteArray pdfWithStamp(const QByteArray& name, const QRectF& rect, const QColor& color)
{
    const QByteArray fill = QByteArray::number(color.redF()) + " " + QByteArray::number(color.greenF()) + " "
                            + QByteArray::number(color.blueF()) + " rg 0 0 10 10 re f";
    const auto n = [](qreal v) { return QByteArray::number(v); };
    return pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] /Resources << >> >>",
         "<< /Type /Annot /Subtype /Stamp /Rect [" + n(rect.left()) + " " + n(rect.top()) + " " + n(rect.right()) + " "
             + n(rect.bottom()) + "] /F 4 /Name /" + name + " /AP << /N 5 0 R >> >>",
         "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] /Length "
             + QByteArray::number(fill.size()) + " >>\nstream\n" + fill + "\nendstream"});
}

// A one-page A4 OFD with a stamp annotation without a stamp name whose appearance over
// `boundary` (millimetres, y down) is a picture in the colour.
inline QByteArray ofdWithPictureStamp(const QRectF& boundary, const QColor& color)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    QMap<QString, QByteArray> files =
        ofdFiles(QByteArray(), "<ofd:MultiMedias><ofd:MultiMedia ID=\"20\" Type=\"Image\" Format=\"PNG\">"
                               "<ofd:MediaFile>stamp.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
    files["Doc_0/Res/stamp.png"] = png;
    files["Doc_0/Document.xml"].replace("</ofd:Pages>",
                                        "</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    const QByteArray w = QByteArray::number(boundary.width()), h = QByteArray::number(boundary.height());
    files["Doc_0/Annots/Annotations.xml"] = "<?xml version=\"1.0\"?><ofd:Annotations " + ns
                                           + "><ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc>"
                                             "</ofd:Page></ofd:Annotations>";
    files["Doc_0/Annots/Page_0/Annotation.xml"] =
        "<?xml version=\"1.0\"?><ofd:PageAnnot " + ns + "><ofd:Annot ID=\"50\" Type=\"Stamp\" Creator=\"other\">"
        + "<ofd:Appearance Boundary=\"" + QByteArray::number(boundary.x()) + " " + QByteArray::number(boundary.y()) + " "
        + w + " " + h + "\"><ofd:ImageObject ID=\"51\" ResourceID=\"20\" Boundary=\"0 0 " + w + " " + h + "\" CTM=\"" + w
        + " 0 0 " + h + " 0 0\"/></ofd:Appearance></ofd:Annot></ofd:PageAnnot>";
    return zipArchive(files);
}

// Pixels of the area within the tolerance (sum of channel differences) of the colour.
inline int pixelsNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 40)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (qAbs(p.red() - color.red()) + qAbs(p.green() - color.green()) + qAbs(p.blue() - color.blue())
                <= tolerance)
                ++n;
        }
    return n;
}

} // namespace enginetest
