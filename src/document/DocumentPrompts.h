// What an open document asks of its user: passwords, save targets, and failures to
// acknowledge. The window supplies an implementation with its dialogs; tests supply their own.
#pragma once

#include <QString>

class DocumentPrompts {
public:
    virtual ~DocumentPrompts();

    // The password typed into a prompt titled title; false when the user cancelled. wrong adds
    // a line saying that the password given last was wrong.
    virtual bool askPassword(const QString& title, bool wrong, QString* password) = 0;
    // Shows a failure and returns once the user has acknowledged it.
    virtual void showFailure(const QString& message) = 0;
    // The file chosen to save to, and the filter selected with it; empty when cancelled.
    virtual QString askSaveTarget(const QString& title, const QString& startPath, const QString& filter,
                                  QString* selectedFilter) = 0;

    // The prompts of documents that were given none. Without them nothing is shown and every
    // question counts as cancelled.
    static DocumentPrompts* fallback();
    static void setFallback(DocumentPrompts* prompts);
};
