// Where an export may write: never over an open document, and a cancelled export leaves a file
// that was already at its output as it was.
#include "ExportTestSupport.h"

#include "document/PDFExportProgress.h"
#include "export/ExportOutput.h"

#include <QMessageBox>
#include <QtTest>

#include <unistd.h>

using namespace exporttest;
using Type = ExportInterface::ExportType;

namespace {

const QByteArray kPrecious("precious bytes of the user's own");

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Says yes to the file dialog's question whether to replace a file that exists.
class ReplaceAnswerer : public QObject {
public:
    ReplaceAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && box->button(QMessageBox::Yes))
                    box->button(QMessageBox::Yes)->click();
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

} // namespace

class ExportTargetsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void init()
    {
        for (const QString& name : QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            QDir(name).removeRecursively();
            QFile::remove(name);
        }
        m_window = std::make_unique<paneltest::PanelWindow>();
    }
    void cleanup() { m_window.reset(); }

    void proposalIsNeverAnOpenDocument();
    void openDocumentIsNeverTheOutput_data();
    void openDocumentIsNeverTheOutput();
    void cancelAsTheOutputIsWrittenKeepsTheFileThere_data();
    void cancelAsTheOutputIsWrittenKeepsTheFileThere();
    void cancelMidExportKeepsTheFilesThere_data();
    void cancelMidExportKeepsTheFilesThere();

private:
    QString path(const QString& relative) const { return QDir::current().absoluteFilePath(relative); }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<paneltest::PanelWindow> m_window;
};

void ExportTargetsTest::proposalIsNeverAnOpenDocument()
{
    DocumentDetail* document = m_window->open(QStringLiteral("a.pdf"), QString(), pagesPdf(1));
    QVERIFY(document);
    QVERIFY(m_window->open(QStringLiteral("a-1.pdf"), QString(), pagesPdf(1)));
    paneltest::FileDialogSeen seen;
    QVERIFY(!startExport(document, m_window->window.get(), Type::Pdfa, QString(), &seen));
    QCOMPARE(seen.typedName, QStringLiteral("a-2.pdf"));
    QVERIFY(!startExport(document, m_window->window.get(), Type::Word, QString(), &seen));
    QCOMPARE(seen.typedName, QStringLiteral("a.docx"));
}

void ExportTargetsTest::openDocumentIsNeverTheOutput_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("its own path") << "a.pdf";
    QTest::newRow("through a folder and back") << "sub/../a.pdf";
    QTest::newRow("a symbolic link to it") << "link.pdf";
    QTest::newRow("a second name of the file") << "hard.pdf";
    QTest::newRow("another open document") << "b.pdf";
}

void ExportTargetsTest::openDocumentIsNeverTheOutput()
{
    QFETCH(QString, answer);
    DocumentDetail* document = m_window->open(QStringLiteral("a.pdf"), QString(), pagesPdf(2));
    QVERIFY(document);
    QVERIFY(m_window->open(QStringLiteral("b.pdf"), QString(), pagesPdf(1)));
    QVERIFY(QDir().mkpath(QStringLiteral("sub")));
    QVERIFY(QFile::link(path(QStringLiteral("a.pdf")), path(QStringLiteral("link.pdf"))));
    QCOMPARE(::link(QFile::encodeName(path(QStringLiteral("a.pdf"))).constData(),
                    QFile::encodeName(path(QStringLiteral("hard.pdf"))).constData()),
             0);
    const QByteArray a = bytesOf(path(QStringLiteral("a.pdf")));
    const QByteArray b = bytesOf(path(QStringLiteral("b.pdf")));
    QStringList before = QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    ReplaceAnswerer replace;
    windowtest::BoxAnswerer boxes;
    QVERIFY(!startExport(document, m_window->window.get(), Type::Pdfa, path(answer)));
    QTRY_VERIFY(!boxes.tips().isEmpty());
    QVERIFY2(boxes.tips().first().contains(QStringLiteral("文档已经打开了")), qPrintable(boxes.tips().join('|')));
    QTRY_VERIFY(m_window->window->findChildren<ExportMainDialog*>().isEmpty());
    QCOMPARE(bytesOf(path(QStringLiteral("a.pdf"))), a);
    QCOMPARE(bytesOf(path(QStringLiteral("b.pdf"))), b);
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void ExportTargetsTest::cancelAsTheOutputIsWrittenKeepsTheFileThere_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("output");
    QTest::newRow("pdf/a") << Type::Pdfa << "out/kept.pdf";
    QTest::newRow("word") << Type::Word << "out/kept.docx";
    QTest::newRow("html, in a folder of its own") << Type::Html << "out/kept/kept.html";
}

