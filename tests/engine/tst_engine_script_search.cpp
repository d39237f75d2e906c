// Search and selection over lines that mix scripts: Arabic drawn in visual order, ligature glyphs
// of several characters, combining marks, CJK and characters beyond the BMP, and glyphs the
// document gives no characters for. A hit covers exactly the glyphs of the characters it matched
// (their places known from the glyph widths), and the text reads in logical order.
#include "EngineTestSupport.h"
#include "GlyphLinePdf.h"

#include <QtEndian>
#include <QtTest>

#include <algorithm>

using namespace enginetest;
using namespace nsKestrum;
using glyphline::Glyph;

Q_DECLARE_METATYPE(QList<Glyph>)

namespace {

// What a search finds in a line and which glyphs (in drawn order, first to last) it covers.
struct Hit {
    QString needle;
    int first;
    int last;
};

QList<Glyph> reversed(QList<Glyph> glyphs)
{
    std::reverse(glyphs.begin(), glyphs.end());
    return glyphs;
}

int u16(const QByteArray& font, int at)
{
    return at >= 0 && at + 2 <= font.size() ? qFromBigEndian<quint16>(font.constData() + at) : 0;
}

quint32 u32(const QByteArray& font, int at)
{
    return at >= 0 && at + 4 <= font.size() ? qFromBigEndian<quint32>(font.constData() + at) : 0u;
}

// Where a TrueType font's table starts; -1 without it.
int tableOf(const QByteArray& font, const QByteArray& tag)
{
    for (int i = 0, n = u16(font, 4); i < n; ++i)
        if (font.mid(12 + 16 * i, 4) == tag)
            return int(u32(font, 12 + 16 * i + 8));
    return -1;
}

// A glyph's advance in thousandths of an em.
int advanceOf(const QByteArray& font, int gid)
{
    const int metrics = u16(font, tableOf(font, "hhea") + 34);
    const int advance = u16(font, tableOf(font, "hmtx") + 4 * std::min(gid, metrics - 1));
    return advance * 1000 / std::max(1, u16(font, tableOf(font, "head") + 18));
}

// The glyph of a character in a TrueType font's Unicode cmap (format 4); 0 when it has none.
int glyphOf(const QByteArray& font, char32_t c)
{
    const auto u16 = [&](int at) { return ::u16(font, at); };
    const auto u32 = [&](int at) { return ::u32(font, at); };
    const int cmap = tableOf(font, "cmap");
    for (int i = 0, n = u16(cmap + 2); cmap >= 0 && i < n; ++i) {
        const int table = cmap + int(u32(cmap + 4 + 8 * i + 4));
        if (u16(cmap + 4 + 8 * i) != 3 || u16(cmap + 4 + 8 * i + 2) != 1 || u16(table) != 4)
            continue;
        const int segments = u16(table + 6) / 2;
        const int ends = table + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                  offsets = deltas + 2 * segments;
        for (int s = 0; s < segments; ++s) {
            if (c > u16(ends + 2 * s) || c < u16(starts + 2 * s))
                continue;
            const int offset = u16(offsets + 2 * s);
            if (offset == 0)
                return (int(c) + u16(deltas + 2 * s)) & 0xFFFF;
            const int g = u16(offsets + 2 * s + offset + 2 * int(c - u16(starts + 2 * s)));
            return g ? (g + u16(deltas + 2 * s)) & 0xFFFF : 0;
        }
    }
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(QList<Hit>)

class TestScriptSearch : public FactoryTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocPage> firstPage(const QByteArray& pdf)
    {
        m_doc = open(pdf);
        if (!m_doc)
            return {};
        PdfAutoPtr<IPDFDocPages> pages(m_doc->GetPages());
        return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(0) : nullptr);
    }

