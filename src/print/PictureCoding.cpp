#include "print/PictureCoding.h"

#include "print/PictureDeflate.h"

#include <cstdio>
#include <jpeglib.h>
#include <zlib.h>

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo's colour space extensions are needed"
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>

namespace picture {

namespace {

// A JPEG destination appending to a buffer, which keeps its capacity from strip to strip.
struct BufferDestination {
    jpeg_destination_mgr manager;
    Bytes* out;
    size_t start;
    // The room asked for first.
    size_t estimate;
};

void initDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<BufferDestination*>(info->dest);
    Bytes& out = *destination->out;
    out.resize(destination->start + destination->estimate);
    destination->manager.next_output_byte = reinterpret_cast<JOCTET*>(out.data() + destination->start);
    destination->manager.free_in_buffer = destination->estimate;
}

boolean emptyOutputBuffer(j_compress_ptr info)
{
    // Called with the whole buffer full.
    auto* destination = reinterpret_cast<BufferDestination*>(info->dest);
    Bytes& out = *destination->out;
    const size_t used = out.size();
    out.resize(used + std::max<size_t>(used / 2, 64 * 1024));
    destination->manager.next_output_byte = reinterpret_cast<JOCTET*>(out.data() + used);
    destination->manager.free_in_buffer = out.size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<BufferDestination*>(info->dest);
    destination->out->resize(destination->out->size() - destination->manager.free_in_buffer);
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// The blue bytes of a row of grey pixels, which are their greys; sixteen at a time, so that the
// copy vectorises.
void narrowRow(const uchar* __restrict line, int width, uchar* __restrict out)
{
    const auto* pixels = reinterpret_cast<const uint32_t*>(line);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        for (int k = 0; k < 16; ++k)
            out[x + k] = uchar(pixels[x + k]);
    }
    for (; x < width; ++x)
        out[x] = uchar(pixels[x]);
}

// The JPEG work, without objects that need destruction: an error leaves it by longjmp.
bool compress(jpeg_compress_struct* info, JpegError* error, BufferDestination* destination, const PixelRows& rows,
              bool gray, int quality, uchar* grayRow)
{
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(info);
        return false;
    }
    jpeg_create_compress(info);
    info->dest = &destination->manager;
    info->image_width = JDIMENSION(rows.width);
    info->image_height = JDIMENSION(rows.height);
    info->input_components = gray ? 1 : 4;
    info->in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        const uchar* line = rows.row(int(info->next_scanline));
        JSAMPROW row = const_cast<JSAMPROW>(line);
        if (gray && rows.wide) {
            narrowRow(line, rows.width, grayRow);
            row = grayRow;
        }
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

// Raw deflate of the rows' grey bytes (PictureDeflate.h), ended by a flush to a byte boundary
// (the last strip of a part: by the final block), then the rows' Adler-32 for the join.
bool deflateStrip(const PixelRows& rows, bool last, Bytes* out)
{
    // Rows of a colour picture are narrowed into two buffers in turn: the row before stays as
    // the row above.
    std::vector<uchar> narrow(rows.wide ? 2 * size_t(rows.width) : 0);
    uLong adler = adler32(0, nullptr, 0);
    RowDeflater deflater(out, rows.width, rows.height, last);
    for (int y = 0; y < rows.height; ++y) {
        const uchar* row = rows.row(y);
        if (rows.wide) {
            uchar* into = narrow.data() + (y % 2) * size_t(rows.width);
            narrowRow(row, rows.width, into);
            row = into;
        }
        adler = adler32(adler, row, uInt(rows.width));
        deflater.addRow(row);
    }
    deflater.finish();
    const char check[] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    out->insert(out->end(), check, check + 4);
    return true;
}

uint16_t bigEndian16(const char* p)
{
    return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1]));
}

// The scan data of a JPEG of our encoder: where its start-of-scan header starts and ends, and
// where its end-of-image marker starts. Headers hold no scan data, and the scan's 0xff bytes
// are stuffed, so the image ends with its one end marker.
bool scanOf(const Bytes& jpeg, size_t* header, size_t* begin, size_t* end)
{
    if (jpeg.size() < 4 || uint8_t(jpeg[0]) != 0xff || uint8_t(jpeg[1]) != 0xd8)
        return false;
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (uint8_t(jpeg[at]) != 0xff)
            return false;
        const size_t length = bigEndian16(&jpeg[at + 2]);
        if (length < 2 || at + 2 + length > jpeg.size())
            return false;
        if (uint8_t(jpeg[at + 1]) == 0xda) {
            *header = at;
            *begin = at + 2 + length;
            *end = jpeg.size() - 2;
            return *begin <= *end && uint8_t(jpeg[*end]) == 0xff && uint8_t(jpeg[*end + 1]) == 0xd9;
        }
        at += 2 + length;
    }
    return false;
}

