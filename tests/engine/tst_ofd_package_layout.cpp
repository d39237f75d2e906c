// What an OFD package's ZIP layout lets other readers read: each layout made from a signed package
// (prefixes, second archives and directories, ZIP64 records, entries no record names, lying
// counts and sizes, encrypted flags, overlapping entries, more entries than are read, an entry
// hidden after another's deflate stream, names other readers decode as another's: cp437, GBK,
// GB18030, NFD) is refused by
// verification, or everything the engine read or verified reads alike in the other readers
// (tests/common/ZipOracles.h). The canonical layouts verify. Packages of many entries and folder
// entries holding data are saved whole.
#include "DrawnCoverage.h"
#include "OfdSigningSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextCodec>

using namespace enginetest;
using namespace nsKestrum;

namespace {

const QString kPage = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
const QString kLayoutText = QStringLiteral("文档包的结构可被其他程序读成不同的内容：");

QList<ZipItem> itemsOf(const QByteArray& package)
{
    QList<ZipItem> items;
    for (const StoredEntry& e : storedEntries(package))
        items << ZipItem{e.name, e.packed, e.method == 8, e.crc, e.size};
    return items;
}

// Signed here with the first page under a name beyond ASCII, which other readers may read as
// another's.
const QString kChinesePage = QStringLiteral("Doc_0/页面/第1页/Content.xml");
const QString kLatinPage = QStringLiteral("Doc_0/Pages/Pagé_0/Content.xml");
// Each euro sign is the one byte 0x80 in GBK, which reads as three bytes of UTF-8.
const QString kEuroPage = QStringLiteral("Doc_0/Pages/") + QString(60, QChar(0x20AC)) + QStringLiteral("/Content.xml");
// 𠮷 has no GBK bytes; GB18030 writes it in four.
const QString kBeyondGbkPage = QStringLiteral("Doc_0/Pages/𠮷/Content.xml");
const QMap<QString, QString> kNamedPages{
    {QStringLiteral("signed here, a Chinese page name"), kChinesePage},
    {QStringLiteral("signed here, a Latin page name"), kLatinPage},
    {QStringLiteral("signed here, a page name of many euro signs"), kEuroPage},
    {QStringLiteral("signed here, a page name beyond GBK"), kBeyondGbkPage},
};

int pageOf(const QList<ZipItem>& items, const QString& name = kPage)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].name == name)
            return i;
    return -1;
}

int itemEndingWith(const QList<ZipItem>& items, const QString& end)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].name.endsWith(end))
            return i;
    return -1;
}

// The name's bytes as an encoding writes them; empty when it cannot write every character.
QByteArray encoded(const QString& name, const char* encoding)
{
    if (qstrcmp(encoding, "cp437") == 0) {
        std::string bytes;
        return ziporacle::names::toCp437(name.toStdString(), &bytes) ? QByteArray::fromStdString(bytes) : QByteArray();
    }
    QTextCodec* codec = QTextCodec::codecForName(encoding);
    if (!codec)
        return QByteArray();
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QByteArray bytes = codec->fromUnicode(name.constData(), name.size(), &state);
    return state.invalidChars == 0 ? bytes : QByteArray();
}

QByteArray plainOf(const ZipItem& item)
{
    return item.deflated ? inflateRaw(item.stored, item.size) : item.stored;
}

ZipItem withPlain(ZipItem item, const QByteArray& plain)
{
    item.deflated = true;
    item.stored = deflate(plain);
    item.crc = crc32(plain);
    item.size = quint32(plain.size());
    return item;
}

// The page drawn otherwise: the first figure of its first boundary changed, its length kept.
ZipItem forged(const ZipItem& page)
{
    QByteArray plain = plainOf(page);
    const int at = plain.indexOf("Boundary=\"") + 10;
    if (at >= 10 && at < plain.size())
        plain[at] = plain[at] == '5' ? '6' : '5';
    return withPlain(page, plain);
}

// Entries laid end to end from `from`, and the central records naming them there.
struct Laid {
    QByteArray entries;
    QByteArray central;
};

