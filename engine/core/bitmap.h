// Engine bitmaps and the draw targets made over them.
#pragma once

#include <kestrum/render.h>

#include "object.h"

#include <cstddef>
#include <cstdint>

namespace kestrum {

enum BitmapFormat { BitmapGray8 = 8, BitmapRgb32 = 32, BitmapArgb32 = 544 };

// The pixel memory is written once before it is used: a bitmap never filled reads as zero bytes
// (32: opaque black), a Fill is written when the buffer is first read or, premultiplied for 544,
// band by band as a render reaches the rows. Released buffers are kept for bitmaps of the same
// size.
class Bitmap final : public EngineObject<nsKestrum::IPDFBitmap> {
public:
    // Null for other formats, an empty or an absurd size.
    static Bitmap* create(int format, unsigned width, unsigned height);
    ~Bitmap() override;

    void Fill(uint32_t argb) override;
    int GetFormat() override { return m_format; }
    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    int GetPitch() override { return m_pitch; }
    uint8_t* GetBuffer() override;

    // A render, by bands of rows from the top: beginDrawing, then for each band readyRows before
    // MuPDF draws into its rows (32-bit formats: red first; 544: premultiplied) and finishRows
    // after (blue first again; 544: straight alpha again, transparent pixels get the fill bytes;
    // 32: opaque alpha); endDrawing readies and
    // finishes the rows no band reached, so an interrupted render ends as a finished one.
    void beginDrawing();
    // The first byte of row top.
    uint8_t* readyRows(int top, int rows);
    void finishRows(int top, int rows);
    void endDrawing();

private:
    enum class Content { Unwritten, FillPending, Written };

    Bitmap(int format, int width, int height, int pitch, uint8_t* data, size_t capacity);
    uint8_t* row(int top) const { return m_data + size_t(top) * size_t(m_pitch); }
    // Sets every pixel of the rows to the word (32-bit formats) or the low byte (gray); row
    // padding gets zeros.
    void writeRows(int top, int rows, uint32_t pixel);
    // The pixel a pending fill or an unwritten buffer stands for; premultiplied for drawing.
    uint32_t pendingPixel(Content content, bool premultiply) const;
    // Writes what the buffer holds by now: zeros, or the pending fill.
    void settle();

    int m_format;
    int m_width;
    int m_height;
    int m_pitch;
    uint8_t* m_data;
    size_t m_capacity; // bytes of m_data
    Content m_content = Content::Unwritten;
    Content m_drawFrom = Content::Written; // what the rows of the running render start from
    int m_rowsReady = 0;                   // of the running render
    int m_rowsFinished = 0;
    uint8_t m_gray = 0;                    // luminance of the last Fill (gray)
    uint8_t m_fill[4] = {0, 0, 0, 0};      // B, G, R, A of the last Fill
};

class Device final : public EngineObject<nsKestrum::IPDFDevice> {
public:
    explicit Device(Bitmap* bitmap) : m_bitmap(bitmap, true) {}
    Bitmap* bitmap() const { return m_bitmap.get(); }

private:
    nsKestrum::PdfAutoPtr<Bitmap> m_bitmap;
};

} // namespace kestrum
