// Exports of PDF and OFD files into the eight engine formats, each checked by another reader:
// the office and e-book packages through their XML, HTML through xmllint, text and PDF/A
// against MuPDF's and qpdf's tools; failures and cancels leave no file behind.
#include "ExportTestSupport.h"
#include "NumberedOfd.h"
#include "OfdTestSupport.h"
#include "PdfBytes.h"
#include "ZipTestReader.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <kestrum/diagnostics.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace nsKestrum;
using namespace enginetest;

// QTest::addColumn and QFETCH carry a Format inside a QVariant, which needs this declaration. It
// stands at global scope, ahead of the first use of the type in the test class below.
Q_DECLARE_METATYPE(enginetest::Format)

namespace {

// The tests lean on more than the name: the cancel test counts on three pages here, and the PDF/A
// rows count on the fonts being embedded. A replacement file has to keep both, and has to give at
// least one word of four letters on its first page.
const QString kPdf = QStringLiteral("pdf/multicolumn.pdf");
const QString kOfd = QStringLiteral("ofd/AddWatermarkAnnot.ofd");

// A progress sink that, once the first page is done, says so on standard output and stops the
// export there for good: the process is to be killed midway.
class HangingProgress : public RecordingProgress {
public:
    // Overrides the recording of the base class, so nothing is stored. A position of zero or less
    // is let through, because the export has only begun then; the first positive one is where the
    // process stops.
    void SetProgress(float position) override
    {
        if (position <= 0)
            return;
        // The parent reads this through a pipe, where standard output is buffered in blocks.
        // Without the flush the word would stay in the buffer, as the process never exits
        // normally, and the parent would wait until its timeout.
        std::fputs("midway\n", stdout);
        std::fflush(stdout);
        // A pause ends whenever a signal handler has run, so the loop goes back to sleep. Since
        // this call never returns, the export stays stopped with whatever it has staged on disk at
        // that moment.
        for (;;)
            ::pause();
    }
};

// Child side: exports source into output and never returns.
int exportAndHang(Format format, const QString& source, const QString& output)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    auto* progress = new HangingProgress;
    PdfAutoPtr<multi_document::ExportProgress> hold(progress);
    exportFile(factory.get(), format, source, output, progress);
    // Reached only if the export ends without ever reporting a positive position, as when it fails
    // at once. The child then exits, and the parent sees a process that is no longer running
    // instead of the awaited word.
    return 1;
}

// Text without any white space, for comparing what different writers joined differently.
QString squeezed(QString text)
{
    // Line and cell breaks fall in different places in each format, so "two  words\nhere" becomes
    // "twowordshere" before it is searched. A text searched for in the result must hold no white
    // space itself, or be squeezed too.
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text;
}

// The character data of every element named `name` (any prefix) of an XML part; sets *ok to
// whether the part parsed without error.
QString xmlText(const QByteArray& xml, const QString& name, bool* ok)
{
    // An empty or absent part also ends with *ok false, because a document without a root element
    // is a parse error. Callers can therefore pass the result of a map lookup without first asking
    // whether the part exists.
    QXmlStreamReader reader(xml);
    QString text;
    bool inside = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // The name compared here is the local one, so "t" matches both w:t and a:t. Child elements
        // with other names leave the flag alone, so asking for "body" gathers the text of its
        // paragraphs as well. With an empty name, each start tag turns gathering on and each end
        // tag turns it off.
        if (reader.isStartElement() && (name.isEmpty() || reader.name() == name))
            inside = true;
        else if (reader.isEndElement() && (name.isEmpty() || reader.name() == name))
            inside = false;
        else if (reader.isCharacters() && inside)
            text += reader.text();
    }
    *ok = !reader.hasError();
    return text;
}

// A few distinctive words of the first page, as another reader sees them.
QStringList firstPageWords(IPDFFactory* factory, const QString& source)
{
    // The two kinds of source take different roads. A PDF is read by mutool, independent of the
    // engine, while any other file is opened with the engine and read through its text selector,
    // so for OFD the exporters are compared with the engine's own view of the page.
    QString text;
    if (source.endsWith(QLatin1String(".pdf"))) {
        text = QString::fromUtf8(toolOutput(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"),
                                                                        QStringLiteral("txt"), QStringLiteral("-o"),
                                                                        QStringLiteral("-"), source, QStringLiteral("1")}));
    } else {
        int result = -1;
        auto doc = openBytes(factory, readFile(source), QByteArray(), &result);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        // The engine counts pages from 0 and mutool from 1, so this is the same first page as the
        // "1" passed above.
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        text = toQString(selector->GetText(0, selector->GetCharCount()));
    }
    QStringList words;
    // Takes runs of at least four letters of any script and stops at six words. Each is cut to
    // eight characters before the duplicate test, so "distribution" and "distributed" both give
    // "distribu" and count once. A page without such a run gives an empty list, which a caller has
    // to rule out, or its loop over the words checks nothing.
    const auto matches = QRegularExpression(QStringLiteral("[\\p{L}]{4,}")).globalMatch(text);
    for (auto it = matches; it.hasNext() && words.size() < 6;) {
        const QString word = it.next().captured().left(8);
        if (!words.contains(word))
            words << word;
    }
    return words;
}

int pageCount(IPDFFactory* factory, const QString& source)
{
    // Gives -1 when the document or its page list can't be had. Callers use the number as the
    // expected count of sheets, slides or spine entries.
    int result = -1;
    auto doc = openBytes(factory, readFile(source), QByteArray(), &result);
    PdfAutoPtr<IPDFDocPages> pages(doc ? doc->GetPages() : nullptr);
    return pages ? pages->GetCount() : -1;
}

