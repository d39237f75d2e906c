/*
 * Translates in both directions between WatermarkInfo, which keeps its fields as text, and the
 * engine's watermark objects. initFactory comes first: it stores the document and has fetch() get
 * the watermark list, the factory and the renderer; until then createWatermark returns null.
 * createWatermark and watermarkInfo mirror each other, so a change to how one encodes scale, font
 * size or underline needs the matching change in the other. For pictures the sign of the scale
 * carries the sizing mode: negative is relative to the page, positive is absolute.
 */
#include "protection/WatermarkCreate.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PdfCollections.h"
#include "document/PdfConversions.h"
#include "document/PdfImageBuilder.h"
#include "document/PdfValueObjects.h"

#include <vector>

using nsKestrum::IPDFImage;
using nsKestrum::IPDFUnknown;
using nsKestrum::IPDFWatermark;
using nsKestrum::IPDFWatermarkContent;
using nsKestrum::IPDFWatermarkPages;
using nsKestrum::IPDFWatermarkText;
using nsKestrum::IPDFWatermarkTextContent;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

namespace {

// Gives the content the picture and its encoded bytes, the picture first.
void setPicture(IPDFWatermarkContent* content, const PdfAutoPtr<IPDFImage>& image)
{
    // Without an image the content stays as it was created, and the caller still attaches it to
    // the watermark.
    if (!image)
        return;
    content->SetImage(image.get());
    const PdfAutoPtr<IPDFUnknown> data(image->GetImageData());
    if (data)
        content->SetImageData(data.get());
}

// Reads a text value of kind 1 as one string and of kind 5 as a collection of strings, joined in
// order without a separator. A missing value and the other kinds give an empty string.
QString textOf(IPDFWatermarkText* value)
{
    if (!value)
        return QString();
    const PdfAutoPtr<IPDFUnknown> held(value->GetValue());
    if (!held)
        return QString();
    if (value->GetKind() == 1)
        return toQString(PdfAutoPtr<IPDFWideString>(static_cast<IPDFWideString*>(held.get()), true));
    if (value->GetKind() != 5)
        return QString();
    auto* parts = static_cast<nsKestrum::IPDFReadOnlyCollection<IPDFWideString*>*>(held.get());
    QString text;
    const PdfAutoPtr<nsKestrum::IPDFIterator<IPDFWideString*>> it(parts->Begin());
    while (it && it->MoveNext())
        text += toQString(PdfAutoPtr<IPDFWideString>(it->Current()));
    return text;
}

} // namespace

WatermarkCreate::WatermarkCreate(QObject* parent) : QObject(parent) {}

WatermarkCreate::~WatermarkCreate()
{
    // The order is the reverse of the members' declaration, the same in which they would be
    // destroyed by themselves.
    m_imageCreate.reset();
    m_factory = nullptr;
    m_renderer = nullptr;
    m_watermarks = nullptr;
    m_watermarkFactory = nullptr;
}

QString WatermarkCreate::currentImageText()
{
    return tr("当前图片");
}

void WatermarkCreate::initFactory(DocumentDetail* document, bool onWorker)
{
    if (!document)
        return;
    m_document = document;
    m_imageCreate = std::make_shared<PdfImageBuilder>(document);
    // The lambda may capture this because sync returns after fetch() has run. Callers already on
    // the worker pass false and fetch directly.
    if (onWorker)
        DocumentWorker::instance()->sync<void>([this] { fetch(); });
    else
        fetch();
}

void WatermarkCreate::fetch()
{
    const PdfAutoPtr<nsKestrum::IPDFDocument> document = m_document->pdfDocument();
    // The list stays null when the document has no engine document; that does not keep the
    // factories below from being fetched.
    m_watermarks = PdfAutoPtr<nsKestrum::IPDFWatermarks>(document ? document->GetWatermarks() : nullptr);
    m_factory = AppServices::current() ? AppServices::current()->pdfFactory() : nullptr;
    if (!m_factory)
        return;
    m_watermarkFactory = PdfAutoPtr<nsKestrum::IPDFWatermarkFactory>(m_factory->CreateWatermarkFactory());
    m_renderer = PdfAutoPtr<nsKestrum::IPDFRenderer>(m_factory->GetRenderer());
}

