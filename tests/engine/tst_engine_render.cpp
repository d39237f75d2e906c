// Rendering PDF pages: a pause stops the render early also on pages drawn by one large call;
// failures while drawing reach the message callback with their document and page.
#include "OfdTestSupport.h"
#include "PdfBytes.h"

#include <kestrum/diagnostics.h>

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

    // Drawing every page of a long document keeps the recorded lists of the last pages drawn
    // only: the document's memory stops growing once that many pages were drawn.
    void listsKeptForRecentPagesOnly()
    {
        QByteArray content;
        for (int i = 0; i < 3000; ++i)
            content += QByteArray::number(i % 60 * 3) + ' ' + QByteArray::number(i / 60 * 3) + " 2 2 re f\n";
        const int count = 80;
        QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                     "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                                         + "endstream"};
        QByteArray kids;
        for (int i = 0; i < count; ++i) {
            kids += QByteArray::number(objects.size() + 1) + " 0 R ";
            objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>";
        }
        objects[1] = "<< /Type /Pages /Count " + QByteArray::number(count) + " /Kids [" + kids + "] >>";
        auto doc = open(pdfFromObjects(objects));
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        auto used = [&] {
            DocumentFigures f;
            GetDocumentFigures(doc.get(), &f);
            return qint64(f.memoryUsed);
        };
        auto drawPages = [&](int first, int last) {
            for (int i = first; i < last; ++i) {
                PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
                renderPage(m_factory.get(), page.get(), 50);
            }
        };
        const qint64 before = used();
        drawPages(0, count / 2);
        const qint64 half = used();
        drawPages(count / 2, count);
        const qint64 all = used();
        QVERIFY2(all - half < (half - before) / 4,
                 qPrintable(QStringLiteral("%1, %2, %3 bytes").arg(before).arg(half).arg(all)));
    }
};

QTEST_GUILESS_MAIN(TestEngineRender)
#include "tst_engine_render.moc"
