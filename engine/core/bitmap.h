// Engine bitmaps and the draw targets made over them.
#pragma once

#include <kestrum/render.h>

#include "object.h"

#include <cstdint>

namespace kestrum {

enum BitmapFormat { BitmapGray8 = 8, BitmapRgb32 = 32, BitmapArgb32 = 544 };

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
    uint8_t* GetBuffer() override { return m_data; }

    // 544: premultiplies the bytes before MuPDF draws into them.
    void beforeDrawing();
    // 544: back to straight alpha, transparent pixels get the fill bytes; 32: opaque alpha.
    void afterDrawing();

private:
    Bitmap(int format, int width, int height, int pitch, uint8_t* data);

    int m_format;
    int m_width;
    int m_height;
    int m_pitch;
    uint8_t* m_data;
    uint8_t m_fill[4] = {0, 0, 0, 0}; // B, G, R, A of the last Fill
};

class Device final : public EngineObject<nsKestrum::IPDFDevice> {
public:
    explicit Device(Bitmap* bitmap) : m_bitmap(bitmap, true) {}
    Bitmap* bitmap() const { return m_bitmap.get(); }

private:
    nsKestrum::PdfAutoPtr<Bitmap> m_bitmap;
};

} // namespace kestrum
