// Where exports write, and how the export dialog shows its progress.
#include "export/ExportOutput.h"
#include "export/ExportStackWidget.h"

#include <QLabel>
#include <QtTest>

using Type = ExportInterface::ExportType;
Q_DECLARE_METATYPE(ExportInterface::ExportType)

class ExportPathsTest : public QObject {
    Q_OBJECT
private slots:
    void targets_data();
    void targets();
    void proposalCutsTheDocumentNameAtItsFirstDot();
    void progressTexts_data();
    void progressTexts();
};

void ExportPathsTest::targets_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("firstPage");

    QTest::newRow("word as chosen") << "/home/u/docs/report.docx" << Type::Word << "/home/u/docs/report.docx"
                                    << "/home/u/docs" << "/home/u/docs/report_1.docx";
    QTest::newRow("word without suffix") << "/home/u/docs/report" << Type::Word << "/home/u/docs/report.docx"
                                         << "/home/u/docs" << QString();
    QTest::newRow("other dots stay") << "/home/u/docs/report.final" << Type::Excel
                                     << "/home/u/docs/report.final.xlsx" << "/home/u/docs" << QString();
    QTest::newRow("suffix in capitals") << "/home/u/docs/REPORT.TXT" << Type::Text << "/home/u/docs/REPORT.txt"
                                        << "/home/u/docs" << QString();
    QTest::newRow("dotted folder, images") << "/home/u/set.b/scan.jpg" << Type::Photo
                                           << "/home/u/set.b/scan/scan.jpg" << "/home/u/set.b/scan"
                                           << "/home/u/set.b/scan/scan_1.jpg";
    QTest::newRow("images without suffix") << "/home/u/out/a" << Type::Photo << "/home/u/out/a/a.jpg"
                                           << "/home/u/out/a" << "/home/u/out/a/a_1.jpg";
    QTest::newRow("html into its folder") << "/home/u/docs/report.html" << Type::Html
                                          << "/home/u/docs/report/report.html" << "/home/u/docs/report" << QString();
    QTest::newRow("rtf with a dotted name") << "/home/u/docs/v1.2" << Type::Rtf << "/home/u/docs/v1.2/v1.2.rtf"
                                            << "/home/u/docs/v1.2" << QString();
    QTest::newRow("pdf/a") << "/home/u/a.pdf" << Type::Pdfa << "/home/u/a.pdf" << "/home/u" << QString();
    QTest::newRow("epub") << "/home/u/a.b.epub" << Type::Epub << "/home/u/a.b.epub" << "/home/u" << QString();
    QTest::newRow("only a suffix") << "/home/u/docs/.docx" << Type::Word << QString() << QString() << QString();
    QTest::newRow("nothing chosen") << QString() << Type::PowerPoint << QString() << QString() << QString();
}

void ExportPathsTest::targets()
{
    QFETCH(QString, chosen);
    QFETCH(Type, type);
    QFETCH(QString, output);
    QFETCH(QString, folder);
    QFETCH(QString, firstPage);
    const exportoutput::Target target = exportoutput::target(chosen, type);
    QCOMPARE(target.outputPath, output);
    QCOMPARE(target.folder, folder);
    if (!firstPage.isEmpty())
        QCOMPARE(exportoutput::pageImagePath(target.outputPath, 1), firstPage);
}

void ExportPathsTest::proposalCutsTheDocumentNameAtItsFirstDot()
{
    QCOMPARE(exportoutput::proposedPath(QStringLiteral("/home/u/docs/report.final.ofd"), Type::Word),
             QStringLiteral("/home/u/docs/report.docx"));
    QCOMPARE(exportoutput::proposedPath(QStringLiteral("/home/u/set.b/scan.pdf"), Type::Html),
             QStringLiteral("/home/u/set.b/scan.html"));
}

void ExportPathsTest::progressTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converted");
    QTest::newRow("333") << 333 << "33.3%" << false;
    QTest::newRow("500") << 500 << "50%" << false;
    QTest::newRow("666") << 666 << "66.6%" << false;
    QTest::newRow("999") << 999 << "99.9%" << false;
    QTest::newRow("1000") << 1000 << "100%" << true;
}

void ExportPathsTest::progressTexts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(bool, converted);
    ExportStackWidget stack(nullptr);
    stack.setMaximum(1000);
    stack.setProgress(value);
    QCOMPARE(stack.findChild<QLabel*>(QStringLiteral("convertingRate"))->text(), text);
    QCOMPARE(stack.currentPage(), converted ? int(ExportStackWidget::ConvertedPage) : int(ExportStackWidget::ConvertingPage));
}

QTEST_MAIN(ExportPathsTest)
#include "tst_exportpaths.moc"
