#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "app/Startup.h"
#include "document/DocumentDetail.h"
#include "ofd/OFDDocBodyState.h"
#include "widgets/MessageBoxes.h"
#include "window/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(LEXVANE_FIXTURES_DIR "/") + QLatin1String(name);
}

// Closes every tip box that shows while it lives and keeps the texts they showed.
class TipBoxCloser : public QObject {
public:
    TipBoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<TipMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                QStringList texts;
                for (QLabel* label : box->findChildren<QLabel*>())
                    texts << label->text();
                m_texts << texts.join(QLatin1Char('|'));
                box->close();
            }
        });
        m_timer.start(20);
    }

    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

int bodyState(DocumentDetail* document)
{
    const QSharedPointer<OFDDocBodyState> state =
        OFDDocBodyStateManager::instance()->docBodyState(document->currentDocBodyPath());
    return state ? int(state->state()) : -1;
}

bool historyHas(const QString& path)
{
    for (const FileHistoryItem& item : FileHistoryRecorder::instance()->records()) {
        if (item.path == path)
            return true;
    }
    return false;
}

} // namespace

class WindowContextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensDocumentsInOrder();
    void refusesAnOpenDocument();
    void failedOpenIsNotKept_data();
    void failedOpenIsNotKept();
    void emptyPathCreatesNothing();
    void relaysOnlyTheActiveDocument();
    void closingAllDocuments();

private:
    QThread m_workerThread;
    MainWindow* m_window = nullptr;
};

void WindowContextTest::initTestCase()
{
    qRegisterMetaType<DocumentDetail*>("DocumentDetail*");
    startDocumentWorker(&m_workerThread);
    m_window = new MainWindow(nullptr);
    m_window->show();
}

void WindowContextTest::cleanupTestCase()
{
    delete m_window;
    stopDocumentWorker(&m_workerThread);
}

void WindowContextTest::opensDocumentsInOrder()
{
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    QSignalSpy active(m_window, &WindowContext::activeDocumentChanged);
    const QString ofd = fixture("ofd/helloworld.ofd");
    const QString pdf = fixture("pdf/pdflatex-4-pages.pdf");
    m_window->openDocuments({ofd, pdf});
    // The outcome arrives later; until then the window owns nothing.
    QCOMPARE(m_window->documentCount(), 0);
    QVERIFY(historyHas(ofd));
    QVERIFY(historyHas(pdf));

    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, 20000);
    const QList<DocumentDetail*> documents = m_window->documents();
    QCOMPARE(documents.size(), 2);
    QCOMPARE(documents.at(0)->filePath(), ofd);
    QCOMPARE(documents.at(1)->filePath(), pdf);
    QVERIFY(documents.at(0)->id() > 0);
    QCOMPARE(documents.at(1)->id(), documents.at(0)->id() + 1);
    QCOMPARE(m_window->activeDocument(), documents.at(1));
    QCOMPARE(active.count(), 2);
    QCOMPARE(m_window->findDocument(ofd), documents.at(0));
    // The OFD's body is shown in a background tab now.
    QCOMPARE(bodyState(documents.at(0)), int(OFDDocBodyState::kOpen));
    QCOMPARE(m_window->findDocument(QDir(fixture("ofd")).filePath("./helloworld.ofd")), nullptr);
}

void WindowContextTest::refusesAnOpenDocument()
{
    const QString ofd = fixture("ofd/helloworld.ofd");
    DocumentDetail* open = m_window->findDocument(ofd);
    QVERIFY(open);
    QSignalSpy forward(m_window, &WindowContext::changeDocumentItem);
    QSignalSpy opened(m_window, &WindowContext::documentOpened);

    TipBoxCloser closer;
    m_window->openDocument(ofd, false);
    QCOMPARE(closer.texts().size(), 1);
    QVERIFY(closer.texts().first().contains(QStringLiteral("文档已经打开了")));
    QCOMPARE(forward.count(), 1);
    QCOMPARE(forward.first().first().value<DocumentDetail*>(), open);
    QTest::qWait(200);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(m_window->documentCount(), 2);
}

void WindowContextTest::failedOpenIsNotKept_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file") << "x.txt" << QByteArray("plain text") << QStringLiteral("打开文件失败, 文件格式错误");
    QTest::newRow("ofd that is no zip") << "x.ofd" << QByteArray("%PDF-1.4 not a package")
                                        << QStringLiteral("打开文件失败, 文件格式错误");
    QTest::newRow("missing file") << "missing.pdf" << QByteArray() << QStringLiteral("打开文件失败:");
}

void WindowContextTest::failedOpenIsNotKept()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    const QString path = QDir::current().absoluteFilePath(fileName);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const int before = m_window->documentCount();
    QSignalSpy opened(m_window, &WindowContext::documentOpened);

    TipBoxCloser closer;
    m_window->openDocument(path, false);
    QTRY_COMPARE_WITH_TIMEOUT(closer.texts().size(), 1, 20000);
    QVERIFY2(closer.texts().first().contains(message), qPrintable(closer.texts().first()));
    if (content.isEmpty())
        QVERIFY(closer.texts().first().contains(path));
    QTest::qWait(200);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(m_window->documentCount(), before);
    QVERIFY(!m_window->findDocument(path));
    // The path was recorded when the open began and stays in the history.
    QVERIFY(historyHas(path));
}

void WindowContextTest::emptyPathCreatesNothing()
{
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    const int records = FileHistoryRecorder::instance()->records().size();
    m_window->openDocument(QString(), false);
    QTest::qWait(100);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(FileHistoryRecorder::instance()->records().size(), records);
}

void WindowContextTest::relaysOnlyTheActiveDocument()
{
    const QList<DocumentDetail*> documents = m_window->documents();
    QCOMPARE(documents.size(), 2);
    DocumentDetail* first = documents.at(0);
    DocumentDetail* second = documents.at(1);

    QSignalSpy active(m_window, &WindowContext::activeDocumentChanged);
    m_window->setActiveDocument(second);
    QCOMPARE(active.count(), 0);

    m_window->setActiveDocument(first);
    QCOMPARE(active.count(), 1);
    QCOMPARE(bodyState(first), int(OFDDocBodyState::kActive));
    QSignalSpy clean(m_window, &WindowContext::cleanChanged);
    emit second->cleanChanged(false);
    QCOMPARE(clean.count(), 0);
    emit first->cleanChanged(false);
    QCOMPARE(clean.count(), 1);

    m_window->setActiveDocument(nullptr);
    QCOMPARE(active.count(), 2);
    QCOMPARE(bodyState(first), int(OFDDocBodyState::kOpen));
    QCOMPARE(active.last().first().value<DocumentDetail*>(), nullptr);
    emit first->cleanChanged(true);
    QCOMPARE(clean.count(), 1);
    m_window->setActiveDocument(second);
}

void WindowContextTest::closingAllDocuments()
{
    QSignalSpy closed(m_window, &WindowContext::documentClosed);
    QSignalSpy active(m_window, &WindowContext::activeDocumentChanged);
    QPointer<DocumentDetail> first = m_window->documents().at(0);
    QVERIFY(!m_window->removeDocument(nullptr));

    QVERIFY(m_window->closeAllDocuments());
    QCOMPARE(closed.count(), 2);
    QCOMPARE(m_window->documentCount(), 0);
    QCOMPARE(m_window->activeDocument(), nullptr);
    QCOMPARE(active.last().first().value<DocumentDetail*>(), nullptr);
    QVERIFY(first.isNull());
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    WindowContextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowcontext.moc"
