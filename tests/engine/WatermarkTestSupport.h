// Watermarks built through the engine's watermark factory, as the program builds them.
#pragma once

#include "EngineTestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <vector>

namespace enginetest {

using PageSet = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFWatermarkPages, std::vector<long>,
                                                       nsKestrum::OFDWatermarkPageGUIDGetter>;
using WatermarkSet = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFWatermarkCollection,
                                                           std::vector<nsKestrum::IPDFWatermark*>,
                                                           nsKestrum::OFDWatermarkGUIDGetter>;
using WatermarkPtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark>;

// An RGB colour of the program's kind (3 components).
class RgbColor : public nsKestrum::CPdfUnknown<nsKestrum::IPDFColor> {
public:
    // QColor gives each channel from 0 to 1, so pure red is stored as 1, 0, 0.
    explicit RgbColor(const QColor& c) : m_v{float(c.redF()), float(c.greenF()), float(c.blueF())} {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    // Neither a colour space nor a copy is on offer, so a reader has only the component count and
    // the components to go by.
    nsKestrum::IPDFColorSpace* GetColorSpace() override { return nullptr; }
    nsKestrum::IPDFColor* Clone() override { return nullptr; }
    int GetComponentCount() override { return 3; }
    // Writes exactly three floats, red first, so the caller's array needs room for as many as
    // GetComponentCount reports.
    bool GetComponents(float* out) override
    {
        std::copy(m_v, m_v + 3, out);
        return true;
    }

private:
    float m_v[3];
};

// Where and how a watermark is drawn. The defaults describe a complete placement, so a test sets
// just the fields it is about.
struct Placement {
    bool behind = true;
    float opacity = 1;
    int rotation = 0;
    float scale = 1;
    int unit = 6;
    int vAlign = 1;
    int hAlign = 1;
    float vDist = 0;
    float hDist = 0;
    // Empty unless a test fills it; place then still hands over a page set, one with no entries,
    // and not null.
    std::vector<long> pages;
};

// Both builders call this last, once the content is set, so text and picture watermarks get their
// placement in the same way.
inline void place(nsKestrum::IPDFWatermark* w, const Placement& p)
{
    w->SetBehind(p.behind);
    w->SetOpacity(p.opacity);
    w->SetRotation(p.rotation);
    w->SetScale(p.scale);
    // The vertical value comes before the horizontal one in both pairs. The two of a pair share a
    // type, so swapping them would still compile.
    w->SetPosition(p.unit, p.vAlign, p.hAlign, p.vDist, p.hDist);
    w->SetOptionA(1);
    w->SetOptionB(1);
    nsKestrum::PdfAutoPtr<PageSet> pages(new PageSet(p.pages));
    w->SetPages(pages.get());
}

// The string is wrapped three times: wide string, text value, text content. Each object is filled
// before it is handed to the next, so the result does not depend on whether the receiver keeps a
// reference or a copy.
inline WatermarkPtr textWatermark(nsKestrum::IPDFFactory* factory, const QString& text, float size,
                                  const QColor& color, const Placement& p, int underline = 0)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkFactory> make(factory->CreateWatermarkFactory());
    WatermarkPtr w(make->CreateWatermark());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkTextContent> content(make->CreateTextContent());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkText> value(make->CreateTextValue());
    nsKestrum::PdfAutoPtr<WideText> wide(new WideText(text));
    value->SetText(wide.get());
    content->SetText(value.get());
    // Family and style are fixed, so two text watermarks differ only by text, size, colour,
    // underline and placement.
    nsKestrum::PdfAutoPtr<WideText> family(new WideText(QStringLiteral("DejaVu Sans")));
    content->SetFontName(family.get());
    content->SetFontStyle(1);
    content->SetFontSize(size);
    content->SetUnderline(underline);
    nsKestrum::PdfAutoPtr<RgbColor> rgb(new RgbColor(color));
    content->SetColor(rgb.get());
    w->SetContent(content.get());
    place(w.get(), p);
    return w;
}

// The picture as PNG bytes in memory. An image that cannot be saved, such as a null one, leaves
// the array empty.
inline QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture watermark of the bytes, made into an engine image by the document's factory.
inline WatermarkPtr imageWatermark(nsKestrum::IPDFFactory* factory, nsKestrum::IPDFDocument* doc,
                                   const QByteArray& bytes, const Placement& p)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkFactory> make(factory->CreateWatermarkFactory());
    WatermarkPtr w(make->CreateWatermark());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkContent> content(make->CreateImageContent());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFObjectFactory> objects(doc->GetObjectFactory());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImageSource> source(objects->CreateImage());
    // Stays alive until the function returns, so it outlasts Load and the calls on the image that
    // follow.
    auto stream = memoryStream(bytes);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage> image(source->Load(1, 2, stream.get(), 0, 0));
    // Bytes that give no image still lead to a watermark with content and placement, just without
    // a picture, so a non-null result does not prove that the picture loaded.
    if (image) {
        content->SetImage(image.get());
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFUnknown> data(image->GetImageData());
        content->SetImageData(data.get());
    }
    w->SetContent(content.get());
    place(w.get(), p);
    return w;
}

// Makes the change and checks it was made.
inline bool apply(nsKestrum::IPDFWatermarkChange* change)
{
    // The check for null comes first, so a change that was never created counts as a failure and
    // is not called.
    return change && change->Redo(nullptr);
}

// The text of a text watermark. An empty result can also mean a null watermark, content of another
// sort or a value of another kind.
inline QString textOf(nsKestrum::IPDFWatermark* w)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkContent> content(w ? w->GetContent() : nullptr);
    auto* text = dynamic_cast<nsKestrum::IPDFWatermarkTextContent*>(content.get());
    if (!text)
        return QString();
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkText> value(text->GetText());
    // The kind has to be checked before the value is read, because the static_cast below takes it
    // for a wide string without a check of its own.
    if (!value || value->GetKind() != 1)
        return QString();
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFUnknown> v(value->GetValue());
    // With detach the pointer lets go of the string, and toQString gets the reference itself, just
    // as when a getter's result is passed straight to it.
    return v ? toQString(static_cast<nsKestrum::IPDFWideString*>(v.detach())) : QString();
}

// The page numbers in the set's own order. The watermark must not be null here, unlike in textOf;
// one without a page set gives an empty list.
inline std::vector<long> pagesOf(nsKestrum::IPDFWatermark* w)
{
    std::vector<long> out;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkPages> pages(w->GetPages());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<long>> it(pages ? pages->Begin() : nullptr);
    while (it && it->MoveNext())
        out.push_back(it->Current());
    return out;
}

} // namespace enginetest