// RTF text with its \uN? escapes decoded and its control words dropped.
QString rtfText(const QByteArray& rtf)
{
    QString out;
    QVector<ushort> units;
    const QString text = QString::fromLatin1(rtf);
    QRegularExpression token(QStringLiteral("\\\\u(-?\\d+)\\?|\\\\[a-z]+-?\\d* ?|[{}]|\\\\(.)|([^\\\\{}]+)"));
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            // RTF writes the number as a signed 16-bit value, so units from 0x8000 up appear
            // negative. The cast wraps them back: -10179 becomes 55357.
            units.append(ushort(m.captured(1).toInt()));
            continue;
        }
        // Any other token ends the run of units, which must be added before that token's own text
        // to keep the order. The same step after the loop covers a file whose last token is an
        // escape.
        if (!units.isEmpty()) {
            out += QString::fromUtf16(units.constData(), units.size());
            units.clear();
        }
        if (!m.captured(2).isEmpty())
            out += m.captured(2);
        else if (!m.captured(3).isEmpty())
            out += m.captured(3);
    }
    if (!units.isEmpty())
        out += QString::fromUtf16(units.constData(), units.size());
    // No group is left out by its meaning: font names and the hex digits of pictures stay in the
    // result beside the page text. It suits a search for words, not a comparison for equality.
    return out;
}