// Builds the content for the kind first, then sets the placement that the kinds share. When a text
// or picture content cannot be created, the switch is left early and the watermark is still
// returned, placed but without content; watermarkInfo reads such a one as an empty text.
PdfAutoPtr<IPDFWatermark> WatermarkCreate::createWatermark(const WatermarkInfo& info, int pageCount) const
{
    using F = WatermarkInfo;
    if (!m_watermarkFactory)
        return nullptr;
    PdfAutoPtr<IPDFWatermark> watermark(m_watermarkFactory->CreateWatermark());
    if (!watermark)
        return nullptr;
    const bool relative = info.isTrue(F::RelativeValid);
    switch (info.contentKind()) {
    case 0: {
        const PdfAutoPtr<IPDFWatermarkTextContent> content(m_watermarkFactory->CreateTextContent());
        const PdfAutoPtr<IPDFWatermarkText> value(m_watermarkFactory->CreateTextValue());
        if (!content || !value)
            break;
        value->SetText(toPdfWideString(info[F::Text]).get());
        content->SetText(value.get());
        content->SetFontName(toPdfWideString(info.fontFamily()).get());
        content->SetFontStyle(info.fontStyleCode());
        // A relative text gets a scale and no font size, which is how watermarkInfo recognises it
        // later: it reads size 0 as relative. RelativeScale is negative, so "-50" becomes a scale
        // of -0.5. The underline is 1 here and the whole part of the font size otherwise; the
        // reader takes 1 and above as underlined.
        if (relative) {
            watermark->SetScale(info[F::RelativeScale].toFloat() / 100.f);
            content->SetUnderline(info.isTrue(F::Underline) ? 1 : 0);
        } else {
            const float size = info[F::FontSize].toFloat();
            content->SetFontSize(size);
            content->SetUnderline(info.isTrue(F::Underline) ? int(size) : 0);
        }
        const QColor color = info.textColor();
        // A fully transparent colour is passed as no colour. The temporary colour object lives
        // until SetColor has returned.
        content->SetColor(color.alpha() == 0 ? nullptr : toPdfColor(color).get());
        watermark->SetContent(content.get());
        break;
    }
    case 2: {
        const PdfAutoPtr<IPDFWatermarkContent> content(m_watermarkFactory->CreateImageContent());
        if (!content)
            break;
        // FilePath may hold the placeholder from currentImageText() instead of a path, when the
        // description was read back from a document. It is excluded here so that it is not opened
        // as a file.
        if (info.imageObject)
            setPicture(content.get(), info.imageObject);
        else if (!info.image.isNull() && m_imageCreate)
            setPicture(content.get(), m_imageCreate->toPdfImage(info.image));
        else if (!info[F::FilePath].isEmpty() && info[F::FilePath] != currentImageText() && m_imageCreate)
            setPicture(content.get(), m_imageCreate->createPdfImageFromFile(info[F::FilePath]));
        // Both fields are percentages: ImageScale "100" gives 1 and RelativeScale "-50" gives
        // -0.5. The sign tells the two modes apart when the watermark is read back.
        watermark->SetScale((relative ? info[F::RelativeScale] : info[F::ImageScale]).toFloat() / 100.f);
        watermark->SetContent(content.get());
        break;
    }
    case 1: {
        const PdfAutoPtr<IPDFWatermarkContent> content(m_watermarkFactory->CreateFileContent(0));
        watermark->SetContent(content.get());
        break;
    }
    default:
        break;
    }
    watermark->SetBehind(info.isTrue(F::AppearBehind));
    watermark->SetOpacity(info[F::Opacity].toFloat() / 100.f);
    watermark->SetRotation(info.rotationDegrees());
    // The description holds points; the engine takes the distances in the unit it is given.
    watermark->SetPosition(info.unitCode(), info.verticalAlignCode(), info.horizontalAlignCode(),
                           info.engineDistance(F::VerticalDistance), info.engineDistance(F::HorizontalDistance));
    watermark->SetOptionA(1);
    watermark->SetOptionB(1);
    // The page choice is resolved to indexes now, against pageCount, so the watermark holds a
    // fixed list of pages.
    std::vector<long> pages;
    for (int index : info.pageIndexes(pageCount))
        pages.push_back(index);
    const PdfAutoPtr<IPDFWatermarkPages> pageSet(new (std::nothrow) nsPdfProtocol::CPdfWatermarkPageCollection(std::move(pages)));
    watermark->SetPages(pageSet.get());
    return watermark;
}

