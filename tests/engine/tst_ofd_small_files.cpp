// Small OFD packages that name many large XML parts (deflate makes megabytes of XML tiny): opening,
// drawing and verifying read a bounded share of them, and the page's own content is still drawn.
#include "OfdTestSupport.h"

#include <kestrum/diagnostics.h>

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

using Files = QMap<QString, QByteArray>;

const char* const kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const char* const kPage = "Doc_0/Pages/Page_0/Content.xml";
const char* const kDocument = "Doc_0/Document.xml";
// Each large part inflates to this; every case names far more of them than one operation may read.
const int kPartBytes = 1 << 20;
// XML bytes of the large parts one operation may read: the engine's bound (32 MiB) and no more.
const uint64_t kOperationBound = uint64_t(32) << 20;

QByteArray padded(const QByteArray& head, const QByteArray& tail)
{
    return head + QByteArray(kPartBytes - head.size() - tail.size(), ' ') + tail;
}

QByteArray resFile()
{
    return padded(QByteArray("<ofd:Res ") + kNs + " BaseLoc=\"Res\">", "</ofd:Res>");
}

struct Package {
    Files files;
    QSet<QString> large;

    void addLarge(const QString& name, const QByteArray& data)
    {
        files[name] = data;
        large << name;
    }
    QByteArray zip() const { return zipArchive(files, large); }
};

// The one-page document with a square at (10, 10) mm, and count large parts of a kind.
Package hostile(const QString& kind, int count)
{
    Package p;
    p.files = ofdFiles(squareAt(10, 10));
    QByteArray& document = p.files[kDocument];
    QByteArray& page = p.files[kPage];
    if (kind == "signed document resources") {
        // A signature list whose one signature is read whole, so verifying walks the resources.
        p = hostile("document resources", count);
        p.files["OFD.xml"].replace("</ofd:DocRoot>", "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
        p.files["Doc_0/Signs/Signatures.xml"] = QByteArray("<ofd:Signatures ") + kNs +
                                                "><ofd:Signature ID=\"1\" Type=\"Seal\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                                                "</ofd:Signatures>";
        p.files["Doc_0/Signs/Sign_0/Signature.xml"] =
            QByteArray("<ofd:Signature ") + kNs +
            "><ofd:SignedInfo><ofd:References CheckMethod=\"1.2.156.10197.1.401\">"
            "<ofd:Reference FileRef=\"/OFD.xml\"><ofd:CheckValue>AAAA</ofd:CheckValue></ofd:Reference>"
            "</ofd:References></ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>";
        p.files["Doc_0/Signs/Sign_0/SignedValue.dat"] = QByteArray(64, '\x30');
        return p;
    }
    if (kind == "page resources") {
        QByteArray refs;
        for (int i = 0; i < count; ++i) {
            refs += "<ofd:PageRes>Res_" + QByteArray::number(i) + ".xml</ofd:PageRes>";
            p.addLarge(QString("Doc_0/Pages/Page_0/Res_%1.xml").arg(i), resFile());
        }
        page.replace("<ofd:Content>", refs + "<ofd:Content>");
    } else if (kind == "document resources") {
        QByteArray refs;
        for (int i = 0; i < count; ++i) {
            refs += (i % 2 ? "<ofd:DocumentRes>" : "<ofd:PublicRes>") + QByteArray("Res_") + QByteArray::number(i) +
                    (i % 2 ? ".xml</ofd:DocumentRes>" : ".xml</ofd:PublicRes>");
            p.addLarge(QString("Doc_0/Res_%1.xml").arg(i), resFile());
        }
        document.replace("<ofd:MaxUnitID>", refs + "<ofd:MaxUnitID>");
    } else if (kind == "templates") {
        QByteArray declared, used;
        for (int i = 0; i < count; ++i) {
            const QByteArray id = QByteArray::number(1000 + i);
            declared += "<ofd:TemplatePage ID=\"" + id + "\" BaseLoc=\"Tpls/Tpl_" + QByteArray::number(i) +
                        ".xml\"/>";
            used += "<ofd:Template TemplateID=\"" + id + "\" ZOrder=\"Background\"/>";
            p.addLarge(QString("Doc_0/Tpls/Tpl_%1.xml").arg(i),
                       padded(QByteArray("<ofd:Page ") + kNs + "><ofd:Content><ofd:Layer ID=\"7\">",
                              "</ofd:Layer></ofd:Content></ofd:Page>"));
        }
        document.replace("<ofd:MaxUnitID>", declared + "<ofd:MaxUnitID>");
        page.replace("<ofd:Content>", used + "<ofd:Content>");
    } else if (kind == "annotation files") {
        QByteArray index = QByteArray("<ofd:Annotations ") + kNs + ">";
        for (int i = 0; i < count; ++i) {
            index += "<ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annot_" + QByteArray::number(i) +
                     ".xml</ofd:FileLoc></ofd:Page>";
            p.addLarge(QString("Doc_0/Annots/Page_0/Annot_%1.xml").arg(i),
                       padded(QByteArray("<ofd:PageAnnot ") + kNs + ">", "</ofd:PageAnnot>"));
        }
        p.files["Doc_0/Annots/Annotations.xml"] = index + "</ofd:Annotations>";
        document.replace("</ofd:Document>", "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations></ofd:Document>");
    }
    return p;
}

// Bytes of the large parts read so far: reads of each row times its size.
uint64_t largeBytesRead(IPDFDocument* doc, const Package& p)
{
    struct Arg {
        const Package* package;
        uint64_t bytes = 0;
    } arg{&p};
    const bool listed = ListPackageParts(doc, [](void* a, const char* stored, const char*, unsigned, uint64_t reads) {
        auto* arg = static_cast<Arg*>(a);
        const QString name = QString::fromUtf8(stored);
        if (arg->package->large.contains(name))
            arg->bytes += reads * uint64_t(arg->package->files.value(name).size());
    }, &arg);
    return listed ? arg.bytes : UINT64_MAX;
}

} // namespace

