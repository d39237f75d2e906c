// Packages as other ZIP tools write them: names stored in GBK or in UTF-8 without the UTF-8 flag
// (with or without a Unicode Path field), stand-in names whose real name only the Unicode Path
// field holds, stored entries with data descriptors as Python's zipfile into a pipe, Info-ZIP's
// zip -fd and Go's archive/zip write them, files no part names zipped on Linux and on Windows,
// names two entries give in different readings, and attachments with long names. Each package is
// drawn, saved in place unchanged and after an annotation and opened again, sealed as it is and
// after a save under a new name, verified, and opened again; every seal is checked outside the
// engine too, by Python's zipfile, an SM3 of its own and openssl (tests/data/engine/
// check-ofd-seals.py).
#include "OfdSigningSupport.h"
#include "ZipOracles.h"

#include <kestrum/diagnostics.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTextCodec>

using namespace enginetest;
using namespace nsKestrum;

namespace {

const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const QString kPage = QStringLiteral("Doc_0/Pages/第1页/Content.xml");
const QString kPicture = QStringLiteral("Doc_0/Res/封面.jpg");
const QString kTwinnedPage = QStringLiteral("Doc_0/Pages/𠮷/Content.xml"); // 𠮷 is beyond GBK
const QString kTwinText = QStringLiteral("文档包中有重复或仅写法不同的同名部分：");
const QString kLayoutText = QStringLiteral("文档包的结构可被其他程序读成不同的内容：");
const QRect kSquareArea(10, 10, 20, 20);   // at 1 px per mm
const QRect kPictureArea(100, 100, 40, 40);

QByteArray encoded(const QString& name, const char* encoding)
{
    return QTextCodec::codecForName(encoding)->fromUnicode(name);
}

// The name a tool that cannot store a character stores in its place: '_' for each.
QByteArray standIn(const QString& name)
{
    QByteArray out;
    for (const uint c : name.toUcs4())
        out += c < 0x80 ? char(c) : '_';
    return out;
}

// An entry named as a tool stores it: "utf-8" flagged; "gbk", "gb18030" or "utf-8 unflagged"
// without the flag; "utf-8 unflagged, Unicode Path" with the field beside the name too;
// "stand-in" under standIn() with the field holding the name; "stand-in, field for other bytes"
// the same with a field made for another name.
ZipItem entry(const QString& name, const QByteArray& data, const QString& how)
{
    ZipItem item{name, data, false, crc32(data), quint32(data.size())};
    if (how == "utf-8")
        return item;
    item.flags = 0;
    item.rawName = how == "gbk"             ? encoded(name, "GBK")
                 : how == "gb18030"         ? encoded(name, "GB18030")
                 : how.startsWith("stand-in") ? standIn(name)
                                            : name.toUtf8();
    if (how.endsWith("Unicode Path") || how == "stand-in")
        item.extra = unicodePathField(item.rawName, name);
    else if (how == "stand-in, field for other bytes")
        item.extra = unicodePathField("Doc_0/other", name);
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

// The files of a one-page package: a square and the picture on its page at `page`; `extra` adds
// an attachment with a long name.
QMap<QString, QByteArray> packageFiles(const QString& page, const QString& extra)
{
    const QByteArray image = "<ofd:ImageObject ID=\"8\" Boundary=\"100 100 40 40\" CTM=\"40 0 0 40 0 0\" ResourceID=\"7\"/>";
    const QByteArray media = "<ofd:MultiMedias><ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>封面.jpg</ofd:MediaFile>"
                             "</ofd:MultiMedia></ofd:MultiMedias>";
    QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10) + image, media);
    files["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", page.mid(6).toUtf8());
    files[page] = files.take("Doc_0/Pages/Page_0/Content.xml");
    files[kPicture] = pictureBytes(Qt::red, "JPG");
    if (extra.startsWith("attachment ")) {
        const QString file = longName(extra.mid(11).toInt()) + ".txt";
        files["Doc_0/Document.xml"].replace("</ofd:Document>",
                                            "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments></ofd:Document>");
        files["Doc_0/Attachs/Attachments.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Attachments " + kNs +
            "><ofd:Attachment ID=\"30\" Name=\"附件\" Format=\"txt\"><ofd:FileLoc>" + file.toUtf8() +
            "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files["Doc_0/Attachs/" + file] = "说明：附件的内容";
    }
    return files;
}

// The package's entries, the page and the picture named as pageHow and pictureHow say, the rest
// flagged UTF-8; `extra` adds an entry.
QList<ZipItem> packageItems(const QString& page, const QString& pageHow, const QString& pictureHow, const QString& extra)
{
    QMap<QString, QByteArray> files = packageFiles(page, extra);
    const QByteArray content = files.take(page);
    const QByteArray picture = files.take(kPicture);
    QList<ZipItem> items;
    for (auto it = files.begin(); it != files.end(); ++it)
        items << entry(it.key(), it.value(), "utf-8");
    items << entry(page, content, pageHow) << entry(kPicture, picture, pictureHow);
    if (extra == "picture again, in UTF-8 without the flag")
        items << entry(kPicture, pictureBytes(Qt::blue, "JPG"), "utf-8 unflagged");
    // Doc_0/Res/__.jpg as well: readers that do not take the field find two entries of that name.
    if (extra == "图片.jpg of the same stand-in")
        items << entry(QStringLiteral("Doc_0/Res/图片.jpg"), pictureBytes(Qt::blue, "JPG"), "stand-in");
    // A name Windows tools store in the system's code page: in GBK 图片 is CD BC C6 AC, which
    // reads as UTF-8 too (ͼƬ); the records say the entry was made on MS-DOS.
    if (extra == "图片.png, zipped on Windows")
        items << entry(QStringLiteral("Doc_0/图片.png"), pictureBytes(Qt::green), "gbk");
    return items;
}

// Stored data a reader that streams ends early: a data descriptor's signature, the CRC of the
// bytes before it and their count, then more data.
QByteArray descriptorInside()
{
    const QByteArray head = "data a streaming reader stops in";
    QByteArray out = head;
    put32(out, 0x08074b50);
    put32(out, crc32(head));
    put32(out, quint32(head.size()));
    put32(out, quint32(head.size()));
    return out + "and the rest of it";
}

// The files as Go's archive/zip writes them with the Store method: the data descriptor flag (with
// the UTF-8 flag for names beyond ASCII), CRC and sizes 0 in the local header, the data, then the
// descriptor with its signature; made on MS-DOS, as its central records say.
QByteArray storedAsGoWrites(const QMap<QString, QByteArray>& files)
{
    QByteArray zip, central;
    for (auto it = files.begin(); it != files.end(); ++it) {
        ZipItem item{it.key(), it.value(), false, crc32(it.value()), quint32(it.value().size())};
        const bool ascii = std::all_of(it.key().begin(), it.key().end(), [](QChar c) { return c.unicode() < 0x80; });
        item.flags = quint16(0x0008 | (ascii ? 0 : 0x0800));
        central += centralRecord(item, quint32(zip.size()));
        zip += localEntry(item, -1, true);
        put32(zip, 0x08074b50);
        put32(zip, item.crc);
        put32(zip, item.size);
        put32(zip, item.size);
    }
    const quint32 at = quint32(zip.size());
    return zip + central + endRecord(quint32(files.size()), quint32(central.size()), at);
}

// Runs a program to its end in a folder, *out getting its output; false with *why saying what failed.
bool run(const QString& program, const QStringList& args, const QString& folder, QByteArray* out, QString* why)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        *why = program + " is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(found, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = program + " failed: " + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    *out = process.readAllStandardOutput();
    return true;
}

