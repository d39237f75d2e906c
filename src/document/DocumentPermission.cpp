/*
 * Keeps the rights and validity dates of one document, read from the engine by load() and written
 * back by apply(). Two copies are held: the current values, which the setters change, and the
 * values last read or applied, which isChanged() compares them with. Changes of rights or period
 * follow one pattern: take permissions() before, change the state, then let signalChanges() report
 * the differences.
 */
#include "document/DocumentPermission.h"

#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"

#include <kestrum/document.h>

using nsKestrum::IOFDSecurity;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFSecurity;
using nsKestrum::PdfAutoPtr;

// Used for both parsing and formatting, so written dates can be read back. Without an AM/PM marker
// hh runs from 00 to 23.
const QString DocumentPermission::kDateFormat = QStringLiteral("yyyy/MM/dd hh:mm:ss");

namespace {

// OFD permission kinds in the order they are read and written, with their flags.
struct OfdKind {
    int kind;
    DocumentPermission::Permission flag;
};
// load() and apply() both walk this table, so a kind added here is read and written alike. Flags
// without a row, such as kCopy, are not granted by an OFD document.
const OfdKind kOfdKinds[] = {
    {0, DocumentPermission::kEdit},      {2, DocumentPermission::kPrint},
    {1, DocumentPermission::kExport},    {3, DocumentPermission::kAnnot},
    {5, DocumentPermission::kWatermark}, {4, DocumentPermission::kSignature},
};

// PDF permission word bits and the flags they grant.
struct PdfBit {
    qint32 bit;
    DocumentPermission::Permissions flags;
};
// One bit may grant several flags: 0x8 gives both editing and watermarking. kExport and kSignature
// have no bit; load() grants export whatever the word.
const PdfBit kPdfBits[] = {
    {0x4, DocumentPermission::kPrint},
    {0x8, DocumentPermission::kEdit | DocumentPermission::kWatermark},
    {0x10, DocumentPermission::kCopy},
    {0x20, DocumentPermission::kAnnot},
    {0x100, DocumentPermission::kFillForm},
    {0x200, DocumentPermission::kAccessiblity},
    {0x400, DocumentPermission::kAssemble},
    {0x800, DocumentPermission::kHighResPrint},
};

// Empty or unparsable text gives an invalid date, which periodHolds() takes as an open bound.
QDateTime parseDate(const QString& text)
{
    return QDateTime::fromString(text, DocumentPermission::kDateFormat);
}

// A null date becomes empty text, so an open bound is written as one and read back as one.
QString formatDate(const QDateTime& date)
{
    return date.isNull() ? QString() : date.toString(DocumentPermission::kDateFormat);
}

} // namespace

// The document is the QObject parent and so deletes this object. Nothing is permitted until load()
// has run or rights are set.
DocumentPermission::DocumentPermission(DocumentDetail* document) : QObject(document), m_document(document) {}

void DocumentPermission::load()
{
    // Taken before anything changes, so that signalChanges() can compare the old answers with the
    // new.
    const Permissions before = permissions();
    Permissions permissions;
    QDateTime start;
    QDateTime end;

    const PdfAutoPtr<IPDFDocument> document = m_document ? m_document->pdfDocument() : nullptr;
    if (document && m_document->isOfd()) {
        const PdfAutoPtr<IOFDSecurity> security(document->GetOfdSecurity());
        if (security) {
            for (const OfdKind& kind : kOfdKinds)
                permissions.setFlag(kind.flag, security->IsPermitted(kind.kind));
            start = parseDate(toQString(PdfAutoPtr<nsKestrum::IPDFByteString>(security->GetStartDate())));
            end = parseDate(toQString(PdfAutoPtr<nsKestrum::IPDFByteString>(security->GetEndDate())));
        }
    } else if (document) {
        const PdfAutoPtr<IPDFSecurity> security(document->GetPdfSecurity());
        if (security) {
            const qint32 word = security->GetPermissions();
            if (word == -1) {
                // 0x7ef is every flag except kSignature (0x10).
                permissions = Permissions(0x7ef);
            } else {
                // Example: the word 0x14 has bits 0x4 and 0x10, so the result is kExport, kPrint
                // and kCopy, or 0x46.
                permissions = kExport;
                for (const PdfBit& bit : kPdfBits) {
                    if (word & bit.bit)
                        permissions |= bit.flags;
                }
            }
        }
    }

    m_permissions = m_readPermissions = permissions;
    m_startDate = m_readStartDate = start;
    m_endDate = m_readEndDate = end;
    m_inPeriod = periodHolds(m_startDate, m_endDate, QDateTime::currentDateTime());
    // Signals go out last, so that slots already see the new rights, dates and period.
    signalChanges(before);
}

