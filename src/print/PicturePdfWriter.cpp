/*
 * Writes a PDF file page by page from pictures, filled rectangles and lines. Between begin and
 * end, drawing calls collect operators in m_content, and finishPage turns them into a page object.
 * drawImage reserves object numbers and places the parts at once, while their data is compressed
 * on the pool; flushPending later joins the strips and writes them. Only one such picture is
 * pending at a time, and the worker touches the pending lists and buffers but not the file. Write
 * failures gather in m_error, which begin, newPage and end report.
 */
#include "print/PicturePdfWriter.h"

#include "print/PictureCoding.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QDateTime>

#include <zlib.h>

#include <algorithm>
#include <mutex>

namespace {

// Buffers larger than this are given back after each picture, not kept for the next.
constexpr size_t kKeptBufferBytes = size_t(32) << 20;
// A picture larger than this is compressed before drawImage returns rather than kept.
constexpr qint64 kPipelinedPictureBytes = qint64(96) << 20;

// Fixed notation, since PDF numbers allow no exponent. Four decimals are made and trailing zeros
// cut: 0.12 gives "0.1200", then "0.12"; 5 gives "5.0000", then "5." and "5".
QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    // A tiny negative value such as -0.00001 rounds to "-0.0000" and is cut to "-0".
    return text == "-0" ? QByteArray("0") : text;
}

// A text string of the document information: UTF-16 with its byte order mark, in hex.
QByteArray textString(const QString& text)
{
    // The length is given because the mark is two raw bytes; "A" becomes <feff0041>.
    QByteArray bytes("\xfe\xff", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return '<' + bytes.toHex() + '>';
}

// One operand for a grey, three otherwise. The test must stay the same as in isGray, which picks
// the operator: g takes one operand, rg three.
QByteArray colourOperands(const QColor& color)
{
    const QColor rgb = color.toRgb();
    if (rgb.red() == rgb.green() && rgb.green() == rgb.blue())
        return number(rgb.redF());
    return number(rgb.redF()) + ' ' + number(rgb.greenF()) + ' ' + number(rgb.blueF());
}

bool isGray(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return rgb.red() == rgb.green() && rgb.green() == rgb.blue();
}

// An empty result means failure: even empty data deflates to a few bytes, so callers need no other
// check.
QByteArray deflated(const QByteArray& data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return QByteArray();
    out.truncate(int(size));
    return out;
}

// The compression buffers of the last job, for the next one: new memory is slow to touch.
constexpr size_t kStashedBytes = size_t(48) << 20;
// Guards stash, which all writers in the process share.
std::mutex stashMutex;
std::vector<picture::Bytes> stash;

} // namespace

// Swapping leaves the stash empty, so two writers alive at once can't hold the same buffers.
PicturePdfWriter::PicturePdfWriter()
{
    std::lock_guard<std::mutex> lock(stashMutex);
    m_buffers.swap(stash);
}

PicturePdfWriter::~PicturePdfWriter()
{
    // The worker may still be writing into m_buffers, so it has to end before they are trimmed and
    // handed on.
    discardPending();
    size_t kept = 0;
    for (picture::Bytes& buffer : m_buffers) {
        kept += buffer.capacity();
        // The sum also counts freed buffers, so all after the first one over the limit go too: of
        // 30, 20 and 1 MiB, only the 30 stays.
        if (kept > kStashedBytes)
            picture::Bytes().swap(buffer);
    }
    std::lock_guard<std::mutex> lock(stashMutex);
    // If another writer has already left its buffers, these are freed with this object.
    if (stash.empty())
        stash.swap(m_buffers);
}

// Numbers start at 1, so an object's offset is at index id - 1. The offset stays -1 until
// startObject, which lets a number be referred to before its object is written.
int PicturePdfWriter::newObject()
{
    m_offsets.append(-1);
    return m_offsets.size();
}

// Must come right before the object's bytes: the position taken here is what the cross-reference
// table gives readers.
void PicturePdfWriter::startObject(int id)
{
    m_offsets[id - 1] = m_file.pos();
    write(QByteArray::number(id) + " 0 obj\n");
}

void PicturePdfWriter::write(const QByteArray& bytes)
{
    write(bytes.constData(), bytes.size());
}

void PicturePdfWriter::write(const char* data, qint64 size)
{
    // After the first failure nothing more is written, and the flag stays set until the next
    // begin.
    if (!m_error && m_file.write(data, size) != size)
        m_error = true;
}

