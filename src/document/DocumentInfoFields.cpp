/*
 * Reads and writes the descriptive fields of the engine document that a session holds. Nothing is
 * cached here: the fields are fetched through info() on each access, and without an info object
 * the getters return an empty value and the setters do nothing. documentType() divides the fields:
 * common ones work for both types, while OFD-only ones are checked against it first. Engine
 * strings come in through the text() helpers and go out through the toPdf conversions.
 * documentInfo() and setDocumentInfo() map script keys onto these same methods.
 */
#include "document/DocumentInfoFields.h"

#include "document/DocumentCodes.h"
#include "document/DocumentSession.h"
#include "document/PdfConversions.h"

#include <QFileInfo>

using nsKestrum::IPDFByteString;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

namespace {

// Takes over the engine string: the temporary PdfAutoPtr lives until toQString() has returned and
// then lets the string go, so a pointer may be passed here only once.
QString text(IPDFWideString* value)
{
    return toQString(PdfAutoPtr<IPDFWideString>(value));
}

// The getter's return type picks the overload, so the fields below read alike for wide and byte
// strings.
QString text(IPDFByteString* value)
{
    return toQString(PdfAutoPtr<IPDFByteString>(value));
}

} // namespace

// Callers test the result for null before they use it. setInfoSession() has to come first, because
// m_session starts null and is used directly.
nsKestrum::IPDFDocInfo* DocumentInfoFields::info() const
{
    return m_session->docInfo().get();
}

int DocumentInfoFields::documentType() const
{
    if (m_session->storedType() != DocumentCodes::UnknownDocument)
        return m_session->storedType();
    // Only the last suffix counts: with no stored type "a.OFD" gives OFD, while "a.ofd.bak" or an
    // empty path gives PDF.
    return QFileInfo(m_session->filePath()).suffix().compare(QLatin1String("OFD"), Qt::CaseInsensitive) == 0
        ? DocumentCodes::OfdDocument
        : DocumentCodes::PdfDocument;
}

QString DocumentInfoFields::creatorVersion() const
{
    if (!info())
        return QString();
    // For a PDF the field shows the file version as decimal text; only an OFD document has its
    // creator version read.
    if (documentType() == DocumentCodes::PdfDocument)
        return QString::number(info()->GetFileVersion());
    return text(info()->GetCreatorVersion());
}

// The number a PDF shows in this field is its file version, which this setter leaves alone.
void DocumentInfoFields::setCreatorVersion(const QString& value)
{
    if (info() && documentType() == DocumentCodes::OfdDocument)
        info()->SetCreatorVersion(toPdfWideString(value).get());
}

QString DocumentInfoFields::author() const
{
    return info() ? text(info()->GetAuthor()) : QString();
}

// The converted string is a temporary that lives until SetAuthor() has returned; the other
// one-line setters rely on the same lifetime.
void DocumentInfoFields::setAuthor(const QString& value)
{
    if (info())
        info()->SetAuthor(toPdfWideString(value).get());
}

QString DocumentInfoFields::creationDate() const
{
    return info() ? text(info()->GetCreationDate()) : QString();
}

// The date is handed on as the caller wrote it, in a byte string; its form is not checked here.
void DocumentInfoFields::setCreationDate(const QString& value)
{
    if (info())
        info()->SetCreationDate(toPdfByteString(value).get());
}

// Read-only, like producer(): neither has a setter or a key in documentInfo().
QString DocumentInfoFields::creator() const
{
    return info() ? text(info()->GetCreator()) : QString();
}

QString DocumentInfoFields::keywords() const
{
    return info() ? text(info()->GetKeywords()) : QString();
}

void DocumentInfoFields::setKeywords(const QString& value)
{
    if (info())
        info()->SetKeywords(toPdfWideString(value).get());
}

QString DocumentInfoFields::modDate() const
{
    return info() ? text(info()->GetModDate()) : QString();
}

void DocumentInfoFields::setModDate(const QString& value)
{
    if (info())
        info()->SetModDate(toPdfByteString(value).get());
}

QString DocumentInfoFields::producer() const
{
    return info() ? text(info()->GetProducer()) : QString();
}

