// Where an export may write: never over an open document, over files already at its output only
// when the user says so, and a cancelled export leaves a file that was already at its output as
// it was. Each case works in a folder of its own, made for it.
#include "ExportTestSupport.h"

#include "document/PDFExportProgress.h"
#include "export/ExportOutput.h"

#include <QImage>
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
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_started = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_folder->path()));
        m_window = std::make_unique<paneltest::PanelWindow>();
    }
    void cleanup()
    {
        m_window.reset();
        QDir::setCurrent(m_started);
        m_folder.reset();
    }

    void proposalIsNeverAnOpenDocument();
    void openDocumentIsNeverTheOutput_data();
    void openDocumentIsNeverTheOutput();
    void cancelAsTheOutputIsWrittenKeepsTheFileThere_data();
    void cancelAsTheOutputIsWrittenKeepsTheFileThere();
    void cancelMidExportKeepsTheFilesThere_data();
    void cancelMidExportKeepsTheFilesThere();
    void filesAtTheOutputAreReplacedOnlyWhenAnswered_data();
    void filesAtTheOutputAreReplacedOnlyWhenAnswered();

private:
    QString path(const QString& relative) const { return QDir::current().absoluteFilePath(relative); }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_started;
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
    QVERIFY(conversion->wait(testwait::kStateTimeout));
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
    paneltest::BoxAnswerer replaceTheirs({QStringLiteral("替换")});
    QPointer<ExportMainDialog> dialog =
        startExport(document, m_window->window.get(), type, path(answer));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(labelText(dialog, "convertingRate") != QLatin1String("0.00%"), testwait::kStateTimeout);
    dialog->findChild<QToolButton*>(QStringLiteral("cancelConvert"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, testwait::kStateTimeout);

    QTRY_COMPARE(filesUnder(QStringLiteral("out")), existing);
    for (const QString& name : existing)
        QCOMPARE(bytesOf(path(QStringLiteral("out/") + name)), kPrecious + name.toUtf8());
}

void ExportTargetsTest::filesAtTheOutputAreReplacedOnlyWhenAnswered_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("theirs"); // the user's files before the export
    QTest::addColumn<QString>("button");     // to the question about them; empty: none asked
    QTest::addColumn<QStringList>("named");  // by the question
    QTest::addColumn<QStringList>("replaced");

    // Pages 1 and 3 of three are there, beside a picture of a page the document lacks.
    const QStringList pictures{QStringLiteral("geo/geo_1.jpg"), QStringLiteral("geo/geo_3.jpg"),
                               QStringLiteral("geo/geo_117.jpg"), QStringLiteral("geo/notes.txt")};
    const QStringList pages = pictures.mid(0, 2);
    QTest::newRow("images, 取消") << Type::Photo << "geo.jpg" << pictures << "取消" << pages << QStringList();
    QTest::newRow("images, 替换") << Type::Photo << "geo.jpg" << pictures << "替换" << pages << pages;
    // The suffix added to the typed name makes another name than the one the save dialog knew.
    const QStringList report{QStringLiteral("report.docx")};
    QTest::newRow("word, typed without suffix, 取消") << Type::Word << "report" << report << "取消" << report
                                                       << QStringList();
    QTest::newRow("word, typed without suffix, 替换") << Type::Word << "report" << report << "替换" << report
                                                       << report;
    // The save dialog asked about that very name already.
    QTest::newRow("word, the name itself") << Type::Word << "report.docx" << report << QString() << QStringList()
                                           << report;
}

// The user's own files where the export puts its output: a question names those it would replace,
// and they stay as they were unless the answer is 替换; other files there are never touched.
void ExportTargetsTest::filesAtTheOutputAreReplacedOnlyWhenAnswered()
{
    QFETCH(Type, type);
    QFETCH(QString, answer);
    QFETCH(QStringList, theirs);
    QFETCH(QString, button);
    QFETCH(QStringList, named);
    QFETCH(QStringList, replaced);
    DocumentDetail* document = m_window->open(QStringLiteral("geo.pdf"), QString(), pagesPdf(3));
    QVERIFY(document);
    for (const QString& name : theirs)
        QVERIFY(writeFile(path(name), kPrecious + name.toUtf8()));

    ReplaceAnswerer replace;
    paneltest::BoxAnswerer boxes(button.isEmpty() ? QStringList() : QStringList{button});
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type, path(answer));
    if (!button.isEmpty()) {
        QCOMPARE(boxes.boxes().size(), 1);
        for (const QString& name : theirs) {
            const bool asked = boxes.boxes().first().contains(QDir::toNativeSeparators(path(name)));
            QVERIFY2(asked == named.contains(name), qPrintable(name + QLatin1String(": ") + boxes.boxes().first()));
        }
    } else {
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.boxes().join('|')));
    }
    QCOMPARE(bool(dialog), !replaced.isEmpty() || button.isEmpty());
    if (dialog) {
        if (type == Type::Photo)
            dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                                  testwait::kStateTimeout);
        QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));
        dialog->close();
    }
    for (const QString& name : theirs) {
        if (replaced.contains(name))
            QVERIFY2(bytesOf(path(name)) != kPrecious + name.toUtf8(), qPrintable(name));
        else
            QCOMPARE(bytesOf(path(name)), kPrecious + name.toUtf8());
    }
    if (type == Type::Photo && !replaced.isEmpty()) {
        QVERIFY(!QImage(path(QStringLiteral("geo/geo_2.jpg"))).isNull());
        QVERIFY(!QImage(path(QStringLiteral("geo/geo_3.jpg"))).isNull());
    }
}

LEXVANE_PANEL_TEST_MAIN(ExportTargetsTest)
#include "tst_exporttargets.moc"