// The files zipped by another tool: "Python into a pipe" (its zipfile, stored, into a pipe),
// "Python, ZIP64 forced" (deflated into a file, every local header with ZIP64 sizes),
// "Info-ZIP -fd" (stored, descriptors forced), "Info-ZIP zip -r" (as Linux users zip a folder),
// "Go, stored" (see storedAsGoWrites), "the engine, ZIP64 throughout" (saved with every size,
// offset and count in ZIP64 fields and end records). A null array with *why when the tool failed.
QByteArray zippedBy(const QString& tool, const QMap<QString, QByteArray>& files, QString* why)
{
    if (tool == "Go, stored")
        return storedAsGoWrites(files);
    if (tool == "the engine, ZIP64 throughout") {
        PdfAutoPtr<IPDFFactory> factory(CreateFactory());
        int opened = -1;
        auto doc = openBytes(factory.get(), zipArchive(files), QByteArray(), &opened);
        auto* out = new MemoryStream(QByteArray());
        PdfAutoPtr<IPDFStream> stream(out);
        SetZip64Always(true);
        const bool written = doc && doc->SaveAsOfd(stream.get(), IPDFDocument::SaveUnderNewName, nullptr);
        SetZip64Always(false);
        *why = QStringLiteral("the engine did not save the package");
        return written ? out->data() : QByteArray();
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return QByteArray();
    }
    if (tool.startsWith("Python")) {
        QFile in(dir.filePath("in.zip"));
        const QByteArray zip = zipArchive(files);
        if (!in.open(QIODevice::WriteOnly) || in.write(zip) != zip.size()) {
            *why = QStringLiteral("cannot write the package");
            return QByteArray();
        }
        in.close();
        const QString script = tool == "Python into a pipe"
            ? QStringLiteral("import sys, zipfile\n"
                             "src = zipfile.ZipFile(sys.argv[1])\n"
                             "with zipfile.ZipFile(sys.stdout.buffer, 'w') as out:\n"
                             "    for info in src.infolist():\n"
                             "        out.writestr(info.filename, src.read(info))\n")
            : QStringLiteral("import sys, zipfile\n"
                             "src = zipfile.ZipFile(sys.argv[1])\n"
                             "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
                             "    for info in src.infolist():\n"
                             "        with out.open(info.filename, 'w', force_zip64=True) as f:\n"
                             "            f.write(src.read(info))\n"
                             "sys.stdout.buffer.write(open(sys.argv[2], 'rb').read())\n");
        QByteArray zipped;
        run(QStringLiteral("python3"), {QStringLiteral("-c"), script, in.fileName(), dir.filePath("out.zip")}, dir.path(),
            &zipped, why);
        return zipped;
    }
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = dir.filePath("files/" + it.key());
        QFile file(path);
        if (it.key().endsWith('/')) { // a folder entry
            QDir().mkpath(path);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(it.value()) != it.value().size()) {
            *why = QStringLiteral("cannot write ") + it.key();
            return QByteArray();
        }
    }
    const QStringList how = tool == "Info-ZIP -fd" ? QStringList{"-fd", "-0"} : QStringList();
    QByteArray said;
    if (!run(QStringLiteral("zip"), how + QStringList{"-r", "-X", "-q", dir.filePath("out.zip"), "."},
             dir.filePath("files"), &said, why))
        return QByteArray();
    QFile out(dir.filePath("out.zip"));
    if (!out.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("zip wrote nothing");
        return QByteArray();
    }
    return out.readAll();
}

