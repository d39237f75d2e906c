// Seals of signed OFD packages: each stamp of a signature shows the picture of its seal, taken
// from the signature's DER structures of version 4 or 1, or from its seal file.
#include "AnnotTestSupport.h"
#include "DerBytes.h"
#include "OfdTestSupport.h"
#include "ScanPages.h"
#include "SealStampSupport.h"

#include <QBuffer>
#include <QtTest>

#include <algorithm>

using namespace derbytes;
using namespace enginetest;
using namespace nsKestrum;

namespace {

const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

QByteArray picture(const QByteArray& type, const QByteArray& data, int widthMm, int heightMm)
{
    return seq({ia5(type), octets(data), integer(widthMm), integer(heightMm)});
}

// Seal information of either version around a picture.
QByteArray sealInfo(int version, const QByteArray& pictureInfo)
{
    const QByteArray header = seq({ia5("ES"), integer(version), ia5("TEST")});
    const QByteArray property = version >= 4
        ? seq({integer(1), utf8(QStringLiteral("测试章")), integer(1), seq({octets("cert")}), generalTime(), generalTime(),
               generalTime()})
        : seq({integer(1), utf8(QStringLiteral("测试章")), seq({octets("cert")}), utcTime(), utcTime(), utcTime()});
    return seq({header, ia5("0001"), property, pictureInfo});
}

// A seal signature (SignedValue.dat) of version 4 or 1 carrying the picture.
QByteArray sealSignature(int version, const QByteArray& pictureInfo)
{
    if (version >= 4) {
        const QByteArray seal = seq({sealInfo(4, pictureInfo), octets("cert"), oid(), bits("sig")});
        const QByteArray tbs = seq({integer(4), seal, generalTime(), bits("hash"), ia5("/Doc_0/Signs/Sign_0/Signature.xml")});
        return seq({tbs, octets("cert"), oid(), bits("sig")});
    }
    const QByteArray seal = seq({sealInfo(1, pictureInfo), seq({octets("cert"), oid(), bits("sig")})});
    const QByteArray tbs = seq({integer(1), seal, bits("time"), bits("hash"), ia5("/Doc_0/Signs/Sign_0/Signature.xml"),
                                octets("cert"), oid()});
    return seq({tbs, bits("sig")});
}

QByteArray imageBytes(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pngBytes(const QImage& image)
{
    return imageBytes(image, "PNG");
}

// A red JPEG seal picture of 20 mm past 2^26 pixels (8192 x 8192), drawn decoded at the size
// it is shown.
QByteArray largeRedSeal()
{
    return picture("JPG", scanpages::flatJpeg(8200, 8200, 255, 0, 0), 20, 20);
}

// A 20 × 20 pixel picture, its left half `left`, its right half `right`.
QByteArray png(QColor left, QColor right)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(left);
    for (int y = 0; y < 20; ++y) {
        for (int x = 10; x < 20; ++x)
            image.setPixelColor(x, y, right);
    }
    return pngBytes(image);
}

// A package of `pageCount` pages (40 mm, a black 20 mm square at the top left of each) signed once;
// stamps are StampAnnot elements and `signedValue` the signature's DER bytes; a seal file is added
// when given.
QByteArray signedPackage(const QByteArray& stamps, const QByteArray& signedValue, const QByteArray& sealFile = {},
                         int pageCount = 2)
{
    QMap<QString, QByteArray> files = ofdFiles(squareAt(0, 0), QByteArray(), "0 0 40 40");
    files["OFD.xml"].replace("</ofd:DocRoot>", "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    for (int i = 1; i < pageCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        files["Doc_0/Document.xml"].replace("</ofd:Pages>", "<ofd:Page ID=\"" + QByteArray::number(i + 1) +
                                                                "\" BaseLoc=\"Pages/Page_" + n + "/Content.xml\"/></ofd:Pages>");
        files["Doc_0/Pages/Page_" + n + "/Content.xml"] = files["Doc_0/Pages/Page_0/Content.xml"];
    }
    files["Doc_0/Signs/Signatures.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Signatures " + kNs +
                                          "><ofd:MaxSignId>1</ofd:MaxSignId><ofd:Signature ID=\"1\" Type=\"Seal\" "
                                          "BaseLoc=\"Sign_0/Signature.xml\"/></ofd:Signatures>";
    files["Doc_0/Signs/Sign_0/Signature.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Signature " + kNs + "><ofd:SignedInfo>"
        "<ofd:Provider ProviderName=\"test\"/><ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>" +
        (sealFile.isEmpty() ? QByteArray() : QByteArray("<ofd:Seal><ofd:BaseLoc>/Doc_0/Signs/Sign_0/Seal.esl</ofd:BaseLoc></ofd:Seal>")) +
        stamps + "</ofd:SignedInfo><ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue></ofd:Signature>";
    files["Doc_0/Signs/Sign_0/SignedValue.dat"] = signedValue;
    if (!sealFile.isEmpty())
        files["Doc_0/Signs/Sign_0/Seal.esl"] = sealFile;
    return zipArchive(files);
}

QRgb pixelAtMm(const QImage& image, float xMm, float yMm, float pageMm)
{
    const float scale = image.width() / pageMm;
    return image.pixel(qRound(xMm * scale), qRound(yMm * scale));
}

// A seal picture of 250 × 200 pixels in cells of distinct colours: ten bands across, each with a
// top and a bottom half.
QImage bandedSeal()
{
    QImage image(250, 200, QImage::Format_RGB32);
    for (int band = 0; band < 10; ++band) {
        for (int half = 0; half < 2; ++half) {
            const QColor c = QColor::fromHsv(band * 36, 255, half ? 160 : 255);
            for (int y = half * 100; y < half * 100 + 100; ++y) {
                for (int x = band * 25; x < band * 25 + 25; ++x)
                    image.setPixel(x, y, c.rgb());
            }
        }
    }
    return image;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Whether the pixel of `image` at (x, y) and those `margin` around it all have one colour.
bool insideCell(const QImage& image, int x, int y, int margin)
{
    for (int dy = -margin; dy <= margin; ++dy) {
        for (int dx = -margin; dx <= margin; ++dx) {
            const QPoint p(qBound(0, x + dx, image.width() - 1), qBound(0, y + dy, image.height() - 1));
            if (image.pixel(p) != image.pixel(x, y))
                return false;
        }
    }
    return true;
}

struct Message {
    int level;
    QString text;
};

void collect(void* user, int level, const IPDFDocument*, int, const char* text)
{
    static_cast<QList<Message>*>(user)->append(Message{level, QString::fromUtf8(text)});
}

// The page's list entries that are seal stamps, in list order.
QList<PdfAutoPtr<IPDFPageAnnot>> sealEntriesOn(IPDFDocument* doc, int index)
{
    QList<PdfAutoPtr<IPDFPageAnnot>> found;
    const PdfAutoPtr<IPDFPageAnnots> annots(pageAnnots(doc, index));
    const PdfAutoPtr<IPDFByteString> key(new ByteText("SignId"));
    const PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots ? annots->Begin() : nullptr);
    while (it && it->MoveNext()) {
        PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
        const PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
        if (entry->GetSubtype() == 17 && annot && !toQString(annot->GetCustomValue(key.get())).isEmpty())
            found << entry;
    }
    return found;
}

bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }

} // namespace

