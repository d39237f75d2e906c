// Exports that end early: the dialog or the document closed mid-export, broken input, no room.
#include "ExportTestSupport.h"

#include "export/ExportOutput.h"

#include <QStorageInfo>
#include <QtTest>

using namespace exporttest;
using Type = ExportInterface::ExportType;

namespace {

// Mounted by scripts/test.sh (as root) with 1 MiB; absent elsewhere.
const QString kFullDisk = QStringLiteral("/tmp/lexvane-full-disk");

} // namespace

class ExportLifetimeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void init()
    {
        QFile::remove(QStringLiteral("plain"));
        for (const QString& name : QDir::current().entryList(QDir::AllDirs | QDir::NoDotAndDotDot)) {
            QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(name).removeRecursively();
        }
        m_window = std::make_unique<paneltest::PanelWindow>();
    }
    void cleanup()
    {
        m_window.reset();
        QFile::remove(kFullDisk + QStringLiteral("/filler"));
        QDir(kFullDisk + QStringLiteral("/result")).removeRecursively();
    }

    void destroyedAsItStarts_data();
    void destroyedAsItStarts();
    void closingMidExport_data();
    void closingMidExport();
    void cancelOnceTheOutputIsComplete_data();
    void cancelOnceTheOutputIsComplete();
    void brokenInputFails_data();
    void brokenInputFails();

private:
    windowtest::WorkerThread m_worker;
    std::unique_ptr<paneltest::PanelWindow> m_window;
};

void ExportLifetimeTest::destroyedAsItStarts_data()
{
    QTest::addColumn<Type>("type");
    const QMetaEnum types = QMetaEnum::fromType<Type>();
    for (int i = 0; i < types.keyCount(); ++i)
        QTest::newRow(types.key(i)) << Type(types.value(i));
}

void ExportLifetimeTest::destroyedAsItStarts()
{
    QFETCH(Type, type);
    // Named so that no proposed output is the document's own file.
    DocumentDetail* document = m_window->open(QStringLiteral("short.final.pdf"), QString(), pagesPdf(3));
    QVERIFY(document);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/short")));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QPointer<ExportInterface> conversion = dialog->conversion();
    QVERIFY(conversion);
    // Whether or not its thread has entered run yet, the thread ends and the dialog goes.
    delete dialog.data();
    QVERIFY(!conversion);
}

void ExportLifetimeTest::closingMidExport_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("way"); // "closeBtn", "cancelConvert" or "document"
    QTest::newRow("dialog, powerpoint") << Type::PowerPoint << "closeBtn";
    QTest::newRow("cancel, powerpoint") << Type::PowerPoint << "cancelConvert";
    QTest::newRow("document, powerpoint") << Type::PowerPoint << "document";
    QTest::newRow("dialog, images") << Type::Photo << "closeBtn";
    QTest::newRow("cancel, images") << Type::Photo << "cancelConvert";
    QTest::newRow("document, images") << Type::Photo << "document";
}

void ExportLifetimeTest::closingMidExport()
{
    QFETCH(Type, type);
    QFETCH(QString, way);
    DocumentDetail* document = m_window->open(QStringLiteral("long.pdf"), QString(), pagesPdf(500));
    QVERIFY(document);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/long")));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(labelText(dialog, "convertingRate") != QLatin1String("0.00%"), testwait::kStateTimeout);
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertingPage));
    if (way == QLatin1String("document"))
        QVERIFY(m_window->window->closeAllDocuments());
    else
        dialog->findChild<QToolButton*>(way)->click();
    // Cancelled and waited for: the dialog goes, and nothing of the output is left.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, testwait::kStateTimeout);
    QTRY_COMPARE(filesUnder(QStringLiteral("out")), QStringList());
    QCOMPARE(QDir(QStringLiteral("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void ExportLifetimeTest::cancelOnceTheOutputIsComplete_data()
{
    QTest::addColumn<Type>("type");
    QTest::newRow("word") << Type::Word;
    QTest::newRow("text") << Type::Text;
    QTest::newRow("html, in a folder of its own") << Type::Html;
}

// The bar lags behind the converter: a cancel that comes once the output is complete, before
// the dialog has heard of it, shows the result that is on disk; nothing reports it cancelled.
void ExportLifetimeTest::cancelOnceTheOutputIsComplete()
{
    QFETCH(Type, type);
    DocumentDetail* document = m_window->open(QStringLiteral("done.pdf"), QString(), pagesPdf(3));
    QVERIFY(document);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/done")));
    QVERIFY(dialog);
    // The converter is through; its answers still wait in the queue.
    QVERIFY(dialog->conversion()->wait(testwait::kStateTimeout));
    const QString output = dialog->outputPath();
    QVERIFY(QFileInfo::exists(output));
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertingPage));

    dialog->findChild<QToolButton*>(QStringLiteral("cancelConvert"))->click();
    QVERIFY(dialog);
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage));
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));
    QCoreApplication::processEvents();
    QVERIFY(dialog);
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage));
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));
    QVERIFY(QFileInfo::exists(output));

    dialog->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
    QTRY_VERIFY(!dialog);
    QVERIFY(QFileInfo::exists(output));
}

