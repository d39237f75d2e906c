/*
 * Loads pictures from streams, attaches soft masks to them and gives them back as file bytes.
 * ImageSource::Load builds a MuPDF image from an encoded file or from raw rows and wraps it in an
 * Image; SetSoftMask replaces that image with a masked one, and GetImageData encodes it into an
 * ImageData buffer. The helpers that make only MuPDF calls run inside fzCall, which turns fz
 * errors into C++ exceptions, and the public methods catch those. An Image's mutex guards its
 * pointer, while encoding works on a separate reference outside the lock.
 */
#include "images.h"

#include "document.h"
#include "fz-holders.h"
#include "messages.h"

#include <cstring>
#include <new>

namespace kestrum {

namespace {

// Encoded bytes handed out by GetImageData.
class ImageData final : public nsKestrum::CPdfUnknown<nsKestrum::IPDFBuffer> {
public:
    // Takes over the caller's reference to data. Holding the factory keeps it alive until the
    // destructor has asked it for a context.
    ImageData(std::shared_ptr<FactoryCore> factory, fz_buffer* data) : m_factory(std::move(factory)), m_data(data) {}
    ~ImageData() override
    {
        if (fz_context* ctx = m_factory->context())
            fz_drop_buffer(ctx, m_data);
    }
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    // Points into the held buffer, so it is valid only as long as this object is.
    uint8_t* GetData() override { return m_data->data; }
    uint64_t GetSize() override { return m_data->len; }

private:
    std::shared_ptr<FactoryCore> m_factory;
    fz_buffer* m_data;
};

// The signs are tested first, and the product is taken in 64 bits, where two positive ints cannot
// overflow.
bool usableSize(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w * h <= kMaxImagePixels;
}

// Raw rows of n bytes per pixel as an image; MuPDF calls only.
fz_image* rawImage(fz_context* ctx, fz_buffer* data, int n, int w, int h)
{
    // Made before the fz_try, so a failure here leaves nothing to drop.
    fz_pixmap* pixmap = fz_new_pixmap(ctx, n == 1 ? fz_device_gray(ctx) : fz_device_rgb(ctx), w, h, nullptr, 0);
    fz_image* image = nullptr;
    fz_try(ctx)
    {
        const size_t row = size_t(w) * size_t(n);
        // Copied row by row because the pixmap's stride need not equal the packed row, which is 30
        // bytes for 10 RGB pixels. data must hold h full rows; Load checks that.
        for (int y = 0; y < h; ++y)
            std::memcpy(pixmap->samples + size_t(y) * size_t(pixmap->stride), data->data + size_t(y) * row, row);
        image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pixmap);
    fz_catch(ctx) fz_rethrow(ctx);
    return image;
}

// The same picture carrying mask; MuPDF calls only.
fz_image* withMask(fz_context* ctx, fz_image* base, fz_image* mask)
{
    fz_compressed_buffer* source = fz_compressed_image_buffer(ctx, base);
    if (source) {
        // Keeps the compressed data (a JPEG stays a JPEG).
        fz_compressed_buffer* copy = fz_malloc_struct(ctx, fz_compressed_buffer);
        copy->params = source->params;
        // The encoded bytes are shared by reference, not copied.
        copy->buffer = fz_keep_buffer(ctx, source->buffer);
        return fz_new_image_from_compressed_buffer(ctx, base->w, base->h, base->bpc, base->colorspace, base->xres,
                                                   base->yres, base->interpolate, 0, nullptr, nullptr, copy, mask);
    }
    // No compressed data to reuse: the new image is made from the decoded pixels.
    fz_pixmap* pixmap = fz_get_unscaled_pixmap_from_image(ctx, base);
    fz_image* image = nullptr;
    fz_try(ctx) image = fz_new_image_from_pixmap(ctx, pixmap, mask);
    fz_always(ctx) fz_drop_pixmap(ctx, pixmap);
    fz_catch(ctx) fz_rethrow(ctx);
    return image;
}

// Pixels of the image as RGB with the mask as alpha (premultiplied, as MuPDF's writers expect),
// or gray/RGB without one; MuPDF calls only.
fz_pixmap* pixelsForPng(fz_context* ctx, fz_image* image)
{
    fz_pixmap* base = fz_get_unscaled_pixmap_from_image(ctx, image);
    fz_pixmap* mask = nullptr;
    fz_pixmap* out = nullptr;
    // mask and out change inside the fz_try and are read after it; fz_var keeps their values
    // intact when an error jumps out.
    fz_var(mask);
    fz_var(out);
    fz_try(ctx)
    {
        // n counts the alpha channel too, so an RGB pixmap with alpha has n 4 and still gives 3
        // here.
        const bool gray = base->n - base->alpha == 1 && fz_colorspace_is_gray(ctx, base->colorspace);
        const bool rgb = base->n - base->alpha == 3 && fz_colorspace_is_rgb(ctx, base->colorspace);
        // Nothing to merge or convert: the decoded pixmap itself is returned under a second
        // reference, which balances the drop of base below.
        if (!image->mask && !base->alpha && (gray || rgb)) {
            out = fz_keep_pixmap(ctx, base);
        } else {
            if (image->mask)
                mask = fz_get_unscaled_pixmap_from_image(ctx, image->mask);
            fz_pixmap* rgbBase = base;
            if (!rgb) {
                // The picture's own alpha is kept through the conversion.
                rgbBase = fz_convert_pixmap(ctx, base, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params,
                                            base->alpha);
                fz_drop_pixmap(ctx, base);
                base = rgbBase;
            }
            // A mask of another size or with more than one channel is ignored, and the picture's
            // own alpha, if there is one, counts instead. A usable mask takes precedence over that
            // alpha.
            const bool maskAlpha = mask && mask->w == base->w && mask->h == base->h && mask->n == 1;
            const bool ownAlpha = !maskAlpha && base->alpha;
            const bool alpha = maskAlpha || ownAlpha;
            out = fz_new_pixmap(ctx, fz_device_rgb(ctx), base->w, base->h, nullptr, alpha ? 1 : 0);
            for (int y = 0; y < base->h; ++y) {
                const unsigned char* s = base->samples + size_t(y) * size_t(base->stride);
                const unsigned char* a = maskAlpha ? mask->samples + size_t(y) * size_t(mask->stride) : nullptr;
                unsigned char* d = out->samples + size_t(y) * size_t(out->stride);
                for (int x = 0; x < base->w; ++x) {
                    // Pixmaps with alpha hold premultiplied colour; a mask's picture does not.
                    const unsigned m = maskAlpha ? a[x] : 255;
                    // Adding 127 rounds the division to nearest: colour 200 under mask 128 gives
                    // (25600 + 127) / 255 = 100.
                    for (int c = 0; c < 3; ++c)
                        d[c] = maskAlpha ? static_cast<unsigned char>((s[c] * m + 127) / 255) : s[c];
                    // Alpha is the last component of a pixel, at index 3 when n is 4.
                    const unsigned char own = ownAlpha ? s[base->n - 1] : 255;
                    s += base->n;
                    if (alpha) {
                        d[3] = maskAlpha ? static_cast<unsigned char>(m) : own;
                        d += 4;
                    } else {
                        d += 3;
                    }
                }
            }
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, base);
    }
    fz_catch(ctx)
    {
        // Only a failure drops the result; otherwise its reference passes to the caller.
        fz_drop_pixmap(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

// Returns a reference the caller must drop, whether the buffer is the source file's or new, and
// sets jpeg to tell which format it holds. A JPEG that was given a mask fails the first test and
// comes out as PNG, since the source bytes do not contain the mask.
fz_buffer* encode(fz_context* ctx, fz_image* image, int* jpeg)
{
    // A picture read from a JPEG or PNG file is that file: not decoded and encoded again.
    fz_compressed_buffer* source = fz_compressed_image_buffer(ctx, image);
    if (!image->mask && source && (source->params.type == FZ_IMAGE_JPEG || source->params.type == FZ_IMAGE_PNG)) {
        *jpeg = source->params.type == FZ_IMAGE_JPEG;
        return fz_keep_buffer(ctx, source->buffer);
    }
    *jpeg = 0;
    fz_pixmap* pixels = pixelsForPng(ctx, image);
    fz_buffer* png = nullptr;
    fz_try(ctx) png = fz_new_buffer_from_pixmap_as_png(ctx, pixels, fz_default_color_params);
    fz_always(ctx) fz_drop_pixmap(ctx, pixels);
    fz_catch(ctx) fz_rethrow(ctx);
    return png;
}

} // namespace

// Gives the caller ownership of the buffer. jpeg is written only on success, as fzCall throws on
// an fz error.
fz_buffer* encodeImage(fz_context* ctx, fz_image* image, bool* jpeg)
{
    int isJpeg = 0;
    fz_buffer* data = fzCall(ctx, [&] { return encode(ctx, image, &isJpeg); });
    *jpeg = isJpeg != 0;
    return data;
}

// Takes over the caller's reference to image.
Image::Image(std::shared_ptr<FactoryCore> factory, fz_image* image) : m_factory(std::move(factory)), m_image(image) {}

Image::~Image()
{
    if (fz_context* ctx = m_factory->context())
        fz_drop_image(ctx, m_image);
}

// Takes the reference under the lock because SetSoftMask may drop the old image at any moment; the
// caller can then use the picture unlocked and must drop it.
fz_image* Image::keep(fz_context* ctx)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return fz_keep_image(ctx, m_image);
}

int Image::GetWidth()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image->w;
}

int Image::GetHeight()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image->h;
}

void Image::SetSoftMask(nsKestrum::IPDFImage* mask)
{
    auto* own = dynamic_cast<Image*>(mask);
    // A null or foreign mask, the picture itself or one of another factory is ignored without a
    // report.
    if (!own || own == this || own->m_factory != m_factory)
        return;
    fz_context* ctx = m_factory->context();
    if (!ctx)
        return;
    // The mask's reference is taken under its own mutex, which is free again before this one is
    // locked. Two pictures set as each other's mask on two threads therefore cannot deadlock.
    LocalImage held(ctx, own->keep(ctx));
    fz_image* alpha = held.get();
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        // An 8-bit gray picture of the same size that has no mask of its own.
        if (alpha->w == m_image->w && alpha->h == m_image->h && alpha->n == 1 && alpha->bpc == 8 && !alpha->mask
            && !alpha->imagemask) {
            fz_image* base = m_image;
            fz_image* masked = fzCall(ctx, [&] { return withMask(ctx, base, alpha); });
            // The old image goes only once the new one exists, so an error leaves the picture as
            // it was.
            fz_drop_image(ctx, m_image);
            m_image = masked;
        }
    } catch (...) {
        reportCaught("Image::SetSoftMask");
    }
}

