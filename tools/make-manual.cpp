// Build-time tool: lays out the user manual's text source on A4 pages and lets the engine write
// it as an OFD document.
//
//   make-manual <source.txt> <output.ofd>
//
// Source format, one block per line: "# " title, "## " section heading, "- " list item; other
// non-empty lines are paragraphs. ASCII text is set in Helvetica, everything else in the
// engine's Chinese font (Adobe-GB1 collection, not embedded). The layout uses fixed metrics
// only, so the same source always gives the same pages.
#include "MemoryStream.h"

#include <kestrum/kestrum.h>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using nsKestrum::PdfAutoPtr;

// Helvetica advance widths of the characters 32 to 126, in thousandths of the size.
const int kHelveticaWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778,
    722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
    278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// A4 in PDF points, with y growing upwards from the bottom edge. The margins leave 459.276 points
// of text width, or 443.276 in a list item.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kMarginLeft = 68;
constexpr double kMarginRight = 68;
constexpr double kMarginTop = 72;
constexpr double kMarginBottom = 72;
constexpr double kListIndent = 16;

// Accepts exactly the 95 characters that kHelveticaWidths covers, so a character that passes can
// index the table.
bool isAscii(uint c)
{
    return c >= 0x20 && c < 0x7F;
}

// Width of one character in points. At size 10.5 an "A" is entry 33 of the table, 667, and takes
// about 7.0 points; anything outside ASCII takes a full 10.5.
double advance(uint c, double size)
{
    return isAscii(c) ? kHelveticaWidths[c - 0x20] * size / 1000.0 : size;
}

// Punctuation that may not start a line: it stays on the line before, past the margin.
bool isClosing(uint c)
{
    static const QString closing = QStringLiteral("，。、：；！？）」』”’》〉】,.;:!?)");
    return closing.contains(QChar(c));
}

// All measures are in points. lineHeight is the full step from line to line, including the text
// size.
struct Style {
    double size;
    double lineHeight;
    double spaceBefore;
    double spaceAfter;
    const char* color; // PDF fill colour operands
};

const Style kTitle = {22, 34, 0, 14, "0.10 0.24 0.52"};
const Style kHeading = {15, 24, 14, 4, "0.10 0.24 0.52"};
const Style kBody = {10.5, 18, 0, 5, "0.12 0.12 0.12"};

struct Block {
    // Points at one of the constants above. addBlock() recognises a heading by this address, so a
    // copy of kHeading would be laid out without the heading's rule.
    const Style* style;
    bool listItem;
    // Whole code points, so a character outside the basic plane counts as one and is not split
    // between lines.
    QVector<uint> text;
};

QVector<Block> parse(const QString& source)
{
    QVector<Block> blocks;
    for (const QString& raw : source.split(QLatin1Char('\n'))) {
        // Also drops the carriage return of Windows line ends, since the source is not opened in
        // text mode.
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        Block block{&kBody, false, {}};
        QString text = line;
        // A marker counts only with its space: "##Text" stays a paragraph. As the line is already
        // trimmed, some text always follows a marker, so no block is empty.
        if (line.startsWith(QLatin1String("## "))) {
            block.style = &kHeading;
            text = line.mid(3);
        } else if (line.startsWith(QLatin1String("# "))) {
            block.style = &kTitle;
            text = line.mid(2);
        } else if (line.startsWith(QLatin1String("- "))) {
            block.listItem = true;
            text = line.mid(2);
        }
        block.text = text.trimmed().toUcs4();
        blocks.append(block);
    }
    return blocks;
}

// Breaks a block into lines no wider than width: Chinese text anywhere, ASCII words at spaces.
QVector<QVector<uint>> breakLines(const QVector<uint>& text, double size, double width)
{
    // Tokens: a run of ASCII letters without space, one space, or one other character.
    QVector<QVector<uint>> tokens;
    // "see 文档" gives four tokens: "see", a space, "文" and "档".
    for (int i = 0; i < text.size();) {
        int j = i + 1;
        if (isAscii(text[i]) && text[i] != ' ') {
            while (j < text.size() && isAscii(text[j]) && text[j] != ' ')
                ++j;
        }
        tokens.append(text.mid(i, j - i));
        i = j;
    }
    // Starts with one empty line, so the result always has at least one.
    QVector<QVector<uint>> lines(1);
    double used = 0;
    for (const QVector<uint>& token : tokens) {
        double w = 0;
        for (uint c : token)
            w += advance(c, size);
        const bool space = token.size() == 1 && token[0] == ' ';
        if (space && lines.last().isEmpty())
            continue;
        // At size 10.5 in 459.276 points, 43 Chinese characters use 451.5 and a 44th would need
        // 462, so it starts a new line, unless it is closing punctuation. A space never causes a
        // break, and a word wider than the line stays whole on a line of its own.
        if (used + w > width && !lines.last().isEmpty() && !isClosing(token[0]) && !space) {
            // Spaces at the end of the finished line go; the width needs no correction because it
            // is reset just below.
            while (!lines.last().isEmpty() && lines.last().last() == ' ')
                lines.last().removeLast();
            lines.append(QVector<uint>());
            used = 0;
        }
        lines.last() += token;
        used += w;
    }
    return lines;
}

