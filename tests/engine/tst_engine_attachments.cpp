// Attachments of PDF and OFD documents through the engine: listing, adding, describing,
// replacing, saving, and hostile packages.
#include "AnnotTestSupport.h"
#include "AttachmentTestSupport.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>
#include <kestrum/kestrum.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// Sets the size a ZIP's directory and local header declare for one entry.
void declareSize(QByteArray& zip, const QByteArray& name, quint32 size)
{
    // A hit counts only when the bytes just before it form a header: the name starts 30 bytes into
    // a local header and 46 into a directory entry, so the signature is looked for that far back.
    // Text that merely mentions the name, such as an entry's content, is left alone. A longer
    // entry name that begins with this one would be patched too, so pass a full path that starts
    // no other.
    for (int at = 0; (at = zip.indexOf(name, at)) >= 0; at += name.size()) {
        if (at >= 30 && le32(zip, at - 30) == 0x04034b50) {
            QByteArray v;
            put32(v, size);
            // Offset 22 of the local header is the uncompressed size. The compressed size and
            // checksum keep their true values, so the entry can still be located and only its
            // declared length is false.
            zip.replace(at - 30 + 22, 4, v);
        } else if (at >= 46 && le32(zip, at - 46) == 0x02014b50) {
            QByteArray v;
            put32(v, size);
            // The same field sits at offset 24 in the directory entry. Both places are set so that
            // a reader gets the same figure from either one.
            zip.replace(at - 46 + 24, 4, v);
        }
    }
}

// The items go in as raw XML with no escaping, which lets the tests pass well-formed elements
// built by attachment() and cut the result at a chosen byte.
QByteArray attachmentsXml(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Attachments xmlns:ofd=\"http://www.ofdspec.org/2016\">" + items
        + "</ofd:Attachments>";
}

// Name and location are pasted in unescaped, so they must hold no XML special characters. IDs are
// the caller's to keep distinct; the tests count up from 200 or 201.
QByteArray attachment(int id, const QByteArray& name, const QByteArray& loc)
{
    return "<ofd:Attachment ID=\"" + QByteArray::number(id) + "\" Name=\"" + name + "\" CreationDate=\"2020-05-20\">"
        "<ofd:FileLoc>" + loc + "</ofd:FileLoc></ofd:Attachment>";
}

// An OFD whose Document.xml names Attachs/Attachments.xml holding the given text.
QMap<QString, QByteArray> ofdWithAttachments(const QByteArray& list)
{
    QMap<QString, QByteArray> files = ofdFiles(QByteArray());
    // The location is relative to Document.xml's folder, so it resolves to
    // Doc_0/Attachs/Attachments.xml, the key filled below. The insertion hangs on the closing
    // Pages tag: if the base document lacked it, nothing would be replaced and the list would be
    // unreachable.
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", "</ofd:Pages><ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>");
    files["Doc_0/Attachs/Attachments.xml"] = list;
    return files;
}

// Times the package's stored entry was read since the document opened.
uint64_t readsOf(IPDFDocument* doc, const QByteArray& entry)
{
    // Carries the wanted name and the running sum through the callback's void pointer, because a
    // lambda that captures cannot be passed as a plain function pointer.
    struct Arg {
        QByteArray entry;
        uint64_t reads = 0;
    } arg{entry};
    ListPackageParts(doc, [](void* p, const char* stored, const char*, unsigned, uint64_t n) {
        auto* a = static_cast<Arg*>(p);
        // Compares the text of the names, not the pointers. An entry that is not reported leaves
        // the sum at 0, the same answer as an entry that was never read, so the spelling must
        // match the stored name exactly.
        if (a->entry == stored)
            a->reads += n;
    }, &arg);
    return arg.reads;
}

QByteArray savedAsOfd(IPDFDocument* doc)
{
    // The raw pointer stays in use for data(), which the IPDFStream interface held below does not
    // offer here. The result is taken before the holder goes out of scope. A failed save gives an
    // empty array, which callers treat as failure.
    MemoryStream* stream = new MemoryStream;
    PdfAutoPtr<IPDFStream> hold(stream);
    return doc->SaveAsOfd(stream, 0, nullptr) ? stream->data() : QByteArray();
}