nsKestrum::IPDFUnknown* Image::GetImageData()
{
    fz_context* ctx = m_factory->context();
    if (!ctx)
        return nullptr;
    LocalImage image(ctx, keep(ctx));
    LocalBuffer data(ctx);
    try {
        bool jpeg = false;
        data.reset(encodeImage(ctx, image.get(), &jpeg));
    } catch (...) {
        reportCaught("Image::GetImageData");
        return nullptr;
    }
    if (!data)
        return nullptr;
    auto* out = new (std::nothrow) ImageData(m_factory, data.get());
    // ImageData now owns the reference. If the allocation failed, data still does and drops it on
    // return.
    if (out)
        data.release();
    return out;
}

nsKestrum::IPDFImage* ImageSource::Load(int encoded, int colourKind, nsKestrum::IPDFStream* stream, int width, int height)
{
    fz_context* ctx = m_factory->context();
    if (!ctx || !stream)
        return nullptr;
    // Bytes per pixel of raw rows: 1 for kind 1, 3 for kind 2. Kind 0 bytes stands for an unknown
    // kind, which matters only for raw data.
    const int n = colourKind == 1 ? 1 : colourKind == 2 ? 3 : 0;
    if (encoded == 0 && (n == 0 || !usableSize(width, height)))
        return nullptr;
    if (encoded != 0 && encoded != 1)
        return nullptr;
    LocalImage image(ctx);
    try {
        // Raw data has an exact size: 10 x 4 RGB pixels take 120 bytes.
        const int64_t limit = encoded ? kMaxImageFileBytes : int64_t(width) * height * n;
        // Reading starts at the beginning wherever the stream stood before.
        if (stream->Seek(0, 0) != 0)
            return nullptr;
        LocalBuffer held(ctx, readWholeStream(ctx, stream, limit));
        if (fz_buffer* data = held.get()) {
            if (encoded) {
                image.reset(fzCall(ctx, [&] { return fz_new_image_from_buffer(ctx, data); }));
                // The size of an encoded picture is known only now, so the pixel limit is applied
                // here; width and height from the caller are not used for it. Stencil masks are
                // refused as well.
                if (image && (!usableSize(image.get()->w, image.get()->h) || image.get()->imagemask))
                    image.reset();
            } else if (int64_t(fz_buffer_storage(ctx, data, nullptr)) == int64_t(width) * height * n) {
                // Reached only when the byte count matches exactly, since rawImage copies whole
                // rows without checking the length.
                image.reset(fzCall(ctx, [&] { return rawImage(ctx, data, n, width, height); }));
            }
        }
    } catch (...) {
        reportCaught("ImageSource::Load");
        return nullptr;
    }
    if (!image)
        return nullptr;
    auto* out = new (std::nothrow) Image(m_factory, image.get());
    // The new Image owns the reference from here on; without one, the local holder drops it.
    if (out)
        image.release();
    return out;
}

} // namespace kestrum