// How the first page draws: its square and its red picture, whether the page says it was drawn
// in part, and its content as drawn.
struct Drawn {
    bool square = false;
    bool picture = false;
    bool incomplete = false;
    QImage content;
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
        out.content = renderPage(m_factory.get(), page.get(), 210, 1);
        return out;
    }

    QByteArray savedUnderNewName(IPDFDocument* doc)
    {
        auto* out = new MemoryStream(QByteArray());
        PdfAutoPtr<IPDFStream> stream(out);
        return doc->SaveAsOfd(stream.get(), IPDFDocument::SaveUnderNewName, nullptr) ? out->data() : QByteArray();
    }

    // A rectangle on the first page, as the window draws one.
    bool addRectangle(IPDFDocument* doc)
    {
        PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
        PdfAutoPtr<IPDFPageAnnotIterator> added(annots ? annots->AddAnnot(8) : nullptr);
        PdfAutoPtr<IPDFAnnot> rectangle(added ? PdfAutoPtr<IPDFPageAnnot>(added->Current())->GetAnnot() : nullptr);
        if (!rectangle)
            return false;
        PdfAutoPtr<IPDFAP>(rectangle->GetTypedAP())->SetRect({300, 400, 500, 600});
        return true;
    }

    // Rectangles on the first page.
    int rectangles(IPDFDocument* doc)
    {
        PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
        PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots ? annots->Begin() : nullptr);
        int n = 0;
        while (it && it->MoveNext())
            n += PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetSubtype() == 8;
        return n;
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
        QVERIFY2(out.isEmpty() == !refusal.isEmpty(), qPrintable(why));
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

    // Saved in place: opened again, the page draws as the original did; *out gets the bytes.
    void checkSavedInPlace(IPDFDocument* doc, const Drawn& original, int rectanglesAfter, QByteArray* out)
    {
        *out = saved(doc);
        QVERIFY(!out->isEmpty());
        auto again = open(*out);
        QVERIFY(again);
        const Drawn drawn = draw(again.get());
        QVERIFY(drawn.content == original.content);
        QCOMPARE(drawn.incomplete, original.incomplete);
        QCOMPARE(rectangles(again.get()), rectanglesAfter);
    }

    // The package a row's layout makes; *items gets its entries when the test writes them itself.
    QByteArray package(const QString& layout, const QString& extra, QList<ZipItem>* items, QString* why)
    {
        const bool twin = extra == "GB18030 twin";
        const QString page = twin ? kTwinnedPage : kPage;
        if (layout.startsWith("zipped by ")) {
            QMap<QString, QByteArray> files = packageFiles(page, extra);
            if (extra == "说明.txt")
                files["Doc_0/Res/说明.txt"] = "说明的内容";
            if (extra == "descriptor inside stored data")
                files["Doc_0/Res/附件.bin"] = descriptorInside();
            return zippedBy(layout.mid(10), files, why);
        }
        const QStringList how = layout.split(" / ");
        *items = packageItems(page, how.value(0), how.value(1), extra);
        QByteArray out = zipOfItems(*items);
        if (!twin)
            return out;
        // Sealed here, then a page drawn otherwise added last under the page's name in
        // GB18030's four-byte form: a reader set to GB18030 reads that one.
        const QByteArray signedHere = sealed(out, why);
        QByteArray forged = zipEntries(signedHere).value(kTwinnedPage);
        if (signedHere.isEmpty() || !forged.contains("Boundary=\"10 10 20 20\"")) {
            *why += QStringLiteral(": the package was not sealed");
            return QByteArray();
        }
        forged.replace("Boundary=\"10 10 20 20\"", "Boundary=\"60 10 20 20\"");
        QList<ZipItem> all;
        for (const StoredEntry& e : storedEntries(signedHere))
            all << ZipItem{e.name, e.packed, e.method == 8, e.crc, e.size};
        all << entry(kTwinnedPage, forged, "gb18030");
        if (all.last().rawName != QByteArray("Doc_0/Pages/\x95\x34\xB2\x35/Content.xml")) {
            *why = QStringLiteral("not GB18030's four-byte form");
            return QByteArray();
        }
        return zipOfItems(all);
    }

