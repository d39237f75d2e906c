// Excel workbooks: the page's text lines as rows (lines side by side on one row), each line
// split into cells at wide gaps. One sheet per page, or every page in one sheet.
#include "writers.h"

#include "markup.h"
#include "zip-package.h"

#include <algorithm>
#include <cmath>

namespace kestrum::exporting {

namespace {

using Row = std::vector<std::string>;

// Spreadsheet letters have no zero digit, hence the minus one at each step. Index 25 gives Z;
// index 26 starts with n = 27, puts down A, goes on with n = 1, puts A in front and ends as AA.
std::string columnName(size_t index)
{
    std::string name;
    for (size_t n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// Lines whose middles lie within half a line of each other form one row, left to right.
std::vector<Row> pageRows(const PageStructure& page)
{
    // These pointers reach into the page, which must stay alive until the rows are built. The rows
    // hold copies of the strings, so the caller may pass a temporary page.
    std::vector<const TextLine*> lines;
    for (const PageBlock& block : page.blocks)
        for (const TextLine& line : block.lines)
            lines.push_back(&line);
    // The sum of both edges is twice the middle, which sorts the same without dividing. Grouping
    // below needs this order, as it only looks at neighbours that follow; ties keep their block
    // order.
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine* a, const TextLine* b) {
        return a->bbox.y0 + a->bbox.y1 < b->bbox.y0 + b->bbox.y1;
    });
    std::vector<Row> rows;
    size_t start = 0;
    while (start < lines.size()) {
        // The topmost line of a row sets the measure for all that join it, so a row cannot drift
        // downwards line by line. A first line from 100 to 112 has middle 106 and half 6: a line
        // with middle 111 joins, one with 112 starts a new row. The floor of 1 lets flat lines
        // still take in close neighbours.
        const float middle = (lines[start]->bbox.y0 + lines[start]->bbox.y1) / 2;
        const float half = std::max(1.0f, (lines[start]->bbox.y1 - lines[start]->bbox.y0) / 2);
        size_t end = start + 1;
        while (end < lines.size() && std::fabs((lines[end]->bbox.y0 + lines[end]->bbox.y1) / 2 - middle) < half)
            ++end;
        std::vector<const TextLine*> row(lines.begin() + long(start), lines.begin() + long(end));
        // The slice is still ordered by height on the page, so it needs its own sort by left edge
        // before cells are laid out.
        std::stable_sort(row.begin(), row.end(), [](const TextLine* a, const TextLine* b) { return a->bbox.x0 < b->bbox.x0; });
        Row cells;
        // Empty cells are left out and later ones move up, so a column tells a cell's place in the
        // order, not its position on the page. Cells "a", "", "b" land in columns A and B.
        for (const TextLine* line : row)
            for (const std::string& cell : line->cells)
                if (!cell.empty())
                    cells.push_back(cell);
        if (!cells.empty())
            rows.push_back(std::move(cells));
        start = end;
    }
    return rows;
}

// An empty row writes nothing but still uses up its number, which is how the gap between pages
// shows: with two filled rows, an empty one and another filled one, the last is numbered 4.
std::string sheetXml(const std::vector<Row>& rows)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].empty())
            continue;
        const std::string number = std::to_string(r + 1);
        xml += "<row r=\"" + number + "\">";
        // Inline strings keep the text in the sheet itself, so the package needs no shared string
        // part. Every cell is therefore text, digits included, and the preserve attribute keeps
        // spaces at its ends.
        for (size_t c = 0; c < rows[r].size(); ++c)
            xml += "<c r=\"" + columnName(c) + number + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                + xmlEscape(rows[r][c]) + "</t></is></c>";
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>\n";
    return xml;
}

// Sheet number n ties four places together: the content type override, the workbook's rId, the
// relationship of that id with its target, and the entry name used when the sheet is added. Change
// one and the others must follow, or the workbook will not find its sheet.
void writePackage(fz_context* ctx, const std::string& path, const std::vector<std::vector<Row>>& sheets)
{
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbook += "<sheet name=\"" + (sheets.size() == 1 ? std::string("Sheet1") : "Page " + n) + "\" sheetId=\"" + n
            + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet"
            + n + ".xml\"/>";
    }
    types += "</Types>\n";
    workbook += "</sheets></workbook>\n";
    rels += "</Relationships>\n";

    ZipPackage zip(ctx, path);
    zip.add("[Content_Types].xml", types);
    zip.add("_rels/.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"xl/workbook.xml\"/></Relationships>\n");
    zip.add("xl/workbook.xml", workbook);
    zip.add("xl/_rels/workbook.xml.rels", rels);
    // Each sheet's XML is built just as it is added, so only one is held in memory at a time.
    for (size_t i = 0; i < sheets.size(); ++i)
        zip.add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheetXml(sheets[i]));
    // Has to be called here, as the package's destructor does not finish the archive.
    zip.close();
}

} // namespace

void writeXlsx(ExportJob& job)
{
    const bool sheetPerPage = job.secondary == 1;
    std::vector<std::vector<Row>> sheets;
    // The single sheet must exist before the first page, because the callback appends to the last
    // sheet.
    if (!sheetPerPage)
        sheets.emplace_back();
    forEachPage(job, [&](int index, fz_display_list* list) {
        std::vector<Row> rows = pageRows(pageStructure(job, list, false));
        if (sheetPerPage) {
            sheets.push_back(std::move(rows));
            return;
        }
        // Pages follow each other in the one sheet, an empty row between them.
        if (index > 0)
            sheets.back().emplace_back();
        for (Row& row : rows)
            sheets.back().push_back(std::move(row));
    });
    // The package is made only after every page has been read, so a cancel or a page error thrown
    // in the loop leaves before this step.
    writePackage(job.source.context(), job.output, sheets);
}

} // namespace kestrum::exporting
