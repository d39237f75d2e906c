// PDF files whose one annotation has an appearance too large for an annotation record: forms
// that fan out, or one content stream that runs long.
#pragma once

#include "PdfBytes.h"

#include <QByteArray>
#include <QList>

namespace hostileannots {

// A stream object of the dictionary entries and content, compressed.
inline QByteArray flateStream(const QByteArray& entries, const QByteArray& content)
{
    const QByteArray data = qCompress(content, 1).mid(4); // a zlib stream without Qt's length
    return "<< " + entries + " /Filter /FlateDecode /Length " + QByteArray::number(data.size()) + " >>\nstream\n"
           + data + "\nendstream";
}

// A one-page A4 PDF whose only annotation, a stamp at (100, 500)-(300, 600) of its own name,
// shows the form appearance (object 5); more are objects 6 and up.
inline QByteArray pdfWithStamp(const QByteArray& appearance, const QList<QByteArray>& more = {})
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] /Resources << >> >>",
                              "<< /Type /Annot /Subtype /Stamp /Rect [100 500 300 600] /F 4 /Name /Woven "
                              "/Contents (woven) /AP << /N 5 0 R >> >>",
                              appearance};
    return pdfFromObjects(objects + more);
}

inline QByteArray formEntries(const QByteArray& more = QByteArray())
{
    return "/Type /XObject /Subtype /Form /BBox [0 0 200 100] " + more;
}

// Forms that each draw the next four times over, levels deep; the last fills a square:
// 4^levels squares as written, each one as large.
inline QByteArray pdfWithFanOutStamp(int levels)
{
    QList<QByteArray> forms;
    for (int level = 0; level < levels; ++level) {
        const QByteArray next = QByteArray::number(6 + level) + " 0 R";
        forms << flateStream(formEntries("/Resources << /XObject << /F " + next + " >> >>"),
                             QByteArray("q /F Do Q\n").repeated(4));
    }
    forms << flateStream(formEntries(), "0 0 1 rg 20 10 160 80 re f\n");
    return pdfWithStamp(forms.takeFirst(), forms);
}

// A square drawn through a soft mask whose group draws forms that each draw the next four
// times over, levels deep; the last fills one path of `rectangles` rectangles. Nothing of the
// mask is recorded, but drawing it reads 4^levels long streams: minutes of work in few calls.
inline QByteArray pdfWithSlowMaskStamp(int levels, int rectangles)
{
    QList<QByteArray> objects;
    objects << flateStream(formEntries("/Resources << /ExtGState << /G << /SMask << /Type /Mask /S /Luminosity "
                                       "/G 6 0 R >> >> >> >>"),
                           "/G gs 0 0 1 rg 20 10 160 80 re f\n");
    for (int level = 0; level < levels; ++level) {
        const QByteArray next = QByteArray::number(7 + level) + " 0 R";
        const QByteArray group = level == 0 ? "/Group << /S /Transparency /CS /DeviceGray >> " : "";
        objects << flateStream(formEntries(group + "/Resources << /XObject << /F " + next + " >> >>"),
                               QByteArray("q /F Do Q\n").repeated(4));
    }
    objects << flateStream(formEntries(), "1 g\n" + QByteArray("10 10 20 20 re\n").repeated(rectangles) + "f\n");
    return pdfWithStamp(objects.takeFirst(), objects);
}

// One content stream repeating an operation count times after a prologue.
inline QByteArray pdfWithLongStamp(const QByteArray& prologue, const QByteArray& operation, int count,
                                   const QByteArray& epilogue = QByteArray())
{
    return pdfWithStamp(flateStream(formEntries(), prologue + operation.repeated(count) + epilogue));
}

} // namespace hostileannots
