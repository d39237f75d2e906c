// A PDF line of box glyphs that stand for any characters: each glyph of a Type 3 font is a
// filled box of its own width, and the font's ToUnicode map gives it its characters (several for
// a ligature, a surrogate pair beyond the BMP, none at all). The boxes' places follow from the
// widths alone, so that tests know where each glyph is without asking the engine.
#pragma once

#include "PdfBytes.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVector>

namespace glyphline {

struct Glyph {
    QString chars; // what ToUnicode gives the glyph; empty: no entry
    int width = 500; // thousandths of the text size
};

constexpr double kSize = 20;
constexpr double kLeft = 50;
constexpr double kBaseline = 400;

// The glyphs shown left to right in this order on a 600 x 600 page.
inline QByteArray pdf(const QList<Glyph>& glyphs)
{
    QByteArray procs, widths, differences, unicode, codes;
    for (int i = 0; i < glyphs.size(); ++i) {
        const QByteArray w = QByteArray::number(glyphs[i].width);
        procs += "/g" + QByteArray::number(i) + " " + QByteArray::number(6 + i) + " 0 R ";
        widths += w + " ";
        differences += "/g" + QByteArray::number(i) + " ";
        codes += QByteArray::number(i + 1, 16).rightJustified(2, '0');
        if (!glyphs[i].chars.isEmpty()) {
            QByteArray utf16;
            for (const QChar c : glyphs[i].chars)
                utf16 += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
            unicode += "<" + QByteArray::number(i + 1, 16).rightJustified(2, '0') + "> <" + utf16 + ">\n";
        }
    }
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Boxes def "
                            "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange\n"
                            + QByteArray::number(unicode.count('\n')) + " beginbfchar\n" + unicode
                            + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    const QByteArray content = "BT /F1 " + QByteArray::number(kSize) + " Tf " + QByteArray::number(kLeft) + " "
                               + QByteArray::number(kBaseline) + " Td <" + codes + "> Tj ET";
    const auto stream = [](const QByteArray& data) {
        return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 3000 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << "
            + procs + ">> /Encoding << /Type /Encoding /Differences [1 " + differences + "] >> /FirstChar 1 /LastChar "
            + QByteArray::number(glyphs.size()) + " /Widths [" + widths + "] /ToUnicode "
            + QByteArray::number(6 + glyphs.size()) + " 0 R >>",
        stream(content),
    };
    for (const Glyph& glyph : glyphs) {
        const QByteArray w = QByteArray::number(glyph.width);
        objects << stream(w + " 0 0 0 " + w + " 700 d1 0 0 " + w + " 700 re f");
    }
    objects << stream(cmap);
    return pdfFromObjects(objects);
}

// Left and right edge of each glyph in page space.
inline QVector<QPair<double, double>> glyphEdges(const QList<Glyph>& glyphs)
{
    QVector<QPair<double, double>> edges;
    double x = kLeft;
    for (const Glyph& glyph : glyphs) {
        const double w = glyph.width * kSize / 1000;
        edges.append({x, x + w});
        x += w;
    }
    return edges;
}

// Glyphs of one character each.
inline QList<Glyph> glyphsOf(const QString& text, int width = 500)
{
    QList<Glyph> glyphs;
    for (int i = 0; i < text.size(); ++i) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        glyphs.append({text.mid(i, n), width});
        i += n - 1;
    }
    return glyphs;
}

} // namespace glyphline
