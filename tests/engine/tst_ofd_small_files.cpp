// Small OFD packages that name many large XML parts (deflate makes megabytes of XML tiny): opening,
// drawing and verifying read a bounded share of them, and the page's own content is still drawn.
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>
#include <kestrum/security.h>

#include <QtTest>

#include <zlib.h>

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

// Raw deflate of mebibytes MiB of zeros, a few KiB: one fully flushed block of a MiB of zeros
// (byte-aligned, needing nothing before it) repeated, then an empty final block.
QByteArray deflatedZeros(int mebibytes, quint32* crc)
{
    const QByteArray zeros(1 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray block(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = uInt(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(block.size() - int(z.avail_out));
    deflateEnd(&z);
    const uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    uLong sum = crc32(0, nullptr, 0);
    for (int i = 0; i < mebibytes; ++i)
        sum = crc32_combine(sum, one, zeros.size());
    *crc = quint32(sum);
    return block.repeated(mebibytes) + QByteArray("\x03\x00", 2);
}

// Follows a verification's progress, the engine's count of the bytes it inflated and hashed;
// cancels it at its first report when asked to.
class WatchedProgress final : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return cancel && most > 0; }
    void SetRange(float, float to) override { range = to; }
    void SetProgress(float at) override { most = std::max(most, double(at)); }
    void SetAction(Action) override {}
    bool cancel = false;
    double range = 0;
    double most = 0;
};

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

    // A signed package with entries of many GiB of zeros, their sizes after their data as
    // streaming writers put them: checking that every entry's data reads as stated inflates no
    // more than the verification's bound, in the engine's own count, and a cancel stops it.
    void dataDescriptorBombsStayWithinTheBound_data()
    {
        QTest::addColumn<int>("bombs");
        QTest::addColumn<int>("mebibytes"); // each
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("expected"); // empty: as the package without them
        QTest::newRow("four of 2 GiB, past the bound") << 4 << 2048 << false << QStringLiteral("文档包过大，无法确认其结构");
        QTest::newRow("three of 300 MiB, within it") << 3 << 300 << false << QString();
        QTest::newRow("three of 300 MiB, cancelled") << 3 << 300 << true << QString::fromUtf8(kVerifyCancelledText);
    }

    void dataDescriptorBombsStayWithinTheBound()
    {
        QFETCH(int, bombs);
        QFETCH(int, mebibytes);
        QFETCH(bool, cancel);
        QFETCH(QString, expected);
        const QByteArray original = readFile(fixture("ofd/signedFile.ofd"));
        QVERIFY(!original.isEmpty());
        QList<ZipItem> items;
        for (const StoredEntry& e : storedEntries(original))
            items << ZipItem{e.name, e.packed, e.method == 8, e.crc, e.size};
        ZipItem bomb;
        bomb.deflated = true;
        bomb.stored = deflatedZeros(mebibytes, &bomb.crc);
        bomb.size = quint32(quint64(mebibytes) << 20);
        QByteArray entries, central;
        for (int i = 0; i < items.size() + bombs; ++i) {
            const bool described = i >= items.size();
            ZipItem item = described ? bomb : items[i];
            if (described)
                item.name = QStringLiteral("Doc_0/Res/zeros_%1.bin").arg(i - items.size());
            central += centralRecord(item, quint32(entries.size()), described ? 0x0808 : 0x0800);
            entries += localEntry(item, described ? 0x0808 : 0x0800, described);
            if (described) {
                put32(entries, 0x08074b50);
                put32(entries, item.crc);
                put32(entries, quint32(item.stored.size()));
                put32(entries, item.size);
            }
        }
        const QByteArray package = entries + central
            + endRecord(quint32(items.size() + bombs), quint32(central.size()), quint32(entries.size()));
        QVERIFY(package.size() < 16 << 20);

        const auto verify = [this](const QByteArray& bytes, WatchedProgress* progress) {
            auto doc = open(bytes);
            PdfAutoPtr<IOFDSignatureService> service(doc ? doc->GetSignatureService() : nullptr);
            if (!service)
                return QStringLiteral("does not open");
            if (progress)
                service->SetVerifyProgress(progress);
            return service->Verify(false, -1) ? QString() : toQString(service->GetVerifyError(-1));
        };
        PdfAutoPtr<WatchedProgress> progress(new WatchedProgress);
        progress->cancel = cancel;
        const QString why = verify(package, progress.get());
        QCOMPARE(why, expected.isEmpty() ? verify(original, nullptr) : expected);
        const double bound = double(uint64_t(1) << 30);
        QVERIFY2(progress->most <= bound && progress->range <= 2 * bound,
                 qPrintable(QString("%1 bytes of %2").arg(progress->most).arg(progress->range)));
        if (cancel)
            QVERIFY2(progress->most <= 1 << 20, qPrintable(QString::number(progress->most))); // stopped at once
        else if (expected.isEmpty())
            QVERIFY(progress->most >= double(bombs) * (mebibytes << 20)); // the bombs were checked
        else
            QCOMPARE(progress->most, 0.0); // refused on their stated sizes, nothing inflated
    }
};

QTEST_GUILESS_MAIN(TestOfdSmallFiles)
#include "tst_ofd_small_files.moc"