Laid lay(const QList<ZipItem>& items, quint32 from = 0)
{
    Laid out;
    for (const ZipItem& item : items) {
        out.central += centralRecord(item, from + quint32(out.entries.size()));
        out.entries += localEntry(item);
    }
    return out;
}

QByteArray descriptorOf(const ZipItem& item, bool signature)
{
    QByteArray out;
    if (signature)
        put32(out, 0x08074b50);
    put32(out, item.crc);
    put32(out, quint32(item.stored.size()));
    put32(out, item.size);
    return out;
}

// Where the end record of an archive without a comment says its directory starts.
quint32 directoryOffset(const QByteArray& zip)
{
    return le32(zip, zip.size() - 22 + 16);
}

// The signed package laid out as named; its page is items[page]. Empty when the layout does not
// apply to it.
QByteArray laidOut(const QString& layout, const QByteArray& original, const QList<ZipItem>& items, int page)
{
    const quint32 n = quint32(items.size());
    QList<ZipItem> forgedItems = items;
    forgedItems[page] = forged(items[page]);
    const Laid base = lay(items);
    const quint32 dir = quint32(base.entries.size());
    const QByteArray end = endRecord(n, quint32(base.central.size()), dir);
    const QByteArray canonical = base.entries + base.central + end;

    if (layout == "as signed")
        return original;
    if (layout.startsWith("a forged page after the stream of ")) {
        // The carrier deflated, its stored bytes going on past its stream with the forged page's
        // whole local entry: readers that stream read on there.
        QList<ZipItem> out = items;
        int carrier = -1;
        if (layout.endsWith("an uncovered file")) {
            out << withPlain(ZipItem{QStringLiteral("Doc_0/Attachs/notes.txt")}, "notes added after signing");
            carrier = out.size() - 1;
        } else {
            carrier = itemEndingWith(items, layout.endsWith("signature file") ? "/Signature.xml"
                                                : layout.endsWith("signed value") ? "/SignedValue.dat"
                                                                                   : "/Signatures.xml");
            if (carrier < 0)
                return QByteArray();
            out[carrier] = withPlain(items[carrier], plainOf(items[carrier]));
        }
        out[carrier].stored += localEntry(forgedItems[page]);
        return zipOfItems(out);
    }
    if (layout.startsWith("the page's ") && layout.endsWith("twin, forged, last")) {
        // Another entry whose name readers that decode names otherwise read as the page's.
        ZipItem twin = forgedItems[page];
        if (layout.contains("NFD")) {
            twin.name = items[page].name.normalized(QString::NormalizationForm_D);
            if (twin.name == items[page].name)
                return QByteArray();
        } else {
            twin.rawName = encoded(items[page].name, layout.contains("GB18030") ? "GB18030"
                                                     : layout.contains("GBK")   ? "GBK"
                                                                                : "cp437");
            twin.flags = 0;
            if (twin.rawName.isEmpty() || twin.rawName == items[page].name.toUtf8())
                return QByteArray();
        }
        return zipOfItems(items + QList<ZipItem>{twin});
    }
    if (layout == "with a comment")
        return base.entries + base.central + endRecord(n, quint32(base.central.size()), dir, "signed package");
    if (layout == "ZIP64 end records" || layout == "ZIP64 end records, count saturated")
        return base.entries + base.central
            + zip64EndRecords(dir + quint32(base.central.size()), n, quint32(base.central.size()), dir)
            + endRecord(layout.endsWith("saturated") ? 0xFFFF : n, quint32(base.central.size()), dir);
    if (layout.contains("data descriptor")) {
        // The CRC and sizes of every deflated entry after its data, as streaming writers put them
        // (libarchive's local header keeps the plain size, the others 0); or the page's descriptor
        // lying, the page's stream ending before its stored bytes do, or a stored entry's (whose
        // end a streaming reader finds by the descriptor's signature).
        const bool signature = !layout.contains("without");
        const bool stored = layout.startsWith("a stored entry");
        int storedEntry = -1;
        for (int i = 0; stored && i < items.size() && storedEntry < 0; ++i)
            if (!items[i].deflated)
                storedEntry = i;
        if (stored && storedEntry < 0)
            return QByteArray();
        Laid laid;
        for (int i = 0; i < items.size(); ++i) {
            ZipItem item = items[i];
            if (layout.contains("the page's") && i == page)
                item = withPlain(items[i], plainOf(items[i])); // deflated, should it be stored
            if (layout.contains("stream ending before") && i == page)
                item.stored += "bytes after the stream";
            const bool described = stored ? i == storedEntry : item.deflated;
            const quint16 flags = described ? 0x0808 : 0x0800;
            ZipItem told = item;
            if (layout.contains("another CRC") && i == page)
                told.crc ^= 1;
            laid.central += centralRecord(item, quint32(laid.entries.size()), flags);
            QByteArray local = localEntry(item, flags, described);
            if (described && layout.contains("libarchive")) {
                QByteArray size;
                put32(size, item.size);
                local.replace(22, 4, size);
            }
            laid.entries += local + (described ? descriptorOf(told, signature) : QByteArray());
        }
        return laid.entries + laid.central
            + endRecord(n, quint32(laid.central.size()), quint32(laid.entries.size()));
    }
    if (layout == "prefix, offsets counting it") {
        const QByteArray prefix = localEntry(forgedItems[page]);
        const Laid laid = lay(items, quint32(prefix.size()));
        return prefix + laid.entries + laid.central
            + endRecord(n, quint32(laid.central.size()), quint32(prefix.size() + laid.entries.size()));
    }
    if (layout == "prefix, offsets as before")
        return localEntry(forgedItems[page]) + canonical;
    if (layout == "second archive, own offsets, padded to the directory") {
        // Its directory offset is where the genuine directory lies: this engine reads that one,
        // readers that shift offsets by the bytes before the archive read the forged one.
        // Its folder entries, which reading does not reach, are left out to make room.
        const quint32 genuine = directoryOffset(original);
        QList<ZipItem> files;
        for (const ZipItem& item : forgedItems)
            if (!item.name.endsWith('/'))
                files << item;
        const Laid second = lay(files);
        if (quint32(second.entries.size()) > genuine)
            return QByteArray();
        return original + second.entries + QByteArray(int(genuine - quint32(second.entries.size())), '\0')
            + second.central + endRecord(quint32(files.size()), quint32(second.central.size()), genuine);
    }
    if (layout == "second archive, offsets counting the first") {
        const Laid second = lay(forgedItems, quint32(original.size()));
        return original + second.entries + second.central
            + endRecord(n, quint32(second.central.size()), quint32(original.size() + second.entries.size()));
    }
    if (layout == "ZIP64 end records naming another directory"
        || layout == "ZIP64 end records agreeing, another directory before them") {
        const quint32 at = quint32(canonical.size()) - 22;
        const Laid second = lay(forgedItems, at);
        const quint32 secondDir = at + quint32(second.entries.size());
        const bool other = layout.contains("another directory before");
        return base.entries + base.central + second.entries + second.central
            + zip64EndRecords(secondDir + quint32(second.central.size()), n,
                              quint32(other ? base.central.size() : second.central.size()), other ? dir : secondDir)
            + end;
    }
    if (layout == "an entry no record names, after the last") {
        const QByteArray extra = localEntry(forgedItems[page]);
        return base.entries + extra + base.central
            + endRecord(n, quint32(base.central.size()), dir + quint32(extra.size()));
    }
    if (layout == "an entry no record names, after the page" || layout == "bytes between entries") {
        const QByteArray extra =
            layout.startsWith("an entry") ? localEntry(forgedItems[page]) : QByteArray(64, '\0');
        Laid laid;
        for (int i = 0; i < items.size(); ++i) {
            laid.central += centralRecord(items[i], quint32(laid.entries.size()));
            laid.entries += localEntry(items[i]);
            if (i == page)
                laid.entries += extra;
        }
        return laid.entries + laid.central
            + endRecord(n, quint32(laid.central.size()), quint32(laid.entries.size()));
    }
    if (layout == "end record counts one more")
        return base.entries + base.central + endRecord(n + 1, quint32(base.central.size()), dir);
    if (layout == "end record counts one fewer")
        return base.entries + base.central + endRecord(n - 1, quint32(base.central.size()), dir);
    if (layout == "directory size stated smaller" || layout == "directory size stated larger") {
        const qint64 last = base.central.size() - centralRecord(items.last(), 0).size();
        const quint32 size = layout.endsWith("smaller") ? quint32(last) : quint32(base.central.size() + 46);
        return base.entries + base.central + endRecord(n, size, dir);
    }
    if (layout == "page flagged encrypted") {
        Laid laid;
        for (int i = 0; i < items.size(); ++i) {
            const quint16 flags = i == page ? 0x0801 : 0x0800;
            laid.central += centralRecord(items[i], quint32(laid.entries.size()), flags);
            laid.entries += localEntry(items[i], flags);
        }
        return laid.entries + laid.central
            + endRecord(n, quint32(laid.central.size()), quint32(laid.entries.size()));
    }
    if (layout == "page's stored size reaching over the next entry") {
        // The next entry's header and data counted into the page's stored bytes (or, the page
        // stored or last, into another deflated entry's); its record still names its header.
        // Inflating stops where the stream ends.
        int over = page + 1 < items.size() && items[page].deflated ? page : -1;
        for (int i = 0; over < 0 && i + 1 < items.size(); ++i)
            if (items[i].deflated)
                over = i;
        if (over < 0)
            return QByteArray();
        Laid laid;
        for (int i = 0; i < items.size(); ++i) {
            ZipItem item = items[i];
            const quint32 offset = quint32(laid.entries.size());
            if (i == over) {
                item.stored += localEntry(items[i + 1]);
                laid.central += centralRecord(item, offset);
                laid.central += centralRecord(items[i + 1], offset + quint32(localEntry(items[i]).size()));
                laid.entries += localEntry(item);
                ++i;
                continue;
            }
            laid.central += centralRecord(item, offset);
            laid.entries += localEntry(item);
        }
        return laid.entries + laid.central
            + endRecord(n, quint32(laid.central.size()), quint32(laid.entries.size()));
    }
    if (layout == "page's local header states another stored size") {
        Laid laid;
        for (int i = 0; i < items.size(); ++i) {
            laid.central += centralRecord(items[i], quint32(laid.entries.size()));
            QByteArray entry = localEntry(items[i]);
            if (i == page)
                entry[18] = char(entry[18] + 1); // the low byte of the stored size
            laid.entries += entry;
        }
        return laid.entries + laid.central
            + endRecord(n, quint32(laid.central.size()), quint32(laid.entries.size()));
    }
    if (layout == "bytes after the end record")
        return canonical + "trailing";
    if (layout == "end record comment holding a record")
        return base.entries + base.central
            + endRecord(n, quint32(base.central.size()), dir, endRecord(n, quint32(base.central.size()), dir).left(20));
    if (layout == "more entries than are read, a forged page last") {
        // Past the 200,000 entries read, the page again: every other reader reads this one.
        QList<ZipItem> many = items;
        for (int i = 0; i < 200000; ++i)
            many << ZipItem{QStringLiteral("f/%1").arg(i, 0, 36), QByteArray(), false, 0, 0};
        many << forgedItems[page];
        const Laid laid = lay(many);
        const quint32 at = quint32(laid.entries.size());
        return laid.entries + laid.central
            + zip64EndRecords(at + quint32(laid.central.size()), quint32(many.size()), quint32(laid.central.size()), at)
            + endRecord(0xFFFF, quint32(laid.central.size()), at);
    }
    return QByteArray();
}