WatermarkInfo WatermarkCreate::watermarkInfo(const PdfAutoPtr<IPDFWatermark>& watermark, int pageCount) const
{
    using F = WatermarkInfo;
    // Starting from the default text leaves usable values in the fields that the watermark's kind
    // does not fill, such as the font of a picture.
    WatermarkInfo info = WatermarkInfo::defaultText();
    if (!watermark)
        return info;
    info[F::Name].clear();
    const PdfAutoPtr<IPDFWatermarkContent> content(watermark->GetContent());
    // A watermark without content (a damaged description) reads as an empty text.
    const int kind = content ? content->GetType() : 0;
    if (kind == IPDFWatermarkContent::FileContent) {
        info[F::ElementType] = QStringLiteral("emFile");
    } else if (kind == IPDFWatermarkContent::ImageContent) {
        info[F::ElementType] = QStringLiteral("emImage");
        info[F::FilePath] = currentImageText();
        // Keeping the engine's image lets createWatermark reuse the picture, as FilePath holds a
        // placeholder here and names no file.
        info.imageObject = PdfAutoPtr<IPDFImage>(content->GetImage());
        const float scale = watermark->GetScale();
        // A scale of 0 or below means relative to the page. A scale of 0.5 gives ImageScale "50"
        // and leaves RelativeScale at "-50"; a scale of -0.25 gives RelativeScale "-25" and
        // ImageScale "100". The unused field gets a default, so that switching the mode in the
        // dialog starts from a sensible number.
        info[F::RelativeValid] = scale <= 0 ? QStringLiteral("true") : QStringLiteral("false");
        info[F::ImageScale] = scale <= 0 ? QStringLiteral("100") : WatermarkInfo::numberText(scale * 100.);
        info[F::RelativeScale] = scale <= 0 ? WatermarkInfo::numberText(scale * 100.) : QStringLiteral("-50");
    } else if (kind == IPDFWatermarkContent::TextContent) {
        info[F::ElementType] = QStringLiteral("emText");
        info[F::Text].clear();
        auto* text = content ? static_cast<IPDFWatermarkTextContent*>(content.get()) : nullptr;
        float size = 0;
        if (text) {
            const PdfAutoPtr<IPDFWatermarkText> value(text->GetText());
            info[F::Text] = textOf(value.get());
            info[F::FontFamilyName] = toQString(PdfAutoPtr<IPDFWideString>(text->GetFontName()));
            info[F::FontStyle] = WatermarkInfo::fontStyleText(text->GetFontStyle());
            size = text->GetFontSize();
            info[F::Underline] = text->GetUnderline() >= 1 ? QStringLiteral("true") : QStringLiteral("false");
            info[F::TextColorArgb] = WatermarkInfo::colorText(toQColor(PdfAutoPtr<nsKestrum::IPDFColor>(text->GetColor())));
        }
        info[F::FontSize] = WatermarkInfo::numberText(size);
        // Size 0 marks a text scaled to the page. The description gets 24 as a stand-by size for
        // when the user turns to a fixed one, and the scale is read from the watermark itself. The
        // test is on the text, so it depends on numberText writing zero as "0".
        if (info[F::FontSize] == QLatin1String("0")) {
            info[F::FontSize] = QStringLiteral("24");
            info[F::RelativeValid] = QStringLiteral("true");
            info[F::RelativeScale] = WatermarkInfo::numberText(watermark->GetScale() * 100.);
        } else {
            info[F::RelativeValid] = QStringLiteral("false");
            info[F::RelativeScale] = QStringLiteral("-50");
        }
    }
    info[F::Rotation] = QString::number(watermark->GetRotation());
    info[F::Opacity] = WatermarkInfo::numberText(watermark->GetOpacity() * 100.);
    info[F::AppearBehind] = watermark->IsBehind() ? QStringLiteral("true") : QStringLiteral("false");
    // These values stand if GetPosition leaves its outputs untouched: unit 3 is points, and the 1s
    // are the middle of the three alignments.
    int unit = 3;
    int vertical = 1;
    int horizontal = 1;
    float verticalDistance = 0;
    float horizontalDistance = 0;
    watermark->GetPosition(&unit, &vertical, &horizontal, &verticalDistance, &horizontalDistance);
    info[F::UnitKind] = WatermarkInfo::unitKindText(unit);
    info[F::VerticalAlign] = WatermarkInfo::verticalAlignText(vertical);
    info[F::HorizontalAlign] = WatermarkInfo::horizontalAlignText(horizontal);
    // The unit goes along with the distance because the description holds points, whatever unit
    // the engine reports.
    info.setEngineDistance(F::VerticalDistance, unit, verticalDistance);
    info.setEngineDistance(F::HorizontalDistance, unit, horizontalDistance);
    info.setPageIndexes(pageIndexes(watermark.get()), pageCount);
    return info;
}

// A null watermark or a missing page set gives an empty list, not an error.
QList<int> WatermarkCreate::pageIndexes(IPDFWatermark* watermark)
{
    QList<int> indexes;
    const PdfAutoPtr<IPDFWatermarkPages> pages(watermark ? watermark->GetPages() : nullptr);
    const PdfAutoPtr<nsKestrum::IPDFIterator<long>> it(pages ? pages->Begin() : nullptr);
    while (it && it->MoveNext())
        indexes << int(it->Current());
    return indexes;
}
