// Pages copied into another document, in either format, take their fonts along once: one
// embedded copy per font however many pages use it, and no installed face that merely stands in
// for a font the source names without embedding it.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "PdfBytes.h"
#include "ZipTestReader.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// An OFD document of three pages of Chinese and Latin text in a font it names but does not embed.
QByteArray unembeddedTextOfd()
{
    const auto text = [](int page) {
        return "<ofd:TextObject ID=\"" + QByteArray::number(10 + page) + "\" Boundary=\"20 20 170 12\" Font=\"2\" Size=\"8\">"
               "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"8\">第" + QByteArray::number(page + 1) +
               "页中文文字 page " + QByteArray::number(page + 1) + "</ofd:TextCode></ofd:TextObject>";
    };
    QMap<QString, QByteArray> files = ofdFiles(text(0));
    QByteArray pages;
    for (int i = 1; i < 3; ++i) {
        pages += "<ofd:Page ID=\"" + QByteArray::number(20 + i) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                 "/Content.xml\"/>";
        files[QString("Doc_0/Pages/Page_%1/Content.xml").arg(i)] =
            QByteArray(files["Doc_0/Pages/Page_0/Content.xml"]).replace(text(0), text(i));
    }
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", pages + "</ofd:Pages>");
    return zipArchive(files);
}

bool isFontProgram(const QByteArray& data)
{
    return data.startsWith(QByteArray("\0\1\0\0", 4)) || data.startsWith("OTTO") || data.startsWith("true") ||
           data.startsWith("ttcf") || data.startsWith(QByteArray("\1\0\4", 3)) || data.startsWith("%!") ||
           data.startsWith("\x80\x01");
}

// Digests of the font programs a package holds, one per file.
QList<QByteArray> ofdFontFiles(const QByteArray& package)
{
    QList<QByteArray> digests;
    const QMap<QString, QByteArray> entries = zipEntries(package);
    for (const QByteArray& data : entries)
        if (isFontProgram(data))
            digests << QCryptographicHash::hash(data, QCryptographicHash::Md5);
    return digests;
}

// Embedded font programs of a PDF file written without object streams.
int pdfFontFiles(const QByteArray& pdf)
{
    return pdf.count("/FontFile");
}

QString pageText(IPDFDocPage* page)
{
    PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
    const QString text = selector ? toQString(selector->GetText(0, selector->GetCharCount())) : QString();
    return QString(text).remove(QRegularExpression("\\s"));
}

} // namespace

// How the pages reach the other document.
enum Way { IntoNew, IntoSame, SavedAs };

class TestEngineImportFonts : public FactoryTest {
    Q_OBJECT

private:
    // A new one-page document of the format, as saved.
    QByteArray blank(bool pdf)
    {
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        if (!doc->InitNew())
            return QByteArray();
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->AppendPage());
        page->SetMediaBox({0, 595, 0, 842});
        return saveAs(doc.get(), pdf);
    }

    // Each page of the source shows in its copy, from first on in pages: the same text, and
    // about as much ink.
    void compareCopies(IPDFDocPages* source, IPDFDocPages* pages, int first)
    {
        for (int i = 0; i < source->GetCount(); ++i) {
            PdfAutoPtr<IPDFDocPage> original(source->GetPage(i));
            PdfAutoPtr<IPDFDocPage> copy(pages->GetPage(first + i));
            QVERIFY(copy);
            const QString content = pageText(original.get());
            const QString copied = pageText(copy.get());
            // A copy into an OFD draws the page's annotations into its content: their text, as the
            // source's search finds it, follows the content's.
            if (copied != content) {
                QVERIFY2(copied.startsWith(content), qPrintable(QString("page %1: %2").arg(i).arg(copied)));
                PdfAutoPtr<IPDFTextSearch> search(original->GetTextSearch());
                WideText rest(copied.mid(content.size()));
                QVERIFY2(search->Start(&rest, true, false, 0), qPrintable(QString("page %1: %2").arg(i).arg(copied)));
            }
            const int before = inkPixels(renderPage(m_factory.get(), original.get(), 300));
            const int after = inkPixels(renderPage(m_factory.get(), copy.get(), 300));
            QVERIFY2(after > before * 3 / 4 && after < before * 4 / 3,
                     qPrintable(QString("page %1: %2 ink pixels, %3 in the source").arg(i).arg(after).arg(before)));
        }
    }

    static QByteArray saveAs(IPDFDocument* doc, bool pdf)
    {
        PdfAutoPtr<MemoryStream> out(new MemoryStream);
        const bool saved = pdf ? doc->SaveAsPdf(out.get(), 0, nullptr) : doc->SaveAsOfd(out.get(), 0, nullptr);
        return saved ? out->data() : QByteArray();
    }

