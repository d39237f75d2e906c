// A window with the document area over real documents, for the side panels, and the answering
// of the message boxes they open.
#pragma once

#include "TestWaits.h"
#include "../window/WindowTestSupport.h"
#include "../engine/OfdTestSupport.h"

#include "app/Application.h"
#include "document/DocumentWorker.h"
#include "panels/NavigationBar.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentMainView.h"
#include "widgets/DialogBase.h"
#include "window/DocumentArea.h"
#include "window/LeftSideBar.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QVBoxLayout>

#include <algorithm>

namespace paneltest {

// The PDF encrypted by qpdf: readable without a password, with the given restrictions
// ("--modify=none", ...). Empty when qpdf fails.
inline QByteArray restrictedPdf(const QByteArray& pdf, const QStringList& restrictions)
{
    const QString plain = QDir::current().filePath(QStringLiteral("plain.pdf"));
    const QString locked = QDir::current().filePath(QStringLiteral("locked.pdf"));
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return QByteArray();
    file.close();
    const QStringList arguments = QStringList{QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                              QStringLiteral("256")}
                                  + restrictions + QStringList{QStringLiteral("--"), plain, locked};
    if (QProcess::execute(QStringLiteral("qpdf"), arguments) != 0)
        return QByteArray();
    QFile lockedFile(locked);
    return lockedFile.open(QIODevice::ReadOnly) ? lockedFile.readAll() : QByteArray();
}

// Records every message box (its label texts joined by "|") that shows while it lives and
// presses the button with the next answer's text, or the first button when none is left.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QStringList answers = {}) : m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<MessageBoxBase*>(widget);
                if (!box || !box->isVisible() || m_handled.contains(box))
                    continue;
                m_handled.insert(box);
                QStringList texts;
                for (QLabel* label : box->findChildren<QLabel*>()) {
                    if (!label->text().isEmpty())
                        texts << label->text();
                }
                m_boxes << texts.join(QLatin1Char('|'));
                const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
                const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
                for (QPushButton* button : buttons) {
                    if (answer.isEmpty() || button->text() == answer) {
                        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
                        break;
                    }
                }
            }
        });
        m_timer.start(10);
    }
    QStringList boxes() const { return m_boxes; }

private:
    QTimer m_timer;
    QStringList m_answers;
    QStringList m_boxes;
    QSet<QObject*> m_handled;
};

// What a file dialog showed: its folder, the name typed in it, its filters and the names it
// listed.
struct FileDialogSeen {
    QString folder;
    QString typedName;
    QStringList filters;
    QStringList listed;
};

// Answers the file dialogs that show while it lives, once each lists every name of waitFor (or
// after the state timeout's worth of polls): records what it shows, then types answer and presses Return, or cancels
// when answer is empty.
class FileDialogAnswerer : public QObject {
public:
    explicit FileDialogAnswerer(QString answer, QStringList waitFor = {})
        : m_answer(std::move(answer)), m_waitFor(std::move(waitFor))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    QList<FileDialogSeen> seen() const { return m_seen; }

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            // The folder is read in the background: its names come a little later.
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QStringList names;
            for (int row = 0; list && row < list->model()->rowCount(list->rootIndex()); ++row)
                names << list->model()->index(row, 0, list->rootIndex()).data().toString();
            const bool all = std::all_of(m_waitFor.begin(), m_waitFor.end(),
                                         [&names](const QString& name) { return names.contains(name); });
            if (!all && ++m_polls < testwait::kStateTimeout / 20)
                return;
            m_polls = 0;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            names.sort();
            m_seen << FileDialogSeen{dialog->directory().absolutePath(), name->text(), dialog->nameFilters(), names};
            if (m_answer.isEmpty()) {
                dialog->reject();
                return;
            }
            name->setText(m_answer);
            QTest::keyClick(name, Qt::Key_Return);
        }
    }

    QTimer m_timer;
    QString m_answer;
    QStringList m_waitFor;
    QList<FileDialogSeen> m_seen;
    int m_polls = 0;
};

// A 1200 x 800 window whose document area shows the documents opened through it.
class PanelWindow {
public:
    PanelWindow()
    {
        window = std::make_unique<WindowContext>(nullptr);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new DocumentStackedWidget(window.get());
        layout->addWidget(area);
        window->resize(1200, 800);
        window->show();
    }
    ~PanelWindow()
    {
        window->closeAllDocuments();
        window.reset();
    }

    // Opens a copy of the fixture (a path under the shared fixtures) or writes the bytes to a
    // file of that name; null on failure.
    DocumentDetail* open(const QString& name, const QString& fixture, const QByteArray& bytes = QByteArray())
    {
        const QString path = QDir::current().absoluteFilePath(name);
        QFile::remove(path);
        if (!fixture.isEmpty()) {
            if (!QFile::copy(windowtest::fixture(fixture.toUtf8().constData()), path))
                return nullptr;
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return nullptr;
        }
        const QList<DocumentDetail*> opened = windowtest::openAndWait(window.get(), {path});
        DocumentDetail* document = opened.value(0);
        if (document && !QTest::qWaitFor([&] { return view(document) && view(document)->currentPageItem(); },
                                         testwait::kStateTimeout))
            return nullptr;
        return document;
    }

    DocumentItemWidget* page(DocumentDetail* document) const { return area->itemWidget(document); }
    NavigationBar* bar(DocumentDetail* document) const { return page(document)->navigationBar(); }
    DocumentGraphicsView* view(DocumentDetail* document) const
    {
        DocumentItemWidget* item = page(document);
        return item ? item->mainView()->documentView() : nullptr;
    }
    PageGraphicsItem* pageItem(DocumentDetail* document, int index) const
    {
        return qobject_cast<DocumentGraphicsScene*>(document->scene())->pageItem(index);
    }
    // Brings the panel of the role forward through the side bar's button.
    void showRole(DocumentDetail* document, LeftSideBar::Role role) const
    {
        page(document)->leftSideBar()->roleButton(role)->click();
    }

    std::unique_ptr<WindowContext> window;
    DocumentStackedWidget* area = nullptr;
};

} // namespace paneltest

#define LEXVANE_PANEL_TEST_MAIN(TestClass)                                                         \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        Application app(argc, argv);                                                               \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
