// Page images of the open document, rendered on its worker.
#include "ExportTestSupport.h"
#include "../engine/OfdTestSupport.h"

#include <QComboBox>
#include <QImageReader>
#include <QtTest>

using namespace exporttest;

// Exports the pages of PDF and OFD documents as JPEG files and checks their names, pixel sizes and
// stated resolution, and the progress shown meanwhile. It also checks that an export that fails or
// is closed midway leaves no file behind. Most tests go through startPages, which opens the
// document, answers the save dialog and clicks the start button; they then poll the dialog until
// its result shows. Everything is written below "out", which init() removes first.
class ExportImagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void init()
    {
        // filesUnder compares all that lies below "out", so pages of an earlier test, or the
        // folder that blocks a page in unwritablePageStopsTheExport, must not remain.
        QDir(QStringLiteral("out")).removeRecursively();
        m_window = std::make_unique<paneltest::PanelWindow>();
    }
    void cleanup() { m_window.reset(); }

    void threePagesWithProgress_data();
    void threePagesWithProgress();
    void chosenResolution_data();
    void chosenResolution();
    void unwritablePageStopsTheExport();
    void pageDrawnInPartStopsTheExport();
    void closingMidExportLeavesNoPages();

private:
    // Opens a PDF of pages, starts an image export into "out/a.jpg" and shows the rate text
    // after each progress step.
    QPointer<ExportMainDialog> startPages(int pages, QStringList* rates, const QString& fixture = QString());

    windowtest::WorkerThread m_worker;
    std::unique_ptr<paneltest::PanelWindow> m_window;
};

// Returns null when a step before the click fails, which the callers catch with QVERIFY. With a
// fixture, pages is the count it must have; without one, a PDF of that many pages is made. rates
// is kept as a plain pointer and must outlive the progress signals.
QPointer<ExportMainDialog> ExportImagesTest::startPages(int pages, QStringList* rates, const QString& fixture)
{
    DocumentDetail* document = fixture.isEmpty()
        ? m_window->open(QStringLiteral("a.pdf"), QString(), pagesPdf(pages))
        : m_window->open(QStringLiteral("a.") + QFileInfo(fixture).suffix(), fixture);
    if (document && document->pageCount() != pages)
        return {};
    if (!document)
        return {};
    QDir().mkpath(QStringLiteral("out"));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), ExportInterface::Photo,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/a.jpg")));
    if (!dialog)
        return {};
    // The export waits on this page for the click, so the connection below is in place before the
    // first progress step.
    if (dialog->stackWidget()->currentPage() != ExportStackWidget::ImageOptionsPage)
        return {};
    if (rates) {
        // Queued after the dialog's own progress callback.
        connect(dialog->conversion(), &ExportInterface::sigUpdateProgress, dialog,
                [dialog, rates] { *rates << labelText(dialog, "convertingRate"); }, Qt::QueuedConnection);
    }
    dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    return dialog;
}

void ExportImagesTest::threePagesWithProgress_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << QString();
    QTest::newRow("ofd") << QStringLiteral("ofd/ano.ofd");
}

void ExportImagesTest::threePagesWithProgress()
{
    QFETCH(QString, fixture);
    QStringList rates;
    QPointer<ExportMainDialog> dialog = startPages(3, &rates, fixture);
    QVERIFY(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                              testwait::kStateTimeout);
    // The share is cut after one decimal, not rounded: two of three pages give 66.6%, not 66.7%.
    // Polled, as the last text may arrive after the result page.
    QTRY_COMPARE(rates, (QStringList{"33.3%", "66.6%", "100%"}));
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));
    // The chosen name out/a.jpg turns into the folder a, with the pages numbered from 1. Hidden
    // files are listed too, so a leftover working file would fail this.
    QCOMPARE(filesUnder(QStringLiteral("out")), (QStringList{"a/a_1.jpg", "a/a_2.jpg", "a/a_3.jpg"}));
    QVERIFY(!QImage(QStringLiteral("out/a/a_3.jpg")).isNull());
}

void ExportImagesTest::chosenResolution_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("pixels"); // of an A4 page
    // Points are 72 to the inch, so the width is 595.276 / 72 * 96 = 793.7, which rounds to 794,
    // and the height 841.89 / 72 * 96 = 1122.5, which rounds to 1123.
    QTest::newRow("96 dpi") << 96 << QSize(794, 1123);
    QTest::newRow("200 dpi") << 200 << QSize(1654, 2339);
    QTest::newRow("300 dpi") << 300 << QSize(2480, 3508);
}

