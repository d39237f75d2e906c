#pragma once

#include "TestWaits.h"
#include "dialogs/CloseFileMessageBox.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorkerThread.h"
#include "widgets/MessageBoxes.h"
#include "window/WindowContext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUndoCommand>
#include <QUrl>
#include <QtTest>

namespace windowtest {

// The document worker on a thread of its own, started as the application starts it.
class WorkerThread {
public:
    void start()
    {
        qRegisterMetaType<DocumentDetail*>("DocumentDetail*");
        startDocumentWorker(&m_thread);
    }
    void stop() { stopDocumentWorker(&m_thread); }

private:
    QThread m_thread;
};

inline QString fixture(const char* name)
{
    return QStringLiteral(LEXVANE_FIXTURES_DIR "/") + QLatin1String(name);
}

// A copy of the fixture in the working folder, which a test may change and save.
inline QString copyFixture(const char* name, const QString& copyName)
{
    const QString target = QDir::current().absoluteFilePath(copyName);
    QFile::remove(target);
    if (!QFile::copy(fixture(name), target))
        return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// Dates the file back, so that a later write shows in its modification time.
inline void ageFile(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime);
}

// Answers every close prompt that shows while it lives with the buttons in order (object
// names "accept", "reject", "cancel"), keeping the prompt texts; closes every tip box and keeps
// its texts.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QStringList closeAnswers = {}) : m_answers(std::move(closeAnswers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }

    QStringList tips() const { return m_tips; }
    // The icon each tip showed: "informationIcon" or "warningIcon".
    QStringList tipIcons() const { return m_tipIcons; }
    QStringList prompts() const { return m_prompts; }
    // Button texts of the last close prompt, in their order.
    QStringList promptButtons() const { return m_buttons; }

private:
    static QString labelTexts(QWidget* box)
    {
        QStringList texts;
        for (QLabel* label : box->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    }

    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* tip = qobject_cast<TipMessageBox*>(widget)) {
                m_tips << labelTexts(tip);
                QLabel* icon = tip->findChild<QLabel*>(QStringLiteral("informationIcon"));
                m_tipIcons << (icon ? icon->objectName() : QStringLiteral("warningIcon"));
                tip->close();
            } else if (auto* prompt = qobject_cast<CloseFileMessageBox*>(widget)) {
                m_prompts << labelTexts(prompt);
                m_buttons.clear();
                for (QPushButton* button : prompt->findChildren<QPushButton*>()) {
                    static const QStringList rowNames = {QStringLiteral("cancel"), QStringLiteral("reject"),
                                                         QStringLiteral("accept")};
                    if (rowNames.contains(button->objectName()))
                        m_buttons << button->text();
                }
                const QString answer = m_answers.isEmpty() ? QStringLiteral("cancel") : m_answers.takeFirst();
                if (answer == QLatin1String("close")) {
                    if (auto* close = prompt->findChild<QToolButton*>(QStringLiteral("closeBtn")))
                        close->click();
                } else if (auto* button = prompt->findChild<QPushButton*>(answer)) {
                    button->click();
                }
            }
        }
    }

    QTimer m_timer;
    QStringList m_answers;
    QStringList m_tips;
    QStringList m_tipIcons;
    QStringList m_prompts;
    QStringList m_buttons;
};

// While it lives, presses the button showing text on every visible box of type Box, and keeps
// the label texts of the boxes it answered.
template <class Box>
class ButtonPresser : public QObject {
public:
    explicit ButtonPresser(QString text) : m_text(std::move(text))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<Box*>(widget);
                if (!box || !box->isVisible())
                    continue;
                QStringList texts;
                for (QLabel* label : box->template findChildren<QLabel*>())
                    texts << label->text();
                m_texts << texts.join(QLatin1Char('|'));
                for (QPushButton* button : box->template findChildren<QPushButton*>())
                    if (button->text() == m_text) {
                        button->click();
                        break;
                    }
            }
        });
        m_timer.start(20);
    }
    QStringList texts() const { return m_texts; }

private:
    QString m_text;
    QTimer m_timer;
    QStringList m_texts;
};

// Stands in for the desktop's URL handler and keeps the URLs it is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl& url) { urls << url; }
};

// Opens the paths and waits for every open result.
inline QList<DocumentDetail*> openAndWait(WindowContext* window, const QStringList& paths)
{
    QSignalSpy opened(window, &WindowContext::documentOpened);
    window->openDocuments(paths);
    if (!QTest::qWaitFor([&] { return opened.count() >= paths.size(); }, testwait::kStateTimeout))
        return {};
    QList<DocumentDetail*> documents;
    for (const QList<QVariant>& args : opened)
        documents << args.first().value<DocumentDetail*>();
    return documents;
}

// Gives the document an unsaved change.
inline void modify(DocumentDetail* document)
{
    document->pushCommand(new QUndoCommand(QStringLiteral("edit")));
}

} // namespace windowtest
