// A document's questions and failures shown with the program's dialogs: the password prompt,
// the tip box and the standard save-file dialog. Callable from any thread; the dialogs run on
// the GUI thread while the caller waits. The password prompt ends with the owner (the window whose
// documents ask), answering no.
#pragma once

#include "document/DocumentPrompts.h"

#include <QObject>
#include <QPointer>

class DialogDocumentPrompts : public DocumentPrompts {
public:
    explicit DialogDocumentPrompts(QObject* owner = nullptr) : m_owner(owner) {}

    bool askPassword(const QString& title, bool wrong, QString* password) override;
    void showFailure(const QString& message) override;
    QString askSaveTarget(const QString& title, const QString& startPath, const QString& filter,
                          QString* selectedFilter) override;

private:
    QPointer<QObject> m_owner;
};
