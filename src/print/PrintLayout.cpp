/*
 * Computes where pages land on paper in the three print modes, by arithmetic alone and without
 * shared state. A single page or a page in a cell turns when its quarter-turned aspect lies
 * strictly closer to the paper's or cell's, while a poster turns only when that saves sheets. A
 * poster goes through posterGrid for the sheet count and then posterTiles for each sheet's part. A
 * multi-page sheet gets one cell size, into which each page is fitted and then placed by its
 * index.
 */
#include "print/PrintLayout.h"

#include "app/Units.h"

#include <QDateTime>

#include <cmath>

namespace printlayout {

namespace {

QSize scaled(const QSize& size, double factor)
{
    return QSize(int(std::round(size.width() * factor)), int(std::round(size.height() * factor)));
}

double paperAspect(const QPageSize& paper, int orientation, int dpi)
{
    const QSize p = paper.sizePixels(dpi);
    if (p.isEmpty())
        return 1.0;
    return orientation == PrintSettings::Landscape ? double(p.height()) / p.width() : double(p.width()) / p.height();
}

} // namespace

// Compares how far the aspect is from the paper's as the page stands and after a quarter turn. On
// upright A4 (0.707), 842 x 595 is off by 0.71 as it stands and by almost nothing turned, so it
// turns; a square page ties and stays.
bool isBetterRotated(const QPageSize& paper, int orientation, const QSize& size, int dpi)
{
    if (size.isEmpty())
        return false;
    const double r = paperAspect(paper, orientation, dpi);
    const double w = size.width();
    const double h = size.height();
    return std::abs(w / h - r) > std::abs(h / w - r);
}

QSize paperPixels(const QPageSize& paper, int orientation, int dpi)
{
    // From the exact size in millimetres, the A sizes' own unit: in whole points A4 is 595 points
    // wide, narrower than an A4 page (595.276), and a poster of such a page spilled a sliver
    // onto a row or column of extra sheets.
    const QSizeF mm = paper.size(QPageSize::Millimeter);
    const QSize size(qRound(mm.width() / 25.4 * dpi), qRound(mm.height() / 25.4 * dpi));
    return orientation == PrintSettings::Landscape ? size.transposed() : size;
}

// Scale types 1 and 2 may exceed the sheet; any other type fits the page to it. With rotation 270
// the rect already has the turned proportions, so its sides must not be swapped again.
SheetPlacement placeOnSheet(const PrintSettings::SizeModeData& data, const QSize& page, const QRect& sheet,
                            double sheetScale, bool autoRotation, bool alignCenter, const QPageSize& paper,
                            int orientation, int dpi)
{
    SheetPlacement placement;
    if (page.isEmpty() || sheet.isEmpty())
        return placement;
    QSize size;
    if (data.scaleType == 1 || data.scaleType == 2) {
        size = data.scaleType == 2 ? scaled(page, data.scale) : page;
        size = scaled(size, sheetScale);
        if (autoRotation && !size.isEmpty()) {
            const double r = paperAspect(paper, orientation, dpi);
            const double w = size.width();
            const double h = size.height();
            if (std::abs(h / w - r) < std::abs(w / h - r)) {
                size.transpose();
                placement.rotation = 270;
            }
        }
    } else {
        size = fitSizeKeepAspect(page, sheet.size());
        if (autoRotation && isBetterRotated(paper, orientation, page, dpi)) {
            size = fitSizeKeepAspect(page.transposed(), sheet.size());
            placement.rotation = 270;
        }
    }
    if (size.isEmpty())
        return SheetPlacement();
    // Centred means around the point (0,0), not within sheet: 100 x 50 starts at (-50,-25). The
    // painter's origin has to be the middle of the sheet.
    const QPoint origin = alignCenter ? QPoint(-(size.width() / 2), -(size.height() / 2)) : sheet.topLeft();
    placement.rect = QRect(origin, size);
    return placement;
}

// Counts the whole sheets in the length, then those needed for the remainder, the overlaps and the
// margins of e sheets. Length 1190 on paper 600 with margin 10 and no overlap: e is 2, rest is 40
// + 590 = 630, giving 1 + 2 = 3 sheets.
int posterTileCount(int length, int paper, int margin, int overlap)
{
    if (length <= 0 || paper <= 0)
        return 0;
    const int e = int(std::ceil(float(length) / float(paper)));
    const float rest = float((e - 1) * overlap + 2 * e * margin + length % paper);
    return length / paper + int(std::ceil(rest / float(paper)));
}

PosterGrid posterGrid(const QSize& scaledPage, const QSize& paper, int margin, int overlap, bool autoRotation)
{
    PosterGrid grid;
    // Tiles that leave nothing of the page to show are refused: no grid.
    if (scaledPage.isEmpty() || paper.width() - 2 * margin - overlap <= 0 || paper.height() - 2 * margin - overlap <= 0)
        return grid;
    grid.columns = posterTileCount(scaledPage.width(), paper.width(), margin, overlap);
    grid.rows = posterTileCount(scaledPage.height(), paper.height(), margin, overlap);
    // Turned, the page's height runs along the columns; a tie keeps it upright. Without margins or
    // overlap, 1000 x 500 on paper 600 x 1000 takes 2 sheets upright and 1 turned.
    if (autoRotation) {
        const int columns = posterTileCount(scaledPage.height(), paper.width(), margin, overlap);
        const int rows = posterTileCount(scaledPage.width(), paper.height(), margin, overlap);
        if (qint64(columns) * rows < qint64(grid.columns) * grid.rows) {
            grid.columns = columns;
            grid.rows = rows;
            grid.turned = true;
        }
    }
    return grid;
}

// Does not look at grid.turned, so for a turned grid image must be the size after turning.
QList<PosterTile> posterTiles(const QSize& image, const QSize& paper, const PosterGrid& grid, float margin,
                              int overlap, bool alignCenter)
{
    QList<PosterTile> tiles;
    const float tw = float(paper.width()) - 2 * margin;
    const float th = float(paper.height()) - 2 * margin;
    const QRect bounds(QPoint(0, 0), image);
    const int m = int(margin);
    float ox = 0;
    float oy = 0;
    // Half of the spare room goes before the image. For width 1000, paper 600, margin 10 and 2
    // columns without overlap, 1160 - 1000 gives ox = 80: the first tile shows 500 pixels from x =
    // 90, the second the other 500 from x = 10.
    if (alignCenter) {
        ox = float(int(((grid.columns * tw - image.width()) - (grid.columns - 1) * overlap) * 0.5f));
        oy = float(int(((grid.rows * th - image.height()) - (grid.rows - 1) * overlap) * 0.5f));
    }
    int sy = 0;
    for (int row = 0; row < grid.rows; ++row) {
        const float rowHeight = row == 0 ? th - oy : th;
        const int y = row == 0 ? int(oy + margin) : m;
        int sx = 0;
        for (int column = 0; column < grid.columns; ++column) {
            const float columnWidth = column == 0 ? tw - ox : tw;
            const int x = column == 0 ? int(ox + margin) : m;
            PosterTile tile;
            tile.row = row;
            tile.column = column;
            const QRect wanted(sx, sy, int(columnWidth), int(rowHeight));
            tile.source = wanted.intersected(bounds);
            // A source cut on its left or top moves its drawing along.
            tile.target = QPoint(x + tile.source.x() - wanted.x(), y + tile.source.y() - wanted.y());
            tiles.append(tile);
            sx = grid.columns > 1 ? int(sx + columnWidth - overlap) : int(sx + columnWidth);
        }
        if (grid.rows > 1)
            sy = int(sy + rowHeight - overlap);
    }
    return tiles;
}

QString posterTileLabel(int row, int column, int pageNumber, const QString& fileName, const QDateTime& when)
{
    // File name and date go in with one arg call, so a %5 inside the file name is not taken for
    // the date's place.
    return QStringLiteral("(%1,%2)-%3-%4 %5")
        .arg(row + 1)
        .arg(column + 1)
        .arg(pageNumber)
        .arg(fileName, when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

// The cell takes its shape from the largest width and height among pages lying like the sheet; the
// others count only when there are none.
QSize multipageCellSize(const QSize& sheet, const QList<QSizeF>& pageSizes, int rows, int columns)
{
    if (sheet.isEmpty() || rows < 1 || columns < 1)
        return QSize();
    const double r = double(sheet.width()) / sheet.height();
    int likeW = 0, likeH = 0, acrossW = 0, acrossH = 0;
    for (const QSizeF& size : pageSizes) {
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        const double w = size.width();
        const double h = size.height();
        if (std::abs(w / h - r) < std::abs(h / w - r)) {
            likeW = qMax(likeW, int(w));
            likeH = qMax(likeH, int(h));
        } else {
            acrossW = qMax(acrossW, int(w));
            acrossH = qMax(acrossH, int(h));
        }
    }
    int l = likeW, o = likeH;
    if (l <= 0 || o <= 0) {
        l = acrossW;
        o = acrossH;
    }
    // No page with a size: nothing to divide by.
    if (l <= 0 || o <= 0)
        return QSize();
    float cw = float(sheet.width()) / columns;
    float ch = cw * o / l;
    // Too tall for the rows, so the height is divided instead and the width widened back to a full
    // column. For 600 x 800 pages in 2 rows and 1 column on a 600 x 800 sheet, the cell ends as
    // 600 x 400.
    if (rows * ch > sheet.height()) {
        ch = float(sheet.height() / rows);
        cw = ch * l / o;
        if (columns * cw < sheet.width())
            cw = float(sheet.width() / columns);
    }
    return QSize(int(cw), int(ch));
}

// Orders 0 and 1 fill row by row, 2 and 3 column by column, 1 and 3 from the right. With 3 columns
// and 2 rows, k = 1 gives column 0 of row 1 for order 2 and column 2 of row 1 for order 3. Both
// counts are divisors and must not be 0.
QRect multipageCellRect(const PrintSettings::MultiPagesModeData& data, int k, const QSize& cell, const QSize& image)
{
    int c = 0, r = 0;
    switch (data.pageOrder) {
    case 0: c = k % data.columns; r = k / data.columns; break;
    case 1: c = data.columns - 1 - (k % data.columns); r = k / data.columns; break;
    case 2: c = k / data.rows; r = k % data.rows; break;
    case 3: c = data.columns - 1 - k / data.rows; r = k % data.rows; break;
    default: break;
    }
    const int x = (cell.width() - image.width()) / 2 + c * cell.width();
    const int y = (cell.height() - image.height()) / 2 + r * cell.height();
    return QRect(x, y, image.width(), image.height());
}

// Writes rotation before any check, so it must not be null. For a turned page the returned size is
// the turned one.
QSize fitIntoCell(const QSize& page, const QSize& cell, bool autoRotation, int* rotation)
{
    *rotation = 0;
    if (page.isEmpty() || cell.isEmpty())
        return QSize();
    const double w = page.width();
    const double h = page.height();
    const double r = double(cell.width()) / cell.height();
    if (autoRotation && std::abs(w / h - r) > std::abs(h / w - r)) {
        *rotation = 270;
        return fitSizeKeepAspect(page.transposed(), cell);
    }
    return fitSizeKeepAspect(page, cell);
}

} // namespace printlayout
