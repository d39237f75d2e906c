/*
 * Finds the parts of a picture that hold ink and cuts them into strips. inkBands scans the rows
 * for their first and last non-white column, shared out over a thread pool, then joins nearby
 * inked rows into bands in one pass and tells grey from colour and line art from pictures.
 * stripsOf divides a tall band into rectangles, with a height that depends on how the band is
 * compressed. PixelRows gives access to the pixels of a rectangle without copying them.
 */
#include "print/PictureBands.h"

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdint>

namespace picture {

namespace {

// Rows of ink this close form one part: fewer images, at the price of a few white rows.
constexpr int kJoinGap = 8;
// Rows scanned by one task.
constexpr int kRowsPerTask = 256;
// Rows of one strip: a multiple of the 16 rows of a colour JPEG block row.
constexpr int kStripRows = 256;

// What one row holds: its first and last column with ink (first > last: none), and whether
// those columns are all grey.
struct RowInk {
    int first = 1;
    int last = 0;
    bool gray = true;
    // Grey pixels between near black and near white.
    int midTones = 0;
    bool hasInk() const { return first <= last; }
};

inline bool midTone(unsigned value)
{
    // One comparison for 32 to 223: in eight bits 31 wraps to 255 and fails, and 224 becomes 192
    // and fails too.
    return uint8_t(value - 32) < 192;
}

inline bool whitePixel(uint32_t p)
{
    // The top byte of an RGB32 pixel carries no colour, so it is filled in first: 0x00ffffff is
    // white as well.
    return (p | 0xff000000u) == 0xffffffffu;
}

RowInk scanRgbRow(const uint32_t* row, int width)
{
    RowInk ink;
    // Sixteen pixels at a time while they are white: the test vectorises.
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        uint32_t all = 0xffffffffu;
        for (int k = 0; k < 16; ++k)
            all &= row[x + k] | 0xff000000u;
        if (all != 0xffffffffu)
            break;
    }
    // Finds the exact column inside the block that stopped the loop above, or among the last
    // pixels that fill no block.
    while (x < width && whitePixel(row[x]))
        ++x;
    if (x == width)
        return ink;
    int last = width - 1;
    // The blocks stay to the right of x. As row[x] is not white, the single steps that follow stop
    // there at the latest and need no bounds check.
    for (; last - 15 > x; last -= 16) {
        uint32_t all = 0xffffffffu;
        for (int k = 0; k < 16; ++k)
            all &= row[last - k] | 0xff000000u;
        if (all != 0xffffffffu)
            break;
    }
    while (whitePixel(row[last]))
        --last;
    ink.first = x;
    ink.last = last;
    // Grey: blue equals green and green equals red. Sixteen pixels at a time, as above.
    uint32_t colour = 0;
    int midTones = 0;
    int i = x;
    for (; i + 16 <= last + 1; i += 16) {
        uint32_t c = 0;
        uint32_t m = 0;
        for (int k = 0; k < 16; ++k) {
            const uint32_t p = row[i + k];
            // The low byte compares blue with green, the next one green with red: 0xff808080 gives
            // 0, 0xff808180 gives 0x0101.
            c |= (p ^ (p >> 8)) & 0xffffu;
            // Blue stands for the brightness, which is exact for grey pixels only.
            m += midTone(p & 0xffu);
        }
        colour |= c;
        midTones += int(m);
    }
    for (; i <= last; ++i) {
        colour |= (row[i] ^ (row[i] >> 8)) & 0xffffu;
        midTones += midTone(row[i] & 0xffu);
    }
    ink.gray = colour == 0;
    ink.midTones = midTones;
    return ink;
}

RowInk scanGrayRow(const uchar* row, int width)
{
    // Its grey flag keeps the default true, as this format holds no colour.
    RowInk ink;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        uchar all = 0xff;
        for (int k = 0; k < 16; ++k)
            all &= row[x + k];
        if (all != 0xff)
            break;
    }
    while (x < width && row[x] == 0xff)
        ++x;
    if (x == width)
        return ink;
    int last = width - 1;
    while (row[last] == 0xff)
        --last;
    ink.first = x;
    ink.last = last;
    int midTones = 0;
    int i = x;
    for (; i + 16 <= last + 1; i += 16) {
        uint32_t m = 0;
        for (int k = 0; k < 16; ++k)
            m += midTone(row[i + k]);
        midTones += int(m);
    }
    for (; i <= last; ++i)
        midTones += midTone(row[i]);
    ink.midTones = midTones;
    return ink;
}

} // namespace

int jpegUnitSide(bool gray)
{
    // Colour units are 16 pixels wide and high when the chroma is halved both ways; grey has a
    // single component and keeps the plain 8 by 8 block.
    return gray ? 8 : 16;
}