bool PicturePdfWriter::begin(const QString& path, const QSizeF& paperPoints, int dpi, const QString& title,
                             const QString& creator)
{
    if (m_file.isOpen() || dpi <= 0 || paperPoints.isEmpty())
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_error = false;
    m_paper = paperPoints;
    // Points per printer pixel: 72 / 600 = 0.12 at 600 dpi.
    m_scale = 72.0 / dpi;
    m_title = title;
    m_creator = creator;
    m_offsets.clear();
    m_pageIds.clear();
    // Version 1.4 brought the soft masks and alpha used below. The four bytes above 127 tell
    // transfer tools that the file is binary.
    write(QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));
    // The order of these three calls matters: end writes the catalogue and the information as
    // objects 1 and 3 by literal number.
    newObject(); // 1: catalogue
    m_pagesId = newObject(); // 2: page tree
    newObject(); // 3: document information
    m_content.clear();
    m_images.clear();
    m_alphas.clear();
    return !m_error;
}

// Ends the current page. begin already leaves an empty one open and end writes the last, so this
// is called between pages only.
bool PicturePdfWriter::newPage()
{
    if (!m_file.isOpen())
        return false;
    finishPage();
    return !m_error;
}

void PicturePdfWriter::finishPage()
{
    // Printer pixels, y downwards, on the page's points.
    const QByteArray content = number(m_scale) + " 0 0 " + number(-m_scale) + " 0 " + number(m_paper.height()) +
                               " cm\n" + m_content;
    const int contentId = newObject();
    startObject(contentId);
    write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n");
    write(content);
    write("\nendstream\nendobj\n");

    // Pictures are named by their object numbers. Those still being compressed are listed too, as
    // a reference may precede its object in the file.
    QByteArray resources;
    if (!m_images.isEmpty()) {
        resources += "/XObject <<";
        for (int id : qAsConst(m_images))
            resources += " /Im" + QByteArray::number(id) + ' ' + QByteArray::number(id) + " 0 R";
        resources += " >>";
    }
    if (!m_alphas.isEmpty()) {
        resources += " /ExtGState <<";
        for (int i = 0; i < m_alphas.size(); ++i)
            resources += " /A" + QByteArray::number(i) + " << /ca " + number(m_alphas.at(i)) + " /CA " +
                         number(m_alphas.at(i)) + " >>";
        resources += " >>";
    }
    const int pageId = newObject();
    startObject(pageId);
    write("<< /Type /Page /Parent " + QByteArray::number(m_pagesId) + " 0 R /MediaBox [0 0 " +
          number(m_paper.width()) + ' ' + number(m_paper.height()) + "] /Resources << " + resources +
          " >> /Contents " + QByteArray::number(contentId) + " 0 R >>\nendobj\n");
    m_pageIds.append(pageId);
    // Resources belong to one page, so the next starts with no pictures and numbers its alphas
    // from /A0 again.
    m_content.clear();
    m_images.clear();
    m_alphas.clear();
}

void PicturePdfWriter::writeImageObject(int id, int width, int height, bool gray, const char* filter,
                                        const char* data, qint64 size, int softMask)
{
    startObject(id);
    QByteArray head = "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
                      QByteArray::number(height) + " /ColorSpace " + (gray ? "/DeviceGray" : "/DeviceRGB") +
                      " /BitsPerComponent 8 /Filter /" + filter + " /Length " + QByteArray::number(size);
    // Zero can stand for no mask because object numbers start at 1.
    if (softMask)
        head += " /SMask " + QByteArray::number(softMask) + " 0 R";
    write(head + " >>\nstream\n");
    write(data, size);
    write("\nendstream\nendobj\n");
}