QString DocumentInfoFields::subject() const
{
    return info() ? text(info()->GetSubject()) : QString();
}

void DocumentInfoFields::setSubject(const QString& value)
{
    if (info())
        info()->SetSubject(toPdfWideString(value).get());
}

QString DocumentInfoFields::title() const
{
    return info() ? text(info()->GetTitle()) : QString();
}

void DocumentInfoFields::setTitle(const QString& value)
{
    if (info())
        info()->SetTitle(toPdfWideString(value).get());
}

// Unlike creatorVersion(), this reads empty for a PDF instead of giving the file version.
QString DocumentInfoFields::ofdCreatorVersion() const
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return QString();
    return text(info()->GetCreatorVersion());
}

QString DocumentInfoFields::docId() const
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return QString();
    return text(info()->GetDocID());
}

QString DocumentInfoFields::abstract() const
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return QString();
    return text(info()->GetAbstract());
}

void DocumentInfoFields::setAbstract(const QString& value)
{
    if (info() && documentType() == DocumentCodes::OfdDocument)
        info()->SetAbstract(toPdfWideString(value).get());
}

QString DocumentInfoFields::docUsage() const
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return QString();
    return text(info()->GetDocUsage());
}

void DocumentInfoFields::setDocUsage(const QString& value)
{
    if (info() && documentType() == DocumentCodes::OfdDocument)
        info()->SetDocUsage(toPdfByteString(value).get());
}

QString DocumentInfoFields::cover() const
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return QString();
    return text(info()->GetCover());
}

void DocumentInfoFields::setCover(const QString& value)
{
    if (info() && documentType() == DocumentCodes::OfdDocument)
        info()->SetCover(toPdfWideString(value).get());
}

// Zero for a PDF or without an info object, so a loop up to the count needs no type check of its
// own.
int DocumentInfoFields::customDataCount() const
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return 0;
    return info()->GetCustomDataCount();
}

// The index reaches the engine without a range check here, so callers keep it from 0 to
// customDataCount() - 1.
QPair<QString, QString> DocumentInfoFields::customData(int index) const
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return {};
    return {text(info()->GetCustomDataName(index)), text(info()->GetCustomDataValue(index))};
}

void DocumentInfoFields::setCustomData(int index, const QPair<QString, QString>& entry)
{
    if (!info() || documentType() != DocumentCodes::OfdDocument)
        return;
    const auto name = toPdfWideString(entry.first);
    const auto value = toPdfWideString(entry.second);
    // The engine call takes the value before the name, the reverse of the order in the pair.
    info()->SetCustomData(index, value.get(), name.get());
}

void DocumentInfoFields::removeCustomData(int index)
{
    if (info() && documentType() == DocumentCodes::OfdDocument)
        info()->RemoveCustomData(index);
}

// Keys match exactly, case included: "Title" reads the title, "title" gives an empty string. An
// empty answer can thus mean an unknown key, an empty field or no info object.
QString DocumentInfoFields::documentInfo(const QString& key) const
{
    if (key == QLatin1String("Keywords"))
        return keywords();
    if (key == QLatin1String("CreatorVersion"))
        return creatorVersion();
    if (key == QLatin1String("Title"))
        return title();
    if (key == QLatin1String("Subject"))
        return subject();
    if (key == QLatin1String("CreationDate"))
        return creationDate();
    if (key == QLatin1String("ModeDate"))
        return modDate();
    if (key == QLatin1String("Author"))
        return author();
    return QString();
}

// Mirrors documentInfo() key for key, so a new key belongs in both chains. Unknown keys are
// ignored without notice.
void DocumentInfoFields::setDocumentInfo(const QString& key, const QString& value)
{
    if (key == QLatin1String("Keywords"))
        setKeywords(value);
    else if (key == QLatin1String("CreatorVersion"))
        setCreatorVersion(value);
    else if (key == QLatin1String("Title"))
        setTitle(value);
    else if (key == QLatin1String("Subject"))
        setSubject(value);
    else if (key == QLatin1String("CreationDate"))
        setCreationDate(value);
    else if (key == QLatin1String("ModeDate"))
        setModDate(value);
    else if (key == QLatin1String("Author"))
        setAuthor(value);
}
