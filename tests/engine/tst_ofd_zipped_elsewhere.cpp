// Packages as other ZIP tools write them: names stored in GBK or in UTF-8 without the UTF-8 flag
// (with or without a Unicode Path field), a name two entries give in different readings, a name
// that reads two ways and that no part names, a GB18030 twin of a signed page, and attachments
// with long names. Each package is drawn, sealed as it is and after a save under a new name,
// verified, and opened again; every seal is checked outside the engine too, by Python's zipfile,
// an SM3 of its own and openssl (tests/data/engine/check-ofd-seals.py).
#include "OfdSigningSupport.h"
#include "ZipOracles.h"

#include <QProcess>
#include <QTextCodec>

using namespace enginetest;
using namespace nsKestrum;

namespace {

const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const QString kPage = QStringLiteral("Doc_0/Pages/第1页/Content.xml");
const QString kPicture = QStringLiteral("Doc_0/Res/封面.jpg");
const QString kTwinnedPage = QStringLiteral("Doc_0/Pages/𠮷/Content.xml"); // 𠮷 is beyond GBK
const QString kTwinText = QStringLiteral("文档包中有重复或仅写法不同的同名部分：");
const QRect kSquareArea(10, 10, 20, 20);   // at 1 px per mm
const QRect kPictureArea(100, 100, 40, 40);

QByteArray encoded(const QString& name, const char* encoding)
{
    return QTextCodec::codecForName(encoding)->fromUnicode(name);
}

// An entry named as a tool stores it: "utf-8" flagged; "gbk", "gb18030" or "utf-8 unflagged"
// without the flag; "utf-8 unflagged, Unicode Path" with the field beside the name too.
ZipItem entry(const QString& name, const QByteArray& data, const QString& how)
{
    ZipItem item{name, data, false, crc32(data), quint32(data.size())};
    if (how == "utf-8")
        return item;
    item.flags = 0;
    item.rawName = how == "gbk" ? encoded(name, "GBK") : how == "gb18030" ? encoded(name, "GB18030") : name.toUtf8();
    if (how.endsWith("Unicode Path"))
        item.extra = unicodePathField(item.rawName, name);
    return item;
}

// CJK characters, n of them.
QString longName(int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += QChar(0x4E00 + 37 * i % 0x5000);
    return out;
}

// A one-page package: a square and the picture on its page at `page`; `extra` adds a file.
QList<ZipItem> packageItems(const QString& page, const QString& pageHow, const QString& pictureHow, const QString& extra)
{
    const QByteArray image = "<ofd:ImageObject ID=\"8\" Boundary=\"100 100 40 40\" CTM=\"40 0 0 40 0 0\" ResourceID=\"7\"/>";
    const QByteArray media = "<ofd:MultiMedias><ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>封面.jpg</ofd:MediaFile>"
                             "</ofd:MultiMedia></ofd:MultiMedias>";
    QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10) + image, media);
    files["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", page.mid(6).toUtf8());
    const QByteArray content = files.take("Doc_0/Pages/Page_0/Content.xml");
    QList<ZipItem> items;
    if (extra.startsWith("attachment ")) {
        const QString file = longName(extra.mid(11).toInt()) + ".txt";
        files["Doc_0/Document.xml"].replace("</ofd:Document>",
                                            "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments></ofd:Document>");
        files["Doc_0/Attachs/Attachments.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Attachments " + kNs +
            "><ofd:Attachment ID=\"30\" Name=\"附件\" Format=\"txt\"><ofd:FileLoc>" + file.toUtf8() +
            "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files["Doc_0/Attachs/" + file] = "说明：附件的内容";
    }
    for (auto it = files.begin(); it != files.end(); ++it)
        items << entry(it.key(), it.value(), "utf-8");
    items << entry(page, content, pageHow) << entry(kPicture, pictureBytes(Qt::red, "JPG"), pictureHow);
    if (extra == "picture again, in UTF-8 without the flag")
        items << entry(kPicture, pictureBytes(Qt::blue, "JPG"), "utf-8 unflagged");
    if (extra == "a file no part names, in GBK")
        items << entry(QStringLiteral("Doc_0/图片/1.txt"), "内容", "gbk");
    return items;
}