    PdfAutoPtr<IPDFDocument> m_doc;

private slots:
    void hitsCoverTheirGlyphs_data()
    {
        QTest::addColumn<QList<Glyph>>("glyphs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Hit>>("hits");
        const QString habibi = QStringLiteral("حبيبي");
        QTest::newRow("arabic in visual order after latin")
            << glyphline::glyphsOf(QStringLiteral("abc habibi ")) + reversed(glyphline::glyphsOf(habibi))
                   + glyphline::glyphsOf(QStringLiteral(" xyz"))
            << QStringLiteral("abc habibi حبيبي xyz")
            << QList<Hit>{{QStringLiteral("habibi"), 4, 9}, {habibi, 11, 15}};
        QTest::newRow("arabic in visual order before latin")
            << reversed(glyphline::glyphsOf(habibi)) + glyphline::glyphsOf(QStringLiteral(" habibi"))
            << QStringLiteral("حبيبي habibi") << QList<Hit>{{QStringLiteral("habibi"), 6, 11}, {habibi, 0, 4}};
        // "سلام" drawn right to left: meem, the lam-alef ligature, seen.
        QTest::newRow("ligature in a visual run")
            << QList<Glyph>{{QStringLiteral("م")}, {QStringLiteral("لا"), 700}, {QStringLiteral("س"), 800}}
                   + glyphline::glyphsOf(QStringLiteral(" habibi"))
            << QStringLiteral("سلام habibi")
            << QList<Hit>{{QStringLiteral("habibi"), 4, 9}, {QStringLiteral("سلام"), 0, 2}, {QStringLiteral("لا"), 1, 1}};
        // "بَت": teh, then beh with the fatha drawn over it (no width of its own).
        QTest::newRow("combining mark")
            << QList<Glyph>{{QStringLiteral("ت")}, {QStringLiteral("ب")}, {QStringLiteral("\u064E"), 0}}
                   + glyphline::glyphsOf(QStringLiteral(" habibi"))
            << QStringLiteral("بَت habibi")
            << QList<Hit>{{QStringLiteral("habibi"), 4, 9}, {QStringLiteral("بَت"), 0, 2}};
        QTest::newRow("cjk and beyond the bmp")
            << glyphline::glyphsOf(QStringLiteral("中\U00020BB7文 habibi")) << QStringLiteral("中\U00020BB7文 habibi")
            << QList<Hit>{{QStringLiteral("habibi"), 4, 9}, {QStringLiteral("\U00020BB7文"), 1, 2}};
        QTest::newRow("latin ligature")
            << QList<Glyph>{{QStringLiteral("o")}, {QStringLiteral("ffi"), 900}} + glyphline::glyphsOf(QStringLiteral("ce habibi"))
            << QStringLiteral("office habibi")
            << QList<Hit>{{QStringLiteral("habibi"), 5, 10}, {QStringLiteral("office"), 0, 3}};
    }

    void hitsCoverTheirGlyphs()
    {
        QFETCH(QList<Glyph>, glyphs);
        QFETCH(QString, text);
        QFETCH(QList<Hit>, hits);
        PdfAutoPtr<IPDFDocPage> page = firstPage(glyphline::pdf(glyphs));
        QVERIFY(page);
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        QVERIFY(selector);
        QCOMPARE(toQString(selector->GetText(0, selector->GetCharCount())), text);
        const auto edges = glyphline::glyphEdges(glyphs);
        PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
        for (const Hit& hit : hits) {
            WideText needle(hit.needle);
            QVERIFY2(search->Start(&needle, true, false, 0), qPrintable(hit.needle));
            QVERIFY(search->FindNext());
            QCOMPARE(search->GetRectCount(), 1);
            const PdfRectF rect = search->GetRect(0);
            QVERIFY2(qAbs(rect.left - edges[hit.first].first) < 0.5 && qAbs(rect.right - edges[hit.last].second) < 0.5,
                     qPrintable(QStringLiteral("%1: %2..%3, glyphs %4..%5")
                                    .arg(hit.needle)
                                    .arg(rect.left)
                                    .arg(rect.right)
                                    .arg(edges[hit.first].first)
                                    .arg(edges[hit.last].second)));
            const QString context = toQString(search->GetContext(-15, 30));
            QVERIFY2(context.contains(hit.needle) && !context.contains(QChar(0xFFFD)), qPrintable(context));
            QVERIFY(!search->FindNext());
        }
    }

    // Glyphs of an embedded TrueType font without a ToUnicode map, Arabic shaped and drawn in
    // visual order: the characters come from the font's cmap, its shaped forms read as letters.
    void charactersOfUnmappedGlyphsComeFromTheFont()
    {
        const QByteArray font = readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        QVERIFY(!font.isEmpty());
        // "حبيبي" shaped (final yeh, medial beh, medial yeh, medial beh, initial hah) left to
        // right, then " habibi".
        const QList<char32_t> shown = {0xFEF2, 0xFE92, 0xFEF4, 0xFE92, 0xFEA3, ' ', 'h', 'a', 'b', 'i', 'b', 'i'};
        QByteArray codes, widths;
        for (char32_t c : shown) {
            const int gid = glyphOf(font, c);
            QVERIFY2(gid > 0, qPrintable(QString::number(uint(c), 16)));
            codes += QByteArray::number(gid, 16).rightJustified(4, '0');
            widths += QByteArray::number(gid) + " [" + QByteArray::number(advanceOf(font, gid)) + "] ";
        }
        const QByteArray content = "BT /F1 20 Tf 50 400 Td <" + codes + "> Tj ET";
        const QByteArray pdf = pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources << /Font << /F1 4 0 R >> >> "
            "/Contents 5 0 R >>",
            "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /CIDToGIDMap /Identity /W ["
                + widths + "] >>",
            "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 "
            "/Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
            "<< /Length " + QByteArray::number(font.size()) + " >>\nstream\n" + font + "\nendstream",
        });
        PdfAutoPtr<IPDFDocPage> page = firstPage(pdf);
        QVERIFY(page);
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        QVERIFY(selector);
        QCOMPARE(toQString(selector->GetText(0, selector->GetCharCount())), QStringLiteral("حبيبي habibi"));
        PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
        WideText arabic(QStringLiteral("حبيبي"));
        QVERIFY(search->Start(&arabic, true, false, 0));
        QVERIFY(search->FindNext());
        QCOMPARE(search->GetRectCount(), 1);
        // The five glyphs from the line's start, none of the space or the latin word.
        const PdfRectF rect = search->GetRect(0);
        WideText latin(QStringLiteral("habibi"));
        QVERIFY(search->Start(&latin, true, false, 0));
        QVERIFY(search->FindNext());
        const PdfRectF word = search->GetRect(0);
        QVERIFY2(qAbs(rect.left - 50) < 0.5 && rect.right < word.left - 3, qPrintable(QStringLiteral("%1..%2, word at %3")
                                                                                          .arg(rect.left)
                                                                                          .arg(rect.right)
                                                                                          .arg(word.left)));
    }
};

QTEST_GUILESS_MAIN(TestScriptSearch)
#include "tst_engine_script_search.moc"