PixelRows PixelRows::of(const QImage& image, const QRect& rect)
{
    PixelRows rows;
    rows.wide = image.format() == QImage::Format_RGB32;
    // An empty rectangle is refused here too, since contains() is false for it.
    if ((!rows.wide && image.format() != QImage::Format_Grayscale8) || !image.rect().contains(rect))
        return rows;
    rows.stride = image.bytesPerLine();
    // Points into the image's own memory, so the image has to stay alive and unchanged while the
    // rows are in use.
    rows.data = image.constScanLine(rect.top()) + rect.left() * (rows.wide ? 4 : 1);
    rows.width = rect.width();
    rows.height = rect.height();
    return rows;
}

QThreadPool* threadPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        // One thread fewer than the processor runs, because the caller of parallelFor works as
        // well: 7 for 8, and still 1 for 1.
        pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
        return true;
    }();
    Q_UNUSED(sized)
    return &pool;
}

void parallelFor(QThreadPool* pool, int count, const std::function<void(int)>& work)
{
    if (count <= 0)
        return;
    QVector<QFuture<void>> running;
    if (pool) {
        running.reserve(count - 1);
        // Holds work by reference, so parallelFor must not return before all tasks are done; the
        // wait at the end sees to that.
        for (int i = 1; i < count; ++i)
            running.append(QtConcurrent::run(pool, [&work, i] { work(i); }));
    } else {
        for (int i = 1; i < count; ++i)
            work(i);
    }
    // The calling thread takes item 0 itself. Without a pool it therefore comes last, so work must
    // not rely on the order.
    work(0);
    for (QFuture<void>& future : running)
        future.waitForFinished();
}

QVector<InkBand> inkBands(const QImage& image, QThreadPool* pool)
{
    const bool rgb = image.format() == QImage::Format_RGB32;
    if (image.isNull())
        return {};
    // Pixels of other formats are not read: the whole image becomes one band, taken as colour and
    // not as line art.
    if (!rgb && image.format() != QImage::Format_Grayscale8)
        return {InkBand{image.rect(), false, false}};
    const int height = image.height();
    const int width = image.width();
    std::vector<RowInk> rows(static_cast<size_t>(height));
    // Rounded up: 600 rows make 3 tasks, the last with rows 512 to 599.
    const int tasks = (height + kRowsPerTask - 1) / kRowsPerTask;
    parallelFor(pool, tasks, [&](int task) {
        const int end = std::min(height, (task + 1) * kRowsPerTask);
        for (int y = task * kRowsPerTask; y < end; ++y) {
            const uchar* line = image.constScanLine(y);
            // Each task writes the entries of its own rows only, so no lock is needed.
            rows[size_t(y)] = rgb ? scanRgbRow(reinterpret_cast<const uint32_t*>(line), width) : scanGrayRow(line, width);
        }
    });
    QVector<InkBand> bands;
    // Per band: its inked pixels and mid-tones, for telling line art.
    QVector<qint64> inked;
    QVector<qint64> midTones;
    int lastInk = -1;
    for (int y = 0; y < height; ++y) {
        const RowInk& row = rows[size_t(y)];
        if (!row.hasInk())
            continue;
        const QRect span(row.first, y, row.last - row.first + 1, 1);
        // Ink in rows 10 and 18 shares a band, ink in rows 10 and 19 does not.
        if (!bands.isEmpty() && y - lastInk <= kJoinGap) {
            InkBand& band = bands.last();
            band.rect = band.rect.united(span);
            band.gray = band.gray && row.gray;
        } else {
            bands.append({span, row.gray, false});
            inked.append(0);
            midTones.append(0);
        }
        // Counts the whole span from first to last ink, white pixels between them included.
        inked.last() += span.width();
        midTones.last() += row.midTones;
        lastInk = y;
    }
    // Line art has mid-tones in less than a quarter of its span: of 1000 pixels 249 still pass,
    // 250 do not.
    for (int i = 0; i < bands.size(); ++i)
        bands[i].lineArt = midTones.at(i) * 4 < inked.at(i);
    return bands;
}

QVector<QRect> stripsOf(const InkBand& band)
{
    const QRect& rect = band.rect;
    int rows = kStripRows;
    if (!band.deflated()) {
        // The restart interval counts JPEG units: at most 65535 in one strip.
        const int side = jpegUnitSide(band.gray);
        const int unitsPerRow = (rect.width() + side - 1) / side;
        // Whole unit rows only, and at least one. A grey band 20000 pixels wide has 2500 units per
        // row; 65535 / 2500 is 26, and 26 * 8 gives 208 rows instead of 256.
        rows = qMin(kStripRows, qMax(1, 65535 / qMax(1, unitsPerRow)) * side) / side * side;
        if (rows < side)
            return {rect};
    }
    if (rect.height() < 2 * rows)
        return {rect};
    QVector<QRect> strips;
    // At 256 rows a band of 600 gives strips of 256, 256 and 88. QRect's bottom() is the last row
    // itself, hence the + 1.
    for (int y = rect.top(); y <= rect.bottom(); y += rows)
        strips.append(QRect(rect.left(), y, rect.width(), qMin(rows, rect.bottom() + 1 - y)));
    return strips;
}

} // namespace picture