void PicturePdfWriter::drawImage(const QPoint& at, const QImage& image)
{
    if (!m_file.isOpen() || image.isNull())
        return;
    // Other formats may have transparency, which the strip coding does not carry.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_Grayscale8)
        return drawPicture(at, image);
    // The lists and buffers filled below belong to the previous picture until its worker has ended
    // and its parts are written.
    flushPending();
    QThreadPool* pool = picture::threadPool();
    m_pendingBands = picture::inkBands(image, pool);
    for (int b = 0; b < m_pendingBands.size(); ++b) {
        const QRect& r = m_pendingBands.at(b).rect;
        const int id = newObject();
        m_pendingIds.append(id);
        m_images.append(id);
        // An image fills a unit square with its top at 1, so the negative height turns it upright
        // on a page whose y runs down, and the origin is the lower edge. With at.y() 100 and rows
        // 20 to 49, that is 100 + 49 + 1 = 150, reaching up 30 to 120.
        m_content += "q " + QByteArray::number(r.width()) + " 0 0 " + QByteArray::number(-r.height()) + ' ' +
                     QByteArray::number(at.x() + r.x()) + ' ' + QByteArray::number(at.y() + r.bottom() + 1) +
                     " cm /Im" + QByteArray::number(id) + " Do Q\n";
        // Strips of one part stay next to each other; compressPending and flushPending both rely
        // on it.
        for (const QRect& rect : picture::stripsOf(m_pendingBands.at(b)))
            m_pendingStrips.append({b, rect});
    }
    const int count = m_pendingStrips.size();
    // Buffer 0 is for joining, and strip i uses buffer i + 1. Growing happens before the work
    // starts, since a resize would move buffers in use.
    if (m_buffers.size() < size_t(count) + 1)
        m_buffers.resize(size_t(count) + 1);
    m_pendingDone.assign(size_t(count), 0);
    // A shared copy, so the caller may paint on its own image meanwhile. Pixels that a QImage
    // merely wraps are not copied, and must live until the flush.
    m_pendingImage = image;
    // An A4 page at 600 dpi (4961 by 7016) takes about 133 MiB in RGB32 and is done at once; in
    // Grayscale8 it takes about 33 MiB and is kept.
    if (image.sizeInBytes() > kPipelinedPictureBytes) {
        // Compressed now: a picture this large is not kept.
        compressPending();
        flushPending();
        return;
    }
    // Compressed while the job goes on, straight from the picture, which is kept until then.
    m_pendingWork = QtConcurrent::run(pool, [this] { compressPending(); });
}

// Runs on a pool thread or, for a large picture, on the caller's. The pending lists must not
// change until it has returned.
void PicturePdfWriter::compressPending()
{
    const int count = m_pendingStrips.size();
    picture::parallelFor(picture::threadPool(), count, [this, count](int i) {
        const PendingStrip& strip = m_pendingStrips.at(i);
        // With strips of parts 0, 0, 1, the second and third are last. Only a last strip closes
        // its deflate stream, so a wrong flag would cut a part short or leave it open.
        const bool last = i + 1 == count || m_pendingStrips.at(i + 1).band != strip.band;
        picture::Bytes& out = m_buffers[size_t(i) + 1];
        // Clearing keeps the capacity, so later pictures reuse memory already touched.
        out.clear();
        m_pendingDone[size_t(i)] = picture::encodeStrip(picture::PixelRows::of(m_pendingImage, strip.rect),
                                                        m_pendingBands.at(strip.band), last, &out);
    });
}

void PicturePdfWriter::discardPending()
{
    // Waiting comes first because the worker reads everything dropped below.
    m_pendingWork.waitForFinished();
    m_pendingWork = QFuture<void>();
    m_pendingImage = QImage();
    m_pendingBands.clear();
    m_pendingIds.clear();
    m_pendingStrips.clear();
    m_pendingDone.clear();
}

void PicturePdfWriter::flushPending()
{
    // An all-white picture has no parts, but its worker and image still have to be let go.
    if (m_pendingBands.isEmpty())
        return discardPending();
    m_pendingWork.waitForFinished();
    picture::Bytes& joined = m_buffers[0];
    // i runs on across parts: each takes its strips from where the one before stopped.
    for (int i = 0, b = 0; b < m_pendingBands.size(); ++b) {
        const picture::InkBand& band = m_pendingBands.at(b);
        std::vector<const picture::Bytes*> parts;
        bool complete = true;
        for (; i < m_pendingStrips.size() && m_pendingStrips.at(i).band == b; ++i) {
            parts.push_back(&m_buffers[size_t(i) + 1]);
            complete = complete && m_pendingDone[size_t(i)];
        }
        joined.clear();
        if (!complete || !picture::joinStrips(band, parts, &joined)) {
            // The reserved number stays without an object, so the file is spoilt and end returns
            // false. i is already past this part's strips, and the next part starts at its own.
            m_error = true;
            continue;
        }
        writeImageObject(m_pendingIds.at(b), band.rect.width(), band.rect.height(), band.gray,
                         band.deflated() ? "FlateDecode" : "DCTDecode", joined.data(), qint64(joined.size()), 0);
    }
    for (picture::Bytes& buffer : m_buffers) {
        if (buffer.capacity() > kKeptBufferBytes)
            picture::Bytes().swap(buffer);
    }
    discardPending();
}

