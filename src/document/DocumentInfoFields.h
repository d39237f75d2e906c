// The information fields of an open document's engine document, as the document offers them.
// Setters of OFD-only fields do nothing for a PDF document.
#pragma once

#include <kestrum/document.h>

#include <QPair>
#include <QString>

class DocumentSession;

class DocumentInfoFields {
public:
    // The session whose engine document is read; not owned.
    void setInfoSession(const DocumentSession* session) { m_session = session; }

    // The stored type; while none is stored, OFD for a path ending in ".ofd" (any case), else PDF.
    int documentType() const;

    QString creatorVersion() const;
    void setCreatorVersion(const QString& value);
    QString author() const;
    void setAuthor(const QString& value);
    QString creationDate() const;
    void setCreationDate(const QString& value);
    QString creator() const;
    QString keywords() const;
    void setKeywords(const QString& value);
    QString modDate() const;
    void setModDate(const QString& value);
    QString producer() const;
    QString subject() const;
    void setSubject(const QString& value);
    QString title() const;
    void setTitle(const QString& value);
    QString ofdCreatorVersion() const;
    QString docId() const;
    QString abstract() const;
    void setAbstract(const QString& value);
    QString docUsage() const;
    void setDocUsage(const QString& value);
    QString cover() const;
    void setCover(const QString& value);
    int customDataCount() const;
    // (name, value) of the entry.
    QPair<QString, QString> customData(int index) const;
    // An index equal to the count adds an entry.
    void setCustomData(int index, const QPair<QString, QString>& entry);
    void removeCustomData(int index);
    // Access by key ("Title", "Author", ...) for page scripts; unknown keys read empty.
    QString documentInfo(const QString& key) const;
    void setDocumentInfo(const QString& key, const QString& value);

private:
    nsKestrum::IPDFDocInfo* info() const;

    const DocumentSession* m_session = nullptr;
};