void ExportImagesTest::chosenResolution()
{
    QFETCH(int, dpi);
    QFETCH(QSize, pixels);
    DocumentDetail* document =
        m_window->open(QStringLiteral("a4.pdf"), QString(), viewtest::pdfWithPages({QSizeF(595.276, 841.89)}));
    QVERIFY(document);
    QDir().mkpath(QStringLiteral("out"));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), ExportInterface::Photo,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/a4.jpg")));
    QVERIFY(dialog);
    auto* resolutions = dialog->findChild<QComboBox*>();
    QVERIFY(resolutions);
    resolutions->setCurrentText(QString::number(dpi));
    // setCurrentText changes nothing on a combo box that is not editable when no entry matches, so
    // the choice is confirmed before the export starts.
    QCOMPARE(dialog->stackWidget()->dpi(), dpi);
    dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                              testwait::kStateTimeout);
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));

    const QString file = QStringLiteral("out/a4/a4_1.jpg");
    QImageReader reader(file);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QSize size = reader.size();
    // One pixel either way is allowed, as the page size in points may be rounded differently on
    // its way to pixels.
    QVERIFY2(qAbs(size.width() - pixels.width()) <= 1 && qAbs(size.height() - pixels.height()) <= 1,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    const QImage image = reader.read();
    QCOMPARE(image.size(), size);
    // QImage holds whole dots per metre, and an inch is 0.0254 m: 96 dpi is stored as about 3780,
    // which gives 96.01 and needs rounding.
    QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), dpi);
    QCOMPARE(qRound(image.dotsPerMeterY() * 0.0254), dpi);
    // The JFIF header states it per inch, exactly.
    QFile jpeg(file);
    QVERIFY(jpeg.open(QIODevice::ReadOnly));
    // These bytes reach to the end of the density fields: the identifier starts at 6, the unit is
    // at 13, where 1 means dots per inch, and the two densities follow at 14 and 16.
    const QByteArray header = jpeg.read(18);
    // The length is passed because the identifier includes its closing zero byte.
    QCOMPARE(header.mid(6, 5), QByteArray("JFIF\0", 5));
    QCOMPARE(int(header.at(13)), 1);
    // High byte first: 300 is 1 and 44, as 1 * 256 + 44. Without the uchar cast, the low byte of
    // 200 would be negative where char is signed.
    QCOMPARE((uchar(header.at(14)) << 8) | uchar(header.at(15)), dpi);
    QCOMPARE((uchar(header.at(16)) << 8) | uchar(header.at(17)), dpi);
}

void ExportImagesTest::unwritablePageStopsTheExport()
{
    // A folder where the second page's file would go.
    QVERIFY(QDir().mkpath(QStringLiteral("out/a/a_2.jpg")));
    QStringList rates;
    // A folder cannot be opened as a file, whatever rights the user has, so page 1 is written and
    // page 2 fails. The folder itself does not count in the last check, as filesUnder lists files
    // only.
    QPointer<ExportMainDialog> dialog = startPages(3, &rates);
    QVERIFY(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "convertedTips"), QStringLiteral("转换失败"), testwait::kStateTimeout);
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage));
    QVERIFY(!dialog->findChild<QToolButton*>(QStringLiteral("openPictures"))->isVisibleTo(dialog));
    // The rates come queued, possibly after the failure was shown.
    QTRY_COMPARE(rates, QStringList{"33.3%"});
    // Neither the page before nor the pages after are left.
    QCOMPARE(filesUnder(QStringLiteral("out")), QStringList());
}

// A page that a bound of what the engine parses leaves in part is no picture of the export: it
// fails, the document too large, and leaves no pages.
void ExportImagesTest::pageDrawnInPartStopsTheExport()
{
    // Page 2 parses to more than one drawing may (some 340 MB).
    QMap<QString, QByteArray> files = enginetest::ofdFiles(enginetest::squareAt(10, 10));
    const QString second = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
    // The copy of page 1 is needed because replace changes its array in place. Before the layer's
    // end it gets 5 << 20 = 5242880 empty elements of four bytes each, about 21 MB of text.
    files[second] = QByteArray(files["Doc_0/Pages/Page_0/Content.xml"])
                        .replace("</ofd:Layer>", QByteArray("<a/>").repeated(5 << 20) + "</ofd:Layer>");
    // The page has to be listed in the document as well, or the export would never come to it.
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", "<ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>");
    DocumentDetail* document = m_window->open(QStringLiteral("a.ofd"), QString(), enginetest::zipArchive(files, {second}));
    QVERIFY(document);
    QDir().mkpath(QStringLiteral("out"));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), ExportInterface::Photo,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/a.jpg")));
    QVERIFY(dialog);
    dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "convertedTips"), QStringLiteral("转换失败"), testwait::kStateTimeout);
    // The reason is read from the label's tooltip. It sets this failure apart from others, which
    // share the same tips text.
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("convertedInfo"))->toolTip(), QStringLiteral("源文件过大"));
    QCOMPARE(filesUnder(QStringLiteral("out")), QStringList());
}

void ExportImagesTest::closingMidExportLeavesNoPages()
{
    QStringList rates;
    // Enough pages that the export is still running when the first rate arrives.
    QPointer<ExportMainDialog> dialog = startPages(200, &rates);
    QVERIFY(dialog);
    // Waits for a first progress step, so that there is written output to clean up when the dialog
    // is closed.
    QTRY_VERIFY_WITH_TIMEOUT(!rates.isEmpty(), testwait::kStateTimeout);
    dialog->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
    // Closing hides the dialog at once, while the object lives on until the export has stopped.
    QVERIFY(!dialog->isVisible());
    // The dialog goes once its export has stopped; what it wrote goes with it.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, testwait::kStateTimeout);
    QTRY_COMPARE(filesUnder(QStringLiteral("out")), QStringList());
}

LEXVANE_PANEL_TEST_MAIN(ExportImagesTest)
#include "tst_exportimages.moc"