// How the first page draws: its square and its red picture, and whether the page says it was
// drawn in part.
struct Drawn {
    bool square = false;
    bool picture = false;
    bool incomplete = false;
    bool whole() const { return square && picture && !incomplete; }
};

// The seals of the package as Python's zipfile reads it (names without the flag decoded as
// encoding) checked with an SM3 of their own and openssl: "ok <seals>", or what failed.
QString checkedOutside(const QByteArray& package, const QString& encoding)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("sealed.ofd"));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(package) != package.size())
        return QStringLiteral("cannot write the package");
    file.close();
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(LEXVANE_TEST_DATA_DIR "/engine/check-ofd-seals.py"),
                                             file.fileName(), encoding});
    if (!python.waitForFinished(120000))
        return QStringLiteral("python3 did not finish");
    return QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError()).trimmed();
}

} // namespace

class TestOfdZippedElsewhere : public OfdSigningTest {
    Q_OBJECT

    Drawn draw(IPDFDocument* doc)
    {
        Drawn out;
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(0) : nullptr);
        if (!page)
            return out;
        const QImage image = renderPage(m_factory.get(), page.get(), 210);
        out.square = inkPixels(image, kSquareArea) > 300;
        const QRgb middle = image.pixel(kPictureArea.center());
        out.picture = qRed(middle) > 200 && qGreen(middle) < 80 && qBlue(middle) < 80;
        out.incomplete = page->IsIncomplete();
        return out;
    }

    QByteArray savedUnderNewName(IPDFDocument* doc)
    {
        auto* out = new MemoryStream(QByteArray());
        PdfAutoPtr<IPDFStream> stream(out);
        return doc->SaveAsOfd(stream.get(), IPDFDocument::SaveUnderNewName, nullptr) ? out->data() : QByteArray();
    }

    // Seals the package as opened and saves it in place: the sealed bytes, empty when refused
    // (*why then says why).
    QByteArray sealed(const QByteArray& package, QString* why)
    {
        auto doc = open(package);
        auto service = doc ? serviceOf(doc.get()) : PdfAutoPtr<IOFDSignatureService>();
        if (!service || !sign(service.get(), kPassword)) {
            *why = service ? signError(service.get()) : QStringLiteral("does not open");
            return QByteArray();
        }
        return saved(doc.get());
    }

    // A package sealed, or refused as refusal says (*why): sealed, it verifies here and outside,
    // and draws as expected once opened again.
    void checkSealed(const QByteArray& out, const QString& why, const QString& refusal, bool whole)
    {
        QCOMPARE(out.isEmpty(), !refusal.isEmpty());
        if (!refusal.isEmpty()) {
            QVERIFY2(why.startsWith(refusal), qPrintable(why));
            return;
        }
        QCOMPARE(verdict(out), QString());
        for (const QString& encoding : {QStringLiteral("cp437"), QStringLiteral("gbk")})
            QVERIFY2(checkedOutside(out, encoding).startsWith("ok "), qPrintable(checkedOutside(out, encoding)));
        auto again = open(out);
        QVERIFY(again);
        QCOMPARE(draw(again.get()).whole(), whole);
    }