// Fixed notation with a point as separator, whatever the locale: PDF numbers allow no exponent.
// 595.276 becomes 595.28.
QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 2);
}

// Text operators for one line at (x, y): runs of ASCII in /F1, the rest in /F2.
QByteArray showLine(const QVector<uint>& line, double x, double y, double size)
{
    // The position is set once. Each Tj then moves on by the font's own widths, so the runs join
    // up only while the fonts written by pdf() agree with advance().
    QByteArray out = "BT " + number(x) + ' ' + number(y) + " Td ";
    int i = 0;
    while (i < line.size()) {
        const bool ascii = isAscii(line[i]);
        int j = i;
        while (j < line.size() && isAscii(line[j]) == ascii)
            ++j;
        if (ascii) {
            out += "/F1 " + number(size) + " Tf (";
            for (int k = i; k < j; ++k) {
                const char c = char(line[k]);
                // Parentheses and backslashes have a meaning inside a PDF literal string and must
                // be escaped.
                if (c == '(' || c == ')' || c == '\\')
                    out += '\\';
                out += c;
            }
            out += ") Tj ";
        } else {
            out += "/F2 " + number(size) + " Tf <";
            // The Chinese font's encoding reads UTF-16, so each unit becomes four hex digits: "文"
            // is 6587. A character outside the basic plane gives two such groups.
            const QString run = QString::fromUcs4(line.constData() + i, j - i);
            for (QChar unit : run)
                out += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
            out += "> Tj ";
        }
        i = j;
    }
    return out + "ET\n";
}

// Lays blocks out from top to bottom into one content stream per page, then wraps the streams in a
// PDF file. Add all blocks, in reading order, before calling pdf().
class PageWriter {
public:
    void addBlock(const Block& block)
    {
        const Style& style = *block.style;
        const double indent = block.listItem ? kListIndent : 0;
        const double width = kPageWidth - kMarginLeft - kMarginRight - indent;
        const QVector<QVector<uint>> lines = breakLines(block.text, style.size, width);
        // There is no valid m_y before the first page. If the block then moves to a new page,
        // newPage() resets m_y and this space is dropped.
        if (!m_pages.isEmpty() && m_y != kPageHeight - kMarginTop)
            m_y -= style.spaceBefore;
        for (int i = 0; i < lines.size(); ++i) {
            // A heading keeps at least two lines of its section with it.
            const double needed = style.lineHeight + (block.style == &kHeading ? 2 * kBody.lineHeight : 0);
            // A body line needs 18 points, so it moves on once m_y is below 90. A heading line
            // needs 24 + 36 = 60 and moves on below 132.
            if (m_pages.isEmpty() || m_y - needed < kMarginBottom)
                newPage();
            m_y -= style.lineHeight;
            // m_y is now the bottom of the line's box. Half the spare height goes under the text:
            // 3.75 points for body text.
            const double baseline = m_y + (style.lineHeight - style.size) / 2;
            // Taken only after newPage(), which may move the array's storage.
            QByteArray& content = m_pages.last();
            // Set again for each line, because every page's stream starts with the default colour.
            content += QByteArray(style.color) + " rg\n";
            // Only the first line of an item gets the square mark, 3.15 points wide at body size;
            // later lines keep the same indent.
            if (block.listItem && i == 0) {
                const double mark = style.size * 0.3;
                content += number(kMarginLeft + 4) + ' ' + number(baseline + style.size * 0.3) + ' ' + number(mark)
                    + ' ' + number(mark) + " re f\n";
            }
            content += showLine(lines[i], kMarginLeft + indent, baseline, style.size);
        }
        // This may take m_y below the bottom margin; the next line's check then opens a new page.
        m_y -= style.spaceAfter;
    }

