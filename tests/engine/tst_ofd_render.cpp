// Rendering OFD pages: ink, reference images, fonts, bitmap formats, pausing.
#include "OfdTestSupport.h"

#include <QDir>
#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// Renders OFD pages into images and judges them by ink counts, by the share of clearly differing
// pixels, or by exact pixel values. Most tests open a fixture from disk, take one page and draw it
// through the factory that the base class provides; the bitmap test builds its own small package.
// Besides the look of the pages, they cover drawing flags, pausing, bitmap formats, clearing the
// render cache and drawing one page from several threads.
const char* const kFixtures[] = {"1.ofd", "AddAttachment.ofd", "AddWatermarkAnnot.ofd", "Page5.ofd",
                                 "SESV4SignDoc.ofd", "ano.ofd", "chineseDir.ofd", "containsJPEG.ofd",
                                 "fptpl.ofd", "helloworld.ofd", "keyword.ofd", "page3.ofd",
                                 "signedFile.ofd", "testPathClip.ofd"};


// Share of pixels whose colour differs clearly between two images of one size.
double differingShare(const QImage& a, const QImage& b)
{
    // Sizes that differ count as wholly different, which also keeps the pixel reads of b in range.
    if (a.size() != b.size())
        return 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // One channel is enough, and the limit is strict: 100 against 164 still counts as
            // equal, 100 against 165 does not. Alpha is ignored.
            if (qAbs(qRed(p) - qRed(q)) > 64 || qAbs(qGreen(p) - qGreen(q)) > 64 || qAbs(qBlue(p) - qBlue(q)) > 64)
                ++n;
        }
    }
    return double(n) / (a.width() * a.height());
}

} // namespace

class TestOfdRender : public FactoryTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocument> openFixture(const QString& name)
    {
        return open(readFile(fixture(QStringLiteral("ofd/") + name)));
    }

    // Gives null when the document has no page collection; doc itself must not be null.
    static PdfAutoPtr<IPDFDocPage> page(IPDFDocument* doc, int index)
    {
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(index) : nullptr);
    }

