// Images made by a document's object factory.
#pragma once

#include <kestrum/objects.h>

#include "context.h"
#include "doc-core.h"
#include "object.h"

#include <mupdf/fitz.h>

#include <memory>
#include <mutex>

namespace kestrum {

// Largest image accepted, in pixels, and largest image file, in bytes.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;
constexpr int64_t kMaxImageFileBytes = int64_t(1) << 28;

class Image final : public EngineObject<nsKestrum::IPDFImage> {
public:
    // Takes over the reference on image.
    Image(std::shared_ptr<FactoryCore> factory, fz_image* image);
    ~Image() override;

    int GetWidth() override;
    int GetHeight() override;
    void SetSoftMask(nsKestrum::IPDFImage* mask) override;
    nsKestrum::IPDFUnknown* GetImageData() override;

    const std::shared_ptr<FactoryCore>& factory() const { return m_factory; }
    // The MuPDF image with a reference for the caller.
    fz_image* keep(fz_context* ctx);

private:
    std::shared_ptr<FactoryCore> m_factory;
    std::mutex m_mutex;
    fz_image* m_image;
};

class ImageSource final : public EngineObject<nsKestrum::IPDFImageSource> {
public:
    explicit ImageSource(std::shared_ptr<FactoryCore> factory) : m_factory(std::move(factory)) {}
    nsKestrum::IPDFImage* Load(int encoded, int colourKind, nsKestrum::IPDFStream* stream, int width, int height) override;

private:
    std::shared_ptr<FactoryCore> m_factory;
};

// The image as a file: the JPEG or PNG file it came from when it has no mask, else a PNG (with
// alpha when masked). *jpeg tells which. Throws C++ exceptions.
fz_buffer* encodeImage(fz_context* ctx, fz_image* image, bool* jpeg);

} // namespace kestrum
