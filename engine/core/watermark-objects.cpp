/*
 * Holds the watermark objects a program fills in or reads, and turns them into the plain
 * WatermarkValues the engine works with. A watermark keeps placement and pages itself and refers
 * to a content object for its text or image; that content is read when values is called, so edits
 * made to it after it was attached still count. In the other direction, setStored rebuilds the
 * objects from a description already in a document. Images exist both as objects and as encoded
 * bytes, each derived from the other when needed. Factory methods return null when out of memory.
 */
#include "watermark-objects.h"

#include "annot-values.h"
#include "bitmap.h"
#include "fz-call.h"
#include "fz-holders.h"
#include "images.h"
#include "messages.h"
#include "strings.h"
#include "watermark-paint.h"

#include <algorithm>
#include <new>

namespace kestrum {

namespace {

using PageList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFWatermarkPages, std::vector<long>,
                                                        nsKestrum::OFDWatermarkPageGUIDGetter>;

// Pages a watermark can name at most (a document's pages are fewer).
constexpr size_t kMaxPages = size_t(1) << 24;

// Red, green and blue of an engine or program colour.
bool rgbOf(nsKestrum::IPDFColor* color, float rgb[3])
{
    // Chooses by the number of components: one is grey, three are copied, four are cyan, magenta,
    // yellow and black. With any other number it returns false and leaves rgb untouched.
    const ApColor c = readApColor(color);
    switch (c.n) {
    case 1: rgb[0] = rgb[1] = rgb[2] = c.v[0]; return true;
    case 3: std::copy(c.v, c.v + 3, rgb); return true;
    case 4:
        // Black darkens each channel as a factor: cyan 0.2 with black 0.5 gives red 0.8 * 0.5 =
        // 0.4.
        for (int i = 0; i < 3; ++i)
            rgb[i] = (1 - c.v[i]) * (1 - c.v[3]);
        return true;
    default: return false;
    }
}

} // namespace

void WatermarkText::SetText(nsKestrum::IPDFWideString* text)
{
    m_text = utf8ToUcs4(readWide(text));
}

nsKestrum::IPDFUnknown* WatermarkText::GetValue()
{
    // An empty text is given as null, not as an empty string object; null can also mean that
    // memory ran out.
    return m_text.empty() ? nullptr : new (std::nothrow) WideString(m_text);
}

void WatermarkContent::SetImage(nsKestrum::IPDFImage* image)
{
    m_image.reset(addRefed(image));
    // The bytes belong to the previous image. Were they kept, imageBytes would go on returning
    // them instead of encoding the new one.
    m_bytes.clear();
}

void WatermarkContent::SetImageData(nsKestrum::IPDFUnknown* data)
{
    // Data that is no buffer, is empty or exceeds the size limit is ignored, and the content keeps
    // what it had.
    auto* buffer = dynamic_cast<nsKestrum::IPDFBuffer*>(data);
    if (!buffer || !buffer->GetData() || buffer->GetSize() == 0 || buffer->GetSize() > uint64_t(kMaxImageFileBytes))
        return;
    m_bytes.assign(reinterpret_cast<const char*>(buffer->GetData()), size_t(buffer->GetSize()));
}

nsKestrum::IPDFImage* WatermarkContent::GetImage()
{
    return m_type == ImageContent ? addRefed(m_image.get()) : nullptr;
}

// Gives the encoded image, encoding the image object on first use and keeping the result in
// m_bytes. Content of another type gives an empty string.
std::string WatermarkContent::imageBytes()
{
    if (m_type != ImageContent)
        return std::string();
    if (!m_bytes.empty() || !m_image)
        return m_bytes;
    // Only the engine's own image class can hand out the MuPDF image that is to be encoded; for
    // another implementation the result is empty.
    auto* own = dynamic_cast<Image*>(m_image.get());
    fz_context* ctx = m_factory->context();
    if (!own || !ctx)
        return std::string();
    LocalImage image(ctx, own->keep(ctx));
    bool jpeg = false;
    LocalBuffer data(ctx, encodeImage(ctx, image.get(), &jpeg));
    if (data)
        m_bytes.assign(reinterpret_cast<const char*>(data.get()->data), data.get()->len);
    return m_bytes;
}

// Keeps the bytes as they were stored, so reading a watermark and putting it again doesn't
// re-encode its image. Without a context, or if decoding gives nothing, the bytes remain and
// m_image is empty.
void WatermarkContent::setStored(std::string bytes)
{
    m_bytes = std::move(bytes);
    m_image.reset();
    fz_context* ctx = m_factory->context();
    if (!ctx)
        return;
    if (fz_image* image = decodeWatermarkImage(ctx, m_bytes))
        m_image.reset(new (std::nothrow) Image(m_factory, image));
}

bool WatermarkTextContent::QueryInterface(const nsKestrum::GUID& id, void** out)
{
    // The base interface is answered here, with the pointer cast to that base; other ids go to
    // EngineObject. out may be null when the caller only asks whether the interface is there.
    if (id == nsKestrum::IPDFWatermarkContent::iid()) {
        if (out)
            *out = static_cast<nsKestrum::IPDFWatermarkContent*>(this);
        return true;
    }
    return EngineObject::QueryInterface(id, out);
}

void WatermarkTextContent::SetText(nsKestrum::IPDFWatermarkText* text)
{
    m_text.reset(addRefed(text));
}

nsKestrum::IPDFWatermarkText* WatermarkTextContent::GetText()
{
    // The text object is made on first request from the stored text and then kept, so callers
    // share one object and changes made through it reach values. If it can't be allocated, m_text
    // stays empty and the next call tries again.
    if (!m_text) {
        auto* text = new (std::nothrow) WatermarkText();
        if (text)
            text->setText(m_values.text);
        m_text.reset(text);
    }
    return addRefed(m_text.get());
}

void WatermarkTextContent::SetFontName(nsKestrum::IPDFWideString* family)
{
    m_values.font = readWide(family);
}

nsKestrum::IPDFWideString* WatermarkTextContent::GetFontName()
{
    return newWideString(m_values.font);
}

void WatermarkTextContent::SetColor(nsKestrum::IPDFColor* color)
{
    // A null colour, or one rgbOf can't convert, leaves the text without a colour of its own, and
    // GetColor then returns null.
    m_values.hasColor = color && rgbOf(color, m_values.rgb);
}

nsKestrum::IPDFColor* WatermarkTextContent::GetColor()
{
    if (!m_values.hasColor)
        return nullptr;
    ApColor c;
    c.n = 3;
    std::copy(m_values.rgb, m_values.rgb + 3, c.v);
    return new (std::nothrow) Color(c);
}

WatermarkValues WatermarkTextContent::values() const
{
    WatermarkValues s = m_values;
    s.kind = WatermarkValues::Text;
    s.text.clear();
    // The attached text object takes precedence over the stored text, which counts only while no
    // object is there. An object of a foreign class yields an empty text.
    if (auto* own = dynamic_cast<WatermarkText*>(m_text.get()))
        s.text = own->text();
    else if (!m_text)
        s.text = m_values.text;
    return s;
}

void Watermark::SetPosition(int unit, int verticalAlign, int horizontalAlign, float verticalDistance,
                            float horizontalDistance)
{
    // Taken unchecked, so GetPosition returns exactly what was set; values passes a copy through
    // sanitise before the engine uses it.
    m_values.unit = unit;
    m_values.vAlign = verticalAlign;
    m_values.hAlign = horizontalAlign;
    m_values.vDist = verticalDistance;
    m_values.hDist = horizontalDistance;
}

void Watermark::GetPosition(int* unit, int* verticalAlign, int* horizontalAlign, float* verticalDistance,
                            float* horizontalDistance)
{
    // Each output is optional: a null pointer skips that value.
    if (unit)
        *unit = m_values.unit;
    if (verticalAlign)
        *verticalAlign = m_values.vAlign;
    if (horizontalAlign)
        *horizontalAlign = m_values.hAlign;
    if (verticalDistance)
        *verticalDistance = m_values.vDist;
    if (horizontalDistance)
        *horizontalDistance = m_values.hDist;
}

void Watermark::SetPages(nsKestrum::IPDFWatermarkPages* pages)
{
    // The list is replaced, not added to, and a null collection leaves it empty.
    m_pages.clear();
    if (!pages)
        return;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<long>> it(pages->Begin());
    // The limit of 2^24 entries also ends the loop if a program's iterator never does.
    while (it && it->MoveNext() && m_pages.size() < kMaxPages)
        m_pages.push_back(it->Current());
}

nsKestrum::IPDFWatermarkPages* Watermark::GetPages()
{
    return new (std::nothrow) PageList(m_pages);
}

nsKestrum::IPDFBitmap* Watermark::GetImage()
{
    auto* content = dynamic_cast<WatermarkContent*>(m_content.get());
    fz_context* ctx = m_factory->context();
    if (!content || content->GetType() != nsKestrum::IPDFWatermarkContent::ImageContent || !ctx)
        return nullptr;
    try {
        // Works from the encoded bytes, not from m_image, so it shows the picture that values
        // would pass on.
        LocalImage image(ctx, decodeWatermarkImage(ctx, content->imageBytes()));
        if (!image)
            return nullptr;
        fz_image* img = image.get();
        LocalPixmap decoded(ctx, fzCall(ctx, [&] {
            return fz_get_pixmap_from_image(ctx, img, nullptr, nullptr, nullptr, nullptr);
        }));
        fz_pixmap* d = decoded.get();
        // Brings grey, CMYK and other sources to RGB, so the loop below can rely on the first
        // three components being red, green and blue. The final 1 keeps an alpha channel if there
        // is one.
        LocalPixmap rgba(ctx, fzCall(ctx, [&] {
            return fz_convert_pixmap(ctx, d, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
        }));
        fz_pixmap* p = rgba.get();
        nsKestrum::PdfAutoPtr<Bitmap> bitmap(Bitmap::create(BitmapArgb32, unsigned(p->w), unsigned(p->h)));
        if (!bitmap)
            return nullptr;
        uint8_t* out = bitmap->GetBuffer();
        const int n = p->n;
        for (int y = 0; y < p->h; ++y) {
            // Rows are found through stride and pitch, as either side may pad its rows to a
            // different length.
            const uint8_t* src = p->samples + size_t(y) * p->stride;
            uint8_t* dst = out + size_t(y) * size_t(bitmap->GetPitch());
            for (int x = 0; x < p->w; ++x, src += n, dst += 4) {
                // Alpha is the last component when present; otherwise the pixel is opaque. Half of
                // a is added to round the division below: a stored 64 with alpha 128 gives (64 *
                // 255 + 64) / 128 = 128. Alpha 0 gives 0, which avoids dividing by zero.
                const int a = p->alpha ? src[n - 1] : 255;
                // MuPDF's pixels carry premultiplied colour.
                auto straight = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
                // The bitmap's bytes run blue, green, red, alpha, so red and blue change places.
                dst[0] = uint8_t(straight(src[2]));
                dst[1] = uint8_t(straight(src[1]));
                dst[2] = uint8_t(straight(src[0]));
                dst[3] = uint8_t(a);
            }
        }
        // Hands the reference to the caller; until here the holder releases the bitmap on any
        // early exit.
        return bitmap.detach();
    } catch (...) {
        reportCaught("Watermark::GetImage");
        return nullptr;
    }
}

WatermarkValues Watermark::values()
{
    // Starts from the watermark's own placement, with no kind until a known content object
    // supplies one.
    WatermarkValues s = m_values;
    s.kind = WatermarkValues::None;
    if (auto* text = dynamic_cast<WatermarkTextContent*>(m_content.get())) {
        // Only the text fields are copied over. Assigning t as a whole would replace the
        // watermark's placement with the content's own.
        const WatermarkValues t = text->values();
        s.kind = WatermarkValues::Text;
        s.text = t.text;
        s.font = t.font;
        s.style = t.style;
        s.size = t.size;
        s.underline = t.underline;
        s.hasColor = t.hasColor;
        std::copy(t.rgb, t.rgb + 3, s.rgb);
    } else if (auto* other = dynamic_cast<WatermarkContent*>(m_content.get())) {
        s.kind = other->GetType();
        s.image = other->imageBytes();
    }
    // Runs last, so it covers the content's values too, and on the copy, so the object keeps what
    // the program set.
    sanitise(&s);
    return s;
}

void Watermark::setStored(const void* owner, std::string key, const WatermarkValues& values, std::vector<long> pages)
{
    m_owner = owner;
    m_key = std::move(key);
    m_pages = std::move(pages);
    m_values = values;
    // The old content is dropped first, so a kind without content, or a failed allocation, doesn't
    // leave the previous one attached.
    m_content.reset();
    if (values.kind == WatermarkValues::Text) {
        auto* text = new (std::nothrow) WatermarkTextContent();
        if (text)
            text->setValues(values);
        m_content.reset(text);
    } else if (values.kind == WatermarkValues::Image || values.kind == WatermarkValues::File) {
        auto* content = new (std::nothrow) WatermarkContent(m_factory, values.kind);
        // File content gets only its type; no image bytes are passed to it.
        if (content && values.kind == WatermarkValues::Image)
            content->setStored(values.image);
        m_content.reset(content);
    }
}

nsKestrum::IPDFWatermark* WatermarkFactory::CreateWatermark()
{
    return new (std::nothrow) Watermark(m_factory);
}

nsKestrum::IPDFWatermarkTextContent* WatermarkFactory::CreateTextContent()
{
    return new (std::nothrow) WatermarkTextContent();
}

nsKestrum::IPDFWatermarkText* WatermarkFactory::CreateTextValue()
{
    return new (std::nothrow) WatermarkText();
}

nsKestrum::IPDFWatermarkContent* WatermarkFactory::CreateImageContent()
{
    return new (std::nothrow) WatermarkContent(m_factory, nsKestrum::IPDFWatermarkContent::ImageContent);
}

nsKestrum::IPDFWatermarkContent* WatermarkFactory::CreateFileContent(int)
{
    // The argument is ignored: each call gives the same kind of content.
    return new (std::nothrow) WatermarkContent(m_factory, nsKestrum::IPDFWatermarkContent::FileContent);
}

bool watermarkValues(nsKestrum::IPDFWatermark* watermark, WatermarkValues* values, std::vector<long>* pages)
{
    // Only the engine's own watermark class can be read. For null or a foreign object the result
    // is false and both outputs stay untouched; pages may be null if the caller doesn't need them.
    auto* own = dynamic_cast<Watermark*>(watermark);
    if (!own)
        return false;
    *values = own->values();
    if (pages)
        *pages = own->pages();
    return true;
}

} // namespace kestrum
