// Keys after the watermark manager under a window manager, as on any desktop: the manager hides
// itself before it applies, the progress window runs meanwhile, and the keys the keyboard gives
// then reach the main window. The window manager is started before the application, which
// reads what it supports once; keys go through the X server.
#include "WindowManager.h"
#include "WatermarkMenuSupport.h"

#include "app/Application.h"
#include "document/WatermarkInfo.h"
#include "history/UndoStack.h"
#include "protection/WatermarkLibrary.h"

#include <QtTest>

using namespace windowtest;

class WindowManagerKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keysReachTheWindowAfterTheWatermarkManager_data();
    void keysReachTheWindowAfterTheWatermarkManager();

private:
    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
};

void WindowManagerKeysTest::initTestCase()
{
    m_worker.start();
    m_window = new MainWindow(nullptr);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
}

void WindowManagerKeysTest::cleanupTestCase()
{
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_worker.stop();
}

void WindowManagerKeysTest::keysReachTheWindowAfterTheWatermarkManager_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("deleting"); // else adding
    QTest::newRow("add, PDF") << QStringLiteral("pdf/pdflatex-4-pages.pdf") << false;
    QTest::newRow("add, OFD") << QStringLiteral("ofd/helloworld.ofd") << false;
    QTest::newRow("edit and delete, PDF") << QStringLiteral("pdf/pdflatex-4-pages.pdf") << true;
    QTest::newRow("edit and delete, OFD") << QStringLiteral("ofd/helloworld.ofd") << true;
}

// Ctrl+Z undoes the watermark step, Ctrl+Y redoes it and Ctrl+S saves.
void WindowManagerKeysTest::keysReachTheWindowAfterTheWatermarkManager()
{
    QFETCH(QString, file);
    QFETCH(bool, deleting);
    sampleWatermarkLibrary();
    const QString path = copyFixture(file.toUtf8().constData(), QString::fromLatin1(QTest::currentDataTag())
                                                                    .replace(QLatin1Char(' '), QLatin1Char('-'))
                                                                    .remove(QLatin1Char(',')) +
                                                                QLatin1Char('.') + QFileInfo(file).suffix());
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    DocumentDetail* document = documents.first();
    QVERIFY(xdesktop::WindowManager::activate(m_window));
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_window));

    // The step is in, its pages drawn, and no modal window is left.
    const auto applied = [document] { return !document->isInputBlocked() && !QApplication::activeModalWidget(); };
    QVERIFY(runWatermarkEntry(m_window, 0, applyFirstTemplate));
    QCOMPARE(document->undoStack()->count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(applied(), testwait::kStateTimeout);
    if (deleting) {
        QSignalSpy saved(document, &DocumentDetail::savedNotify);
        document->save(false);
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(applied(), testwait::kStateTimeout);
        QVERIFY(runWatermarkEntry(m_window, 1, deleteFirstWatermark));
        QCOMPARE(document->undoStack()->count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(applied(), testwait::kStateTimeout);
    }
    // The window manager holds the window active again.
    QTRY_COMPARE_WITH_TIMEOUT(xdesktop::activeWindow(), m_window->winId(), testwait::kStateTimeout);

    QVERIFY(document->canUndo());
    QVERIFY(xdesktop::pressKeys(QStringLiteral("ctrl+z")));
    QTRY_VERIFY_WITH_TIMEOUT(!document->canUndo(), testwait::kStateTimeout);
    // Undo and redo run the progress window too.
    QTRY_VERIFY_WITH_TIMEOUT(applied(), testwait::kStateTimeout);
    QVERIFY(xdesktop::pressKeys(QStringLiteral("ctrl+y")));
    QTRY_VERIFY_WITH_TIMEOUT(document->canUndo(), testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(applied(), testwait::kStateTimeout);
    QSignalSpy saved(document, &DocumentDetail::savedNotify);
    QVERIFY(xdesktop::pressKeys(QStringLiteral("ctrl+s")));
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);

    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

int main(int argc, char* argv[])
{
    // Before the application: it asks the window manager what it supports as it connects.
    xdesktop::WindowManager windowManager;
    if (!windowManager.start()) {
        qCritical("openbox did not start");
        return 1;
    }
    Application app(argc, argv);
    WindowManagerKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_windowmanagerkeys.moc"