private slots:
    void zippedElsewhere_data()
    {
        QTest::addColumn<QString>("layout"); // "<page> / <picture>" as entry() names them, or "zipped by <tool>"
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("whole");      // the page draws whole
        QTest::addColumn<QString>("refusal"); // how the refusal to seal as opened starts; empty: sealed
        QTest::addColumn<bool>("refusedAfterSaveAs"); // refused so again after 另存为
        QTest::newRow("GBK names without the flag") << "gbk / gbk" << QString() << true << QString() << false;
        // 封面 in UTF-8 reads in GBK as 灏侀潰: the name the document gives it settles it.
        QTest::newRow("UTF-8 names without the flag") << "utf-8 unflagged / utf-8 unflagged" << QString() << true
                                                      << QString() << false;
        QTest::newRow("UTF-8 names without the flag, Unicode Path fields")
            << "utf-8 unflagged, Unicode Path / utf-8 unflagged, Unicode Path" << QString() << true << QString() << false;
        // Doc_0/Pages/_1_/Content.xml and Doc_0/Res/__.jpg, the names in the fields only.
        QTest::newRow("stand-in names, Unicode Path fields") << "stand-in / stand-in" << QString() << true << QString()
                                                             << false;
        // Saved, each is written as the name in its field; the twin of readers that do not take
        // the field stays until then.
        QTest::newRow("two stand-ins of one name, one no part names")
            << "stand-in / stand-in" << "图片.jpg of the same stand-in" << true
            << kTwinText + QStringLiteral("Doc_0/Res/__.jpg") << false;
        QTest::newRow("stand-in names, a Unicode Path field made for another name")
            << "stand-in / stand-in, field for other bytes" << QString() << true
            << QStringLiteral("文档包中条目的 Unicode Path 字段不是为其名称所写，其他程序可能读成不同的名称："
                              "Doc_0/Res/__.jpg、Doc_0/Res/封面.jpg (Unicode Path)")
            << false;
        QTest::newRow("stored with descriptors, Python into a pipe") << "zipped by Python into a pipe" << QString()
                                                                     << true << QString() << false;
        QTest::newRow("stored with descriptors, Info-ZIP -fd") << "zipped by Info-ZIP -fd" << QString() << true
                                                               << QString() << false;
        QTest::newRow("stored with descriptors, Go") << "zipped by Go, stored" << QString() << true << QString() << false;
        QTest::newRow("ZIP64 local headers, Python") << "zipped by Python, ZIP64 forced" << QString() << true
                                                     << QString() << false;
        QTest::newRow("ZIP64 throughout, the engine") << "zipped by the engine, ZIP64 throughout" << QString() << true
                                                      << QString() << false;
        // Made on Unix: 说明.txt (璇存槑.txt in GBK) in UTF-8 without the flag.
        QTest::newRow("a file no part names, zipped on Linux") << "zipped by Info-ZIP zip -r" << "说明.txt" << true
                                                               << QString() << false;
        QTest::newRow("a file no part names, zipped on Windows") << "utf-8 / utf-8" << "图片.png, zipped on Windows"
                                                                 << true << QString() << false;
        // The rewrite under a new name stores it whole, without a descriptor.
        QTest::newRow("stored data holding a descriptor before its end")
            << "zipped by Go, stored" << "descriptor inside stored data" << true
            << kLayoutText + QStringLiteral("条目 Doc_0/Res/附件.bin 未经压缩，其数据中间含有与之相符的数据描述符") << false;
        QTest::newRow("a picture two entries name, in GBK and in UTF-8")
            << "utf-8 / gbk" << "picture again, in UTF-8 without the flag" << false << kTwinText << true;
        QTest::newRow("a GB18030 twin of a signed page") << "utf-8 / utf-8" << "GB18030 twin" << false << kTwinText
                                                         << true;
        QTest::newRow("an attachment named by 80 CJK characters") << "utf-8 / utf-8" << "attachment 80" << true
                                                                  << QString() << false;
        QTest::newRow("an attachment named by 300 CJK characters") << "utf-8 / utf-8" << "attachment 300" << true
                                                                   << QString() << false;
    }

    // Drawn; saved in place unchanged and after a rectangle, each opened again and drawn as the
    // original; sealed as opened, verified; saved under a new name and sealed again; each seal
    // opened again and checked outside.
    void zippedElsewhere()
    {
        QFETCH(QString, layout);
        QFETCH(QString, extra);
        QFETCH(bool, whole);
        QFETCH(QString, refusal);
        QFETCH(bool, refusedAfterSaveAs);
        QVERIFY(ready());
        QList<ZipItem> items;
        QString why;
        const QByteArray package = this->package(layout, extra, &items, &why);
        QVERIFY2(!package.isEmpty(), qPrintable(why));
        if (extra == "GB18030 twin")
            QVERIFY2(verdict(package).startsWith(kTwinText), qPrintable(verdict(package)));

        // Drawn: whole, or said to be drawn in part for the name two entries give.
        auto doc = open(package);
        QVERIFY(doc);
        const Drawn drawn = draw(doc.get());
        QCOMPARE(drawn.whole(), whole);
        const QString ambiguous = toQString(doc->GetAmbiguousPart());
        QCOMPARE(ambiguous, whole ? QString() : extra == "GB18030 twin" ? kTwinnedPage : kPicture);
        if (!whole) {
            // Written as PDF, the page is not written in part: the conversion fails.
            PdfAutoPtr<IPDFStream> pdf(new MemoryStream(QByteArray()));
            QVERIFY(!doc->SaveAsPdf(pdf.get(), 0, nullptr));
            QVERIFY(doc->IsTooLargeToConvert());
        }

        // Saved in place, unchanged and after a rectangle: every part is found again. Names the
        // stored bytes give stay as stored; stand-ins are written as the names they stand for.
        QByteArray plain;
        checkSavedInPlace(doc.get(), drawn, 0, &plain);
        if (QTest::currentTestFailed())
            return;
        const ziporacle::Reading reading = ziporacle::lastEndReading(plain.toStdString());
        for (const ZipItem& item : items)
            if (item.rawName == standIn(item.name))
                QVERIFY2(reading.count(item.name.toStdString()), qPrintable(item.name));
            else if (!item.rawName.isNull())
                QVERIFY2(reading.shown.count(item.rawName.toStdString()), item.rawName.constData());
        QVERIFY(addRectangle(doc.get()));
        QByteArray annotated;
        checkSavedInPlace(doc.get(), drawn, 1, &annotated);
        if (QTest::currentTestFailed())
            return;

        // Sealed as opened: the save that seals writes settled names flagged UTF-8.
        const QByteArray sealedHere = sealed(package, &why);
        checkSealed(sealedHere, why, refusal, whole);
        if (QTest::currentTestFailed())
            return;
        // Zipped again by the tool that made it, the seal verifies there too.
        if (!sealedHere.isEmpty() && layout.startsWith("zipped by ") && extra.isEmpty()) {
            const QByteArray again = zippedBy(layout.mid(10), zipEntries(sealedHere), &why);
            QVERIFY2(!again.isEmpty(), qPrintable(why));
            QCOMPARE(verdict(again), QString());
            // Info-ZIP stores the names as the files have them, in UTF-8 without the flag.
            QVERIFY2(checkedOutside(again, "utf-8").startsWith("ok "), qPrintable(checkedOutside(again, "utf-8")));
        }

        // Saved under a new name, then sealed.
        auto fresh = open(package);
        QVERIFY(fresh);
        const QByteArray savedAs = savedUnderNewName(fresh.get());
        QVERIFY(!savedAs.isEmpty());
        const ziporacle::Reading asCp437 = ziporacle::lastEndReading(savedAs.toStdString());
        if (whole && extra.isEmpty())
            QVERIFY(asCp437.count(kPage.toStdString()) && asCp437.count(kPicture.toStdString()));
        auto reopened = open(savedAs);
        QVERIFY(reopened);
        QCOMPARE(draw(reopened.get()).whole(), whole);
        const QByteArray sealedAfter = sealed(savedAs, &why);
        checkSealed(sealedAfter, why, refusedAfterSaveAs ? refusal : QString(), whole);
        if (QTest::currentTestFailed() || extra != "descriptor inside stored data")
            return;
        // A sealed package zipped again with such an entry is not verified either.
        QMap<QString, QByteArray> files = zipEntries(sealedAfter);
        QVERIFY(files.contains(QStringLiteral("Doc_0/Res/附件.bin")));
        const QString verified = verdict(storedAsGoWrites(files));
        QVERIFY2(verified.startsWith(kLayoutText + QStringLiteral("条目 Doc_0/Res/附件.bin")), qPrintable(verified));
    }

    // A face whose file two entries give, in GBK and in UTF-8, is left out each time the page is
    // drawn: the page is said to be drawn in part for it, and written as PDF it fails.
    void twinnedFontIsLeftOutEachTime()
    {
        QFile face(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        if (!face.open(QIODevice::ReadOnly))
            QSKIP("no DejaVu Sans to embed");
        const QByteArray font = face.readAll();
        QMap<QString, QByteArray> files = ofdFiles("<ofd:TextObject ID=\"9\" Boundary=\"10 50 100 20\" Font=\"4\" Size=\"10\">"
                                                   "<ofd:TextCode X=\"0\" Y=\"10\">ABC</ofd:TextCode></ofd:TextObject>");
        files["Doc_0/PublicRes.xml"].replace("<ofd:Font ID=\"2\" FontName=\"宋体\" FamilyName=\"宋体\"/>",
                                             "<ofd:Font ID=\"4\" FontName=\"Embedded\"><ofd:FontFile>字体.ttf</ofd:FontFile>"
                                             "</ofd:Font>");
        QList<ZipItem> items;
        for (auto it = files.begin(); it != files.end(); ++it)
            items << entry(it.key(), it.value(), "utf-8");
        const QString name = QStringLiteral("Doc_0/Res/字体.ttf");
        items << entry(name, font, "gbk") << entry(name, font, "utf-8 unflagged");
        auto doc = open(zipOfItems(items));
        QVERIFY(doc);
        QVERIFY(draw(doc.get()).incomplete);
        QCOMPARE(toQString(doc->GetAmbiguousPart()), name);
        PdfAutoPtr<IPDFStream> pdf(new MemoryStream(QByteArray()));
        QVERIFY(!doc->SaveAsPdf(pdf.get(), 0, nullptr));
        QVERIFY(doc->IsTooLargeToConvert());
    }

    // A stand-in the document names as well as the name in its field: no one name brings both to
    // the picture once saved without the field. Every save fails and says so; nothing is written.
    void saveThatWouldLoseAPartFails()
    {
        QVERIFY(ready());
        QList<ZipItem> items = packageItems(kPage, "utf-8", "stand-in", QString());
        for (ZipItem& item : items)
            if (item.name == "Doc_0/PublicRes.xml") {
                item.stored.replace("</ofd:MultiMedias>", "<ofd:MultiMedia ID=\"9\" Type=\"Image\"><ofd:MediaFile>"
                                                          "__.jpg</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
                item.crc = crc32(item.stored);
                item.size = quint32(item.stored.size());
            }
        auto doc = open(zipOfItems(items));
        QVERIFY(doc);
        QVERIFY(draw(doc.get()).whole());
        QVERIFY(saved(doc.get()).isEmpty());
        QVERIFY(doc->IsNameLostOnSave());
        QVERIFY(savedUnderNewName(doc.get()).isEmpty());
        QVERIFY(doc->IsNameLostOnSave());
        // A save that can is not said to lose one.
        auto plain = open(zipOfItems(packageItems(kPage, "utf-8", "stand-in", QString())));
        QVERIFY(!saved(plain.get()).isEmpty());
        QVERIFY(!plain->IsNameLostOnSave());
    }
};

QTEST_GUILESS_MAIN(TestOfdZippedElsewhere)
#include "tst_ofd_zipped_elsewhere.moc"