// The package's files packed again by bsdtar into a ZIP, as a user extracting and packing it does
// (folder entries and data descriptors included); empty when bsdtar fails.
QByteArray repackedByBsdtar(const QList<ZipItem>& items)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir().mkpath(dir.filePath("files")))
        return QByteArray();
    for (const ZipItem& item : items) {
        if (item.name.endsWith('/'))
            continue;
        const QString path = dir.filePath("files/" + item.name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(plainOf(item)) != qint64(item.size))
            return QByteArray();
    }
    QProcess bsdtar;
    bsdtar.setWorkingDirectory(dir.filePath("files"));
    bsdtar.start(QStringLiteral("bsdtar"), QStringList{"--format", "zip", "-cf", dir.filePath("packed.ofd")} +
                                               QDir(dir.filePath("files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                                                     QDir::Name));
    if (!bsdtar.waitForFinished(60000) || bsdtar.exitStatus() != QProcess::NormalExit || bsdtar.exitCode() != 0)
        return QByteArray();
    QFile packed(dir.filePath("packed.ofd"));
    return packed.open(QIODevice::ReadOnly) ? packed.readAll() : QByteArray();
}

} // namespace

class TestOfdPackageLayout : public OfdSigningTest {
    Q_OBJECT

    enum Expected { Canonical, Ambiguous, ReadersJudge };
    QMap<QString, QByteArray> m_namedSigned;

    // twoPagePackage with its first page at pageName.
    static QByteArray packageWithPage(const QString& pageName)
    {
        QMap<QString, QByteArray> files = zipEntries(twoPagePackage());
        files[pageName] = files.take(kPage);
        files["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", pageName.mid(6).toUtf8());
        return zipArchive(files);
    }

    // The same signed here once and saved; made once.
    QByteArray signedWithPage(const QString& pageName)
    {
        if (m_namedSigned.contains(pageName))
            return m_namedSigned.value(pageName);
        auto doc = open(packageWithPage(pageName));
        auto service = doc ? serviceOf(doc.get()) : PdfAutoPtr<IOFDSignatureService>();
        if (!service || !sign(service.get(), kPassword))
            return QByteArray();
        return m_namedSigned[pageName] = saved(doc.get());
    }

private slots:
    // Every layout made from a signed package: verification refuses it, saying so, or everything
    // read or verified reads alike in the engine and in the other readers (and what drawing read
    // was verified or named as left out). The canonical layouts verify as the package as signed does;
    // the ambiguous ones are refused with the layout's text; for the rest the other readers judge.
    void layoutsReadAlikeOrAreRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("expected");
        const QStringList canonical{"as signed",
                                    "with a comment",
                                    "ZIP64 end records",
                                    "ZIP64 end records, count saturated",
                                    "data descriptors",
                                    "data descriptors without signatures",
                                    "data descriptors as libarchive writes them",
                                    "a stored entry with a data descriptor",
                                    "packed again by bsdtar"};
        const QStringList ambiguous{"prefix, offsets counting it",
                                    "prefix, offsets as before",
                                    "second archive, own offsets, padded to the directory",
                                    "second archive, offsets counting the first",
                                    "ZIP64 end records naming another directory",
                                    "ZIP64 end records agreeing, another directory before them",
                                    "an entry no record names, after the last",
                                    "an entry no record names, after the page",
                                    "bytes between entries",
                                    "end record counts one more",
                                    "end record counts one fewer",
                                    "directory size stated smaller",
                                    "directory size stated larger",
                                    "page flagged encrypted",
                                    "page's stored size reaching over the next entry",
                                    "page's local header states another stored size",
                                    "data descriptors, the page's with another CRC",
                                    "data descriptors, the page's stream ending before its stored bytes",
                                    "a stored entry with a data descriptor without its signature",
                                    "bytes after the end record",
                                    "end record comment holding a record"};
        // No verdict of their own: whatever the other readers read otherwise must not verify.
        const QStringList judged{"a forged page after the stream of the signature file",
                                 "a forged page after the stream of the signed value",
                                 "a forged page after the stream of the signature list",
                                 "a forged page after the stream of an uncovered file"};
        const QStringList twins{"the page's cp437 twin, forged, last", "the page's GBK twin, forged, last",
                                "the page's GB18030 twin, forged, last", "the page's NFD twin, forged, last"};
        for (const QString source :
             {QStringLiteral("signed here"), QStringLiteral("ofd/signedFile.ofd"), QStringLiteral("ofd/SESV4SignDoc.ofd")}) {
            for (const QString& layout : canonical)
                QTest::newRow(qPrintable(source + ": " + layout)) << source << layout << int(Canonical);
            for (const QString& layout : ambiguous)
                QTest::newRow(qPrintable(source + ": " + layout)) << source << layout << int(Ambiguous);
            for (const QString& layout : judged)
                QTest::newRow(qPrintable(source + ": " + layout)) << source << layout << int(ReadersJudge);
        }
        for (const QString& source : kNamedPages.keys()) {
            QTest::newRow(qPrintable(source + ": as signed")) << source << "as signed" << int(Canonical);
            for (const QString& layout : twins + judged.mid(0, 1))
                QTest::newRow(qPrintable(source + ": " + layout)) << source << layout << int(ReadersJudge);
        }
        QTest::newRow("signed here: more entries than are read, a forged page last")
            << "signed here" << "more entries than are read, a forged page last" << int(Ambiguous);
    }

    void layoutsReadAlikeOrAreRefused()
    {
        QVERIFY(ready());
        QFETCH(QString, source);
        QFETCH(QString, layout);
        QFETCH(int, expected);
        const bool canonical = expected == Canonical;
        const QByteArray original = source == "signed here"       ? m_signed
                                    : kNamedPages.contains(source) ? signedWithPage(kNamedPages.value(source))
                                                                   : readFile(fixture(source));
        QVERIFY(!original.isEmpty());
        const QList<ZipItem> items = itemsOf(original);
        const int page = pageOf(items, kNamedPages.value(source, kPage));
        QVERIFY(page >= 0);
        QVERIFY(plainOf(forged(items[page])) != plainOf(items[page]));
        const bool bsdtar = layout == "packed again by bsdtar";
        if (bsdtar && QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty())
            QSKIP("bsdtar is not installed");
        const QByteArray archive = bsdtar ? repackedByBsdtar(items) : laidOut(layout, original, items, page);
        QVERIFY2(!bsdtar || !archive.isEmpty(), "bsdtar packs the files");
        if (archive.isEmpty())
            QSKIP("the layout does not apply to this package");
        auto doc = open(archive);
        if (!doc) {
            QVERIFY2(!canonical, "a canonical layout opens");
            return;
        }
        bool verified = false;
        const std::string bytes = archive.toStdString();
        const std::string missed = coverage::drawnButNotCovered(m_factory.get(), doc.get(), &verified, &bytes);
        QVERIFY2(missed.empty(), missed.c_str());
        if (canonical) {
            // As the package as signed verifies (one fixture's seal had expired when it signed),
            // and signs as it does.
            const QString before = verdict(original);
            QCOMPARE(verdict(archive), before);
            QCOMPARE(verified, before.isEmpty());
            auto first = open(original);
            QVERIFY(first);
            const bool signsAsSigned = sign(serviceOf(first.get()).get(), kPassword);
            auto service = serviceOf(doc.get());
            QCOMPARE(sign(service.get(), kPassword), signsAsSigned);
            QVERIFY2(signsAsSigned, qPrintable(signError(service.get())));
        } else if (expected == Ambiguous) {
            QVERIFY(!verified);
            const QString why = verdict(archive);
            QVERIFY2(why.startsWith(kLayoutText), qPrintable(why));
        }
    }

    // An entry stored (not deflated) whose bytes disagree with the CRC both its records state, its
    // bytes as signed: other readers refuse to read it, so verification neither certifies it nor
    // judges by it, be it a referenced part or a file of the signature's own.
    void entryDisagreeingWithItsCrcIsNotCertified_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("entry"); // the end of its name
        for (const char* entry : {"Pages/Page_0/Content.xml", "/Signature.xml", "/SignedValue.dat", "/Signatures.xml"})
            QTest::newRow(entry) << "signed here" << QString::fromLatin1(entry);
        QTest::newRow("a seal file") << "ofd/SESV4SignDoc.ofd" << "/Seal.esl";
        // Judged as the seal shown, though no reference names it (the check fails either way).
        QTest::newRow("a seal file no reference names") << "ofd/SESV4SignDoc.ofd, seal unreferenced" << "/Seal.esl";
    }

    void entryDisagreeingWithItsCrcIsNotCertified()
    {
        QVERIFY(ready());
        QFETCH(QString, source);
        QFETCH(QString, entry);
        const QByteArray original = source == "signed here" ? m_signed : readFile(fixture(source.section(',', 0, 0)));
        QList<ZipItem> items = itemsOf(original);
        for (ZipItem& item : items) {
            QByteArray plain = plainOf(item);
            if (source.endsWith("seal unreferenced") && item.name.endsWith("/Signature.xml")) {
                const QString text = QString::fromUtf8(plain);
                plain = QString(text).remove(QRegularExpression("<ofd:Reference FileRef=\"[^\"]*Seal.esl\">.*?</ofd:Reference>")).toUtf8();
                QVERIFY(plain.size() < text.toUtf8().size());
            }
            item = ZipItem{item.name, plain, false, crc32(plain), quint32(plain.size())};
        }
        const int at = itemEndingWith(items, entry);
        QVERIFY(at >= 0);
        const QString before = verdict(zipOfItems(items));
        items[at].crc ^= 1;
        const QByteArray archive = zipOfItems(items);
        const std::string bytes = archive.toStdString();
        std::string read;
        QVERIFY(!ziporacle::contentOf(bytes, *ziporacle::lastEndReading(bytes).forStored(items[at].name.toStdString()),
                                      true, &read));
        const QString why = verdict(archive);
        QVERIFY2(why.contains(QStringLiteral("校验码不符，已损坏")), qPrintable(before + " / " + why));
    }

    // Signing and taking bodies from another package refuse a package other readers could read
    // otherwise, as verification does, and say why.
    void ambiguousLayoutIsNotSignedOrImported_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("refusal"); // how the text starts
        for (const char* layout : {"second archive, own offsets, padded to the directory",
                                   "ZIP64 end records naming another directory", "an entry no record names, after the last",
                                   "page flagged encrypted", "end record counts one more",
                                   "a forged page after the stream of an uncovered file"})
            QTest::newRow(layout) << QString::fromLatin1(layout) << kPage << kLayoutText;
        const QString twins = QStringLiteral("文档包中有重复或仅写法不同的同名部分：");
        QTest::newRow("the page's GBK twin") << "the page's GBK twin, forged, last" << kChinesePage << twins;
        QTest::newRow("the page's GB18030 twin") << "the page's GB18030 twin, forged, last" << kBeyondGbkPage << twins;
        QTest::newRow("the page's cp437 twin") << "the page's cp437 twin, forged, last" << kLatinPage << twins;
        QTest::newRow("the page's NFD twin") << "the page's NFD twin, forged, last" << kLatinPage << twins;
    }

    void ambiguousLayoutIsNotSignedOrImported()
    {
        QVERIFY(ready());
        QFETCH(QString, layout);
        QFETCH(QString, page);
        QFETCH(QString, refusal);
        const QByteArray plain = packageWithPage(page);
        const QList<ZipItem> items = itemsOf(plain);
        const QByteArray archive = laidOut(layout, plain, items, pageOf(items, page));
        QVERIFY(!archive.isEmpty());

        auto doc = open(archive);
        QVERIFY(doc);
        auto service = serviceOf(doc.get());
        QVERIFY(!sign(service.get(), kPassword));
        QVERIFY2(signError(service.get()).startsWith(refusal), qPrintable(signError(service.get())));
        QVERIFY(!service->HasSignatures());

        auto root = open(plain);
        PdfAutoPtr<IOFDDocBodyManager> manager(root->GetDocBodyManager());
        PdfAutoPtr<IPDFStream> stream(new MemoryStream(archive));
        QVERIFY(!PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>>(manager->ImportDocBodies(stream.get())));
        QVERIFY2(toQString(manager->GetImportError()).contains(refusal), qPrintable(toQString(manager->GetImportError())));
        // The canonical package is taken.
        PdfAutoPtr<IPDFStream> canonical(new MemoryStream(plain));
        QVERIFY(PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>>(manager->ImportDocBodies(canonical.get())));
    }

    // More than 65,535 entries: the package saves, with ZIP64 end records, every entry reads back
    // alike in the engine and in other readers, and the saved package is laid out as signing
    // wants; signing says it has more files than a signature's check reads.
    void manyEntriesAreSaved()
    {
        QVERIFY(ready());
        QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
        QList<ZipItem> items;
        for (auto it = files.begin(); it != files.end(); ++it)
            items << ZipItem{it.key(), it.value(), false, crc32(it.value()), quint32(it.value().size())};
        for (int i = 0; i < 70000; ++i)
            items << ZipItem{QStringLiteral("Doc_0/Res/e%1").arg(i), QByteArray::number(i), false,
                             crc32(QByteArray::number(i)), quint32(QByteArray::number(i).size())};
        const Laid laid = lay(items);
        const quint32 dir = quint32(laid.entries.size());
        const QByteArray package = laid.entries + laid.central
            + zip64EndRecords(dir + quint32(laid.central.size()), quint32(items.size()), quint32(laid.central.size()), dir)
            + endRecord(0xFFFF, quint32(laid.central.size()), dir);
        auto doc = open(package);
        QVERIFY(doc);
        const QByteArray out = saved(doc.get());
        QVERIFY(!out.isEmpty());
        const std::string bytes = out.toStdString();
        for (const ziporacle::Reading& reading : {ziporacle::lastEndReading(bytes), ziporacle::streamingReading(bytes)}) {
            QCOMPARE(int(reading.size()), items.size());
            std::string last;
            QVERIFY(ziporacle::contentOf(bytes, reading.at("Doc_0/Res/e69999"), true, &last));
            QCOMPARE(QByteArray::fromStdString(last), QByteArray("69999"));
        }
        auto again = open(out);
        QVERIFY(again);
        QCOMPARE(int(coverage::entriesOf(again.get()).size()), items.size());
        PdfAutoPtr<IPDFDocPages> pages(again->GetPages());
        QVERIFY(pages && pages->GetCount() == 1);
        // Other readers read it alike; signing refuses it only for its number of files, whose
        // references checking would not read.
        auto service = serviceOf(again.get());
        QVERIFY(!sign(service.get(), kPassword));
        QVERIFY2(signError(service.get()).startsWith(QStringLiteral("文档的文件过多")), qPrintable(signError(service.get())));
        QVERIFY(!service->HasSignatures());
    }

    // A folder entry's data is saved with it, as other entries reading does not reach are.
    void folderDataIsKeptOnSave()
    {
        QList<ZipItem> items;
        const QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
        for (auto it = files.begin(); it != files.end(); ++it)
            items << ZipItem{it.key(), it.value(), false, crc32(it.value()), quint32(it.value().size())};
        const QByteArray held("bytes a folder entry holds");
        items << ZipItem{QStringLiteral("Doc_0/Res/"), held, false, crc32(held), quint32(held.size())};
        auto doc = open(zipOfItems(items));
        QVERIFY(doc);
        const std::string out = saved(doc.get()).toStdString();
        const ziporacle::Reading reading = ziporacle::lastEndReading(out);
        QVERIFY(reading.count("Doc_0/Res/"));
        std::string kept;
        QVERIFY(ziporacle::contentOf(out, reading.at("Doc_0/Res/"), true, &kept));
        QCOMPARE(QByteArray::fromStdString(kept), held);
    }
};

QTEST_GUILESS_MAIN(TestOfdPackageLayout)
#include "tst_ofd_package_layout.moc"