private slots:
    void pagesShareFonts_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("toPdf");
        QTest::addColumn<int>("way");
        // Font programs the copy adds; -1: as many as it takes, each one of the source's own.
        QTest::addColumn<int>("newFonts");
        const QByteArray plain = unembeddedTextOfd();
        const QByteArray ano = readFile(fixture("ofd/ano.ofd"));
        const QByteArray latex = readFile(fixture("pdf/pdflatex-4-pages.pdf"));
        QTest::newRow("ofd to ofd, font not embedded") << plain << false << int(IntoNew) << 0;
        QTest::newRow("ofd to ofd, fonts embedded") << ano << false << int(IntoNew) << -1;
        QTest::newRow("ofd to ofd, into a copy of itself") << ano << false << int(IntoSame) << 0;
        QTest::newRow("pdf to ofd") << latex << false << int(IntoNew) << 1;
        QTest::newRow("pdf to ofd, font not embedded")
            << pdfWithLines({"Hello page one", "Second page", "Third page"}) << false << int(IntoNew) << 0;
        QTest::newRow("pdf saved as ofd") << latex << false << int(SavedAs) << 1;
        QTest::newRow("ofd to pdf, font not embedded") << plain << true << int(IntoNew) << 0;
        QTest::newRow("ofd to pdf, fonts embedded") << ano << true << int(IntoNew) << -1;
        QTest::newRow("ofd saved as pdf, font not embedded") << plain << true << int(SavedAs) << 0;
        QTest::newRow("pdf to pdf") << latex << true << int(IntoNew) << 1;
    }

    // Every page of the source inserted after the pages of another document, each drawn as it
    // comes (or the whole source saved in the other format), saved and opened again.
    void pagesShareFonts()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, toPdf);
        QFETCH(int, way);
        QFETCH(int, newFonts);
        auto from = open(source);
        QVERIFY(from);
        PdfAutoPtr<IPDFDocPages> sourcePages(from->GetPages());
        const int count = sourcePages->GetCount();
        QVERIFY(count > 1);
        QByteArray target, saved;
        int first = 0; // where the copied pages start
        if (way == SavedAs) {
            saved = saveAs(from.get(), toPdf);
        } else {
            target = way == IntoSame ? source : blank(toPdf);
            auto doc = open(target);
            QVERIFY(doc);
            PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
            first = pages->GetCount();
            for (int i = 0; i < count; ++i) {
                PdfAutoPtr<IPDFDocPage> page(sourcePages->GetPage(i));
                page->PrepareForImport();
                page->UnloadContent();
                page->LoadContent();
                QVERIFY(pages->ImportPage(first + i, page.get()));
                // Drawn before the next import, which adds to the fonts this one took.
                PdfAutoPtr<IPDFDocPage> copy(pages->GetPage(first + i));
                QVERIFY(inkPixels(renderPage(m_factory.get(), copy.get(), 100)) > 0);
            }
            compareCopies(sourcePages.get(), pages.get(), first);
            if (QTest::currentTestFailed())
                return;
            PdfAutoPtr<MemoryStream> out(new MemoryStream);
            QVERIFY(doc->Save(out.get(), nullptr));
            saved = out->data();
        }
        QVERIFY2(!saved.isEmpty() && saved.size() <= target.size() + 2 * source.size() + 64 * 1024,
                 qPrintable(QString("%1 bytes saved from a source of %2").arg(saved.size()).arg(source.size())));

        const QList<QByteArray> own = ofdFontFiles(source);
        if (toPdf) {
            const int added = pdfFontFiles(saved) - pdfFontFiles(target);
            if (newFonts >= 0)
                QCOMPARE(added, newFonts);
            else
                QVERIFY(added > 0 && added <= QSet<QByteArray>(own.begin(), own.end()).size());
        } else {
            // Fonts the copy adds: each once, none that the target has.
            const QList<QByteArray> had = ofdFontFiles(target);
            QList<QByteArray> added = ofdFontFiles(saved);
            for (const QByteArray& font : had)
                added.removeOne(font);
            QCOMPARE(QSet<QByteArray>(added.begin(), added.end()).size(), added.size());
            for (const QByteArray& font : added)
                QVERIFY(!had.contains(font) && (newFonts >= 0 || own.contains(font)));
            if (newFonts >= 0)
                QCOMPARE(added.size(), newFonts);
            else
                QVERIFY(!added.isEmpty());
        }

        auto again = open(saved);
        QVERIFY(again);
        PdfAutoPtr<IPDFDocPages> read(again->GetPages());
        QCOMPARE(read->GetCount(), first + count);
        compareCopies(sourcePages.get(), read.get(), first);
    }
};

QTEST_GUILESS_MAIN(TestEngineImportFonts)
#include "tst_engine_importfonts.moc"
