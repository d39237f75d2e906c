// The previews and print jobs of the size, poster and multi-page modes.
#include "app/Units.h"
#include "document/DocumentDetail.h"
#include "print/PicturePdfWriter.h"
#include "print/PrintLayout.h"
#include "print/PrintPreviewWidget.h"
#include "print/SharedGuard.h"
#include "widgets/PageNavigateWidget.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

using printjob::JobFrame;
using printjob::JobState;

namespace {

// Page size in whole pixels at dpi, computed from points. The print jobs lay out with this; the
// previews truncate the size in points directly and pass 72 dpi on, where one point is one pixel.
QSize pagePixels(const PrintPageSource& source, int dpi)
{
    return truncatedSize(pointsToPixels(source.size, dpi));
}

const QColor markColour(0x33, 0x33, 0x33);
constexpr int kMarkWidth = 2;

void drawCutMarks(PicturePdfWriter& sheet, const QSize& paper, int dpi)
{
    const int l = inchesToPixels(dpi, 0.2f);
    const int w = paper.width();
    const int h = paper.height();
    const auto line = [&](int x1, int y1, int x2, int y2) {
        sheet.drawLine(QLineF(x1, y1, x2, y2), markColour, kMarkWidth);
    };
    line(0, l, l, l);
    line(l, 0, l, l);
    line(w - l, 0, w - l, l);
    line(w - l, l, w, l);
    line(w - l, h - l, w, h - l);
    line(w - l, h - l, w - l, h);
    line(0, h - l, l, h - l);
    line(l, h - l, l, h);
}

// Marks the glue strips of one poster tile. A strip lies between a and b, measured from the paper
// edge: margin 60 and overlap 118 give a = 59 and b = 177. row and column count from 0, and grid
// tells which sides have a neighbour.
void drawOverlapMarks(PicturePdfWriter& sheet, const QSize& paper, int dpi, int margin, int overlap, int row,
                      int column, const printlayout::PosterGrid& grid)
{
    const int a = margin - 1;
    const int b = a + overlap;
    const int t = inchesToPixels(dpi, 0.1f);
    const float e = t * 0.8f;
    // The left side's lines in (along, across) form; the other sides transform them.
    const auto side = [&](int length, int half, const std::function<QPoint(int, int)>& map) {
        // Middle line of the strip, at 59 + 59 = 118 in the example of margin 60 and overlap 118.
        const int x = a + overlap / 2;
        const auto line = [&](int x1, int y1, int x2, int y2) {
            sheet.drawLine(QLineF(map(x1, y1), map(x2, y2)), markColour, kMarkWidth);
        };
        // The first two lines form a sideways T at the middle of the side. The next three mark the
        // strip at its near end, the last three mirror them at the far end through length.
        line(a, half, x, half);
        line(x, half - t, x, half + t);
        line(x, int(a - e), x, a);
        line(b, int(a - e), b, a);
        line(b, a, int(b + e), a);
        line(x, length - a, x, int(length - a + e));
        line(b, int(length - a + e), b, length - a);
        line(b, length - a, int(b + e), length - a);
    };
    const int w = paper.width();
    const int h = paper.height();
    // A side is marked only where another tile joins it, so the outer border of the poster stays
    // free. In a grid of three columns, column 0 gets its right side, column 1 both, column 2 its
    // left. The right side mirrors x at the paper width, the top swaps x and y, and the bottom
    // does both with the height.
    if (column > 0)
        side(h, h / 2, [](int x, int y) { return QPoint(x, y); });
    if (column < grid.columns - 1)
        side(h, h / 2, [w](int x, int y) { return QPoint(w - x, y); });
    if (row > 0)
        side(w, w / 2, [](int x, int y) { return QPoint(y, x); });
    if (row < grid.rows - 1)
        side(w, w / 2, [h](int x, int y) { return QPoint(y, h - x); });
}

// The label of a poster tile as a picture with transparency, placed at the top of box.
void drawTileLabel(PicturePdfWriter& sheet, const QRectF& box, const QString& text, int dpi)
{
    QFont font;
    // A sixth of an inch, 50 pixels at 300 dpi. The lower bound matters below 6 dpi, where the
    // division gives 0 and Qt refuses the size.
    font.setPixelSize(qMax(1, dpi / 6));
    // Text that is larger than the box is cut off at its edges. With nothing left there is no
    // picture to paint on, hence the return below.
    const QRect used = QFontMetrics(font).boundingRect(box.toAlignedRect(), Qt::AlignTop, text).intersected(
        box.toAlignedRect());
    if (used.isEmpty())
        return;
    QImage label(used.size(), QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::transparent);
    QPainter painter(&label);
    painter.setPen(markColour);
    painter.setFont(font);
    // Shifts the box so that the top left corner of the used area falls on pixel (0, 0) of the
    // label; drawImage below puts it back at that place on the sheet.
    painter.drawText(QRectF(box).translated(-used.topLeft()), Qt::AlignTop, text);
    painter.end();
    sheet.drawImage(used.topLeft(), label);
}

// Fills the areas that lie inside clip.
void fillOverlapAreas(PicturePdfWriter& sheet, const QVector<OverlapArea>& areas, const QRectF& clip)
{
    // The areas are worked out for the whole page, even where it hangs over the sheet or belongs
    // to another tile. Callers therefore pass the part they really drew as clip.
    for (const OverlapArea& area : areas)
        sheet.fillRect(area.rect.intersected(clip), area.color);
}

} // namespace