// The cancel comes on the converter's thread as the engine reports the whole file written, before
// the export claims it complete: the cancel holds, and the file that was there stays.
void ExportTargetsTest::cancelAsTheOutputIsWrittenKeepsTheFileThere()
{
    QFETCH(Type, type);
    QFETCH(QString, output);
    DocumentDetail* document = m_window->open(QStringLiteral("source.pdf"), QString(), pagesPdf(2));
    QVERIFY(document);
    QVERIFY(writeFile(path(output), kPrecious));
    const QString folder = QFileInfo(path(output)).absolutePath();

    std::unique_ptr<ExportInterface> conversion(ExportInterface::create(type, nullptr, document, path(output), {}));
    auto* progress = conversion->findChild<PDFExportProgress*>();
    QVERIFY(progress);
    bool cancelled = false;
    ExportInterface* raw = conversion.get();
    connect(progress, &PDFExportProgress::progressChanged, progress, [raw, &cancelled](float position) {
        if (position >= 100 && !cancelled)
            cancelled = raw->cancel();
    }, Qt::DirectConnection);
    QSignalSpy failed(conversion.get(), &ExportInterface::sigConvertFailed);
    conversion->start();
    QVERIFY(conversion->wait(60000));
    QVERIFY(cancelled);
    QVERIFY(!conversion->isCompleted());
    QCOMPARE(bytesOf(path(output)), kPrecious);
    QCOMPARE(filesUnder(folder), QStringList{QFileInfo(output).fileName()});
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(output).fileName()});
    QCOMPARE(failed.count(), 0);
}

void ExportTargetsTest::cancelMidExportKeepsTheFilesThere_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("existing"); // already in "out" before the export
    QTest::newRow("powerpoint") << Type::PowerPoint << "out/long" << QStringList{QStringLiteral("long.pptx")};
    QTest::newRow("images") << Type::Photo << "out/long.jpg"
                            << QStringList{QStringLiteral("long/long_1.jpg"), QStringLiteral("long/long_2.jpg")};
}

void ExportTargetsTest::cancelMidExportKeepsTheFilesThere()
{
    QFETCH(Type, type);
    QFETCH(QString, answer);
    QFETCH(QStringList, existing);
    DocumentDetail* document = m_window->open(QStringLiteral("long.pdf"), QString(), pagesPdf(500));
    QVERIFY(document);
    for (const QString& name : existing)
        QVERIFY(writeFile(path(QStringLiteral("out/") + name), kPrecious + name.toUtf8()));

    ReplaceAnswerer replace;
    QPointer<ExportMainDialog> dialog =
        startExport(document, m_window->window.get(), type, path(answer));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(labelText(dialog, "convertingRate") != QLatin1String("0.00%"), 60000);
    dialog->findChild<QToolButton*>(QStringLiteral("cancelConvert"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 60000);

    QTRY_COMPARE(filesUnder(QStringLiteral("out")), existing);
    for (const QString& name : existing)
        QCOMPARE(bytesOf(path(QStringLiteral("out/") + name)), kPrecious + name.toUtf8());
}

LEXVANE_PANEL_TEST_MAIN(ExportTargetsTest)
#include "tst_exporttargets.moc"