private slots:
    void everyPageHasInk_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* f : kFixtures)
            QTest::newRow(f) << QString::fromLatin1(f);
    }

    void everyPageHasInk()
    {
        QFETCH(QString, file);
        auto doc = openFixture(file);
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        for (int i = 0; i < pages->GetCount(); ++i) {
            PdfAutoPtr<IPDFDocPage> p(pages->GetPage(i));
            const QImage image = renderPage(m_factory.get(), p.get(), 400);
            QVERIFY(!image.isNull());
            // The data row names only the file, so the message adds the page index.
            QVERIFY2(inkPixels(image) > 100, qPrintable(QStringLiteral("page %1").arg(i)));
        }
    }

    // Reference renders (checked by eye when made) compared with a tolerance.
    void matchesReference_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::newRow("invoice") << "1.ofd" << 0;
        QTest::newRow("embedded fonts") << "ano.ofd" << 1;
        QTest::newRow("watermark annotation") << "ano.ofd" << 0;
        QTest::newRow("clips and shadings") << "testPathClip.ofd" << 0;
        QTest::newRow("rotated text") << "keyword.ofd" << 0;
        QTest::newRow("jpeg") << "containsJPEG.ofd" << 0;
    }

    void matchesReference()
    {
        QFETCH(QString, file);
        QFETCH(int, page);
        auto doc = openFixture(file);
        QVERIFY(doc);
        // The fetched variable page hides the method of that name, hence the class prefix.
        auto p = TestOfdRender::page(doc.get(), page);
        const QImage image = renderPage(m_factory.get(), p.get(), 240);
        // File and page together name the picture: "ano.ofd" with page 1 gives "ano-1.png", so its
        // two rows do not collide.
        const QString name = QStringLiteral("%1-%2.png").arg(QFileInfo(file).completeBaseName()).arg(page);
        const QString path = QStringLiteral(LEXVANE_TEST_DATA_DIR "/engine/ofd-golden/") + name;
        // With the variable set, the new render replaces the reference first, and the comparison
        // below reads back that same file.
        if (qEnvironmentVariableIsSet("LEXVANE_UPDATE_REFERENCES"))
            QVERIFY(image.save(path));
        const QImage reference(path);
        QVERIFY2(!reference.isNull(), qPrintable(path));
        const double share = differingShare(image, reference.convertToFormat(QImage::Format_RGB32));
        // Saved before the check, because a failing QVERIFY2 leaves the function at once.
        if (share > 0.02)
            image.save(QDir::temp().filePath(name));
        QVERIFY2(share <= 0.02, qPrintable(QString::number(share)));
    }

    // Distinct CJK characters must come out as distinct glyphs, not as the same missing-glyph box.
    void cjkGlyphsAreDrawn_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::newRow("installed face for 宋体") << "helloworld.ofd" << 0;
        QTest::newRow("embedded faces") << "ano.ofd" << 0;
    }

    void cjkGlyphsAreDrawn()
    {
        QFETCH(QString, file);
        QFETCH(int, page);
        auto doc = openFixture(file);
        QVERIFY(doc);
        auto p = TestOfdRender::page(doc.get(), page);
        PdfAutoPtr<IPDFTextSelector> selector(p->GetTextSelector());
        QVERIFY(selector);
        const int width = 1600;
        const QImage image = renderPage(m_factory.get(), p.get(), width, 1);
        // Pixels per page unit: a page 800 units wide would give a scale of 2.
        const float scale = width / p->GetSize().width;
        const float pageTop = p->GetCropBox().top;
        QList<QImage> cells;
        for (int i = 0; i < selector->GetCharCount() && cells.size() < 3; ++i) {
            const QString text = toQString(selector->GetText(i, 1));
            // Keeps only characters from U+4E00 to U+9FFF, the main block of CJK ideographs; the
            // empty test must come first, as text[0] needs a character.
            if (text.isEmpty() || text[0].unicode() < 0x4E00 || text[0].unicode() > 0x9FFF)
                continue;
            const PdfRectF b = selector->GetCharBox(i);
            // Page y grows upwards and image rows downwards, so rows count from the crop box top.
            // With scale 2, a crop top of 1000 and a box top of 950, the cell starts at row 100.
            const QRect cell(qRound(b.left * scale), qRound((pageTop - b.top) * scale),
                             qRound((b.right - b.left) * scale), qRound((b.top - b.bottom) * scale));
            QVERIFY(cell.width() > 8 && cell.height() > 8);
            // A common size lets differingShare() compare the shapes; cells of unequal size would
            // count as different whatever they show.
            const QImage c = image.copy(cell).scaled(32, 32);
            QVERIFY(inkPixels(c) > 20);
            cells.append(c);
        }
        // Must come before the indexing below, since the page may run out of characters before
        // three are found.
        QCOMPARE(cells.size(), 3);
        // A cell has 1024 pixels, so at least 52 must differ. Only neighbours are compared, so the
        // fixture's first three ideographs must not repeat side by side.
        QVERIFY(differingShare(cells[0], cells[1]) > 0.05);
        QVERIFY(differingShare(cells[1], cells[2]) > 0.05);
    }

    void annotationsDrawWithTheirFlag()
    {
        auto doc = openFixture(QStringLiteral("ano.ofd"));
        auto p = page(doc.get(), 0);
        const QImage content = renderPage(m_factory.get(), p.get(), 200, 1);
        const QImage annots = renderPage(m_factory.get(), p.get(), 200, 4);
        // 7 includes the bits of both 1 and 4, the values used above for content and annotations.
        const QImage all = renderPage(m_factory.get(), p.get(), 200, 7);
        QVERIFY(inkPixels(content) > 0);
        QVERIFY(inkPixels(annots) > 0);
        // Holds only if annotations put ink where the content left the page blank.
        QVERIFY(inkPixels(all) > inkPixels(content));
        QVERIFY(differingShare(content, annots) > 0.001);
    }

    void pauseStopsEarly()
    {
        auto doc = openFixture(QStringLiteral("1.ofd"));
        auto p = page(doc.get(), 0);
        const int full = inkPixels(renderPage(m_factory.get(), p.get(), 400, 7));
        // A limit too high to be reached: polling alone must not change the picture, and the count
        // shows that the renderer did poll.
        PdfAutoPtr<PauseAfter> never(new PauseAfter(1 << 30));
        QCOMPARE(inkPixels(renderPage(m_factory.get(), p.get(), 400, 7, never.get())), full);
        QVERIFY(never->polls > 10);
        PdfAutoPtr<PauseAfter> soon(new PauseAfter(5));
        const int partial = inkPixels(renderPage(m_factory.get(), p.get(), 400, 7, soon.get()));
        // What was drawn before the pause stays in the bitmap.
        QVERIFY(partial > 0);
        QVERIFY2(partial < full / 2, qPrintable(QStringLiteral("%1 of %2").arg(partial).arg(full)));
        // Once told to pause at a limit of 5, the renderer must stop soon rather than go on
        // polling.
        QVERIFY(soon->polls < 10);
    }

    void bitmapFormats()
    {
        PdfAutoPtr<IPDFRenderer> renderer(m_factory->GetRenderer());
        QVERIFY(renderer);
        for (int format : {0, 1, 24, 33, 545})
            QVERIFY(!PdfAutoPtr<IPDFBitmap>(renderer->CreateBitmap(format, 10, 10, 0)));
        QVERIFY(!PdfAutoPtr<IPDFBitmap>(renderer->CreateBitmap(32, 0, 10, 0)));
        PdfAutoPtr<IPDFBitmap> gray(renderer->CreateBitmap(8, 7, 3, 0));
        // A row of seven 8-bit pixels needs 7 bytes; rounded up to a multiple of 4, the pitch is
        // at least 8.
        QVERIFY(gray && gray->GetPitch() % 4 == 0 && gray->GetPitch() >= 7);

        // The page is 40 mm wide and drawn 40 pixels wide, so one pixel is one millimetre: (5, 5)
        // falls in the square at the origin, (35, 35) outside it.
        const QByteArray ofd = zipArchive(ofdFiles(squareAt(0, 0), QByteArray(), "0 0 40 40"));
        auto doc = open(ofd);
        QVERIFY(doc);
        auto p = page(doc.get(), 0);
        // Transparent fill: the untouched half keeps its bytes, the square is opaque black.
        const QImage argb = renderPage(m_factory.get(), p.get(), 40, 7, nullptr, 544, 0x00FFFFFF);
        QCOMPARE(argb.pixel(5, 5), qRgba(0, 0, 0, 255));
        QCOMPARE(argb.pixel(35, 35), qRgba(255, 255, 255, 0));
        // A red fill shows that the background comes from the fill colour and not from a white
        // page.
        const QImage rgb = renderPage(m_factory.get(), p.get(), 40, 7, nullptr, 32, 0xFFFF0000);
        QCOMPARE(rgb.pixel(5, 5), qRgb(0, 0, 0));
        QCOMPARE(rgb.pixel(35, 35), qRgb(255, 0, 0));
        const QImage luma = renderPage(m_factory.get(), p.get(), 40, 7, nullptr, 8, 0xFFFFFFFF);
        QCOMPARE(qGray(luma.pixel(5, 5)), 0);
        QCOMPARE(qGray(luma.pixel(35, 35)), 255);
    }

    void renderCacheClears()
    {
        auto doc = openFixture(QStringLiteral("helloworld.ofd"));
        auto p = page(doc.get(), 0);
        PdfAutoPtr<IPDFRenderCache> cache(p->GetRenderCache());
        QVERIFY(cache);
        cache->Clear(); // nothing cached yet
        const QImage first = renderPage(m_factory.get(), p.get(), 300);
        cache->Clear();
        // The page drawn after clearing must equal the first render pixel for pixel.
        QCOMPARE(renderPage(m_factory.get(), p.get(), 300), first);
        QVERIFY(doc->Close());
        // A closed document leaves the bitmap as filled.
        QCOMPARE(inkPixels(renderPage(m_factory.get(), p.get(), 300)), 0);
        QVERIFY(PdfAutoPtr<IPDFRenderCache>(p->GetRenderCache()));
    }

    void rendersOnSeveralThreads()
    {
        auto doc = openFixture(QStringLiteral("ano.ofd"));
        auto p = page(doc.get(), 1);
        // Drawn before any thread starts, as the single-threaded result to compare with.
        const QImage expected = renderPage(m_factory.get(), p.get(), 200);
        QList<QImage> results;
        QMutex mutex;
        QVector<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            // The lambda captures locals by reference, so this function must not leave before
            // every thread has finished.
            threads.append(QThread::create([&] {
                PdfAutoPtr<IPDFFactory> other(CreateFactory());
                for (int i = 0; i < 3; ++i) {
                    // All threads share one page. Rounds 0 and 2 use the shared factory and round
                    // 1 the thread's own, so both kinds run at once.
                    const QImage image = renderPage(i % 2 ? other.get() : m_factory.get(), p.get(), 200);
                    // Taken after rendering, so that only the append is serialised and the renders
                    // can overlap.
                    QMutexLocker lock(&mutex);
                    results.append(image);
                }
            }));
            threads.back()->start();
        }
        for (QThread* t : threads) {
            // A QThread must not be deleted while running; after these waits the results can also
            // be read without the lock.
            t->wait();
            delete t;
        }
        // Four threads with three renders each.
        QCOMPARE(results.size(), 12);
        for (const QImage& image : results)
            QCOMPARE(image, expected);
    }
};

QTEST_GUILESS_MAIN(TestOfdRender)
#include "tst_ofd_render.moc"
