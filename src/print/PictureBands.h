// The parts of a rendered page that carry ink: a print file holds only these, since paper is
// white anyway. Tall parts are cut into strips, compressed in parallel (PictureCoding.h) and
// joined into one stream, so that a part stays one image.
#pragma once

#include <QImage>
#include <QRect>
#include <QVector>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class QThreadPool;

namespace picture {

// An allocator that leaves new elements uninitialised: buffers grow without being cleared.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<char, UninitialisedAllocator<char>>;

// A part of an image with ink in it. Every pixel outside all parts is paper white.
struct InkBand {
    QRect rect;
    // Every pixel of rect is a grey: red, green and blue equal.
    bool gray = false;
    // Few of its pixels are mid-tones: text or line drawings rather than photographs.
    bool lineArt = false;

    // Deflate for grey line art, JPEG otherwise.
    bool deflated() const { return gray && lineArt; }
};

// Rows of pixels to compress: one byte of grey a pixel, or four (blue, green, red, unused).
struct PixelRows {
    const uchar* data = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    bool wide = false;

    const uchar* row(int y) const { return data + y * stride; }
    // The part rect of an RGB32 or Grayscale8 image, in place.
    static PixelRows of(const QImage& image, const QRect& rect);
};

// The threads that scan and compress pictures, besides the one that asks: one fewer than the
// machine's processors. They stay between jobs.
QThreadPool* threadPool();
// Runs work(0) … work(count - 1) on the pool and on the calling thread; returns when all ran.
void parallelFor(QThreadPool* pool, int count, const std::function<void(int)>& work);

// The parts of an opaque image (RGB32 or Grayscale8) that are not paper white, top to bottom:
// runs of rows holding ink, each cut to its columns with ink. Runs less than a few rows apart
// form one part. Other formats give the whole image as one part.
QVector<InkBand> inkBands(const QImage& image, QThreadPool* pool);

// The side of one JPEG unit (MCU) in pixels: colour samples its chroma at half size.
int jpegUnitSide(bool gray);
// The strips a part is compressed in: one for a short part, else rows of whole JPEG blocks.
QVector<QRect> stripsOf(const InkBand& band);

} // namespace picture
