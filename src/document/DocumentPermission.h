#pragma once

#include <QDateTime>
#include <QObject>

class DocumentDetail;

// What the user may do with one open document, and for OFD the period in which those rights
// hold. Read from the engine document by load(); written back by apply(). Outside the period
// (now before the start or after the end, local time; a null date is an open bound) every
// getter answers false, while the stored rights stay as they are and are what apply() writes.
class DocumentPermission : public QObject {
    Q_OBJECT
public:
    enum Permission : quint32 {
        kEdit = 0x1,
        kExport = 0x2,
        kPrint = 0x4,
        kAnnot = 0x8,
        kSignature = 0x10,
        kWatermark = 0x20,
        kCopy = 0x40,
        kFillForm = 0x80,
        kAccessiblity = 0x100,
        kAssemble = 0x200,
        kHighResPrint = 0x400,
    };
    Q_DECLARE_FLAGS(Permissions, Permission)
    Q_FLAG(Permissions)

    // Text of the OFD validity dates exchanged with the engine.
    static const QString kDateFormat;

    explicit DocumentPermission(DocumentDetail* document);

    // Reads rights and dates from the document's engine document; without an engine document
    // or a security object nothing is permitted.
    void load();

    // The rights in force now: none outside the period.
    Permissions permissions() const { return m_inPeriod ? m_permissions : Permissions(); }
    // The rights as the document stores them, whatever the period.
    Permissions storedPermissions() const { return m_permissions; }
    // Replaces the stored rights; signals the getters whose answer changes.
    void setStoredPermissions(Permissions permissions);

    bool isEditable() const { return permissions().testFlag(kEdit); }
    bool isExportable() const { return permissions().testFlag(kExport); }
    bool isPrintable() const { return permissions().testFlag(kPrint); }
    bool isAnnotable() const { return permissions().testFlag(kAnnot); }
    bool isSignaturable() const { return permissions().testFlag(kSignature); }
    bool isWatermarkable() const { return permissions().testFlag(kWatermark); }

    void setEditable(bool enable);
    void setExportable(bool enable);
    void setPrintable(bool enable);
    void setAnnotable(bool enable);
    void setSignaturable(bool enable);
    void setWatermarkable(bool enable);

    QDateTime startDate() const { return m_startDate; }
    QDateTime endDate() const { return m_endDate; }
    void setStartDate(const QDateTime& date) { m_startDate = date; }
    void setEndDate(const QDateTime& date) { m_endDate = date; }

    // Whether now lies in the period of the current dates (as last checked).
    bool isInPeriod() const { return m_inPeriod; }
    // Checks the period against the clock; signals the getters whose answer changes.
    void checkPeriod();
    static bool periodHolds(const QDateTime& start, const QDateTime& end, const QDateTime& now);

    bool isChanged() const;
    // Writes the changed rights and dates into an OFD engine document (nothing for PDF) and
    // takes them as the read values, then checks the period; false when nothing had changed.
    bool apply();

signals:
    void editableChanged(bool enable);
    void printableChanged(bool enable);
    void exportableChanged(bool enable);
    void annotableChanged(bool enable);
    void watermarkableChanged(bool enable);
    void signaturableChanged(bool enable);

private:
    void setFlag(Permission flag, bool enable);
    void signalChanges(Permissions before);

    DocumentDetail* m_document;
    QDateTime m_startDate;
    QDateTime m_endDate;
    QDateTime m_readStartDate;
    QDateTime m_readEndDate;
    Permissions m_permissions;
    Permissions m_readPermissions;
    bool m_inPeriod = true;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DocumentPermission::Permissions)