    // Builds the whole file in memory. The pages are not changed, as each footer goes into a copy.
    QByteArray pdf() const
    {
        QVector<QByteArray> objects;
        const int pageCount = m_pages.size();
        // 1 catalog, 2 page tree, 3 info, 4 Latin font, 5 Chinese font, 6 its CID font,
        // 7 its descriptor, then a page and its content for each page.
        QByteArray kids;
        // Page i is object 8 + 2i and its content 9 + 2i, so the third page is objects 12 and 13.
        for (int i = 0; i < pageCount; ++i)
            kids += QByteArray::number(8 + 2 * i) + " 0 R ";
        QByteArray widths;
        for (int w : kHelveticaWidths)
            widths += QByteArray::number(w) + ' ';
        // An object's number is its place in this list, starting at 1. Inserting one here shifts
        // every written reference and the 8 and 9 used for the pages. The default width of 1000
        // matches the full-size advance() of non-ASCII characters.
        objects << "<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone >>"
                << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>"
                << "<< /Title <FEFF" + utf16Hex(QStringLiteral("Lexvane 用户手册")) + "> /Author (Lexvane) >>"
                << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding"
                   " /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>"
                << "<< /Type /Font /Subtype /Type0 /BaseFont /STHeiti-Regular /Encoding /UniGB-UTF16-H"
                   " /DescendantFonts [6 0 R] >>"
                << "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STHeiti-Regular"
                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 5 >>"
                   " /FontDescriptor 7 0 R /DW 1000 >>"
                << "<< /Type /FontDescriptor /FontName /STHeiti-Regular /Flags 4 /FontBBox [-25 -254 1000 880]"
                   " /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>";
        for (int i = 0; i < pageCount; ++i) {
            QByteArray content = m_pages[i];
            const QByteArray footer = QByteArray::number(i + 1);
            // A digit is about 5 points wide at size 9, which centres the number: page 12 starts
            // at 292.64. Its baseline at 40 lies inside the bottom margin, clear of the text.
            content += "0.45 0.45 0.45 rg\n"
                + showLine(QString::fromLatin1(footer).toUcs4(), (kPageWidth - footer.size() * 5) / 2, 40, 9);
            // The length counts the content alone, without the line break before endstream.
            objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(kPageWidth) + ' ' + number(kPageHeight)
                    + "] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents "
                    + QByteArray::number(9 + 2 * i) + " 0 R >>"
                    << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                    + "\nendstream";
        }

        // The four bytes above 127 in the comment tell other programs that the file is binary.
        QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        QVector<int> offsets;
        for (int i = 0; i < objects.size(); ++i) {
            // The cross-reference table needs the byte position where "N 0 obj" begins, so it is
            // noted before anything is appended.
            offsets << out.size();
            out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const int xref = out.size();
        // Entry 0 is the required head of the free list, hence the size plus one. Every entry must
        // be exactly 20 bytes, so the space before each line end has to stay.
        out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (int offset : offsets)
            out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    // Hex digits of the text's UTF-16 units, high byte first. The caller writes FEFF in front,
    // which marks a PDF string as UTF-16.
    static QByteArray utf16Hex(const QString& text)
    {
        QByteArray hex;
        for (QChar unit : text)
            hex += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
        return hex;
    }

    void newPage()
    {
        m_pages.append(QByteArray());
        m_y = kPageHeight - kMarginTop;
    }

    QVector<QByteArray> m_pages;
    // Bottom of the space used so far on the last page, in points from the page's lower edge; it
    // means nothing while m_pages is empty.
    double m_y = 0;
};

// Returns the exit code for a failed run, so main() can report and leave in one statement; wrong
// usage gives 2 instead.
int fail(const char* message, const QString& path)
{
    std::fprintf(stderr, "make-manual: %s: %s\n", message, path.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-manual <source.txt> <output.ofd>\n");
        return 2;
    }
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    const QString outputPath = QString::fromLocal8Bit(argv[2]);

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail("cannot read", sourcePath);
    PageWriter writer;
    for (const Block& block : parse(QString::fromUtf8(source.readAll())))
        writer.addBlock(block);

    PdfAutoPtr<nsKestrum::IPDFFactory> factory(CreateFactory());
    // Without a factory the document is null too, so the one check before Open() covers both.
    PdfAutoPtr<nsKestrum::IPDFDocument> document(factory ? factory->CreateDocument() : nullptr);
    const QByteArray pages = writer.pdf();
    PdfAutoPtr<bench::MemoryStream> pdf(new bench::MemoryStream(std::vector<char>(pages.begin(), pages.end())));
    if (!document || document->Open(pdf.get(), nullptr, 0) != 1)
        return fail("the engine did not open the laid-out pages of", sourcePath);
    PdfAutoPtr<bench::MemoryStream> ofd(new bench::MemoryStream);
    if (!document->SaveAsOfd(ofd.get(), 0, nullptr))
        return fail("the engine could not write", outputPath);
    // Closed while both streams still exist: they are declared after the document and so are
    // destroyed before it.
    document->Close();

    // QSaveFile replaces the target only in commit(). After a failed or short write, an earlier
    // output file stays as it was.
    QSaveFile output(outputPath);
    const std::vector<char>& bytes = ofd->data();
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
        || !output.commit())
        return fail("cannot write", outputPath);
    return 0;
}
