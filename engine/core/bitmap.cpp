#include "bitmap.h"

#include <cstdlib>
#include <new>

namespace kestrum {

namespace {

constexpr unsigned kMaxSide = 1u << 15;
constexpr uint64_t kMaxBytes = uint64_t(1) << 30;

} // namespace

Bitmap* Bitmap::create(int format, unsigned width, unsigned height)
{
    if (format != BitmapGray8 && format != BitmapRgb32 && format != BitmapArgb32)
        return nullptr;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    const unsigned bytesPerPixel = format == BitmapGray8 ? 1 : 4;
    const uint64_t pitch = (uint64_t(width) * bytesPerPixel + 3) & ~uint64_t(3);
    if (pitch * height > kMaxBytes)
        return nullptr;
    auto* data = static_cast<uint8_t*>(std::calloc(size_t(pitch * height), 1));
    if (!data)
        return nullptr;
    Bitmap* bitmap = new (std::nothrow) Bitmap(format, int(width), int(height), int(pitch), data);
    if (!bitmap)
        std::free(data);
    return bitmap;
}

Bitmap::Bitmap(int format, int width, int height, int pitch, uint8_t* data)
    : m_format(format), m_width(width), m_height(height), m_pitch(pitch), m_data(data)
{
    if (format == BitmapRgb32) {
        m_fill[3] = 0xff;
        afterDrawing();
    }
}

Bitmap::~Bitmap()
{
    std::free(m_data);
}

void Bitmap::Fill(uint32_t argb)
{
    const uint8_t a = uint8_t(argb >> 24), r = uint8_t(argb >> 16), g = uint8_t(argb >> 8), b = uint8_t(argb);
    if (m_format == BitmapGray8) {
        const uint8_t y = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
        for (int row = 0; row < m_height; ++row) {
            uint8_t* p = m_data + size_t(row) * size_t(m_pitch);
            for (int x = 0; x < m_width; ++x)
                p[x] = y;
        }
        return;
    }
    m_fill[0] = b;
    m_fill[1] = g;
    m_fill[2] = r;
    m_fill[3] = m_format == BitmapRgb32 ? 0xff : a;
    for (int row = 0; row < m_height; ++row) {
        uint8_t* p = m_data + size_t(row) * size_t(m_pitch);
        for (int x = 0; x < m_width; ++x, p += 4) {
            p[0] = m_fill[0];
            p[1] = m_fill[1];
            p[2] = m_fill[2];
            p[3] = m_fill[3];
        }
    }
}

void Bitmap::beforeDrawing()
{
    if (m_format != BitmapArgb32)
        return;
    for (int row = 0; row < m_height; ++row) {
        uint8_t* p = m_data + size_t(row) * size_t(m_pitch);
        for (int x = 0; x < m_width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t((p[c] * a + 127) / 255);
        }
    }
}

void Bitmap::afterDrawing()
{
    if (m_format == BitmapGray8)
        return;
    for (int row = 0; row < m_height; ++row) {
        uint8_t* p = m_data + size_t(row) * size_t(m_pitch);
        for (int x = 0; x < m_width; ++x, p += 4) {
            if (m_format == BitmapRgb32) {
                p[3] = 0xff;
                continue;
            }
            const unsigned a = p[3];
            if (a == 255)
                continue;
            if (a == 0) {
                p[0] = m_fill[0];
                p[1] = m_fill[1];
                p[2] = m_fill[2];
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const unsigned v = (p[c] * 255 + a / 2) / a;
                p[c] = uint8_t(v > 255 ? 255 : v);
            }
        }
    }
}

} // namespace kestrum
