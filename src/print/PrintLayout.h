// Geometry of the three print modes: where a page goes on a sheet, how many poster tiles a
// page needs and how big a multi-page cell is. Pure arithmetic shared by preview and printing.
#pragma once

#include "print/PrintSettings.h"

#include <QList>
#include <QPageSize>
#include <QRect>
#include <QSize>

namespace printlayout {

// Whether size (w, h) fits the paper better turned by a quarter.
bool isBetterRotated(const QPageSize& paper, int orientation, const QSize& size, int dpi);

// The paper in pixels at dpi, turned for Landscape.
QSize paperPixels(const QPageSize& paper, int orientation, int dpi);

// One page laid out on a sheet: its drawn size, where it starts and its render rotation.
struct SheetPlacement {
    QRect rect;
    int rotation = 0;
};
// page: the page in the sheet's unit; sheetScale: sheet units per page unit for modes 1 and 2.
// An empty page or sheet gives an empty rectangle.
SheetPlacement placeOnSheet(const PrintSettings::SizeModeData& data, const QSize& page, const QRect& sheet,
                            double sheetScale, bool autoRotation, bool alignCenter, const QPageSize& paper,
                            int orientation, int dpi);

// Sheets needed along one length.
int posterTileCount(int length, int paper, int margin, int overlap);

struct PosterGrid {
    int rows = 0;
    int columns = 0;
    bool turned = false;
};
PosterGrid posterGrid(const QSize& scaledPage, const QSize& paper, int margin, int overlap, bool autoRotation);

// One poster tile: the part of the scaled page image it shows and where it is drawn.
struct PosterTile {
    int row = 0;
    int column = 0;
    QRect source;
    QPoint target;
};
// Every tile of a page, row by row; the sources are cut to the image.
QList<PosterTile> posterTiles(const QSize& image, const QSize& paper, const PosterGrid& grid, float margin,
                              int overlap, bool alignCenter);

// The label of a tile: "(row,column)-page-file date".
QString posterTileLabel(int row, int column, int pageNumber, const QString& fileName, const QDateTime& when);

// The cell of one multi-page page; empty when no page of the sheet has a size.
QSize multipageCellSize(const QSize& sheet, const QList<QSizeF>& pageSizes, int rows, int columns);
QRect multipageCellRect(const PrintSettings::MultiPagesModeData& data, int k, const QSize& cell, const QSize& image);
// The page fitted into its cell, and whether it is turned.
QSize fitIntoCell(const QSize& page, const QSize& cell, bool autoRotation, int* rotation);

} // namespace printlayout
