// Document information and the view state kept per file.
#include "document/DocumentDetail.h"

#include "app/AppPaths.h"
#include "app/AppPreference.h"
#include "app/Json.h"
#include "document/DocumentSession.h"
#include "document/PdfConversions.h"
#include "view/DisplayController.h"

#include <QJsonObject>

#include <algorithm>

using nsKestrum::IPDFByteString;
using nsKestrum::IPDFDocInfo;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

namespace {

const QString kDisplayStateFile = QStringLiteral("Settings/Document/DisplayState.json");
const QString kDisplayStateSeparator = QStringLiteral("$");

const QString kScaleMode = QStringLiteral("ScaleMode");
const QString kScaleFactor = QStringLiteral("ScaleFactor");
const QString kPageMode = QStringLiteral("PageMode");
const QString kPageIndex = QStringLiteral("PageIndex");

QString text(IPDFWideString* value)
{
    return toQString(PdfAutoPtr<IPDFWideString>(value));
}

QString text(IPDFByteString* value)
{
    return toQString(PdfAutoPtr<IPDFByteString>(value));
}

} // namespace

QString DocumentDetail::creatorVersion() const
{
    if (!m_session->docInfo())
        return QString();
    if (documentType() == PdfDocument)
        return QString::number(m_session->docInfo()->GetFileVersion());
    return text(m_session->docInfo()->GetCreatorVersion());
}

void DocumentDetail::setCreatorVersion(const QString& value)
{
    if (m_session->docInfo() && documentType() == OfdDocument)
        m_session->docInfo()->SetCreatorVersion(toPdfWideString(value).get());
}

QString DocumentDetail::author() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetAuthor()) : QString();
}

void DocumentDetail::setAuthor(const QString& value)
{
    if (m_session->docInfo())
        m_session->docInfo()->SetAuthor(toPdfWideString(value).get());
}

QString DocumentDetail::creationDate() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetCreationDate()) : QString();
}

void DocumentDetail::setCreationDate(const QString& value)
{
    if (m_session->docInfo())
        m_session->docInfo()->SetCreationDate(toPdfByteString(value).get());
}

QString DocumentDetail::creator() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetCreator()) : QString();
}

QString DocumentDetail::keywords() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetKeywords()) : QString();
}

void DocumentDetail::setKeywords(const QString& value)
{
    if (m_session->docInfo())
        m_session->docInfo()->SetKeywords(toPdfWideString(value).get());
}

QString DocumentDetail::modDate() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetModDate()) : QString();
}

void DocumentDetail::setModDate(const QString& value)
{
    if (m_session->docInfo())
        m_session->docInfo()->SetModDate(toPdfByteString(value).get());
}

QString DocumentDetail::producer() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetProducer()) : QString();
}

QString DocumentDetail::subject() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetSubject()) : QString();
}

void DocumentDetail::setSubject(const QString& value)
{
    if (m_session->docInfo())
        m_session->docInfo()->SetSubject(toPdfWideString(value).get());
}

QString DocumentDetail::title() const
{
    return m_session->docInfo() ? text(m_session->docInfo()->GetTitle()) : QString();
}

void DocumentDetail::setTitle(const QString& value)
{
    if (m_session->docInfo())
        m_session->docInfo()->SetTitle(toPdfWideString(value).get());
}

QString DocumentDetail::ofdCreatorVersion() const
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return QString();
    return text(m_session->docInfo()->GetCreatorVersion());
}

QString DocumentDetail::docId() const
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return QString();
    return text(m_session->docInfo()->GetDocID());
}

QString DocumentDetail::abstract() const
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return QString();
    return text(m_session->docInfo()->GetAbstract());
}

void DocumentDetail::setAbstract(const QString& value)
{
    if (m_session->docInfo() && documentType() == OfdDocument)
        m_session->docInfo()->SetAbstract(toPdfWideString(value).get());
}

QString DocumentDetail::docUsage() const
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return QString();
    return text(m_session->docInfo()->GetDocUsage());
}

void DocumentDetail::setDocUsage(const QString& value)
{
    if (m_session->docInfo() && documentType() == OfdDocument)
        m_session->docInfo()->SetDocUsage(toPdfByteString(value).get());
}

QString DocumentDetail::cover() const
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return QString();
    return text(m_session->docInfo()->GetCover());
}

void DocumentDetail::setCover(const QString& value)
{
    if (m_session->docInfo() && documentType() == OfdDocument)
        m_session->docInfo()->SetCover(toPdfWideString(value).get());
}

int DocumentDetail::customDataCount() const
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return 0;
    return m_session->docInfo()->GetCustomDataCount();
}

QPair<QString, QString> DocumentDetail::customData(int index) const
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return {};
    return {text(m_session->docInfo()->GetCustomDataName(index)), text(m_session->docInfo()->GetCustomDataValue(index))};
}

void DocumentDetail::setCustomData(int index, const QPair<QString, QString>& entry)
{
    if (!m_session->docInfo() || documentType() != OfdDocument)
        return;
    const auto name = toPdfWideString(entry.first);
    const auto value = toPdfWideString(entry.second);
    m_session->docInfo()->SetCustomData(index, value.get(), name.get());
}

void DocumentDetail::removeCustomData(int index)
{
    if (m_session->docInfo() && documentType() == OfdDocument)
        m_session->docInfo()->RemoveCustomData(index);
}

QString DocumentDetail::documentInfo(const QString& key) const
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

void DocumentDetail::setDocumentInfo(const QString& key, const QString& value)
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

// The file path is one key of the root object, whatever characters it holds.
void DocumentDetail::saveDisplayState()
{
    if (!m_displayController || filePath().isEmpty())
        return;
    Json store(AppPaths::writableFile(kDisplayStateFile), kDisplayStateSeparator);
    QJsonObject entry;
    entry.insert(kScaleMode, m_displayController->scaleMode());
    entry.insert(kScaleFactor, m_displayController->scaleFactor());
    entry.insert(kPageMode, m_displayController->pageMode());
    entry.insert(kPageIndex, m_displayController->pageIndex());
    store.setMemberValue(filePath(), entry);
    store.save();
}

void DocumentDetail::restoreDisplayState()
{
    if (!m_displayController || !m_session->document())
        return;
    const DocumentOpenAction::Ptr openAction = documentOpenAction();

    int pageIndex = 0;
    {
        const Json store(AppPaths::writableFile(kDisplayStateFile), kDisplayStateSeparator);
        if (store.isValid() && store.object().contains(filePath()))
            pageIndex = store.memberValue(filePath()).toObject().value(kPageIndex).toInt(0);
    }

    // The open action's zoom, else the user's; a fit is measured by the view once it shows.
    const AppPreference* preference = AppPreference::instance();
    int scaleMode = std::max(0, DocumentActions::scaleModeOfFitType(preference->scaleMode()));
    int percent = int(preference->scale() * 100);
    int layout = preference->pdfPageLayout();
    if (openAction) {
        const int mode = DocumentActions::scaleModeOfDestination(openAction->fitType, openAction->zoom);
        if (mode >= 0) {
            scaleMode = mode;
            percent = int(openAction->zoom * 100);
        }
        pageIndex = openAction->pageNumber - 1;
        layout = m_session->document()->GetPageLayout();
    }
    if (m_session->document()->GetPageMode() == 4)
        scaleMode = 5;

    m_displayController->setScale(scaleMode, percent);
    m_displayController->setPageMode(unsigned(layout) <= 1 ? 3 : layout);
    m_displayController->setPageIndex(pageIndex);
}