// Reads everything from the widget, the navigator and the settings first and hands requestPreview
// a function that works on those copies alone. Keep members out of the lambda: its result must
// belong to the state at the time of the request. The finished cache goes to the member named in
// the last argument.
void PrintPreviewWidget::fetchSizeModeImage(const QVariant& variant)
{
    if (!m_document || !m_navigator)
        return;
    const PrintSettings::SizeModeData data = PrintSettings::sizeModeData(variant);
    const PrintPageSource source = printjob::pageSource(m_document, m_navigator->currentPageNumber(),
                                                         printjob::lookOf(*m_settings));
    const PrintLook look = printjob::lookOf(*m_settings);
    const QRect sheet = previewSheetRect();
    const QSize paper = printlayout::paperPixels(m_settings->paperSize(), m_settings->orientation(), 72);
    const QPageSize paperSize = m_settings->paperSize();
    const int orientation = m_settings->orientation();
    const bool rotate = m_settings->autoRotation();
    const bool center = m_settings->autoAlignCenter();
    requestPreview<SizeModeCache>(
        [=]() -> std::shared_ptr<SizeModeCache> {
            if (!source.isValid())
                return nullptr;
            auto cache = std::make_shared<SizeModeCache>();
            cache->sheetRect = sheet;
            // Preview pixels per point of paper: a sheet drawn 297 wide for paper 595 wide gives
            // about 0.5. The fallback of 1.0 avoids dividing by a zero width.
            const double k = paper.isEmpty() ? 1.0 : double(sheet.width()) / paper.width();
            const auto placement = printlayout::placeOnSheet(data, truncatedSize(source.size), sheet, k, rotate,
                                                             center, paperSize, orientation, 72);
            cache->imageRect = placement.rect;
            cache->rotation = placement.rotation;
            cache->source = source;
            cache->image = printjob::renderPage(source, look, placement.rect.size(), placement.rotation);
            // Asked after renderPage, as everywhere here. A preview keeps a partly drawn image and
            // just flags it, whereas the print jobs stop on one.
            cache->incomplete = !printjob::drawnWhole(source);
            return cache;
        },
        &PrintPreviewWidget::m_sizeCache);
}