// A one-page PDF with a font it does not embed, a JavaScript open action and name tree, and a
// link that launches a program.
QByteArray hostilePdf()
{
    const QByteArray content = "BT /F1 18 Tf 20 100 Td (Archival words here) Tj ET";
    // Position in the list gives the object number, starting at 1: catalog, page tree, page,
    // content, font, link. The references inside the strings, such as "5 0 R" for the font, rely
    // on this order, so an object may be added only at the end unless they are renumbered.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (app.alert\\(1\\)) >> "
        "/Names << /JavaScript << /Names [(a) << /S /JavaScript /JS (1) >>] >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /A << /S /Launch /F (/bin/sh) >> >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset has to be taken before the object is appended, as the table must point at the
        // first byte of "N 0 obj". The header line is 9 bytes long, so object 1 is entered as
        // 0000000009.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 heads the list of free
    // ones. Each entry must be exactly 20 bytes, which is why a space stands before the line feed
    // and why the offsets are padded to ten digits.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// Each test slot is run once for every row that the slot of the same name ending in _data sets up,
// with m_factory from the base class as the engine under test. A test exports into its own
// temporary folder, then reads the result back with outside tools or by its raw parts. Two
// settings outlive a single call, the file size limit of the process and the export memory limit;
// a test that changes one puts it back before its next check of the result can return early.
class ExportTest : public FactoryTest {
    Q_OBJECT

    rlimit m_fileLimit{};

    // The OFD fixture saved with an open password.
    QByteArray encryptedOfd()
    {
        // Opens the plain fixture, adds one user with an empty name and the password "secret", and
        // saves into memory. A failed save gives an empty array, which the caller must check. The
        // bytes are read through the raw pointer while the smart pointer still holds the stream.
        auto doc = open(readFile(fixture(kOfd)));
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        PdfAutoPtr<IOFDEncryptionInfo> info(security->CreateEncryption(0));
        PdfAutoPtr<IPDFByteString> user(new ByteText(QByteArray()));
        PdfAutoPtr<IPDFByteString> password(new ByteText("secret"));
        info->AddUser(user.get(), password.get(), 0);
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        return doc->Save(stream.get(), nullptr) ? raw->data() : QByteArray();
    }

private slots:
    void formatsReadByOtherTools_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("source");
        // Only six formats are listed; text and PDF/A have checks of their own further down. With
        // two sources each this makes twelve rows, and a format added here also needs a case in
        // the switch of the test.
        const QList<QPair<const char*, Format>> formats = {
            {"docx", Format::Docx}, {"xlsx", Format::Xlsx}, {"pptx", Format::Pptx},
            {"epub", Format::Epub}, {"rtf", Format::Rtf},   {"html", Format::Html}};
        for (const auto& f : formats) {
            QTest::newRow(qPrintable(QStringLiteral("%1 from PDF").arg(f.first))) << f.second << kPdf;
            QTest::newRow(qPrintable(QStringLiteral("%1 from OFD").arg(f.first))) << f.second << kOfd;
        }
    }

    void formatsReadByOtherTools()
    {
        QFETCH(Format, format);
        QFETCH(QString, source);
        const QString path = fixture(source);
        QTemporaryDir dir;
        // HTML is given a path in a folder of its own, which this test does not create; the later
        // check that the file exists relies on the export having made it.
        const QString output = format == Format::Html ? dir.filePath(QStringLiteral("report/report.html"))
                                                      : dir.filePath(QStringLiteral("report.out"));
        // The raw pointer stays in use because the recorded positions belong to the recorder
        // class; the smart pointer beside it keeps the object alive until they have been read.
        auto* progress = new RecordingProgress;
        PdfAutoPtr<multi_document::ExportProgress> hold(progress);
        QString error;
        QVERIFY2(exportFile(m_factory.get(), format, path, output, progress, &error), qPrintable(error));
        QVERIFY(!progress->positions.isEmpty());
        // The list is checked for being empty first, since asking an empty one for its last
        // element is not allowed. Positions may repeat but not go back, and 100 must be the final
        // one.
        QCOMPARE(progress->positions.last(), 100.0f);
        QVERIFY(std::is_sorted(progress->positions.begin(), progress->positions.end()));

        const QByteArray data = readFile(output);
        QVERIFY(!data.isEmpty());
        // Counted from the source, not from the export, so that a page lost on the way shows as a
        // missing sheet, slide or spine entry.
        const int pages = pageCount(m_factory.get(), path);
        const QMap<QString, QByteArray> zip = format == Format::Rtf || format == Format::Html ? QMap<QString, QByteArray>()
                                                                                                : zipEntries(data);
        QString text;
        bool ok = true;
        switch (format) {
        case Format::Docx:
            QVERIFY(zip.contains(QStringLiteral("word/document.xml")));
            text = xmlText(zip.value(QStringLiteral("word/document.xml")), QStringLiteral("t"), &ok);
            QVERIFY(ok);
            break;
        case Format::Xlsx:
            QVERIFY(zip.contains(QStringLiteral("xl/workbook.xml")));
            // With an empty name the helper gathers the text of all elements, so this demands a
            // workbook part without character data. The flag is set by the same call, hence its
            // check on the line after.
            QCOMPARE(xmlText(zip.value(QStringLiteral("xl/workbook.xml")), QString(), &ok), QString());
            QVERIFY(ok);
            for (int i = 1; i <= pages; ++i) {
                const QString sheet = QStringLiteral("xl/worksheets/sheet%1.xml").arg(i);
                QVERIFY2(zip.contains(sheet), qPrintable(sheet));
                text += xmlText(zip.value(sheet), QStringLiteral("t"), &ok);
                QVERIFY(ok);
            }
            break;
        case Format::Pptx:
            // Runs one step past the last page to show that no extra slide was written. For three
            // pages, slides 1 to 3 must exist and slide 4 must not, after which the loop ends.
            for (int i = 1; i <= pages + 1; ++i) {
                const QString slide = QStringLiteral("ppt/slides/slide%1.xml").arg(i);
                QCOMPARE(zip.contains(slide), i <= pages);
                if (i > pages)
                    break;
                const QByteArray xml = zip.value(slide);
                text += xmlText(xml, QStringLiteral("t"), &ok);
                QVERIFY(ok);
                // The slide's picture is named by its relationships and stored in the package.
                QVERIFY(xml.contains("<p:pic>") && xml.contains("r:embed=\"rId2\""));
                // The target is written relative to ppt/slides, so "../media/a.jpg" has its "../"
                // cut by the pattern and becomes "ppt/media/a.jpg", the name in the package. The
                // [^>]* keeps the match within one element, and Id has to come before Target
                // there.
                const QByteArray rels = zip.value(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(i));
                const auto target = QRegularExpression(QStringLiteral("Id=\"rId2\"[^>]*Target=\"\\.\\./([^\"]+)\""))
                                        .match(QString::fromUtf8(rels));
                QVERIFY(target.hasMatch());
                QVERIFY(zip.value(QStringLiteral("ppt/") + target.captured(1)).startsWith("\xFF\xD8\xFF"));
            }
            // Only the flag matters here: the part must be present and well formed, and its text
            // is dropped.
            xmlText(zip.value(QStringLiteral("ppt/presentation.xml")), QString(), &ok);
            QVERIFY(ok);
            break;
        case Format::Epub: {
            // The map of entries is sorted by name and can't tell what comes first in the package.
            // The EPUB container rules want the mimetype entry first and stored without
            // compression, so its packed bytes must be the plain media type.
            const QVector<StoredEntry> entries = storedEntries(data);
            QVERIFY(!entries.isEmpty());
            QCOMPARE(entries.first().name, QStringLiteral("mimetype"));
            QCOMPARE(entries.first().method, 0);
            QCOMPARE(entries.first().packed, QByteArray("application/epub+zip"));
            const QByteArray opf = zip.value(QStringLiteral("OEBPS/content.opf"));
            QVERIFY(zip.value(QStringLiteral("META-INF/container.xml")).contains("OEBPS/content.opf"));
            QXmlStreamReader reader(opf);
            // The spine is the reading order of the book, so one itemref for each page shows that
            // no page is left out of it or listed twice over the count.
            int spine = 0;
            while (!reader.atEnd()) {
                reader.readNext();
                if (reader.isStartElement() && reader.name() == QLatin1String("itemref"))
                    ++spine;
            }
            QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
            QCOMPARE(spine, pages);
            for (int i = 1; i <= pages; ++i) {
                text += xmlText(zip.value(QStringLiteral("OEBPS/page%1.xhtml").arg(i)), QStringLiteral("body"), &ok);
                QVERIFY(ok);
            }
            break;
        }
        case Format::Rtf:
            QVERIFY(data.startsWith("{\\rtf1"));
            // Counts bytes, so a brace escaped within the text is counted like one that opens or
            // closes a group. A new fixture whose text holds an unpaired brace could therefore
            // fail here with a sound file.
            QCOMPARE(data.count('{'), data.count('}'));
            text = rtfText(data);
            break;
        case Format::Html: {
            QVERIFY(QFileInfo::exists(output));
            int code = -1;
            QByteArray errors;
            toolOutput(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--noout"), output}, &code, &errors);
            // The HTML parser of xmllint recovers from many mistakes and can still exit with 0
            // after complaining, so the error output has to be empty as well.
            QVERIFY2(code == 0 && errors.isEmpty(), errors.constData());
            text = QString::fromUtf8(toolOutput(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--xpath"),
                                                                             QStringLiteral("string(/html/body)"), output}));
            break;
        }
        default:
            QFAIL("format without a check");
        }
        const QString found = squeezed(text);
        const QStringList words = firstPageWords(m_factory.get(), path);
        // Without this, a first page that yields no words would let the loop below pass without
        // comparing anything.
        QVERIFY(!words.isEmpty());
        for (const QString& word : words)
            QVERIFY2(found.contains(word), qPrintable(word));
    }

    void picturesTravel_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("magic");
        // The magic is the start of the picture file the row expects. These arrays are built from
        // C strings and end at the first zero byte, so a longer magic containing one would need
        // its length given.
        QTest::newRow("epub, JPEG kept from PDF") << Format::Epub << QStringLiteral("pdf/pdflatex-image.pdf") << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("epub, indexed picture as PNG") << Format::Epub << QStringLiteral("pdf/cmyk-image.pdf") << QByteArray("\x89PNG");
        QTest::newRow("epub, JPEG kept from OFD") << Format::Epub << QStringLiteral("ofd/containsJPEG.ofd") << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("rtf, indexed picture as PNG") << Format::Rtf << QStringLiteral("pdf/cmyk-image.pdf") << QByteArray("\x89PNG");
        QTest::newRow("rtf, JPEG kept from OFD") << Format::Rtf << QStringLiteral("ofd/containsJPEG.ofd") << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("docx, indexed picture as PNG") << Format::Docx << QStringLiteral("pdf/cmyk-image.pdf") << QByteArray("\x89PNG");
        QTest::newRow("docx, JPEG kept from OFD") << Format::Docx << QStringLiteral("ofd/containsJPEG.ofd") << QByteArray("\xFF\xD8\xFF");
    }

    // The images shown on the pages reach the book and the documents, each named where it is
    // placed and stored whole.
    void picturesTravel()
    {
        QFETCH(Format, format);
        QFETCH(QString, source);
        QFETCH(QByteArray, magic);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("pictures.out"));
        QVERIFY(exportFile(m_factory.get(), format, fixture(source), out));
        const QByteArray data = readFile(out);
        if (format == Format::Epub) {
            const QMap<QString, QByteArray> zip = zipEntries(data);
            const QByteArray opf = zip.value(QStringLiteral("OEBPS/content.opf"));
            // Starts from the manifest: each picture it lists must be stored with the expected
            // first bytes, and at least one XHTML page must mention its name. All pictures of a
            // source must share the one magic of the row.
            const auto items = QRegularExpression(QStringLiteral("href=\"(images/[^\"]+)\"")).globalMatch(QString::fromUtf8(opf));
            int pictures = 0;
            for (auto it = items; it.hasNext(); ++pictures) {
                const QString name = it.next().captured(1);
                QVERIFY2(zip.value(QStringLiteral("OEBPS/") + name).startsWith(magic), qPrintable(name));
                bool referenced = false;
                for (auto part = zip.cbegin(); part != zip.cend(); ++part)
                    referenced |= part.key().endsWith(QLatin1String(".xhtml")) && part.value().contains(name.toUtf8());
                QVERIFY2(referenced, qPrintable(name));
            }
            // The checks sit inside the loop, so a book without any picture would pass them all;
            // the count rules that out.
            QVERIFY(pictures > 0);
        } else if (format == Format::Docx) {
            const QMap<QString, QByteArray> zip = zipEntries(data);
            const QString body = QString::fromUtf8(zip.value(QStringLiteral("word/document.xml")));
            const QString rels = QString::fromUtf8(zip.value(QStringLiteral("word/_rels/document.xml.rels")));
            int pictures = 0;
            // Goes the other way round from the book: it begins with each picture placed in the
            // body, looks up its id in the relationships, and opens the file named there. A target
            // such as "media/a.png" is relative to the word folder and becomes "word/media/a.png".
            for (auto it = QRegularExpression(QStringLiteral("r:embed=\"([^\"]+)\"")).globalMatch(body); it.hasNext(); ++pictures) {
                const QString id = it.next().captured(1);
                const auto target = QRegularExpression(QStringLiteral("Id=\"%1\"[^>]*Target=\"([^\"]+)\"")
                                                           .arg(QRegularExpression::escape(id)))
                                        .match(rels);
                QVERIFY2(target.hasMatch(), qPrintable(id));
                const QByteArray bytes = zip.value(QStringLiteral("word/") + target.captured(1));
                QVERIFY2(bytes.startsWith(magic), qPrintable(target.captured(1)));
                // Shows that the picture was not cut short. A JPEG closes with the bytes FF D9; a
                // PNG closes with a chunk whose last eight bytes are the name IEND and a four-byte
                // checksum.
                QVERIFY(bytes.endsWith("\xFF\xD9") || bytes.right(8).startsWith("IEND"));
            }
            QVERIFY(pictures > 0);
        } else {
            // Finds the first picture group only: the blip word, the rest of that line, then lines
            // of lower-case hex digits up to the closing brace. Digits in upper case or on the
            // same line as the blip word would not match.
            const auto pict = QRegularExpression(QStringLiteral("\\{\\\\pict\\\\(png|jpeg)blip[^\\n]*\\n([0-9a-f\\n]+)\\}"))
                                  .match(QString::fromLatin1(data));
            QVERIFY(pict.hasMatch());
            const QByteArray bytes = QByteArray::fromHex(pict.captured(2).remove(QLatin1Char('\n')).toLatin1());
            QVERIFY(bytes.startsWith(magic));
            // A whole picture: the JPEG end marker or the PNG end chunk closes it.
            QVERIFY(bytes.endsWith("\xFF\xD9") || bytes.right(8).startsWith("IEND"));
        }
    }

    // A Word document has a section for each page, of the page's size, holding the page's text.
    void wordSectionsArePages()
    {
        const QList<QPair<QSize, QByteArray>> pages = {{QSize(300, 400), "Upright"}, {QSize(500, 200), "Across"}};
        // The page tree is left empty at index 1, as object 2, because its list of kids is known
        // only after the loop. The shared font is object 3, so the pages begin at object 4.
        QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
        QByteArray kids;
        for (const auto& page : pages) {
            const QByteArray content = "BT /F1 18 Tf 20 100 Td (" + page.second + " words) Tj ET";
            // The number is that of the page about to be appended, and its content follows right
            // behind. The first page is object 4 with content 5, the second is object 6 with
            // content 7, which makes the kids "4 0 R 6 0 R".
            kids += QByteArray::number(objects.size() + 1) + " 0 R ";
            objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(page.first.width()) + " "
                    + QByteArray::number(page.first.height()) + "] /Contents " + QByteArray::number(objects.size() + 2)
                    + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
            objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        }
        objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("sizes.pdf"));
        QVERIFY(writeFile(source, pdfFromObjects(objects)));
        const QString out = dir.filePath(QStringLiteral("sizes.docx"));
        QString error;
        QVERIFY2(exportFile(m_factory.get(), Format::Docx, source, out, nullptr, &error), qPrintable(error));

        // Each section's size, and the text before it (after the section before).
        QXmlStreamReader reader(zipEntries(readFile(out)).value(QStringLiteral("word/document.xml")));
        QList<QPair<QSize, QString>> sections;
        QString text;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isCharacters()) {
                text += reader.text();
            } else if (reader.isStartElement() && reader.name() == QLatin1String("pgSz")) {
                const QXmlStreamAttributes a = reader.attributes();
                // A section's properties come after its content in a Word document, so the text
                // gathered since the last size belongs to this section. Clearing it afterwards
                // keeps the pages apart. A page of 300 by 400 points is expected as 6000 by 8000.
                sections << qMakePair(QSize(a.value(QLatin1String("w:w")).toInt(), a.value(QLatin1String("w:h")).toInt()), text);
                text.clear();
            }
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        // Must come before the loop, which indexes the sections by page number.
        QCOMPARE(sections.size(), pages.size());
        for (int i = 0; i < pages.size(); ++i) {
            QCOMPARE(sections[i].first, pages[i].first * 20); // in twentieths of a point
            QVERIFY2(sections[i].second.contains(QString::fromLatin1(pages[i].second)), qPrintable(sections[i].second));
            // The index 1 - i names the other page, 1 for 0 and 0 for 1, so this line holds for
            // exactly two pages and needs changing if a third is added.
            QVERIFY(!sections[i].second.contains(QString::fromLatin1(pages[1 - i].second)));
        }
    }

    void textEqualsMuPdfText()
    {
        QTemporaryDir dir;
        const QString ours = dir.filePath(QStringLiteral("ours.txt"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.txt"));
        QVERIFY(exportFile(m_factory.get(), Format::Text, fixture(kPdf), ours));
        int code = -1;
        toolOutput(QStringLiteral("mutool"), {QStringLiteral("convert"), QStringLiteral("-F"), QStringLiteral("text"),
                                              QStringLiteral("-o"), theirs, fixture(kPdf)},
                   &code);
        // Checked before the files are compared, so that a failed mutool run is reported as such
        // and not as a difference in the text.
        QCOMPARE(code, 0);
        // The comparison is byte for byte, so line breaks, spacing and page separators must agree
        // too, not just the words.
        QCOMPARE(readFile(ours), readFile(theirs));
    }

    void textFromOfd()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("page.txt"));
        QVERIFY(exportFile(m_factory.get(), Format::Text, fixture(kOfd), out));
        const QString text = squeezed(QString::fromUtf8(readFile(out)));
        for (const QString& word : firstPageWords(m_factory.get(), fixture(kOfd)))
            QVERIFY2(text.contains(word), qPrintable(word));
    }

    void pdfaChecks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("PDF embedding its fonts") << fixture(kPdf);
        // The word is a marker, not a path: the file is built when the test runs, since it has to
        // live in that run's temporary folder.
        QTest::newRow("PDF with a font not embedded, JavaScript and a launch link") << QStringLiteral("hostile");
        QTest::newRow("OFD") << fixture(kOfd);
    }

    void pdfaChecks()
    {
        QFETCH(QString, source);
        QTemporaryDir dir;
        if (source == QLatin1String("hostile")) {
            source = dir.filePath(QStringLiteral("hostile.pdf"));
            QVERIFY(writeFile(source, hostilePdf()));
        }
        const QString out = dir.filePath(QStringLiteral("archive.pdf"));
        QString error;
        QVERIFY2(exportFile(m_factory.get(), Format::Pdfa, source, out, nullptr, &error), qPrintable(error));

        int code = -1;
        const QByteArray check = toolOutput(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}, &code);
        QVERIFY2(code == 0, check.constData());
        // The exit code is checked first because qpdf returns something other than 0 for mere
        // warnings as well as for errors; the sentence then confirms that the streams were decoded
        // too.
        QVERIFY(check.contains("No syntax or stream encoding errors found"));
        QVERIFY(!toolOutput(QStringLiteral("mutool"), {QStringLiteral("info"), out}, &code).isEmpty());
        QCOMPARE(code, 0);

        // Every object on one line: each font that is not a Type 3 font or a Type 0 font's parent
        // names a descriptor, and each descriptor carries its font program.
        const QList<QByteArray> objects =
            toolOutput(QStringLiteral("mutool"), {QStringLiteral("show"), out, QStringLiteral("grep")}).split('\n');
        int fonts = 0;
        for (const QByteArray& object : objects) {
            // Descriptors have to be sorted out first, because "/Type/Font" is also the beginning
            // of "/Type/FontDescriptor". The search for "/FontFile" accepts FontFile2 and
            // FontFile3 alike, so any kind of embedded program will do.
            if (object.contains("/Type/FontDescriptor")) {
                QVERIFY2(object.contains("/FontFile"), object.constData());
            } else if (object.contains("/Type/Font") && !object.contains("/Subtype/Type0")
                       && !object.contains("/Subtype/Type3")) {
                ++fonts;
                QVERIFY2(object.contains("/FontDescriptor"), object.constData());
            }
        }
        // A file without such fonts would pass the loop unchecked, for example if its pages had
        // been turned into pictures.
        QVERIFY(fonts > 0);

        // Rewrites the file with its streams uncompressed and no object streams. Otherwise the
        // names searched for below could lie hidden in compressed data, and the forbidden ones
        // would seem to be absent.
        const QByteArray plain = toolOutput(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                                                     out, QStringLiteral("-")});
        QVERIFY(plain.contains("<pdfaid:part>2</pdfaid:part>"));
        QVERIFY(plain.contains("<pdfaid:conformance>B</pdfaid:conformance>"));
        QVERIFY(plain.contains("/S /GTS_PDFA1"));
        QVERIFY(plain.contains("/DestOutputProfile"));
        QVERIFY(plain.contains("/OutputIntents"));
        for (const char* forbidden : {"/Encrypt", "/JavaScript", "/JS", "/Launch", "/AA"})
            QVERIFY2(!plain.contains(forbidden), forbidden);
    }

    void brokenInputFailsWithoutOutput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Format>("format");
        for (const char* kind : {"damaged PDF", "password PDF", "encrypted OFD", "OFD past its bound",
                                 "OFD past the work limit", "PDF past the work limit", "missing source",
                                 "read-only folder", "folder is a file", "full disk"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, docx").arg(kind))) << QString::fromLatin1(kind) << Format::Docx;
            QTest::newRow(qPrintable(QStringLiteral("%1, epub").arg(kind))) << QString::fromLatin1(kind) << Format::Epub;
            // A PDF/A of a PDF whose fonts are all embedded is the file itself, not drawn.
            if (QLatin1String(kind) != QLatin1String("PDF past the work limit"))
                QTest::newRow(qPrintable(QStringLiteral("%1, PDF/A").arg(kind))) << QString::fromLatin1(kind) << Format::Pdfa;
        }
    }

    void brokenInputFailsWithoutOutput()
    {
        QFETCH(QString, kind);
        QFETCH(Format, format);
        QTemporaryDir dir;
        // The defaults describe an export that would succeed. Each branch below spoils one thing,
        // the source, the output path or the surroundings, so the failure can be put down to that.
        QString source = fixture(kPdf);
        const QString outFolder = dir.filePath(QStringLiteral("out"));
        // The output goes to a folder apart from the sources written by the test, so anything
        // found there at the end was left by the export.
        QVERIFY(QDir().mkpath(outFolder));
        QString out = outFolder + QStringLiteral("/result.out");
        if (kind == QLatin1String("damaged PDF")) {
            source = dir.filePath(QStringLiteral("damaged.pdf"));
            // The catalog refers to object 9, which does not exist, and there is no
            // cross-reference table either, so no page can be found.
            QVERIFY(writeFile(source, "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ngarbage\n%%EOF\n"));
        } else if (kind == QLatin1String("password PDF")) {
            source = fixture(QStringLiteral("pdf/libreoffice-writer-password.pdf"));
        } else if (kind == QLatin1String("encrypted OFD")) {
            source = dir.filePath(QStringLiteral("locked.ofd"));
            const QByteArray locked = encryptedOfd();
            QVERIFY(!locked.isEmpty());
            QVERIFY(writeFile(source, locked));
        } else if (kind == QLatin1String("OFD past its bound")) {
            // A page that parses to more than one operation may: drawn in part, it is not converted.
            QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10) + QByteArray("<a/>").repeated(5 << 20));
            source = dir.filePath(QStringLiteral("large.ofd"));
            QVERIFY(writeFile(source, zipArchive(files, {QStringLiteral("Doc_0/Pages/Page_0/Content.xml")})));
        } else if (kind == QLatin1String("OFD past the work limit")) {
            // 2^30 squares as written: drawn in part, the page is not converted.
            source = QStringLiteral(LEXVANE_TEST_DATA_DIR "/fuzz/ofd-composite-fan-out.ofd");
        } else if (kind == QLatin1String("PDF past the work limit")) {
            source = QStringLiteral(LEXVANE_TEST_DATA_DIR "/fuzz/pdf-forms-fan-out.pdf");
        } else if (kind == QLatin1String("missing source")) {
            source = dir.filePath(QStringLiteral("gone.pdf"));
        } else if (kind == QLatin1String("folder is a file")) {
            // A path below a regular file can't be created, so the export fails on its output
            // while the source is good.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), "x"));
            out = dir.filePath(QStringLiteral("plain/result.out"));
        } else if (kind == QLatin1String("full disk")) {
            // Writes past a few kilobytes fail as on a full disk.
            source = fixture(kOfd);
            ::signal(SIGXFSZ, SIG_IGN);
            // The signal for exceeding the limit would end the process by default; ignored, it
            // leaves the write to fail with an error that the exporter can report. Only the soft
            // limit is lowered, so it can be raised again without privileges.
            rlimit limit{};
            QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
            // Kept in the member to be put back right after the export. The limit holds for the
            // whole process, so no check that may return early should be placed between the export
            // and that point.
            m_fileLimit = limit;
            limit.rlim_cur = 4096;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        } else {
            if (::geteuid() == 0)
                QSKIP("a read-only folder is writable for root");
            QVERIFY(QFile::setPermissions(outFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        QString error;
        const bool exported = exportFile(m_factory.get(), format, source, out, nullptr, &error);
        if (kind == QLatin1String("full disk"))
            ::setrlimit(RLIMIT_FSIZE, &m_fileLimit);
        QVERIFY(!exported);
        QVERIFY(!error.isEmpty());
        // Matches the three kinds with "past" in their name, which must give this very message;
        // the other kinds need only some message. A new kind with that word in its name falls
        // under this rule too.
        if (kind.contains(QLatin1String("past")))
            QCOMPARE(error, QStringLiteral("the source file is too large"));
        // Hidden entries are listed as well, so a staged file with a dotted name would be found.
        // The folder must be read before its permissions are restored in the next step, which lets
        // the temporary folder be cleared.
        QCOMPARE(QDir(outFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QFile::setPermissions(outFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void cancelStopsWithoutOutput_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("docx") << Format::Docx;
        QTest::newRow("xlsx") << Format::Xlsx;
        QTest::newRow("pptx") << Format::Pptx;
        QTest::newRow("text") << Format::Text;
        QTest::newRow("PDF/A") << Format::Pdfa;
        QTest::newRow("epub") << Format::Epub;
        QTest::newRow("rtf") << Format::Rtf;
        QTest::newRow("html") << Format::Html;
    }

    void cancelStopsWithoutOutput()
    {
        QFETCH(Format, format);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        auto* progress = new RecordingProgress;
        PdfAutoPtr<multi_document::ExportProgress> hold(progress);
        // Asks the recorder to cancel at the first page, so the export has begun its work but
        // still has pages to go.
        progress->cancelAt = 1;
        QString error;
        const QString out = format == Format::Html ? folder + QStringLiteral("/out/out.html") : folder + QStringLiteral("/out.x");
        QVERIFY(!exportFile(m_factory.get(), format, fixture(kPdf), out, progress, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(progress->pages, 1); // stopped after the first of three pages
        QVERIFY(!progress->positions.contains(100.0f));
        // The folder itself is searched for files only, so an empty subfolder made for HTML is
        // allowed. The next line looks into the folder of the output path, which for HTML is that
        // subfolder; if it does not exist, the list is empty and the check holds.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // An export killed midway leaves its staged output; the next export into the folder, to the
    // same file or another, removes it.
    void killedExportLeftoversGoWithTheNext_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("nextName");
        QTest::newRow("docx, then the same file") << Format::Docx << QStringLiteral("out.docx");
        QTest::newRow("docx, then another file") << Format::Docx << QStringLiteral("other.docx");
        QTest::newRow("PDF/A, then the same file") << Format::Pdfa << QStringLiteral("out.docx");
        QTest::newRow("html, then the same file") << Format::Html << QStringLiteral("out.docx");
    }

    void killedExportLeftoversGoWithTheNext()
    {
        QFETCH(Format, format);
        QFETCH(QString, nextName);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + QStringLiteral("/out.docx");
        QProcess child;
        // Runs this same test program again; main recognises the option before Qt Test sees the
        // arguments. The format crosses as its number, which is sound because both sides are the
        // same executable.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--export-and-hang"), QString::number(int(format)), fixture(kPdf), out});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // The output may arrive in pieces and the macro evaluates the expression again and again,
        // so the pieces are added up. A child that has ended stops the wait early, and the state
        // check afterwards tells this from success.
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("midway")
                                     || child.state() == QProcess::NotRunning,
                                 testwait::kStateTimeout);
        QCOMPARE(child.state(), QProcess::Running);
        ::kill(pid_t(child.processId()), SIGKILL);
        // The kill gives the child no chance to tidy up. Waiting for its end makes sure that it no
        // longer changes the folder when the leftovers are looked at.
        QVERIFY(child.waitForFinished(testwait::kStateTimeout));
        // Reads the folder anew at each call, hidden and system entries included, so it serves
        // both before and after the second export.
        const auto entries = [&folder] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        // If the killed export had left nothing, the last comparison would prove nothing about the
        // clean-up.
        QVERIFY(!entries().isEmpty()); // what the killed export left

        const QString next = folder + QLatin1Char('/') + nextName;
        QString error;
        // The second export is a Word document in every row, whatever format was killed, so the
        // leftovers of one format must be removed by the exporter of another.
        QVERIFY2(exportFile(m_factory.get(), Format::Docx, fixture(kPdf), next, nullptr, &error), qPrintable(error));
        QCOMPARE(entries(), QStringList{nextName});
    }

    void everyFixtureExportsWhole_data()
    {
        QTest::addColumn<QString>("source");
        for (const char* folder : {"pdf", "ofd"}) {
            const QDir dir(fixture(QString::fromLatin1(folder)));
            // The rows come from the folders themselves, so a file added there is tested without a
            // change here. Files with "password" in their name are skipped, as this export passes
            // none.
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                if (!name.contains(QLatin1String("password")))
                    QTest::newRow(qPrintable(name)) << dir.filePath(name);
        }
    }

    // Ordinary documents are far inside every bound: each exports, no page said too large.
    void everyFixtureExportsWhole()
    {
        QFETCH(QString, source);
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("text.txt"));
        QString error;
        QVERIFY2(exportFile(m_factory.get(), Format::Text, source, output, nullptr, &error), qPrintable(error));
        QVERIFY(QFileInfo::exists(output));
    }

    void longDocumentExportsWithinItsBudget_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<bool>("fromPdf"); // the OFD written as PDF first
        QTest::newRow("pdfa") << Format::Pdfa << 32 << 5 << false;
        QTest::newRow("text") << Format::Text << 32 << 5 << false;
        QTest::newRow("docx") << Format::Docx << 32 << 5 << false;
        QTest::newRow("xlsx") << Format::Xlsx << 32 << 5 << false;
        // A slide's picture is the page drawn at 150 dpi: some 6.5 MB. The pages' pictures are
        // decoded to draw them.
        QTest::newRow("pptx") << Format::Pptx << 80 << 16 << false;
        QTest::newRow("pptx from PDF") << Format::Pptx << 80 << 16 << true;
        QTest::newRow("epub") << Format::Epub << 32 << 5 << false;
        QTest::newRow("rtf") << Format::Rtf << 32 << 5 << false;
        QTest::newRow("html") << Format::Html << 32 << 5 << false;
    }

    // A long document exports page by page: under a memory budget of less than half its size,
    // but more than one page needs, every page is written with its text; without a budget it
    // holds no more than that (what it drew is let go, what MuPDF's store keeps counted too);
    // under one smaller than a page the export fails as too large and leaves no file.
    void longDocumentExportsWithinItsBudget()
    {
        QFETCH(Format, format);
        QFETCH(int, count);
        QFETCH(int, megabytes);
        QFETCH(bool, fromPdf);
        QTemporaryDir dir;
        const QString source = dir.filePath(fromPdf ? QStringLiteral("long.pdf") : QStringLiteral("long.ofd"));
        QByteArray bytes = numberedofd::package(count, numberedofd::noiseJpeg(600)); // some 420 KB a page
        if (fromPdf) {
            auto* raw = new MemoryStream;
            PdfAutoPtr<IPDFStream> stream(raw);
            // The source is turned into a PDF by the engine itself, and the bytes are taken from
            // the raw pointer while the stream is still held.
            QVERIFY(open(bytes)->SaveAsPdf(stream.get(), 0, nullptr));
            bytes = raw->data();
        }
        QVERIFY(writeFile(source, bytes));
        const QString output = format == Format::Html ? dir.filePath(QStringLiteral("long/long.html"))
                                                      : dir.filePath(QStringLiteral("long.out"));
        const uint64_t limit = uint64_t(megabytes) << 20;
        // Makes sure that the source could not be held whole within the budget. For 5 MB the limit
        // is 5,242,880 bytes and twice that is 10,485,760, while 32 pages of some 420 KB come to
        // about 13.4 million bytes.
        QVERIFY(uint64_t(bytes.size()) > 2 * limit);
        QString error;
        QVERIFY2(exportFile(m_factory.get(), format, source, output, nullptr, &error), qPrintable(error));
        DocumentFigures held;
        // The figures belong to the last export, so they must be read before the next one runs.
        QVERIFY(GetLastExportFigures(&held));
        QVERIFY2(held.memoryPeak <= limit, qPrintable(QString::number(held.memoryPeak)));
        SetExportMemoryLimit(limit);
        const bool exported = exportFile(m_factory.get(), format, source, output, nullptr, &error);
        // The limit is not tied to one exporter and would go on to bind later tests. It is taken
        // off before the result is checked, because a failing check returns from the function at
        // once.
        SetExportMemoryLimit(0);
        QVERIFY2(exported, qPrintable(error));
        const QByteArray data = readFile(output);
        const QMap<QString, QByteArray> zip = zipEntries(data);
        QString text;
        bool ok = true;
        // Stops at the first part that is absent. A page lost this way is noticed later, when its
        // text is not found.
        const auto partsText = [&](const QString& pattern, const QString& element) {
            for (int i = 1; i <= count + 1 && zip.contains(pattern.arg(i)); ++i)
                text += xmlText(zip.value(pattern.arg(i)), element, &ok) + QLatin1Char(' ');
        };
        switch (format) {
        case Format::Pdfa:
            text = QString::fromUtf8(toolOutput(QStringLiteral("pdftotext"), {output, QStringLiteral("-")}));
            // The tool lists each picture with its encoding, so this wants exactly one JPEG for
            // each page in the finished file.
            QCOMPARE(toolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), output}).count(" jpeg "), count);
            break;
        case Format::Text:
            text = QString::fromUtf8(data);
            break;
        case Format::Docx:
            text = xmlText(zip.value(QStringLiteral("word/document.xml")), QStringLiteral("t"), &ok);
            break;
        case Format::Xlsx:
            partsText(QStringLiteral("xl/worksheets/sheet%1.xml"), QStringLiteral("t"));
            break;
        case Format::Pptx:
            partsText(QStringLiteral("ppt/slides/slide%1.xml"), QStringLiteral("t"));
            break;
        case Format::Epub:
            partsText(QStringLiteral("OEBPS/page%1.xhtml"), QStringLiteral("body"));
            break;
        case Format::Rtf:
            text = rtfText(data);
            break;
        case Format::Html:
            text = QString::fromUtf8(toolOutput(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--xpath"),
                                                                             QStringLiteral("string(/html/body)"), output}));
            break;
        }
        QVERIFY(ok);
        const QString found = squeezed(text);
        // Every page has a text of its own, so each must turn up in the export. Both sides are
        // squeezed, as a writer may break or space the line in another way.
        for (int i = 0; i < count; ++i)
            QVERIFY2(found.contains(squeezed(numberedofd::pageText(i))), qPrintable(numberedofd::pageText(i)));

        // A new name is needed here, since the earlier exports left a file under the first one and
        // its absence could not be shown.
        const QString refused = format == Format::Html ? dir.filePath(QStringLiteral("refused/refused.html"))
                                                       : dir.filePath(QStringLiteral("refused.out"));
        // 256 × 1024 is 262,144 bytes, less than the picture of a single page, so even working
        // page by page can't keep within it.
        SetExportMemoryLimit(256u << 10);
        const bool small = exportFile(m_factory.get(), format, source, refused, nullptr, &error);
        SetExportMemoryLimit(0);
        QVERIFY(!small);
        QCOMPARE(error, QStringLiteral("the source file is too large"));
        QVERIFY(!QFileInfo::exists(refused));
    }

    void everyFormatHasAnExporter()
    {
        PdfAutoPtr<IPDFConverter> converter(m_factory->CreateConverter());
        QVERIFY(converter);
        PdfAutoPtr<IPDFExporterSet> set(converter->CreateExporterSet(0));
        QVERIFY(set);
        for (Format f : {Format::Docx, Format::Xlsx, Format::Pptx, Format::Text, Format::Pdfa, Format::Epub, Format::Rtf,
                         Format::Html}) {
            // Asks for each of the eight formats in the enumeration's own terms, so a format the
            // set does not offer fails here by itself instead of inside a longer test.
            auto exporter = exporterFor(set.get(), f);
            QVERIFY(exporter);
            void* base = nullptr;
            QVERIFY(exporter->QueryInterface(IPDFExporter::iid(), &base));
            // Without a source the export fails with a message.
            QTemporaryDir dir;
            PdfAutoPtr<IPDFWideString> out(new WideText(dir.filePath(QStringLiteral("x"))));
            // No source has been set on this exporter, so the call must return false, leave a
            // message to be read, and not create the file.
            QVERIFY(!exporter->ExportToFile(out.get(), nullptr));
            QVERIFY(!toQString(exporter->GetLastError()).isEmpty());
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
        }
    }
};

int main(int argc, char** argv)
{
    // Made before the branch because both roads need it: the tests ask it for the path of this
    // program, and the child runs its export under it too.
    QCoreApplication app(argc, argv);
    // The five arguments are the program, the option, the format's number, the source and the
    // output. With any other count the arguments go to Qt Test unchanged.
    if (argc == 5 && QByteArray(argv[1]) == "--export-and-hang")
        return exportAndHang(Format(QByteArray(argv[2]).toInt()), QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]));
    ExportTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_export.moc"
