// A document's questions and failures shown with the program's dialogs: the password prompt,
// the tip box and the standard save-file dialog. Callable from any thread; the dialogs run on
// the GUI thread while the caller waits.
#pragma once

#include "document/DocumentPrompts.h"

class DialogDocumentPrompts : public DocumentPrompts {
public:
    bool askPassword(const QString& title, bool wrong, QString* password) override;
    void showFailure(const QString& message) override;
    QString askSaveTarget(const QString& title, const QString& startPath, const QString& filter,
                          QString* selectedFilter) override;
};