// Shows the whole poster at once, all sheets side by side and fitted to the widget, with the page
// image laid over them. The layout is computed at 72 dpi with the same posterGrid call the job
// uses, then scaled to the screen.
void PrintPreviewWidget::fetchPosterModeImage(const QVariant& variant)
{
    if (!m_document || !m_navigator)
        return;
    const PrintSettings::PosterModeData data = PrintSettings::posterModeData(variant);
    const PrintLook look = printjob::lookOf(*m_settings);
    const PrintPageSource source = printjob::pageSource(m_document, m_navigator->currentPageNumber(), look);
    const QSize paper = printlayout::paperPixels(m_settings->paperSize(), m_settings->orientation(), 72);
    const QSize widget = size();
    const bool rotate = m_settings->autoRotation();
    const bool center = m_settings->autoAlignCenter();
    requestPreview<PosterModeCache>(
        [=]() -> std::shared_ptr<PosterModeCache> {
            if (!source.isValid())
                return nullptr;
            // The job's 0.2 inch margin at 72 dpi: 14.4, cut to 14.
            const int m = data.cropMark ? 14 : 0;
            // Centimetres to pixels at 72 dpi, fraction dropped: 1 cm gives 28.3, so 28.
            const int o = int(data.overlap / 2.54f * 72);
            const QSize page = truncatedSize(source.size);
            // Rounded to the nearest pixel: a page 595 wide at scale 1.5 is 892.5 and becomes 893.
            QSize scaledPage(int(std::round(page.width() * data.tileScale)),
                             int(std::round(page.height() * data.tileScale)));
            const printlayout::PosterGrid grid = printlayout::posterGrid(scaledPage, paper, m, o, rotate);
            auto cache = std::make_shared<PosterModeCache>();
            // No sheets to show. The cache is returned without an image, and the divisions by the
            // poster size further down are never reached with zero.
            if (grid.rows == 0)
                return cache;
            // The grid fits better, or was chosen, for the page lying on its side. Size and
            // rotation have to change together, because renderPage is given the size of the page
            // as already turned.
            if (grid.turned) {
                scaledPage.transpose();
                cache->rotation = 270;
            }
            const QSize poster(grid.columns * paper.width(), grid.rows * paper.height());
            const QSize fitted = fitSizeKeepAspect(poster, widget);
            const int y = (widget.height() - fitted.height()) / 2;
            cache->sheetRect = QRect(0, y, fitted.width(), fitted.height());
            // Scales the page by the same factor as the poster. With two columns of 595 the poster
            // is 1190 wide; shown 595 wide, a page of 893 becomes 446.
            const int iw = int(float(fitted.width()) / poster.width() * scaledPage.width());
            const int ih = int(float(fitted.height()) / poster.height() * scaledPage.height());
            // A centred rectangle has its middle at (0, 0), so a width of 446 starts at -223;
            // whoever draws it must add the centre point. An uncentred one is already in widget
            // coordinates, level with the top of the sheets.
            cache->imageRect = center ? QRect(-(iw / 2), -(ih / 2), iw, ih) : QRect(0, y, iw, ih);
            cache->rows = grid.rows;
            cache->columns = grid.columns;
            cache->source = source;
            cache->image = printjob::renderPage(source, look, QSize(iw, ih), cache->rotation);
            cache->incomplete = !printjob::drawnWhole(source);
            return cache;
        },
        &PrintPreviewWidget::m_posterCache);
}