class TestOfdSmallFiles : public FactoryTest {
    Q_OBJECT

private slots:
    void boundedParts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        // A page names 64 Res files at most, as a document may; templates and annotation files
        // have no count of their own but the bytes.
        QTest::newRow("page resources") << "page resources" << 64;
        QTest::newRow("document resources") << "document resources" << 200;
        QTest::newRow("signed document resources") << "signed document resources" << 200;
        QTest::newRow("templates") << "templates" << 100;
        QTest::newRow("annotation files") << "annotation files" << 100;
    }

    // Opening, drawing page 1 (twice: parses kept for reuse are charged again) and verifying each
    // read no more of the large parts than one operation's bound, and the page's square is drawn.
    void boundedParts()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        const Package p = hostile(kind, count);
        const QByteArray bytes = p.zip();
        QVERIFY(bytes.size() < 512 * 1024);

        auto doc = open(bytes);
        QVERIFY(doc);
        uint64_t before = 0;
        uint64_t after = largeBytesRead(doc.get(), p);
        QVERIFY2(after <= kOperationBound, qPrintable(QString("open read %1 bytes").arg(after)));
        for (int round = 0; round < 2; ++round) {
            before = after;
            PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
            PdfAutoPtr<IPDFDocPage> first(pages->GetPage(0));
            QVERIFY(first);
            const QImage image = renderPage(m_factory.get(), first.get(), 210);
            // The 20 mm square at (10, 10) mm, drawn at a pixel a millimetre.
            QVERIFY(inkPixels(image, QRect(12, 12, 16, 16)) >= 16 * 16 - 8);
            after = largeBytesRead(doc.get(), p);
            QVERIFY2(after - before <= kOperationBound, qPrintable(QString("drawing read %1 bytes").arg(after - before)));
        }
        before = after;
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        QVERIFY(service);
        QVERIFY(!service->Verify(false, -1));
        after = largeBytesRead(doc.get(), p);
        QVERIFY2(after - before <= kOperationBound, qPrintable(QString("verifying read %1 bytes").arg(after - before)));
        // Resources past the bound leave the check undone, said so, rather than judged on a part.
        if (kind.startsWith("signed"))
            QCOMPARE(toQString(service->GetVerifyError(-1)), QString("文档的资源文件合计超过 32 MB，超出验证的上限，未验证"));
    }
};

QTEST_GUILESS_MAIN(TestOfdSmallFiles)
#include "tst_ofd_small_files.moc"