void ExportLifetimeTest::brokenInputFails_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("source"); // replaces the document's file on disk
    QTest::addColumn<QString>("outputFolder");

    const QString data = QStringLiteral(LEXVANE_TEST_DATA_DIR);
    const QString fixtures = QStringLiteral(LEXVANE_FIXTURES_DIR);
    QTest::newRow("damaged pdf") << Type::Word << QStringLiteral("damaged") << QStringLiteral("out");
    QTest::newRow("password pdf") << Type::Text << fixtures + QStringLiteral("/pdf/libreoffice-writer-password.pdf")
                                  << QStringLiteral("out");
    QTest::newRow("encrypted ofd") << Type::Epub << data + QStringLiteral("/fuzz/ofd-encrypted.ofd")
                                   << QStringLiteral("out");
    QTest::newRow("read-only folder") << Type::Word << QString() << QStringLiteral("locked");
    QTest::newRow("read-only folder, html") << Type::Html << QString() << QStringLiteral("locked");
    QTest::newRow("folder is a file") << Type::Text << QString() << QStringLiteral("plain/inside");
    QTest::newRow("folder is a file, images") << Type::Photo << QString() << QStringLiteral("plain/inside");
    QTest::newRow("full disk") << Type::PowerPoint << QString() << kFullDisk;
    QTest::newRow("full disk, images") << Type::Photo << QString() << kFullDisk;
}

void ExportLifetimeTest::brokenInputFails()
{
    QFETCH(Type, type);
    QFETCH(QString, source);
    QFETCH(QString, outputFolder);
    if (outputFolder == kFullDisk) {
        const QStorageInfo storage(kFullDisk);
        if (storage.rootPath() != kFullDisk || !QFileInfo(kFullDisk).isWritable())
            QSKIP("no small disk mounted at /tmp/lexvane-full-disk (scripts/test.sh mounts one as root)");
        // Filled up to the last byte.
        QFile filler(kFullDisk + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QStringList before = filesUnder(outputFolder);

    DocumentDetail* document = m_window->open(QStringLiteral("source.pdf"), QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    if (source == QLatin1String("damaged")) {
        QFile file(document->filePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.resize(file.size() / 3);
        file.seek(400);
        file.write(QByteArray(200, '\0'));
    } else if (!source.isEmpty()) {
        QVERIFY(QFile::remove(document->filePath()));
        QVERIFY(QFile::copy(source, document->filePath()));
    }
    if (outputFolder.startsWith(QLatin1String("plain/"))) {
        // Where the folder should be there is a file: nobody can write under it, root included.
        QFile plain(QStringLiteral("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(outputFolder));
    }
    if (outputFolder == QLatin1String("locked")) {
        QVERIFY(QFile::setPermissions(outputFolder, QFile::ReadOwner | QFile::ExeOwner));
        if (QFileInfo(outputFolder).isWritable())
            QSKIP("the folder stays writable for this user (root)");
    }

    QPointer<ExportMainDialog> dialog =
        startExport(document, m_window->window.get(), type,
                    QDir(outputFolder).absoluteFilePath(QStringLiteral("result") + exportoutput::extension(type)));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                              testwait::kStateTimeout);
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换失败"));
    // The reason in the program's words, never the system's.
    const QString reason = dialog->findChild<QLabel*>(QStringLiteral("convertedInfo"))->toolTip();
    QVERIFY2(!reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))), qPrintable(reason));
    if (outputFolder == kFullDisk && type != Type::Photo)
        QCOMPARE(reason, QStringLiteral("磁盘空间不足"));
    QCOMPARE(filesUnder(outputFolder), before);
    dialog->close();
    // Nor the folder made for the output.
    QTRY_VERIFY(!dialog);
    QVERIFY(!QFileInfo::exists(QDir(outputFolder).filePath(QStringLiteral("result"))));
}

LEXVANE_PANEL_TEST_MAIN(ExportLifetimeTest)
#include "tst_exportlifetime.moc"