// Composes the pages of the navigator's current sheet into one transparent picture that covers the
// grid of cells, not the whole sheet. The cell size depends on all page sizes of that sheet, so it
// is worked out before any page is rendered.
void PrintPreviewWidget::fetchMultipageModeImage(const QVariant& variant)
{
    if (!m_document || !m_navigator)
        return;
    const PrintSettings::MultiPagesModeData data = PrintSettings::multiPagesModeData(variant);
    const PrintLook look = printjob::lookOf(*m_settings);
    const QList<PrintPageSource> pages = jobPages(m_navigator->currentSheetPages(), look);
    QList<QSizeF> sizes;
    for (const PrintPageSource& page : pages)
        sizes.append(page.size);
    const QRect sheet = previewSheetRect();
    const QSize cell = printlayout::multipageCellSize(sheet.size(), sizes, data.rows, data.columns);
    const bool rotate = m_settings->autoRotation();
    requestPreview<MultipageModeCache>(
        [=]() -> std::shared_ptr<MultipageModeCache> {
            auto cache = std::make_shared<MultipageModeCache>();
            cache->sheetRect = sheet;
            // No page of the sheet has a size: an empty sheet, nothing cached to draw.
            if (cell.isEmpty())
                return cache;
            QImage image(data.columns * cell.width(), data.rows * cell.height(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            for (int k = 0; k < pages.size(); ++k) {
                // One invalid page gives up the whole preview. The print job differs here: it
                // leaves that cell blank and goes on.
                if (!pages.at(k).isValid())
                    return nullptr;
                // Filled in by fitIntoCell through the pointer. Declared inside the loop so that
                // one page's turn does not carry over to the next.
                int rotation = 0;
                const QSize fit = printlayout::fitIntoCell(truncatedSize(pages.at(k).size), cell, rotate, &rotation);
                const QImage page = printjob::renderPage(pages.at(k), look, fit, rotation);
                // Recorded before the null check, so that a page skipped for having no image can
                // still mark the sheet as incomplete.
                cache->incomplete = cache->incomplete || !printjob::drawnWhole(pages.at(k));
                if (page.isNull())
                    continue;
                // Placed by the size of the image that came back, not by the size asked for. The
                // overlap areas are painted after the page and so lie on top of it.
                const QRect target = printlayout::multipageCellRect(data, k, cell, page.size());
                painter.drawImage(QRectF(target), page);
                printjob::drawOverlapAreas(painter, pages.at(k), target, rotation);
            }
            // The painter has to let go of the image before it is handed to the cache.
            painter.end();
            cache->pixmap = image;
            return cache;
        },
        &PrintPreviewWidget::m_multipageCache);
}

// Prints one page per sheet. Settings are read here and copied into the queued function, so
// changing paper, resolution or rotation afterwards does not affect this job. In the job, a
// refusal by begin() or goesOnWith() returns at once without finish(); the other exits go through
// finish() with the result.
void PrintPreviewWidget::printSizeModeAsPicture(const PrintSettings::SizeModeData& data,
                                                const std::shared_ptr<JobState>& state)
{
    // Taken before the first return, so that leaving early drops it again. The queued function
    // holds its own copy, which keeps it alive as long as that function exists.
    auto guard = JobState::makeGuard(state);
    const QList<int> numbers = m_settings->pageIndexList();
    if (!m_document || numbers.isEmpty())
        return;
    const printjob::JobTarget target = createTarget(tr("大小模式-") + m_document->fileName());
    const PrintLook look = printjob::lookOf(*m_settings);
    const QList<PrintPageSource> pages = jobPages(numbers, look);
    const QPageSize paperSize = m_settings->paperSize();
    const int orientation = m_settings->orientation();
    const int dpi = m_settings->resolution();
    const QRect paper(QPoint(0, 0), printlayout::paperPixels(paperSize, orientation, dpi));
    const bool rotate = m_settings->autoRotation();
    const bool center = m_settings->autoAlignCenter();
    queueJob([=] {
        JobFrame frame(target, state, guard);
        if (!frame.begin())
            return;
        PicturePdfWriter& sheet = frame.sheet();
        for (int i = 0; i < pages.size(); ++i) {
            const PrintPageSource& page = pages.at(i);
            if (!frame.goesOnWith(page))
                return;
            // Starts the sheet before anything is placed, so a page that turns out to have no
            // visible part still takes up one.
            if (!frame.feeder().nextPage())
                return frame.finish(false);
            const auto placement = printlayout::placeOnSheet(data, pagePixels(page, dpi), paper, 1.0, rotate, center,
                                                             paperSize, orientation, dpi);
            // A page without a size prints a blank sheet.
            if (!placement.rect.isEmpty()) {
                // Centred placements are relative to the middle of the paper.
                QRect onPaper = paper;
                QPoint origin;
                if (center) {
                    // QRect's right() and bottom() are one less than the size: paper of 2480 by
                    // 3508 gives (1239, 1753). onPaper then starts at (-1239, -1753), in the same
                    // coordinates as the placement.
                    origin = QPoint((paper.left() + paper.right()) / 2, (paper.top() + paper.bottom()) / 2);
                    onPaper.translate(-origin);
                }
                // Only the part on the paper is rendered: what overflows is lost anyway.
                const QRect visible = placement.rect.intersected(onPaper);
                if (!visible.isEmpty()) {
                    // Takes the full placed size plus the wanted part, counted from the page's own
                    // corner. If the placement starts at -1300 and the paper at -1239, rendering
                    // starts 61 pixels into the page, and adding origin below puts that part at 0
                    // on the sheet.
                    const QImage image = printjob::renderPage(page, look, placement.rect.size(), placement.rotation,
                                                              visible.translated(-placement.rect.topLeft()));
                    // Paper must not carry half a page: a missing or partly drawn image names the
                    // page as failed and ends the job.
                    if (image.isNull() || !printjob::drawnWhole(page)) {
                        frame.failPage(page);
                        return frame.finish(false);
                    }
                    sheet.drawImage(visible.topLeft() + origin, image);
                    // Comes after the image so that the areas cover it. Both the page rectangle
                    // and the clip are moved by origin into sheet coordinates.
                    fillOverlapAreas(sheet,
                                     printjob::overlapAreasIn(page, placement.rect.translated(origin),
                                                              placement.rotation),
                                     QRectF(visible.translated(origin)));
                }
            }
            state->postProgress(guard, pages.size(), i);
        }
        frame.finish(true);
    });
}

// Splits each page over a grid of sheets, one sheet per tile. The grid is computed anew for every
// page, so pages of different sizes may need different numbers of sheets. Settings, guard and
// exits are handled as in printSizeModeAsPicture.
void PrintPreviewWidget::printPosterModeAsPicture(const PrintSettings::PosterModeData& data,
                                                  const std::shared_ptr<JobState>& state)
{
    auto guard = JobState::makeGuard(state);
    const QList<int> numbers = m_settings->pageIndexList();
    if (!m_document || numbers.isEmpty())
        return;
    const printjob::JobTarget target = createTarget(tr("海报模式-") + m_document->fileName());
    const PrintLook look = printjob::lookOf(*m_settings);
    const QList<PrintPageSource> pages = jobPages(numbers, look);
    const int dpi = m_settings->resolution();
    const QSize paper = printlayout::paperPixels(m_settings->paperSize(), m_settings->orientation(), dpi);
    // Must stay equal to the length used in drawCutMarks, or the marks no longer meet at the
    // corner of the printed area.
    const float margin = data.cropMark ? float(inchesToPixels(dpi, 0.2f)) : 0.f;
    const int overlap = centimetresToPixels(dpi, data.overlap);
    const bool rotate = m_settings->autoRotation();
    const bool center = m_settings->autoAlignCenter();
    const QString fileName = m_document->fileName();
    queueJob([=] {
        JobFrame frame(target, state, guard);
        if (!frame.begin())
            return;
        PicturePdfWriter& sheet = frame.sheet();
        for (int i = 0; i < pages.size(); ++i) {
            const PrintPageSource& page = pages.at(i);
            if (!frame.goesOnWith(page))
                return;
            const QSize pixels = pagePixels(page, dpi);
            QSize full(int(pixels.width() * data.tileScale), int(pixels.height() * data.tileScale));
            const auto grid = printlayout::posterGrid(full, paper, int(margin), overlap, rotate);
            if (grid.rows == 0) {
                // Nothing of this page to print: one blank sheet keeps the sheet count honest.
                if (!frame.feeder().nextPage())
                    return frame.finish(false);
                state->postProgress(guard, pages.size(), i);
                continue;
            }
            int rotation = 0;
            // From here on full is the size of the turned page; tiles, rendering and overlap areas
            // all count in it.
            if (grid.turned) {
                full.transpose();
                rotation = 270;
            }
            const auto tiles = printlayout::posterTiles(full, paper, grid, margin, overlap, center);
            for (const printlayout::PosterTile& tile : tiles) {
                if (!frame.feeder().nextPage())
                    return frame.finish(false);
                // Each tile is rendered on its own: memory stays at one tile whatever the scale.
                if (!tile.source.isEmpty()) {
                    // tile.source is the part of the scaled page that falls on this sheet,
                    // tile.target the place of its corner on the paper. A tile with an empty
                    // source still gets its sheet, marks and label.
                    const QImage image = printjob::renderPage(page, look, full, rotation, tile.source);
                    if (image.isNull() || !printjob::drawnWhole(page)) {
                        frame.failPage(page);
                        return frame.finish(false);
                    }
                    sheet.drawImage(tile.target, image);
                    // Where the whole page would lie if this sheet could hold it: a tile cut from
                    // x = 2000 and placed at 60 puts the page's left edge at -1940. The clip keeps
                    // the areas to the tile itself.
                    fillOverlapAreas(sheet,
                                     printjob::overlapAreasIn(page, QRect(tile.target - tile.source.topLeft(), full),
                                                              rotation),
                                     QRectF(QRect(tile.target, tile.source.size())));
                }
                // Marks and label follow the image, otherwise it would cover them.
                if (data.cropMark)
                    drawCutMarks(sheet, paper, dpi);
                if ((center ? overlap > 0 : data.overlap > 0))
                    drawOverlapMarks(sheet, paper, dpi, int(margin), overlap, tile.row, tile.column, grid);
                // The label sits in the top strip made by the margin or the overlap; without
                // either the box would have no height.
                if (data.tag && (data.cropMark || data.overlap > 0)) {
                    // Starts 10 pixels to the right of the left margin and overlap, and is as high
                    // as the larger of the two: margin 60 and overlap 118 give x = 188 and height
                    // 118.
                    const QRectF box(overlap + margin + 10, 0, full.width(), qMax(float(overlap), margin));
                    drawTileLabel(sheet, box,
                                  printlayout::posterTileLabel(tile.row, tile.column, page.number, fileName,
                                                               QDateTime::currentDateTime()),
                                  dpi);
                }
            }
            state->postProgress(guard, pages.size(), i);
        }
        frame.finish(true);
    });
}

// Prints the sheets as the navigator groups them, not from the page list in the settings. All
// sheets are resolved to page sources before queuing, so the job itself does not touch the
// navigator.
void PrintPreviewWidget::printMultiPageModeAsPicture(const PrintSettings::MultiPagesModeData& data,
                                                     const std::shared_ptr<JobState>& state)
{
    auto guard = JobState::makeGuard(state);
    const int sheetCount = m_navigator ? m_navigator->sheetCount() : 0;
    if (!m_document || sheetCount <= 0)
        return;
    const printjob::JobTarget target = createTarget(tr("多页模式-") + m_document->fileName());
    const PrintLook look = printjob::lookOf(*m_settings);
    QList<QList<PrintPageSource>> sheets;
    for (int s = 0; s < sheetCount; ++s)
        sheets.append(jobPages(m_navigator->pagesOfSheet(s), look));
    const int dpi = m_settings->resolution();
    const QSize paper = printlayout::paperPixels(m_settings->paperSize(), m_settings->orientation(), dpi);
    const bool rotate = m_settings->autoRotation();
    const bool center = m_settings->autoAlignCenter();
    queueJob([=] {
        JobFrame frame(target, state, guard);
        if (!frame.begin())
            return;
        PicturePdfWriter& sheet = frame.sheet();
        for (int s = 0; s < sheets.size(); ++s) {
            // The order counts: on an unusable printer no new sheet is started.
            if (!frame.feeder().printerUsable() || !frame.feeder().nextPage())
                return frame.finish(false);
            const QList<PrintPageSource>& pages = sheets.at(s);
            QList<QSizeF> sizes;
            for (const PrintPageSource& page : pages)
                sizes.append(page.size);
            // Computed per sheet, so cells can differ in size from one sheet to the next. When no
            // usable size results, the sheet already started stays blank.
            const QSize cell = printlayout::multipageCellSize(paper, sizes, data.rows, data.columns);
            if (!cell.isEmpty()) {
                QPoint offset;
                // Centres the grid as a whole: two columns of 1200 on paper 2480 wide leave 80, so
                // everything moves right by 40.
                if (center)
                    offset = QPoint((paper.width() - data.columns * cell.width()) / 2,
                                    (paper.height() - data.rows * cell.height()) / 2);
                // Cells go straight to the file: one page image in memory at a time.
                for (int k = 0; k < pages.size(); ++k) {
                    // k still advances, so the cell stays empty and later pages keep their places.
                    if (!pages.at(k).isValid())
                        continue;
                    int rotation = 0;
                    const QSize fit = printlayout::fitIntoCell(pagePixels(pages.at(k), dpi), cell, rotate, &rotation);
                    const QImage image = printjob::renderPage(pages.at(k), look, fit, rotation);
                    if (image.isNull() || !printjob::drawnWhole(pages.at(k))) {
                        frame.failPage(pages.at(k));
                        return frame.finish(false);
                    }
                    // Uses the real image size and includes the centring offset, so the overlap
                    // areas below follow the page. They need no clip, as the page is drawn whole
                    // here.
                    const QRect target = printlayout::multipageCellRect(data, k, cell, image.size()).translated(offset);
                    sheet.drawImage(target.topLeft(), image);
                    for (const OverlapArea& area : printjob::overlapAreasIn(pages.at(k), target, rotation))
                        sheet.fillRect(area.rect, area.color);
                }
            }
            state->postProgress(guard, sheets.size(), s + 1);
        }
        frame.finish(true);
    });
}