// Each attached file of a PDF as another reader finds it: name → the object number of the stream
// holding its bytes, and those bytes decoded. False when the reader is missing or fails.
bool attachedByQpdf(const QByteArray& pdf, QMap<QString, QString>* streams, QMap<QString, QByteArray>* bytes)
{
    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    QTemporaryDir dir;
    // The temporary folder holds both the PDF and the stream files that qpdf writes, and all of it
    // goes when the function returns, so the bytes are copied into the map before then.
    if (qpdf.isEmpty() || !dir.isValid())
        return false;
    QFile file(dir.filePath("out.pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return false;
    // Closing flushes the buffered bytes; without it the other process could read a shortened
    // file.
    file.close();
    QProcess run;
    // With stream data sent to files, qpdf writes each stream to the prefix, a dash and the object
    // number, and the JSON holds only references. The decode level makes it undo general filters
    // such as Flate, so the files hold the attachment's own bytes.
    run.start(qpdf, {"--json=2", "--json-key=attachments", "--json-key=qpdf", "--json-stream-data=file",
                     "--json-stream-prefix=" + dir.filePath("s"), "--decode-level=generalized", file.fileName()});
    // Any nonzero exit code counts as failure, including the one qpdf gives for warnings alone.
    if (!run.waitForFinished(120000) || run.exitCode() != 0)
        return false;
    const QJsonObject attachments = QJsonDocument::fromJson(run.readAllStandardOutput()).object().value("attachments").toObject();
    for (auto it = attachments.begin(); it != attachments.end(); ++it) {
        // Names that share a stream give the same reference text, which is how a caller can tell
        // one shared copy from several equal ones.
        const QString ref = it.value().toObject().value("preferredcontents").toString(); // "12 0 R"
        streams->insert(it.key(), ref);
        // Keyed by reference, the bytes are loaded once per stream: 11,000 names on one object
        // leave a single entry in the map.
        if (bytes->contains(ref))
            continue;
        // The first word of the reference is the object number, so "12 0 R" leads to the file
        // "s-12". If that file cannot be opened, empty bytes are recorded and the caller's
        // comparison fails.
        QFile data(dir.filePath("s-" + ref.section(' ', 0, 0)));
        bytes->insert(ref, data.open(QIODevice::ReadOnly) ? data.readAll() : QByteArray());
    }
    return true;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only fills the rows
// for the slot of the same name, which then runs once per row and gets its values through QFETCH.
class EngineAttachmentsTest : public FactoryTest {
    Q_OBJECT

private slots:
    void addDescribeSaveReopen_data()
    {
        // These rows also serve the replacement and write-back tests, so the column name and type
        // must fit their QFETCH lines as well.
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("pdf") << blankPdf();
        QTest::newRow("ofd") << blankOfd();
    }

    // What is added, described and saved comes back in a new document with the same bytes,
    // description, size and dates.
    void addDescribeSaveReopen()
    {
        QFETCH(QByteArray, document);
        auto doc = open(document);
        QVERIFY(doc);
        // The list is taken before anything is added and is used again afterwards, so it must show
        // later additions to the document and not a snapshot.
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        QVERIFY(list);
        QCOMPARE(list->GetCount(), 0);
        QByteArray bytes(300000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        QVERIFY(addAttachment(doc.get(), QStringLiteral("报告 1.bin"), bytes, QStringLiteral("第一份")));
        // An attachment with no bytes must be listed and survive saving like any other.
        QVERIFY(addAttachment(doc.get(), QStringLiteral("empty.txt"), QByteArray()));
        QStringList listed = names(list.get());
        // Sorting both here and after reopening keeps the check free of the order in which either
        // format lists its files.
        listed.sort();
        QCOMPARE(listed, QStringList({QStringLiteral("empty.txt"), QStringLiteral("报告 1.bin")}));
        // Same object, stable id.
        PdfAutoPtr<IPDFAttachedFile> first(list->GetAt(names(list.get()).indexOf(QStringLiteral("报告 1.bin"))));
        PdfAutoPtr<IPDFAttachedFile> again(list->Find(wide(QStringLiteral("报告 1.bin")).get()));
        QCOMPARE(first.get(), again.get());
        QVERIFY(first->GetId() != 0);
        first->SetDescription(wide(QStringLiteral("新的描述")).get());
        // Fetched anew from the list, so the new description has to be visible to every later
        // lookup and not just through the pointer it was set on.
        PdfAutoPtr<IPDFAttachedFile> described(list->GetAt(names(list.get()).indexOf(QStringLiteral("报告 1.bin"))));
        QCOMPARE(toQString(described->GetDescription()), QStringLiteral("新的描述"));

        const QByteArray file = saved(doc.get());
        QVERIFY(!file.isEmpty());
        auto reopened = open(file);
        QVERIFY(reopened);
        PdfAutoPtr<IPDFAttachments> back(reopened->GetAttachments());
        listed = names(back.get());
        listed.sort();
        QCOMPARE(listed, QStringList({QStringLiteral("empty.txt"), QStringLiteral("报告 1.bin")}));
        PdfAutoPtr<IPDFAttachedFile> attachment(back->Find(wide(QStringLiteral("报告 1.bin")).get()));
        QCOMPARE(toQString(attachment->GetDescription()), QStringLiteral("新的描述"));
        PdfAutoPtr<IPDFEmbeddedFile> embedded(attachment->GetEmbeddedFile());
        QVERIFY(embedded);
        QCOMPARE(embedded->GetSize(), uint64_t(bytes.size()));
        // The first 16 characters are "D:" and fourteen digits down to the second. Cutting there
        // leaves out whatever time zone suffix follows.
        QCOMPARE(toQString(embedded->GetCreationDate()).left(16), QStringLiteral("D:20240102030405"));
        bool whole = false;
        QCOMPARE(readAll(embedded.get(), &whole), bytes);
        QVERIFY(whole);
    }

    void replaceAddsBeforeRemoving_data() { addDescribeSaveReopen_data(); }

    // A second attachment of a name goes after the first; removing the name takes the first,
    // so a replacement is added before the old one goes.
    void replaceAddsBeforeRemoving()
    {
        QFETCH(QByteArray, document);
        auto doc = open(document);
        QVERIFY(addAttachment(doc.get(), "a.txt", "old"));
        QVERIFY(addAttachment(doc.get(), "b.txt", "other"));
        QVERIFY(addAttachment(doc.get(), "a.txt", "new"));
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        // Before this call the list is a.txt (old), b.txt, a.txt (new). Removal takes the first
        // match, leaving b.txt and the new a.txt, so the name reads as "new" and the count is 2.
        // Were the last match taken, the replacement itself would be lost.
        QVERIFY(list->Remove(wide("a.txt").get()));
        bool whole = false;
        QCOMPARE(contentOf(list.get(), "a.txt", &whole), QByteArray("new"));
        QCOMPARE(list->GetCount(), 2);
        QVERIFY(list->Remove(wide("a.txt").get()));
        // The second removal took the remaining a.txt, so a third finds nothing, returns false and
        // leaves b.txt in place.
        QVERIFY(!list->Remove(wide("a.txt").get()));
        QCOMPARE(names(list.get()), QStringList({"b.txt"}));
    }

    void writeBackReplacesContent_data() { addDescribeSaveReopen_data(); }

    // Content set on a listed attachment (an outside edit written back) is saved with it.
    void writeBackReplacesContent()
    {
        QFETCH(QByteArray, document);
        auto doc = open(document);
        QVERIFY(addAttachment(doc.get(), "note.txt", "first version"));
        // Working on a reopened document means the content being replaced comes from a saved file
        // and not from the objects that addAttachment made.
        auto reopened = open(saved(doc.get()));
        PdfAutoPtr<IPDFAttachments> list(reopened->GetAttachments());
        PdfAutoPtr<IPDFAttachedFile> attachment(list->GetAt(0));
        PdfAutoPtr<IPDFEmbeddedFile> file(attachment->GetEmbeddedFile());
        auto stream = memoryStream("second, longer version");
        file->SetContent(stream.get());
        // The size is set separately from the content and has to agree with it: the new text is 22
        // characters long. Leaving the old size of 13 would describe the earlier text.
        file->SetSize(22);
        bool whole = false;
        // Read once before saving, so that a failure here points at the replacement and a failure
        // below points at the saving.
        QCOMPARE(readAll(file.get(), &whole), QByteArray("second, longer version"));
        auto third = open(saved(reopened.get()));
        PdfAutoPtr<IPDFAttachments> back(third->GetAttachments());
        QCOMPARE(contentOf(back.get(), "note.txt", &whole), QByteArray("second, longer version"));
        QVERIFY(whole);
    }

    // Documents of other makers list their attachments, whose bytes read to the declared size.
    void otherMakers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("pdf") << "pdf/with-attachment.pdf";
        QTest::newRow("ofd resource") << "ofd/AddAttachment.ofd";
        QTest::newRow("ofd signed") << "ofd/signedFile.ofd";
    }

    void otherMakers()
    {
        QFETCH(QString, path);
        auto doc = open(readFile(fixture(path)));
        QVERIFY(doc);
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        QVERIFY(list->GetCount() >= 1);
        PdfAutoPtr<IPDFAttachedFile> attachment(list->GetAt(0));
        QVERIFY(!toQString(attachment->GetFileName()).isEmpty());
        PdfAutoPtr<IPDFEmbeddedFile> file(attachment->GetEmbeddedFile());
        bool whole = false;
        // The fixtures' contents are not spelled out here, so the test asks only for some bytes
        // and for the flag that the read was complete.
        QVERIFY(!readAll(file.get(), &whole).isEmpty());
        QVERIFY(whole);
    }

    // The saved OFD holds the new bytes as a package entry named by the list.
    void ofdPackageHoldsBytes()
    {
        auto doc = open(readFile(fixture("ofd/signedFile.ofd")));
        QVERIFY(addAttachment(doc.get(), "added.dat", "added bytes"));
        const QMap<QString, QByteArray> entries = zipEntries(saved(doc.get()));
        bool found = false;
        // The entry's name is the engine's choice, so it is found by its folder and exact content.
        // The added name is looked for in the list instead.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            found = found || (it.key().startsWith("Doc_0/Attachs/") && it.value() == "added bytes");
        QVERIFY(found);
        QVERIFY(entries.value("Doc_0/Attachs/Attachments.xml").contains("added.dat"));
        // Adding must extend the existing list: the earlier element and the file it points to both
        // have to remain.
        QVERIFY(entries.value("Doc_0/Attachs/Attachments.xml").contains("original_invoice"));
        QVERIFY(entries.contains("Doc_0/Attachs/original_invoice.xml"));
    }

    // An attachment whose file is another part of the package: removing or replacing it keeps
    // that part. A file that only the list names goes with its attachment; one that the other
    // attachment names too, in another letter case, stays for it.
    void partsNamedElsewhereStay_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("loc");
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("replace");
        // Five kinds of part, each removed and replaced, give ten rows. In each row "loc" is what
        // part.xml's element names and "part" is the full entry name it resolves to.
        for (const bool replace : {false, true}) {
            const char* how = replace ? ", replaced" : ", removed";
            QTest::newRow(qPrintable(QStringLiteral("the other attachment's file") + how))
                << "Attachments.xml" << QByteArray("own.bin") << "Doc_0/own.bin" << replace;
            QTest::newRow(qPrintable(QStringLiteral("PublicRes.xml") + how))
                << "Attachments.xml" << QByteArray("PublicRes.xml") << "Doc_0/PublicRes.xml" << replace;
            QTest::newRow(qPrintable(QStringLiteral("DocumentRes.xml") + how))
                << "Attachments.xml" << QByteArray("DocumentRes.xml") << "Doc_0/DocumentRes.xml" << replace;
            QTest::newRow(qPrintable(QStringLiteral("Annotations.xml") + how))
                << "Attachments.xml" << QByteArray("Annotations.xml") << "Doc_0/Annotations.xml" << replace;
            // The list lies in the page's folder here, so Content.xml resolves beside it to the
            // page's content. This row shows that locations are taken relative to the list and not
            // to Doc_0.
            QTest::newRow(qPrintable(QStringLiteral("page content") + how))
                << "Pages/Page_0/Attachments.xml" << QByteArray("Content.xml") << "Doc_0/Pages/Page_0/Content.xml"
                << replace;
        }
    }

    void partsNamedElsewhereStay()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, loc);
        QFETCH(QString, part);
        QFETCH(bool, replace);
        const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
        QMap<QString, QByteArray> files = ofdFiles(QByteArray());
        // Document.xml is made to name the resource and annotation files, so that each has a user
        // besides the attachment list and must therefore be kept.
        files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                            "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes></ofd:CommonData>");
        files["Doc_0/Document.xml"].replace("</ofd:Pages>", "</ofd:Pages><ofd:Annotations>Annotations.xml</ofd:Annotations>"
                                                            "<ofd:Attachments>" + list.toUtf8() + "</ofd:Attachments>");
        files["Doc_0/DocumentRes.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Res " + ns + " BaseLoc=\"Res\"/>";
        files["Doc_0/Annotations.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Annotations " + ns + "/>";
        // Takes the list's folder with its trailing slash: "Attachments.xml" gives "Doc_0/", while
        // "Pages/Page_0/Attachments.xml" gives "Doc_0/Pages/Page_0/".
        const QString folder = QStringLiteral("Doc_0/") + list.section(QLatin1Char('/'), 0, -2, QString::SectionIncludeTrailingSep);
        // The other attachment names its file in another case when the first one names it too.
        const bool shared = part == folder + "own.bin";
        files["Doc_0/" + list] =
            attachmentsXml(attachment(201, "part.xml", loc) + attachment(202, "own.bin", shared ? "OWN.BIN" : "own.bin"));
        // Stored in lower case even when the second element says OWN.BIN, so the sharing is
        // noticed only if names are compared without regard to case.
        files[folder + "own.bin"] = "own bytes";

        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        PdfAutoPtr<IPDFAttachments> attachments(doc->GetAttachments());
        QCOMPARE(names(attachments.get()), QStringList({"part.xml", "own.bin"}));
        // Replacing must put the new bytes somewhere other than the file the element named, since
        // that file still serves another part of the document.
        if (replace) {
            PdfAutoPtr<IPDFAttachedFile> attachment(attachments->Find(wide("part.xml").get()));
            PdfAutoPtr<IPDFEmbeddedFile> file(attachment->GetEmbeddedFile());
            auto stream = memoryStream("new bytes");
            file->SetContent(stream.get());
            file->SetSize(9);
        } else {
            QVERIFY(attachments->Remove(wide("part.xml").get()));
        }
        // In the unshared rows only the list names own.bin, so this is the counterpart case: its
        // entry has to vanish from the saved package. In the shared rows it is left attached to
        // prove that the file is still there for it.
        if (!shared)
            QVERIFY(attachments->Remove(wide("own.bin").get()));

        const QByteArray bytes = saved(doc.get());
        const QMap<QString, QByteArray> written = zipEntries(bytes);
        // Compared byte for byte with the input, so a part that is kept but overwritten with the
        // new attachment content fails as well.
        QCOMPARE(written.value(part), files.value(part));
        QVERIFY(shared || !written.contains(folder + "own.bin"));
        // The saved package lists what is left.
        auto again = open(bytes);
        QVERIFY(again);
        PdfAutoPtr<IPDFAttachments> left(again->GetAttachments());
        // A replaced part.xml stays listed and a removed one does not; own.bin stays only when
        // shared. The unshared removal rows therefore expect an empty list.
        QStringList expected = replace ? QStringList({"part.xml"}) : QStringList();
        if (shared)
            expected << "own.bin";
        QCOMPARE(names(left.get()), expected);
        if (shared) {
            bool whole = false;
            QCOMPARE(contentOf(left.get(), "own.bin", &whole), QByteArray("own bytes"));
            QVERIFY(whole);
        }
    }

    // Hostile packages open; what can be listed is, and reading an entry that is not what it
    // declares stops before its declared size.
    void hostilePackages_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("unreadable");

        // Each row carries this ordinary attachment, to show that a bad neighbour does not keep a
        // good one from being listed and read in full.
        const QByteArray good = attachment(201, "good.txt", "good.txt");
        {
            auto files = ofdWithAttachments(attachmentsXml(good + attachment(202, "huge.bin", "huge.bin")));
            files["Doc_0/Attachs/good.txt"] = "fine";
            files["Doc_0/Attachs/huge.bin"] = QByteArray(1000, 'x');
            QByteArray zip = zipArchive(files, {"Doc_0/Attachs/huge.bin"});
            // The entry inflates to 1,000 bytes but declares 4,294,967,280. That is 16 short of
            // 2^32 and so stays clear of 0xFFFFFFFF, the value by which ZIP points to a 64-bit
            // size.
            declareSize(zip, "Doc_0/Attachs/huge.bin", 0xFFFFFFF0u);
            QTest::newRow("declares 4 GiB") << zip << QStringList({"good.txt", "huge.bin"}) << "huge.bin";
        }
        {
            auto files = ofdWithAttachments(attachmentsXml(good + attachment(202, "bomb.bin", "bomb.bin")));
            files["Doc_0/Attachs/good.txt"] = "fine";
            files["Doc_0/Attachs/bomb.bin"] = QByteArray(4 << 20, '\0');
            QByteArray zip = zipArchive(files, {"Doc_0/Attachs/bomb.bin"});
            // The opposite mismatch: 4 MB of zeros behind a declared 4,096 bytes, so the data runs
            // to 1,024 times what the headers promise.
            declareSize(zip, "Doc_0/Attachs/bomb.bin", 4096);
            QTest::newRow("inflates past its size") << zip << QStringList({"good.txt", "bomb.bin"}) << "bomb.bin";
        }
        {
            auto files = ofdWithAttachments(attachmentsXml(good + attachment(202, "zeros.bin", "zeros.bin")));
            files["Doc_0/Attachs/good.txt"] = "fine";
            files["Doc_0/Attachs/zeros.bin"] = QByteArray(48 << 20, '\0');
            // The headers are truthful here, as declareSize is not called. Zeros deflate at
            // roughly a thousand to one, so a package of some tens of kilobytes holds 48 MB, and
            // the row still expects the read not to complete.
            QByteArray zip = zipArchive(files, {"Doc_0/Attachs/zeros.bin"});
            QTest::newRow("inflates a thousandfold") << zip << QStringList({"good.txt", "zeros.bin"}) << "zeros.bin";
        }
        {
            // From Doc_0/Attachs, "../../OFD.xml" climbs to the package root; the others name the
            // document itself, the list itself and a drive path. None may be listed. The good
            // element comes second, so a refused one must not end the listing.
            auto files = ofdWithAttachments(attachmentsXml(attachment(202, "up", "../../OFD.xml") + good
                                                           + attachment(203, "doc", "/Doc_0/Document.xml")
                                                           + attachment(204, "self", "Attachments.xml")
                                                           + attachment(205, "drive", "C:/x.txt")));
            files["Doc_0/Attachs/good.txt"] = "fine";
            QTest::newRow("paths outside or onto parts") << zipArchive(files) << QStringList({"good.txt"}) << QString();
        }
        {
            QByteArray list = attachmentsXml(good + attachment(202, "cut.txt", "good.txt"));
            // Keeps the text up to "cut." inside the Name value, so the XML is no longer well
            // formed. The element completed before the cut is still expected.
            list.truncate(list.indexOf("cut.txt") + 4); // cut inside the second element
            auto files = ofdWithAttachments(list);
            files["Doc_0/Attachs/good.txt"] = "fine";
            QTest::newRow("damaged list") << zipArchive(files) << QStringList({"good.txt"}) << QString();
        }
    }

    void hostilePackages()
    {
        QFETCH(QByteArray, package);
        QFETCH(QStringList, listed);
        QFETCH(QString, unreadable);
        auto doc = open(package);
        QVERIFY(doc);
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        // Unlike the tests above, this compares without sorting: the names must come in the order
        // of the list's elements.
        QCOMPARE(names(list.get()), listed);
        bool whole = false;
        QCOMPARE(contentOf(list.get(), "good.txt", &whole), QByteArray("fine"));
        QVERIFY(whole);
        if (!unreadable.isEmpty()) {
            // The bytes are ignored, since a partial result may come back. The flag is still true
            // from reading good.txt, so this call has to clear it.
            contentOf(list.get(), unreadable, &whole);
            QVERIFY(!whole);
        }
        // The document still saves, keeping the listed attachments.
        auto reopened = open(saved(doc.get()));
        QVERIFY(reopened);
    }

    // Converting reads each file the list names once and stores it once, however many elements
    // name it: the budget's peak and the output hold about one copy. Every element's name still
    // reaches the file's bytes in the PDF, and converting that PDF on to OFD keeps one stored file.
    void conversionStoresEachFileOnce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("deflated");
        QTest::addColumn<int>("maxPdf"); // bytes

        // The limit of 256 KB is far below 24 MB, so the stream must be compressed, and forty
        // compressed copies at about 24 KB each would also exceed it.
        QTest::newRow("40 elements, 24 MB of zeros") << QByteArray(24 << 20, '\0') << 40 << true << (256 << 10);
        QByteArray picture(36 << 10, '\0');
        quint32 x = 2463534242u;
        // A xorshift generator with a fixed nonzero start gives the same noise in each run. Noise
        // barely compresses, so repeated copies could not hide behind the deflating.
        for (char& c : picture) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        // Allows one picture of 36,864 bytes plus 256 bytes for each name, 2,852,864 in all. A
        // copy for each element would take over 400 MB.
        QTest::newRow("11,000 elements, one picture") << picture << 11000 << false << picture.size() + 11000 * 256;
    }

    void conversionStoresEachFileOnce()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, records);
        QFETCH(bool, deflated);
        QFETCH(int, maxPdf);
        QByteArray items;
        for (int i = 0; i < records; ++i)
            items += attachment(201 + i, "file" + QByteArray::number(i) + ".bin", "one.bin");
        auto files = ofdWithAttachments(attachmentsXml(items));
        files["Doc_0/Attachs/one.bin"] = bytes;
        QSet<QString> packed;
        if (deflated)
            packed << "Doc_0/Attachs/one.bin";
        auto doc = open(zipArchive(files, packed));
        QVERIFY(doc);

        // Taken as a baseline so that reads made while opening do not count; only the conversion's
        // own reads are compared with 1.
        const uint64_t readsBefore = readsOf(doc.get(), "Doc_0/Attachs/one.bin");
        const QByteArray pdf = savedAsPdf(doc.get());
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(readsOf(doc.get(), "Doc_0/Attachs/one.bin") - readsBefore, uint64_t(1));
        DocumentFigures figures;
        QVERIFY(GetDocumentFigures(doc.get(), &figures));
        // For 24 MB the bound is 160 MB, where forty copies would need 960 MB. The fixed 64 MB
        // leaves room for the rest of the work when the file is small.
        QVERIFY2(figures.memoryPeak < 4 * uint64_t(bytes.size()) + (64u << 20), qPrintable(QString::number(figures.memoryPeak)));
        QVERIFY2(pdf.size() < maxPdf, qPrintable(QString::number(pdf.size())));

        QMap<QString, QString> streams;
        QMap<QString, QByteArray> data;
        // Without qpdf this block is passed over and the test goes on, so the checks on the PDF's
        // size and on the way back to OFD still run.
        if (attachedByQpdf(pdf, &streams, &data)) {
            QCOMPARE(streams.size(), records);
            for (int i = 0; i < records; ++i)
                QCOMPARE(streams.value(QString("file%1.bin").arg(i)), streams.first());
            QCOMPARE(data.size(), 1);
            QVERIFY(data.first() == bytes);
        }

        // On to OFD: one stored file, named by every element.
        auto back = open(pdf);
        QVERIFY(back);
        const QMap<QString, QByteArray> entries = zipEntries(savedAsOfd(back.get()));
        // Only entries with this prefix are counted, which leaves the list itself, in the same
        // folder, out of the total.
        const QStringList stored = QStringList(entries.keys()).filter(QRegularExpression("^Doc_0/Attachs/attachment_"));
        QCOMPARE(stored.size(), 1);
        QVERIFY(entries.value(stored.first()) == bytes);
        // The list names files relative to its own folder, so the search uses the last path
        // section alone. The "<" after it makes sure that the whole name matched. The rows expect
        // 40 and 10,000 occurrences.
        const QByteArray list = entries.value("Doc_0/Attachs/Attachments.xml");
        // The engine's PDF reading lists at most 10,000 attached files.
        QCOMPARE(list.count("<ofd:FileLoc>" + stored.first().section('/', -1).toUtf8() + "<"), qMin(records, 10000));
    }

    // The files a conversion would read are counted before any is read: past the bound the
    // conversion stops with a message instead of reading them.
    void conversionStopsPastTheBound()
    {
        // Five files each declaring 120 MB, one of them named twice.
        QByteArray items = attachment(200, "again.bin", "f0.bin");
        // The element above and this loop's first one both name f0.bin: six elements, five files.
        for (int i = 0; i < 5; ++i)
            items += attachment(201 + i, "f" + QByteArray::number(i) + ".bin", "f" + QByteArray::number(i) + ".bin");
        auto files = ofdWithAttachments(attachmentsXml(items));
        for (int i = 0; i < 5; ++i)
            files["Doc_0/Attachs/f" + QString::number(i) + ".bin"] = "small";
        QByteArray zip = zipArchive(files);
        // Each entry really holds the five bytes of "small" while together they declare 600 MB, so
        // the conversion can only refuse on the declared sizes. The headers are patched after
        // packing because zipArchive writes them.
        for (int i = 0; i < 5; ++i)
            declareSize(zip, "Doc_0/Attachs/f" + QByteArray::number(i) + ".bin", 120u << 20);
        auto doc = open(zip);
        QVERIFY(doc);
        QStringList messages;
        SetMessageCallback([](void* user, int, const IPDFDocument*, int, const char* text) {
            static_cast<QStringList*>(user)->append(QString::fromUtf8(text));
        }, &messages);
        const QByteArray pdf = savedAsPdf(doc.get());
        // Cleared before the first check, because a failing QVERIFY returns at once and would
        // leave the callback pointing at a local list that no longer exists.
        SetMessageCallback(nullptr, nullptr);
        QVERIFY(pdf.isEmpty());
        QVERIFY2(messages.join('\n').contains("attached files hold more than"), qPrintable(messages.join('\n')));
        // Not even the first file may have been read, which shows that the total was taken before
        // any reading began.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(readsOf(doc.get(), "Doc_0/Attachs/f" + QByteArray::number(i) + ".bin"), uint64_t(0));
    }

    // Another reader of PDF finds the attachment and its bytes.
    void pdfReadByAnotherTool()
    {
        const QString qpdf = QStandardPaths::findExecutable("qpdf");
        // Here qpdf is the whole point of the test, so its absence is reported as a skip and not
        // passed over in silence.
        if (qpdf.isEmpty())
            QSKIP("qpdf is not installed");
        auto doc = open(blankPdf());
        QVERIFY(addAttachment(doc.get(), "data.txt", "attached text", QStringLiteral("描述")));
        QTemporaryDir dir;
        const QString path = dir.filePath("out.pdf");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(saved(doc.get()));
        // Everything must be on disk before the other process opens the path.
        out.close();
        QProcess list;
        list.start(qpdf, {"--list-attachments", path});
        QVERIFY(list.waitForFinished(testwait::kStateTimeout));
        QVERIFY(list.readAllStandardOutput().contains("data.txt"));
        QProcess show;
        show.start(qpdf, {"--show-attachment=data.txt", path});
        QVERIFY(show.waitForFinished(testwait::kStateTimeout));
        // An exact comparison: qpdf writes the attachment's bytes to standard output with nothing
        // added, so an extra or missing byte fails.
        QCOMPARE(show.readAllStandardOutput(), QByteArray("attached text"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(EngineAttachmentsTest)
#include "tst_engine_attachments.moc"
