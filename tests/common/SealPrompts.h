// Answers a document's password questions (seal passwords among them) from a queue; none
// left: cancelled. Counts the questions.
#pragma once

#include "document/DocumentPrompts.h"

#include <QString>

#include <deque>

class SealPrompts : public DocumentPrompts {
public:
    void answer(const QString& password) { m_answers.push_back(password); }
    int asked() const { return m_asked; }
    bool askPassword(const QString&, bool, QString* password) override
    {
        ++m_asked;
        if (m_answers.empty())
            return false;
        *password = m_answers.front();
        m_answers.pop_front();
        return true;
    }
    void showFailure(const QString&) override {}
    QString askSaveTarget(const QString&, const QString&, const QString&, QString*) override { return {}; }

private:
    std::deque<QString> m_answers;
    int m_asked = 0;
};
