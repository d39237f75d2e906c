// Rendering PDF pages: a pause stops the render early also on pages drawn by one large call;
// failures while drawing reach the message callback with their document and page.
#include "OfdTestSupport.h"
#include "PdfBytes.h"

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

struct Message {
    int level;
    const IPDFDocument* document;
    int page;
    QString text;
};

void collect(void* user, int level, const IPDFDocument* document, int page, const char* text)
{
    static_cast<QList<Message>*>(user)->append(Message{level, document, page, QString::fromUtf8(text)});
}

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

    // The second page draws an image it does not have: MuPDF's complaint names that page.
    void drawingFailuresReachTheCallback()
    {
        const QByteArray content = "q 100 0 0 100 0 0 cm /Missing Do Q";
        const QByteArray pdf = pdfFromObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>",
             "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"});
        auto doc = open(pdf);
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(1));
        QList<Message> messages;
        SetMessageCallback(collect, &messages);
        renderPage(m_factory.get(), page.get(), 100);
        SetMessageCallback(nullptr, nullptr);
        QVERIFY(!messages.isEmpty());
        const Message& m = messages.first();
        QVERIFY2(m.text.contains(QLatin1String("Missing")), qPrintable(m.text));
        QCOMPARE(m.document, static_cast<const IPDFDocument*>(doc.get()));
        QCOMPARE(m.page, 1);
        // Disconnected: nothing more arrives, also when the page is interpreted again.
        const int before = messages.size();
        PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
        renderPage(m_factory.get(), page.get(), 120);
        QCOMPARE(messages.size(), before);
    }
};

QTEST_GUILESS_MAIN(TestEngineRender)
#include "tst_engine_render.moc"