// A small picture written whole, losslessly, with its transparency as a soft mask.
void PicturePdfWriter::drawPicture(const QPoint& at, const QImage& image)
{
    // Not premultiplied: the soft mask applies the alpha, so the colours must not contain it
    // already.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width();
    const int h = argb.height();
    QByteArray colours(w * h * 3, Qt::Uninitialized);
    QByteArray alpha(w * h, Qt::Uninitialized);
    bool opaque = true;
    char* c = colours.data();
    char* a = alpha.data();
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            *c++ = char(qRed(line[x]));
            *c++ = char(qGreen(line[x]));
            *c++ = char(qBlue(line[x]));
            *a++ = char(qAlpha(line[x]));
            opaque = opaque && qAlpha(line[x]) == 255;
        }
    }
    int mask = 0;
    // The mask goes first because the picture's header names its number; an opaque picture gets
    // none.
    if (!opaque) {
        const QByteArray packed = deflated(alpha);
        if (packed.isEmpty()) {
            m_error = true;
            return;
        }
        mask = newObject();
        writeImageObject(mask, w, h, true, "FlateDecode", packed.constData(), packed.size(), 0);
    }
    const QByteArray packed = deflated(colours);
    if (packed.isEmpty()) {
        m_error = true;
        return;
    }
    const int id = newObject();
    writeImageObject(id, w, h, false, "FlateDecode", packed.constData(), packed.size(), mask);
    m_images.append(id);
    m_content += "q " + QByteArray::number(w) + " 0 0 " + QByteArray::number(-h) + ' ' + QByteArray::number(at.x()) +
                 ' ' + QByteArray::number(at.y() + h) + " cm /Im" + QByteArray::number(id) + " Do Q\n";
}

// Full opacity needs no operator, since each drawing sits between q and Q and inherits no alpha
// from the one before. Alphas 0.5, 0.25, 0.5 give /A0, /A1, /A0, the names finishPage defines.
QByteArray PicturePdfWriter::alphaState(qreal alpha)
{
    if (alpha >= 1)
        return QByteArray();
    int index = m_alphas.indexOf(alpha);
    if (index < 0) {
        index = m_alphas.size();
        m_alphas.append(alpha);
    }
    return "/A" + QByteArray::number(index) + " gs ";
}

// Coordinates are printer pixels, y downwards; the matrix finishPage puts before the content
// scales them to points.
void PicturePdfWriter::fillRect(const QRectF& rect, const QColor& color)
{
    if (!m_file.isOpen() || rect.isEmpty() || color.alpha() == 0)
        return;
    m_content += "q " + alphaState(color.alphaF()) + colourOperands(color) + (isGray(color) ? " g " : " rg ") +
                 number(rect.x()) + ' ' + number(rect.y()) + ' ' + number(rect.width()) + ' ' +
                 number(rect.height()) + " re f Q\n";
}

void PicturePdfWriter::drawLine(const QLineF& line, const QColor& color, qreal width)
{
    if (!m_file.isOpen() || color.alpha() == 0)
        return;
    // Square caps, as a pen's default.
    m_content += "q " + alphaState(color.alphaF()) + colourOperands(color) + (isGray(color) ? " G " : " RG ") +
                 number(width) + " w 2 J " + number(line.x1()) + ' ' + number(line.y1()) + " m " +
                 number(line.x2()) + ' ' + number(line.y2()) + " l S Q\n";
}

bool PicturePdfWriter::end()
{
    if (!m_file.isOpen())
        return false;
    finishPage();
    // Has to precede the table below, as the last picture's objects get their offsets only here.
    flushPending();
    startObject(m_pagesId);
    QByteArray kids;
    for (int id : qAsConst(m_pageIds))
        kids += QByteArray::number(id) + " 0 R ";
    write("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(m_pageIds.size()) + " >>\nendobj\n");
    startObject(1);
    write("<< /Type /Catalog /Pages " + QByteArray::number(m_pagesId) + " 0 R >>\nendobj\n");
    startObject(3);
    const QByteArray date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1();
    write("<< /Title " + textString(m_title) + " /Creator " + textString(m_creator) + " /CreationDate (D:" + date +
          "Z) >>\nendobj\n");
    const qint64 xref = m_file.pos();
    // Entry 0 is the fixed head of the free list, hence the + 1: one page without pictures makes 5
    // objects and 6 entries. Readers seek by entry, so each must be exactly 20 bytes: ten digits
    // and ten more characters.
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : qAsConst(m_offsets))
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    write(table);
    write("trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
          QByteArray::number(xref) + "\n%%EOF\n");
    // QFile buffers its writes, so a full disk may show only here; close would not report it.
    if (!m_file.flush())
        m_error = true;
    m_file.close();
    return !m_error;
}

// Leaves the incomplete file on disk, without page tree or cross-reference table; removing it is
// up to the caller.
void PicturePdfWriter::abandon()
{
    discardPending();
    m_file.close();
}
