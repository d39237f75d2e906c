// Saving an open document in place and under a new name: the session writes, the sequence
// keeps the document's state word and undo stack in step and reports through its signals.
#pragma once

#include <QObject>
#include <QString>

class DocumentDetail;
class DocumentSession;
class DocumentState;

class DocumentSaveSequence : public QObject {
    Q_OBJECT
public:
    // A child of document, which outlives neither session nor state.
    DocumentSaveSequence(DocumentDetail* document, DocumentSession* session, DocumentState* state);

    void save(bool showProgress);
    void saveAs();
    void syncSaveAs(const QString& path);
    void saveAsWithName(const QString& suggestedPath);
    bool saveNewDocument();
    // In place, blocking, saying nothing; on failure *failure (when given) holds what the user
    // is to be told, empty when the caller's own words do.
    bool saveOriginOFD(QString* failure = nullptr);

signals:
    void savedNotify();
    void progressChanged(const QString& text, float value, float minimum, float maximum);
    void progressFinished();
    void savingStarted();
    void savingFinished();
    void savedAsNotify(const QString& oldPath, const QString& newPath);

private:
    // error: the errno value of a failed write's cause, 0 when not known.
    void handleSaveResult(int result, quint32 previousState, int error);
    // The first save under a chosen name: written to target, then continued there.
    bool saveToChosenTarget(const QString& target, quint32 previousState);

    DocumentDetail* m_document;
    DocumentSession* m_session;
    DocumentState* m_state;
};