bool joinDeflated(const InkBand& band, const std::vector<const Bytes*>& strips, Bytes* out)
{
    const QVector<QRect> rects = stripsOf(band);
    if (size_t(rects.size()) != strips.size())
        return false;
    // The zlib header of the fastest level; the strips' raw data; the whole's Adler-32.
    const size_t start = out->size();
    const char header[] = {char(0x78), char(0x01)};
    out->insert(out->end(), header, header + 2);
    uLong adler = 0;
    for (size_t i = 0; i < strips.size(); ++i) {
        const Bytes& strip = *strips[i];
        if (strip.size() < 4) {
            out->resize(start);
            return false;
        }
        const auto* tail = reinterpret_cast<const uint8_t*>(strip.data() + strip.size() - 4);
        const uLong check = (uLong(tail[0]) << 24) | (uLong(tail[1]) << 16) | (uLong(tail[2]) << 8) | uLong(tail[3]);
        const QRect& rect = rects.at(int(i));
        adler = i == 0 ? check : adler32_combine(adler, check, z_off_t(rect.width()) * rect.height());
        out->insert(out->end(), strip.begin(), strip.end() - 4);
    }
    const char check[] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    out->insert(out->end(), check, check + 4);
    return true;
}

bool joinJpeg(const InkBand& band, const std::vector<const Bytes*>& strips, Bytes* out)
{
    if (strips.size() == 1) {
        out->insert(out->end(), strips[0]->begin(), strips[0]->end());
        return true;
    }
    const QRect& rect = band.rect;
    const Bytes& first = *strips[0];
    size_t header = 0, begin = 0, end = 0;
    if (!scanOf(first, &header, &begin, &end))
        return false;
    // A restart interval of one strip, in units.
    const int side = jpegUnitSide(band.gray);
    const int interval = (rect.width() + side - 1) / side * (stripsOf(band).first().height() / side);
    const size_t start = out->size();
    // The first strip's headers, its frame given the whole height.
    out->insert(out->end(), first.begin(), first.begin() + long(header));
    bool framed = false;
    for (size_t at = start + 2; at + 9 <= out->size();) {
        const uint8_t marker = uint8_t((*out)[at + 1]);
        if (marker == 0xc0 || marker == 0xc1) {
            (*out)[at + 5] = char(rect.height() >> 8);
            (*out)[at + 6] = char(rect.height() & 0xff);
            framed = true;
            break;
        }
        at += 2 + bigEndian16(&(*out)[at + 2]);
    }
    if (!framed) {
        out->resize(start);
        return false;
    }
    const char restart[] = {char(0xff), char(0xdd), 0, 4, char(interval >> 8), char(interval & 0xff)};
    out->insert(out->end(), restart, restart + sizeof restart);
    out->insert(out->end(), first.begin() + long(header), first.begin() + long(begin));
    for (size_t i = 0; i < strips.size(); ++i) {
        size_t h = 0, b = 0, e = 0;
        if (!scanOf(*strips[i], &h, &b, &e)) {
            out->resize(start);
            return false;
        }
        if (i > 0) {
            const char marker[] = {char(0xff), char(0xd0 + (i - 1) % 8)};
            out->insert(out->end(), marker, marker + 2);
        }
        out->insert(out->end(), strips[i]->begin() + long(b), strips[i]->begin() + long(e));
    }
    const char endOfImage[] = {char(0xff), char(0xd9)};
    out->insert(out->end(), endOfImage, endOfImage + 2);
    return true;
}

} // namespace

bool encodeJpeg(const PixelRows& rows, bool gray, int quality, Bytes* out)
{
    if (!out || !rows.data || rows.width <= 0 || rows.height <= 0 || (!gray && !rows.wide))
        return false;
    std::vector<uchar> grayRow(gray && rows.wide ? size_t(rows.width) : 0);
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof info);
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = errorExit;
    error.manager.output_message = ignoreMessage;
    BufferDestination destination;
    destination.manager.init_destination = initDestination;
    destination.manager.empty_output_buffer = emptyOutputBuffer;
    destination.manager.term_destination = termDestination;
    destination.out = out;
    destination.start = out->size();
    // About what a page of text takes; more is added as needed.
    destination.estimate =
        std::min<size_t>(std::max<size_t>(size_t(rows.width) * size_t(rows.height) / 8, 64 * 1024), 16u << 20);
    const size_t start = out->size();
    if (compress(&info, &error, &destination, rows, gray, quality, grayRow.data()))
        return true;
    out->resize(start);
    return false;
}

bool encodeStrip(const PixelRows& strip, const InkBand& band, bool last, Bytes* out)
{
    if (!out || !strip.data || strip.width <= 0 || strip.height <= 0)
        return false;
    return band.deflated() ? deflateStrip(strip, last, out) : encodeJpeg(strip, band.gray, kJpegQuality, out);
}

bool joinStrips(const InkBand& band, const std::vector<const Bytes*>& strips, Bytes* out)
{
    if (strips.empty() || !out)
        return false;
    return band.deflated() ? joinDeflated(band, strips, out) : joinJpeg(band, strips, out);
}

} // namespace picture