private slots:
    void sealedAsOtherToolsZipped_data()
    {
        QTest::addColumn<QString>("pageHow");
        QTest::addColumn<QString>("pictureHow");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("whole");      // the page draws whole
        QTest::addColumn<QString>("refusal"); // how the refusal to seal starts, as opened and after 另存为; empty: sealed
        const QString gbk = QStringLiteral("gbk"), utf8 = QStringLiteral("utf-8"), bare = QStringLiteral("utf-8 unflagged"),
                      withPath = QStringLiteral("utf-8 unflagged, Unicode Path");
        QTest::newRow("GBK names without the flag") << gbk << gbk << QString() << true << QString();
        // 封面 in UTF-8 reads in GBK as 灏侀潰: the name the document gives it settles it.
        QTest::newRow("UTF-8 names without the flag") << bare << bare << QString() << true << QString();
        QTest::newRow("UTF-8 names without the flag, Unicode Path fields") << withPath << withPath << QString() << true
                                                                           << QString();
        QTest::newRow("a picture two entries name, in GBK and in UTF-8")
            << utf8 << gbk << "picture again, in UTF-8 without the flag" << false << kTwinText;
        QTest::newRow("a file no part names, its GBK bytes also UTF-8")
            << utf8 << utf8 << "a file no part names, in GBK" << true
            << QStringLiteral("文件“Doc_0/ͼƬ/1.txt”的名称无法在签名中引用，签章失败：该名称保存时未注明编码，"
                              "其他程序可能将它读成不同的名称（“Doc_0/ͼƬ/1.txt”、“Doc_0/图片/1.txt”）");
        QTest::newRow("a GB18030 twin of a signed page") << utf8 << utf8 << "GB18030 twin" << false << kTwinText;
        QTest::newRow("an attachment named by 80 CJK characters") << utf8 << utf8 << "attachment 80" << true << QString();
        QTest::newRow("an attachment named by 300 CJK characters") << utf8 << utf8 << "attachment 300" << true << QString();
    }

    // Drawn, sealed as opened, verified, saved under a new name and sealed again, each seal
    // opened again and checked outside.
    void sealedAsOtherToolsZipped()
    {
        QFETCH(QString, pageHow);
        QFETCH(QString, pictureHow);
        QFETCH(QString, extra);
        QFETCH(bool, whole);
        QFETCH(QString, refusal);
        QVERIFY(ready());
        const bool twin = extra == "GB18030 twin";
        QList<ZipItem> items = packageItems(twin ? kTwinnedPage : kPage, pageHow, pictureHow, extra);
        QByteArray package = zipOfItems(items);
        if (twin) {
            // Sealed here, then a page drawn otherwise added last under the page's name in
            // GB18030's four-byte form: a reader set to GB18030 reads that one.
            QString why;
            const QByteArray signedHere = sealed(package, &why);
            QVERIFY2(!signedHere.isEmpty(), qPrintable(why));
            QByteArray forged = zipEntries(signedHere).value(kTwinnedPage);
            QVERIFY(forged.contains("Boundary=\"10 10 20 20\""));
            forged.replace("Boundary=\"10 10 20 20\"", "Boundary=\"60 10 20 20\"");
            QList<ZipItem> all;
            for (const StoredEntry& e : storedEntries(signedHere))
                all << ZipItem{e.name, e.packed, e.method == 8, e.crc, e.size};
            all << entry(kTwinnedPage, forged, "gb18030");
            QCOMPARE(all.last().rawName, QByteArray("Doc_0/Pages/\x95\x34\xB2\x35/Content.xml"));
            package = zipOfItems(all);
            QVERIFY2(verdict(package).startsWith(kTwinText), qPrintable(verdict(package)));
        }

        // Drawn: whole, or said to be drawn in part, never blank without a word.
        auto doc = open(package);
        QVERIFY(doc);
        const Drawn drawn = draw(doc.get());
        QCOMPARE(drawn.whole(), whole);
        if (!whole)
            QVERIFY(drawn.incomplete);

        // A save in place keeps the names as stored.
        const std::string plain = saved(doc.get()).toStdString();
        for (const ZipItem& item : items)
            if (!item.rawName.isNull())
                QVERIFY2(ziporacle::lastEndReading(plain).shown.count(item.rawName.toStdString()), item.rawName.constData());

        // Sealed as opened: the save that seals writes settled names flagged UTF-8.
        QString why;
        const QByteArray sealedHere = sealed(package, &why);
        checkSealed(sealedHere, why, refusal, whole);
        if (QTest::currentTestFailed())
            return;

        // Saved under a new name, then sealed.
        const QByteArray savedAs = savedUnderNewName(doc.get());
        QVERIFY(!savedAs.isEmpty());
        const ziporacle::Reading asCp437 = ziporacle::lastEndReading(savedAs.toStdString());
        if (whole && extra.isEmpty())
            QVERIFY(asCp437.count(kPage.toStdString()) && asCp437.count(kPicture.toStdString()));
        auto reopened = open(savedAs);
        QVERIFY(reopened);
        QCOMPARE(draw(reopened.get()).whole(), whole);
        const QByteArray sealedAfter = sealed(savedAs, &why);
        checkSealed(sealedAfter, why, refusal, whole);
    }
};

QTEST_GUILESS_MAIN(TestOfdZippedElsewhere)
#include "tst_ofd_zipped_elsewhere.moc"
