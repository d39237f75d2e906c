#pragma once

#include <QDateTime>
#include <QObject>

class DocumentDetail;

// What the user may do with one open document, and for OFD the period in which those rights
// hold. Read from the engine document by load(); written back by apply().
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

    Permissions permissions() const { return m_permissions; }

    bool isEditable() const { return m_permissions.testFlag(kEdit); }
    bool isExportable() const { return m_permissions.testFlag(kExport); }
    bool isPrintable() const { return m_permissions.testFlag(kPrint); }
    bool isAnnotable() const { return m_permissions.testFlag(kAnnot); }
    bool isSignaturable() const { return m_permissions.testFlag(kSignature); }
    bool isWatermarkable() const { return m_permissions.testFlag(kWatermark); }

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

    bool isChanged() const;
    // Writes the changed rights and dates into an OFD engine document (nothing for PDF) and
    // takes them as the read values; false when nothing had changed.
    bool apply();

signals:
    void editableChanged(bool enable);
    void printableChanged(bool enable);
    void exportableChanged(bool enable);
    void annotableChanged(bool enable);
    void watermarkableChanged(bool enable);
    void signaturableChanged(bool enable);

private:
    bool setFlag(Permission flag, bool enable);

    DocumentDetail* m_document;
    QDateTime m_startDate;
    QDateTime m_endDate;
    QDateTime m_readStartDate;
    QDateTime m_readEndDate;
    Permissions m_permissions;
    Permissions m_readPermissions;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DocumentPermission::Permissions)