class TestOfdSeals : public FactoryTest {
    Q_OBJECT

    QImage drawPage(const QByteArray& package, int index)
    {
        auto doc = open(package);
        if (!doc)
            return QImage();
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(index));
        return page ? renderPage(m_factory.get(), page.get(), 400) : QImage();
    }

private slots:
    // The picture fills the stamp's boundary above the page content.
    void stampShowsItsSeal_data()
    {
        QTest::addColumn<QByteArray>("signedValue");
        QTest::addColumn<QByteArray>("sealFile");
        const QByteArray red = picture("PNG", png(Qt::red, Qt::red), 20, 20);
        QTest::newRow("version 4") << sealSignature(4, red) << QByteArray();
        QTest::newRow("version 1") << sealSignature(1, red) << QByteArray();
        // A signed value without a seal structure: the picture comes from the seal file.
        QTest::newRow("seal file") << QByteArray("not a seal") << seq({sealInfo(4, red), octets("cert"), oid(), bits("s")});
        QTest::newRow("picture past 2^26 pixels") << sealSignature(4, largeRedSeal()) << QByteArray();
    }

    void stampShowsItsSeal()
    {
        QFETCH(QByteArray, signedValue);
        QFETCH(QByteArray, sealFile);
        const QByteArray package =
            signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 10 20 20\"/>", signedValue, sealFile);
        const QImage first = drawPage(package, 0);
        QVERIFY(!first.isNull());
        QVERIFY(isRed(pixelAtMm(first, 15, 15, 40))); // over the black square of the content
        QVERIFY(isRed(pixelAtMm(first, 25, 25, 40)));
        QCOMPARE(pixelAtMm(first, 35, 35, 40), qRgb(255, 255, 255));
        // Only the page the stamp names.
        QVERIFY(!isRed(pixelAtMm(drawPage(package, 1), 25, 25, 40)));
    }

    // A seal cut over the edges of pages: each page shows its slice of the one picture stretched
    // over the stamp's boundary, cut to the clip (relative to the boundary). Pages are 40 mm and
    // drawn at 10 pixels a millimetre; the picture is 25 × 20 mm.
    void ridingSealSlices_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<int>("page");
        QTest::addColumn<QRect>("boundary"); // pixels of the page
        QTest::addColumn<QRect>("part");     // pixels of the picture shown, at the page's scale; empty: none
        QTest::addColumn<bool>("logged");
        const QByteArray value = sealSignature(4, picture("PNG", pngBytes(bandedSeal()), 25, 20));
        // Over five pages: page i shows the fifth i of the seal at its right edge.
        QByteArray riding;
        for (int i = 0; i < 5; ++i) {
            riding += "<ofd:StampAnnot ID=\"" + QByteArray::number(i + 1) + "\" PageRef=\"" + QByteArray::number(i + 1) +
                      "\" Boundary=\"" + QByteArray::number(35 - 5 * i) + " 20 25 20\" Clip=\"" + QByteArray::number(5 * i) +
                      " 0 5 20\"/>";
        }
        const QByteArray ridingPackage = signedPackage(riding, value, QByteArray(), 5);
        for (int i = 0; i < 5; ++i) {
            QTest::addRow("riding, page %d", i + 1)
                << ridingPackage << i << QRect(350 - 50 * i, 200, 250, 200) << QRect(50 * i, 0, 50, 200) << false;
        }
        const QRect whole(100, 200, 250, 200);
        QTest::newRow("no clip: whole seal")
            << signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 20 25 20\"/>", value) << 0 << whole
            << QRect(0, 0, 250, 200) << false;
        QTest::newRow("clip inside the boundary")
            << signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 20 25 20\" Clip=\"7.5 5 10 10\"/>", value)
            << 0 << whole << QRect(75, 50, 100, 100) << false;
        QTest::newRow("clip outside the boundary: nothing")
            << signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 20 25 20\" Clip=\"26 0 5 20\"/>", value)
            << 0 << whole << QRect() << true;
    }

    void ridingSealSlices()
    {
        QFETCH(QByteArray, package);
        QFETCH(int, page);
        QFETCH(QRect, boundary);
        QFETCH(QRect, part);
        QFETCH(bool, logged);
        QList<Message> messages;
        SetMessageCallback(collect, &messages);
        const QImage image = drawPage(package, page);
        SetMessageCallback(nullptr, nullptr);
        QCOMPARE(image.size(), QSize(400, 400));
        const QImage seal = bandedSeal();
        const QRect shown = part.translated(boundary.topLeft()); // on the page
        int compared = 0;
        for (int y = boundary.top(); y <= boundary.bottom(); ++y) {
            for (int x = qMax(0, boundary.left()); x <= qMin(399, boundary.right()); ++x) {
                const QRgb got = image.pixel(x, y);
                const QPoint at(x - boundary.left(), y - boundary.top()); // in the seal
                if (part.isEmpty()) {
                    QCOMPARE(got, qRgb(255, 255, 255));
                } else if (shown.adjusted(2, 2, -2, -2).contains(x, y) && insideCell(seal, at.x(), at.y(), 2)) {
                    QVERIFY2(near(got, seal.pixel(at), 24), qPrintable(QStringLiteral("seal pixel at %1,%2: %3")
                                                                         .arg(x).arg(y).arg(got, 0, 16)));
                    ++compared;
                } else if (!shown.adjusted(-2, -2, 2, 2).contains(x, y)) {
                    QVERIFY2(got == qRgb(255, 255, 255), qPrintable(QStringLiteral("ink outside the clip at %1,%2")
                                                                    .arg(x).arg(y)));
                }
            }
        }
        QVERIFY(part.isEmpty() || compared > part.width() * part.height() / 2);
        const bool warned = std::any_of(messages.begin(), messages.end(), [](const Message& m) {
            return m.level == PDFMessageWarning && m.text.contains(QLatin1String("clip"));
        });
        QCOMPARE(warned, logged);
    }

    // Broken signatures draw nothing and never stop the page.
    void brokenSignaturesDrawNothing_data()
    {
        QTest::addColumn<QByteArray>("signedValue");
        const QByteArray good = sealSignature(4, picture("PNG", png(Qt::red, Qt::red), 20, 20));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << good.left(good.size() / 2);
        QTest::newRow("length past the end") << QByteArray::fromHex("3084ffffff00") + good;
        QTest::newRow("nested too deep") << [] {
            QByteArray d = ia5("x");
            for (int i = 0; i < 200; ++i)
                d = seq({d});
            return d;
        }();
        QTest::newRow("picture not an image") << sealSignature(4, picture("PNG", "garbage", 20, 20));
        QTest::newRow("picture an empty package") << sealSignature(4, picture("ofd", "PK\x05\x06" + QByteArray(18, '\0'), 20, 20));
    }

    void brokenSignaturesDrawNothing()
    {
        QFETCH(QByteArray, signedValue);
        const QImage image =
            drawPage(signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 10 20 20\"/>", signedValue), 0);
        QVERIFY(!image.isNull());
        QCOMPARE(qGray(pixelAtMm(image, 15, 15, 40)), 0); // the content is there
        QCOMPARE(pixelAtMm(image, 25, 25, 40), qRgb(255, 255, 255));
    }

    // A stamp's annotation has its seal as appearance: its rectangle is the part the page shows
    // and its form, drawn alone as the program draws a stamp, matches the page there.
    void stampAppearanceIsItsSeal_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QRectF>("shown"); // millimetres from the page's top left; empty: not checked
        const QByteArray value = sealSignature(4, picture("PNG", png(Qt::blue, Qt::red), 20, 20));
        QTest::newRow("picture made here")
            << signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 10 20 20\"/>", value)
            << QRectF(10, 10, 20, 20);
        QTest::newRow("clipped to its red half")
            << signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 10 20 20\" Clip=\"10 0 10 20\"/>", value)
            << QRectF(20, 10, 10, 20);
        QTest::newRow("picture past 2^26 pixels")
            << signedPackage("<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 10 20 20\"/>",
                             sealSignature(4, largeRedSeal()))
            << QRectF(10, 10, 20, 20);
        QTest::newRow("OFD picture") << readFile(fixture(QStringLiteral("ofd/signedFile.ofd"))) << QRectF();
        QTest::newRow("PNG picture") << readFile(fixture(QStringLiteral("ofd/SESV4SignDoc.ofd"))) << QRectF();
    }

    void stampAppearanceIsItsSeal()
    {
        QFETCH(QByteArray, package);
        QFETCH(QRectF, shown);
        auto doc = open(package);
        QVERIFY(doc);
        const auto stamps = sealStampsOn(doc.get(), 0);
        QVERIFY(!stamps.isEmpty());
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const PdfSizeF size = page->GetSize();
        const float scale = 3;
        const QImage whole = renderPage(m_factory.get(), page.get(), qRound(size.width * scale));
        for (const auto& stamp : stamps) {
            PdfAutoPtr<IPDFAP> ap(stamp->GetAP());
            QVERIFY(ap);
            const PdfRectF r = ap->GetRect();
            if (!shown.isEmpty()) {
                const float pt = 72 / 25.4f;
                QVERIFY(qAbs(r.left - shown.left() * pt) < 0.1f && qAbs(r.right - shown.right() * pt) < 0.1f);
                QVERIFY(qAbs(r.top - (size.height - shown.top() * pt)) < 0.1f);
                QVERIFY(qAbs(r.bottom - (size.height - shown.bottom() * pt)) < 0.1f);
            }
            PdfAutoPtr<IPDFAPForm> form(appearanceForm(stamp.get()));
            QVERIFY(form);
            const QImage alone = drawForm(m_factory.get(), form.get(), scale);
            const QPoint origin(qRound(r.left * scale), qRound((size.height - r.top) * scale));
            int red = 0, onPage = 0;
            for (int y = 0; y < alone.height(); ++y) {
                for (int x = 0; x < alone.width(); ++x) {
                    if (!isSealRed(alone.pixel(x, y)))
                        continue;
                    ++red;
                    const QPoint at = origin + QPoint(x, y);
                    onPage += whole.rect().contains(at) && isSealRed(whole.pixel(at) | 0xFF000000);
                }
            }
            QVERIFY2(red > alone.width() * alone.height() / 20, qPrintable(QString::number(red)));
            QVERIFY2(onPage >= red * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(onPage).arg(red)));
        }
    }

    // The annotation record of every stamp of a seal carries the seal's picture as a file made
    // once for the seal: its own PNG as it is, a BMP made a PNG. Encoding it again for each
    // stamp made a signature of thousands of stamps take seconds to copy or journal.
    void stampRecordsCarryTheSealsFile_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("carried");
        const QByteArray png = pngBytes(bandedSeal());
        QTest::newRow("PNG") << QByteArray("PNG") << png << png;
        QTest::newRow("BMP") << QByteArray("BMP") << imageBytes(bandedSeal(), "BMP") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    }

    void stampRecordsCarryTheSealsFile()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, carried);
        QByteArray stamps;
        for (int i = 0; i < 20000; ++i)
            stamps += "<ofd:StampAnnot ID=\"" + QByteArray::number(i + 1) + "\" PageRef=\"1\" Boundary=\"" +
                      QByteArray::number(i % 40) + " " + QByteArray::number(i / 40 % 40) + " 10 8\"/>";
        auto doc = open(signedPackage(stamps, sealSignature(4, picture(type, file, 25, 20))));
        QVERIFY(doc);
        const auto seals = sealEntriesOn(doc.get(), 0);
        QVERIFY2(seals.size() >= 1000, qPrintable(QString::number(seals.size())));
        QByteArray first;
        for (const auto& entry : seals) {
            PdfAutoPtr<IPDFByteString> bytes(entry->Serialize());
            QVERIFY(bytes && bytes->GetLength() > 0);
            const QByteArray record(bytes->GetData(), int(bytes->GetLength()));
            QVERIFY(record.contains(carried));
            if (first.isEmpty())
                first = record;
        }
        // A record draws its seal in another document.
        auto other = open(blankPdf());
        QVERIFY(other);
        const PdfAutoPtr<IPDFPageAnnots> list(pageAnnots(other.get()));
        const PdfAutoPtr<IPDFPageAnnotIterator> end(list->End());
        const PdfAutoPtr<IPDFBuffer> buffer(new TestBuffer(first));
        const PdfAutoPtr<IPDFPageAnnotIterator> at(list->ImportAnnot(end.get(), buffer.get()));
        QVERIFY(at);
        const PdfAutoPtr<IPDFPageAnnot> imported(at->Current());
        PdfAutoPtr<IPDFAPForm> form(appearanceForm(PdfAutoPtr<IPDFAnnot>(imported->GetAnnot()).get()));
        QVERIFY(form);
        const QImage alone = drawForm(m_factory.get(), form.get(), 4);
        int coloured = 0;
        for (int y = 0; y < alone.height(); ++y)
            for (int x = 0; x < alone.width(); ++x)
                coloured += qAlpha(alone.pixel(x, y)) > 200 && QColor(alone.pixel(x, y)).saturation() > 150;
        QVERIFY2(coloured > alone.width() * alone.height() / 2, qPrintable(QString::number(coloured)));
    }

    // Real signed documents of other producers: an OFD seal picture and a PNG one.
    void fixturesShowTheirSeals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QRectF>("stamp"); // millimetres
        QTest::newRow("OFD picture") << "signedFile.ofd" << QRectF(90, 8, 30, 20);
        QTest::newRow("PNG picture") << "SESV4SignDoc.ofd" << QRectF(50, 50, 40, 40);
    }

    void fixturesShowTheirSeals()
    {
        QFETCH(QString, file);
        QFETCH(QRectF, stamp);
        auto doc = open(readFile(fixture(QStringLiteral("ofd/") + file)));
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const float pageMm = page->GetSize().width * 25.4f / 72;
        const QImage image = renderPage(m_factory.get(), page.get(), 800);
        const float scale = image.width() / pageMm;
        const QRect area(qRound(stamp.x() * scale), qRound(stamp.y() * scale), qRound(stamp.width() * scale),
                         qRound(stamp.height() * scale));
        int red = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                red += qRed(p) > 180 && qGreen(p) < 120 && qBlue(p) < 120;
            }
        }
        QVERIFY2(red > area.width() * area.height() / 20, qPrintable(QString::number(red)));
        // The lettering of the seal is part of its picture, not of the page's text.
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        const QString text = selector ? toQString(selector->GetText(0, selector->GetCharCount())) : QString();
        QVERIFY(!text.contains(QStringLiteral("监制")) && !text.contains(QStringLiteral("税务局")));
    }
};

QTEST_GUILESS_MAIN(TestOfdSeals)
#include "tst_ofd_seals.moc"