bool DocumentPermission::periodHolds(const QDateTime& start, const QDateTime& end, const QDateTime& now)
{
    if (start.isValid() && now < start)
        return false;
    // Both bounds belong to the period: a moment equal to the start or the end still counts as
    // inside.
    return !end.isValid() || now <= end;
}

void DocumentPermission::checkPeriod()
{
    const Permissions before = permissions();
    m_inPeriod = periodHolds(m_startDate, m_endDate, QDateTime::currentDateTime());
    signalChanges(before);
}

void DocumentPermission::setStoredPermissions(Permissions permissions)
{
    const Permissions before = this->permissions();
    m_permissions = permissions;
    signalChanges(before);
}

// Compares the rights in force, not the stored ones, so a change made outside the period emits
// nothing. Flags beyond these six have no signal.
void DocumentPermission::signalChanges(Permissions before)
{
    const Permissions now = permissions();
    const auto changed = [&](Permission flag) { return before.testFlag(flag) != now.testFlag(flag); };
    if (changed(kEdit))
        emit editableChanged(isEditable());
    if (changed(kExport))
        emit exportableChanged(isExportable());
    if (changed(kPrint))
        emit printableChanged(isPrintable());
    if (changed(kAnnot))
        emit annotableChanged(isAnnotable());
    if (changed(kSignature))
        emit signaturableChanged(isSignaturable());
    if (changed(kWatermark))
        emit watermarkableChanged(isWatermarkable());
}

void DocumentPermission::setFlag(Permission flag, bool enable)
{
    // Starts from the stored rights, since permissions() is empty outside the period and would
    // wipe the other flags.
    Permissions permissions = m_permissions;
    permissions.setFlag(flag, enable);
    setStoredPermissions(permissions);
}

void DocumentPermission::setEditable(bool enable) { setFlag(kEdit, enable); }
void DocumentPermission::setExportable(bool enable) { setFlag(kExport, enable); }
void DocumentPermission::setPrintable(bool enable) { setFlag(kPrint, enable); }
void DocumentPermission::setAnnotable(bool enable) { setFlag(kAnnot, enable); }
void DocumentPermission::setSignaturable(bool enable) { setFlag(kSignature, enable); }
void DocumentPermission::setWatermarkable(bool enable) { setFlag(kWatermark, enable); }

// Compares values, so a right switched off and on again does not count as a change.
bool DocumentPermission::isChanged() const
{
    return m_permissions != m_readPermissions || m_startDate != m_readStartDate
        || m_endDate != m_readEndDate;
}

bool DocumentPermission::apply()
{
    if (!isChanged())
        return false;

    const PdfAutoPtr<IPDFDocument> document = m_document ? m_document->pdfDocument() : nullptr;
    if (document && m_document->isOfd()) {
        const PdfAutoPtr<IOFDSecurity> security(document->GetOfdSecurity());
        if (security) {
            for (const OfdKind& kind : kOfdKinds)
                security->SetPermitted(kind.kind, m_permissions.testFlag(kind.flag));
            security->SetStartDate(toPdfByteString(formatDate(m_startDate)).get());
            security->SetEndDate(toPdfByteString(formatDate(m_endDate)).get());
        }
    }

    m_readPermissions = m_permissions;
    m_readStartDate = m_startDate;
    m_readEndDate = m_endDate;
    // The date setters only store their value, so new dates take effect on the rights here or at
    // the next checkPeriod().
    checkPeriod();
    return true;
}
