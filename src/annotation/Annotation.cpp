/*
 * Reads and writes one annotation through the engine object taken from its PageAnnotation in the
 * constructor. Getters and setters test that object first, so without it reads give empty or
 * default values and writes do nothing. Text and dates are converted between Qt strings and engine
 * strings on the way. The virtual type() drives the display name and the settings file, and these
 * two together locate the default style that loadStyle() and saveStyle() exchange with
 * AnnotationStyles.
 */
#include "annotation/Annotation.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/UprightFrame.h"
#include "document/PdfConversions.h"

using namespace nsKestrum;

// ---- markup description

AnnotationMarkupDescription::AnnotationMarkupDescription(PdfAutoPtr<IPDFAnnotMarkup> markup)
    : m_markup(std::move(markup))
{
}

QString AnnotationMarkupDescription::author() const
{
    // The PdfAutoPtr adopts the string the engine returns and lives to the end of the expression,
    // so the QString is made before the reference is released.
    return m_markup ? toQString(PdfAutoPtr<IPDFWideString>(m_markup->GetAuthor())) : QString();
}

void AnnotationMarkupDescription::setAuthor(const QString& author)
{
    if (m_markup)
        m_markup->SetAuthor(toPdfWideString(author).get());
}

QString AnnotationMarkupDescription::subject() const
{
    return m_markup ? toQString(PdfAutoPtr<IPDFWideString>(m_markup->GetSubject())) : QString();
}

void AnnotationMarkupDescription::setSubject(const QString& subject)
{
    if (m_markup)
        m_markup->SetSubject(toPdfWideString(subject).get());
}

QString AnnotationMarkupDescription::creationDate() const
{
    return m_markup ? toQString(PdfAutoPtr<IPDFByteString>(m_markup->GetCreationDate())) : QString();
}

void AnnotationMarkupDescription::setCreationDate(const QString& date)
{
    if (m_markup)
        m_markup->SetCreationDate(toPdfByteString(date).get());
}

void AnnotationMarkupDescription::updateCreationDate()
{
    setCreationDate(currentPdfDateString());
}

// ---- annotation

Annotation::Annotation(const PageAnnotation::Ptr& pageAnnotation) : m_pageAnnotation(pageAnnotation)
{
    // The page annotation must not be null, as it is used here without a test. A null pdfAnnot()
    // is accepted and leaves m_annot empty for the object's whole life, since nothing later sets
    // it.
    if (const PdfAutoPtr<IPDFPageAnnot> annot = m_pageAnnotation->pdfAnnot())
        m_annot.reset(annot->GetAnnot());
}

Annotation::~Annotation() = default;

QString Annotation::defaultSettingsFile() const
{
    return defaultSettingsPath(type());
}

bool Annotation::isMovable() const
{
    return false;
}

bool Annotation::isSelectable() const
{
    return true;
}

bool Annotation::isCopyable() const
{
    return true;
}

PdfAutoPtr<IPDFDocument> Annotation::pdfDocument() const
{
    return m_pageAnnotation->pdfDocument();
}

QReadWriteLock* Annotation::lock() const
{
    return m_pageAnnotation->lock();
}

bool Annotation::isPropertiesEditable() const
{
    const int code = type();
    return code != AnnotationType::Link && code != AnnotationType::Watermark;
}

// The returned pointer itself is never null, even when the engine has no markup, so saveStyle()
// can ask for the author without a test.
std::shared_ptr<AnnotationMarkupDescription> Annotation::markupDescription() const
{
    return std::make_shared<AnnotationMarkupDescription>(
        m_annot ? PdfAutoPtr<IPDFAnnotMarkup>(m_annot->GetMarkup()) : PdfAutoPtr<IPDFAnnotMarkup>());
}

int Annotation::flags() const
{
    return m_annot ? m_annot->GetFlags() : 0;
}

int Annotation::rotation() const
{
    return m_annot ? UprightFrame::normalized(m_annot->GetRotation()) : 0;
}

void Annotation::setRotation(int degrees)
{
    if (m_annot)
        m_annot->SetRotation(UprightFrame::normalized(degrees));
}

void Annotation::setVisible(bool visible)
{
    if (!m_annot)
        return;
    const int current = m_annot->GetFlags();
    // Only the Hidden bit (2) changes and the others survive: flags 6 become 4 when shown, and 4
    // become 6 when hidden.
    m_annot->SetFlags(visible ? current & ~HiddenFlag : current | HiddenFlag);
}

bool Annotation::isHidden() const
{
    return (flags() & HiddenFlag) != 0;
}

QString Annotation::modifiedDate() const
{
    return m_annot ? toQString(PdfAutoPtr<IPDFByteString>(m_annot->GetModifiedDate())) : QString();
}

void Annotation::setModifiedDate(const QString& date)
{
    if (m_annot)
        m_annot->SetModifiedDate(toPdfByteString(date).get());
}

// No setter of this class calls this, so a caller that changes contents, rotation or flags must
// also call it for the date to follow.
void Annotation::updateModifiedDate()
{
    setModifiedDate(currentPdfDateString());
}

QString Annotation::contents() const
{
    return m_annot ? toQString(PdfAutoPtr<IPDFWideString>(m_annot->GetContents())) : QString();
}

void Annotation::setContents(const QString& contents)
{
    if (m_annot)
        m_annot->SetContents(toPdfWideString(contents).get());
}

QString Annotation::displayName() const
{
    return typeName(type());
}

QJsonObject Annotation::loadStyle() const
{
    return AnnotationStyles::load(defaultSettingsFile(), displayName());
}

void Annotation::saveStyle(const QJsonObject& style) const
{
    QJsonObject object = AnnotationStyles::header(markupDescription()->author());
    // The header goes in first and insert() replaces existing keys, so a style entry with the same
    // key as a header entry wins.
    for (auto it = style.begin(); it != style.end(); ++it)
        object.insert(it.key(), it.value());
    AnnotationStyles::save(defaultSettingsFile(), displayName(), object);
}

void* Annotation::typedAP(const GUID& id) const
{
    if (!m_annot)
        return nullptr;
    const PdfAutoPtr<IPDFAP> ap(m_annot->GetTypedAP());
    void* found = nullptr;
    // The query by id is what makes the static_cast in the typedAP template valid: an appearance
    // of another family ends here as null instead of being cast to the wrong interface.
    if (!ap || !ap->QueryInterface(id, &found) || !found)
        return nullptr;
    // The caller adopts this reference through the interface it asked for.
    ap->AddRef();
    return found;
}
