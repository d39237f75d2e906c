// Rendering PDF pages: a pause stops the render early also on pages drawn by one large call.
#include "OfdTestSupport.h"

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {


} // namespace

class TestEngineRender : public FactoryTest {
    Q_OBJECT

private slots:
    // The page's text is a single drawing call: the render stops between bands of rows.
    void pauseStopsBetweenBands()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/pdflatex-4-pages.pdf")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const QImage whole = renderPage(m_factory.get(), page.get(), 1200);
        const int full = inkPixels(whole);
        PdfAutoPtr<PauseAfter> never(new PauseAfter(1 << 30));
        QCOMPARE(renderPage(m_factory.get(), page.get(), 1200, 7, never.get()), whole);
        PdfAutoPtr<PauseAfter> soon(new PauseAfter(1));
        const int partial = inkPixels(renderPage(m_factory.get(), page.get(), 1200, 7, soon.get()));
        QVERIFY2(partial > 0 && partial < full / 2, qPrintable(QStringLiteral("%1 of %2").arg(partial).arg(full)));
        QVERIFY(soon->polls <= 3);
    }
};

QTEST_GUILESS_MAIN(TestEngineRender)
#include "tst_engine_render.moc"
