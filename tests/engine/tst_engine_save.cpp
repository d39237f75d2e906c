// Saving documents through the engine: whole-file writes, truncation, short writes, reopening.
#include "AnnotTestSupport.h"
#include "OfdTestSupport.h"
#include "ScanPages.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {


// Keeps the calls a save makes on its progress object, so that a test can check their order
// afterwards. IsCancelled answers false, so a save that asks runs to its end, and QueryInterface
// offers no further interface.
class RecordingProgress : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return false; }
    void SetRange(float from, float to) override { range = {from, to}; }
    void SetProgress(float position) override { positions.append(position); }
    void SetAction(Action action) override { actions.append(int(action)); }
    // Stays {0, 0} until SetRange is called; positions and actions grow in call order, so first()
    // and last() are the earliest and latest reports.
    QPair<float, float> range{0, 0};
    QVector<float> positions;
    QVector<int> actions;
};

// An OFD of `count` pages of text; the parts and the even pages deflated, the odd pages stored.
QByteArray textOfd(int count)
{
    // Starts from the support package and replaces the page list in its document XML. One content
    // entry is added per page, so the list and the entries must use the same Page_<n> paths.
    QMap<QString, QByteArray> files = ofdFiles(QByteArray());
    QByteArray pages;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Page IDs run from 1000 up: 2000 pages take 1000 to 2999, which stays below the MaxUnitID
        // of 5000 set further down.
        pages += "<ofd:Page ID=\"" + QByteArray::number(1000 + i) + "\" BaseLoc=\"Pages/Page_" + n + "/Content.xml\"/>";
        files["Doc_0/Pages/Page_" + n + "/Content.xml"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Content>"
            "<ofd:Layer ID=\"3\"><ofd:TextObject ID=\"4\" Boundary=\"20 20 170 10\" Font=\"2\" Size=\"5\">"
            "<ofd:TextCode X=\"0\" Y=\"5\">Page " + n + " of a long generated document</ofd:TextCode>"
            "</ofd:TextObject></ofd:Layer></ofd:Content></ofd:Page>";
    }
    QByteArray& document = files["Doc_0/Document.xml"];
    // 11 is the length of "<ofd:Pages>", so from is the first byte after the opening tag. The
    // replacement ends just before the closing tag, and both tags stay.
    const int from = document.indexOf("<ofd:Pages>") + 11;
    document.replace(from, document.indexOf("</ofd:Pages>") - from, pages);
    // The highest ID in the package has to cover the page IDs; with the old 100 even page 0, with
    // ID 1000, would lie above it.
    document.replace("<ofd:MaxUnitID>100<", "<ofd:MaxUnitID>5000<");
    QSet<QString> deflated;
    // Section 2 of "Doc_0/Pages/Page_12/Content.xml" is "Page_12", and from its sixth character on
    // it reads 12: even, so deflated. Page_7 gives 7 and is left out of the set, so it is stored.
    // Names outside the page folders pass by the first condition.
    for (const QString& name : files.keys())
        if (!name.startsWith("Doc_0/Pages/Page_") || name.section('/', 2, 2).mid(5).toInt() % 2 == 0)
            deflated.insert(name);
    return zipArchive(files, deflated);
}

// The archive with the CRC of one entry changed in its local and central headers.
QByteArray withWrongCrc(QByteArray zip, const QByteArray& name)
{
    // The name occurs after a local header and again after a central one, and may also occur in
    // plain content. Only a position with a header signature the right distance in front counts;
    // others give -1 and are passed over.
    for (int at = zip.indexOf(name); at >= 0; at = zip.indexOf(name, at + 1)) {
        // In a local header the name starts at byte 30 and the CRC at 14, hence at - 16. In a
        // central header they are at 46 and 16, hence at - 30.
        const int header = le32(zip, at - 30) == 0x04034b50 ? at - 16 : le32(zip, at - 46) == 0x02014b50 ? at - 30 : -1;
        // XOR with a non-zero value is sure to alter the byte. Both headers get the same change,
        // so they still agree with each other and only the content contradicts them.
        if (header >= 0)
            zip[header] = char(zip[header] ^ 0x5A);
    }
    return zip;
}

// The file with its cross-reference offset pointing nowhere, so that opening repairs it.
QByteArray withBrokenXref(QByteArray pdf)
{
    // "startxref" has 9 letters and the line end after it is one more, so the cut falls right
    // where the offset begins. The last occurrence is the one that counts when a file holds
    // several.
    const int at = pdf.lastIndexOf("startxref") + 10;
    return pdf.left(at) + "17\n%%EOF\n";
}

// Adds a square annotation to the first page.
bool addSquare(IPDFDocument* doc, float x)
{
    // Returns false when the page has no annotation list or the list refuses the new entry.
    // AddAnnot hands back an iterator that stands on the new annotation; 8 is the subtype number
    // of a square. The rectangle is 100 wide from x, so different x values give distinct squares.
    PdfAutoPtr<IPDFPageAnnots> list = pageAnnots(doc);
    PdfAutoPtr<IPDFPageAnnotIterator> it(list ? list->AddAnnot(8) : nullptr);
    if (!it)
        return false;
    PdfAutoPtr<IPDFAnnot> annot(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot());
    PdfAutoPtr<IPDFAP>(annot->GetTypedAP())->SetRect({x, 200, x + 100, 300});
    return true;
}

// Exit code of `qpdf --check` on bytes; -1 when qpdf is not installed.
int qpdfCheck(const QByteArray& bytes, const QByteArray& password)
{
    // Besides qpdf's own exit code there are two negative results: -1 lets the caller skip its
    // check, while -2 means that qpdf is there but the file could not be written or the run did
    // not finish, which must count as a failure.
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        return -1;
    QTemporaryFile file;
    // The file has a name only once it is open, and qpdf reads it by that name from another
    // process, so buffered bytes must be flushed first.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return -2;
    QProcess process;
    QStringList args{QStringLiteral("--check"), file.fileName()};
    if (!password.isEmpty())
        args.prepend(QStringLiteral("--password=") + QString::fromLatin1(password));
    process.start(qpdf, args);
    // Also false when the process could not be started; otherwise it waits at most 60 seconds.
    if (!process.waitForFinished(60000))
        return -2;
    return process.exitCode();
}

} // namespace

// The tests open documents from memory streams through m_factory, edit and save them, and judge
// the written bytes, mostly by opening them again. Qt Test runs the private slots; one whose name
// ends in _data supplies the rows for the slot of the same name without that ending.
class TestEngineSave : public FactoryTest {
    Q_OBJECT

private slots:
    // The encrypted row also runs the last check of the test, that the saved file still asks for
    // its password.
    void savesInPlaceAndCutsStaleBytes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf" << QByteArray();
        QTest::newRow("encrypted pdf") << "pdf/libreoffice-writer-password.pdf" << QByteArray("openpassword");
        QTest::newRow("ofd") << "ofd/ano.ofd" << QByteArray();
    }

    // Opens and saves through one and the same stream, so the save overwrites the bytes the
    // document was read from. The stream is made longer in between, to show that the save sets the
    // new length itself.
    void savesInPlaceAndCutsStaleBytes()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, password);
        const QByteArray original = readFile(fixture(file));
        // raw stays as a plain pointer to look at the bytes, while stream holds the reference that
        // keeps the object alive; raw must not be used after stream is gone.
        auto* raw = new MemoryStream(original);
        PdfAutoPtr<IPDFStream> stream(raw);
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QCOMPARE(int(doc->Open(stream.get(), password.isEmpty() ? nullptr : password.constData(), password.size())),
                 int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("已保存")));
        info->SetTitle(title.get());
        {
            // A change near the start of the package moves the entries after it.
            PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
            PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
            PdfAutoPtr<IPDFPageAnnotIterator> it(annots->AddAnnot(8));
            PdfAutoPtr<IPDFAP>(PdfAutoPtr<IPDFAnnot>(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot())->GetTypedAP())
                ->SetRect({100, 200, 300, 400});
        }
        PdfAutoPtr<RecordingProgress> progress(new RecordingProgress);
        // The file under the document grew meanwhile: the save must not leave its tail behind.
        const QByteArray tail(400000, 'x');
        // The second argument says where to count from: 2 is the end, so the tail is appended, and
        // 0 below is the start.
        raw->Seek(0, 2);
        raw->Write(tail.constData(), uint64_t(tail.size()));
        raw->Seek(17, 0); // callers leave arbitrary positions
        QVERIFY(doc->Save(stream.get(), progress.get()));
        // With the whole tail left behind, the size would be at least original plus 400000. The
        // check on the last characters also catches a file cut too late, with only part of the
        // tail remaining.
        QVERIFY(raw->data().size() < original.size() + 400000);
        QVERIFY(!raw->data().endsWith("xxxx"));
        QCOMPARE(progress->actions.first(), int(IPDFProgress::BeginArchive));
        QCOMPARE(progress->actions.last(), int(IPDFProgress::ArchiveDone));
        QCOMPARE(progress->positions.last(), 100.0f);

        // The document stays usable, and the written file reopens with the change.
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        const int count = pages->GetCount();
        QVERIFY(count > 0);
        int result = -1;
        auto reopened = openBytes(m_factory.get(), raw->data(), password, &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> again(reopened->GetPages());
        QCOMPARE(again->GetCount(), count);
        PdfAutoPtr<IPDFDocInfo> againInfo(reopened->GetDocInfo());
        QCOMPARE(toQString(againInfo->GetTitle()), QStringLiteral("已保存"));
        // The document still reads the bytes it was opened on, not those written over them.
        auto* copy = new MemoryStream(QByteArray());
        PdfAutoPtr<IPDFStream> copyStream(copy);
        // Runs after the stream was overwritten, so it succeeds only if the document does not
        // depend on the stream's present content. For OFD two saves of the same state must match
        // byte for byte; for PDF only opening and the page count are compared.
        QVERIFY(doc->Save(copyStream.get(), nullptr));
        if (file.endsWith(".ofd")) {
            QCOMPARE(copy->data(), raw->data());
        } else {
            auto copied = openBytes(m_factory.get(), copy->data(), password, &result);
            QCOMPARE(result, int(IPDFDocument::OpenSuccess));
            QCOMPARE(PdfAutoPtr<IPDFDocPages>(copied->GetPages())->GetCount(), count);
        }
        if (!password.isEmpty()) {
            // Opened without the password, the saved file must be refused: the save kept the
            // encryption.
            int locked = -1;
            openBytes(m_factory.get(), raw->data(), QByteArray(), &locked);
            QCOMPARE(locked, int(IPDFDocument::OpenPasswordRequired));
        }
    }

    // Saving in place: an undamaged file keeps its bytes and only an update of what changed
    // follows them, again on every later save; a file that had to be repaired is written anew.
    void inPlaceSaveWritesUpdate_data()
    {
        // The update column tells whether the saved file must begin with the opened bytes. It is
        // false only for the file whose cross-reference offset was broken.
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("update");
        QTest::newRow("cross-reference table") << blankPdf() << QByteArray() << true;
        QTest::newRow("cross-reference stream") << readFile(fixture("pdf/pdflatex-4-pages.pdf")) << QByteArray() << true;
        QTest::newRow("encrypted") << readFile(fixture("pdf/libreoffice-writer-password.pdf"))
                                   << QByteArray("openpassword") << true;
        QTest::newRow("repaired") << withBrokenXref(blankPdf()) << QByteArray() << false;
    }

    void inPlaceSaveWritesUpdate()
    {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, password);
        QFETCH(bool, update);
        int result = -1;
        auto doc = openBytes(m_factory.get(), original, password, &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        // The fixtures may hold annotations already, so the rounds count from here: before + 1
        // after the first, before + 2 after the second.
        const int before = entries(pageAnnots(doc.get()).get()).size();
        QVERIFY(!doc->SavesUpdate()); // nothing changed yet

        QByteArray bytes;
        // The second round shows that a save does not use up the update: the document is changed
        // again, and its bytes must again start with those it was opened on and hold both squares,
        // at x 50 and 100.
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(addSquare(doc.get(), 50 * round));
            QCOMPARE(doc->SavesUpdate(), update);
            bytes = saved(doc.get());
            QVERIFY(!bytes.isEmpty());
            QCOMPARE(bytes.startsWith(original), update);
            auto reopened = openBytes(m_factory.get(), bytes, password, &result);
            QCOMPARE(result, int(IPDFDocument::OpenSuccess));
            QCOMPARE(entries(pageAnnots(reopened.get()).get()).size(), before + round);
        }
        // An update ends with its own startxref. Had the second save been appended to the first
        // one's output, two would follow the original bytes instead of one.
        if (update) // one update after the opened bytes, however often it was saved
            QCOMPARE(bytes.mid(original.size()).count("startxref"), 1);

        // Saved under another name, the document is written anew.
        auto* other = new MemoryStream;
        PdfAutoPtr<IPDFStream> hold(other);
        QVERIFY(doc->SaveAsPdf(other, 0, nullptr));
        QVERIFY(!other->data().startsWith(original));

        // Checks the file of the second round. The skip comes last, so without qpdf the
        // comparisons above have still been made.
        const int check = qpdfCheck(bytes, password);
        if (check == -1)
            QSKIP("qpdf is not installed");
        QCOMPARE(check, 0);
    }

    // The stream's failure has to come back as the result of Save; a caller told true would take a
    // cut-off file for a complete one.
    void shortWriteFails()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFStream> shortStream(new ShortStream(1000));
        QVERIFY(!doc->Save(shortStream.get(), nullptr));
    }

    // Saving a PDF as OFD may succeed or fail here. Only a failure is checked, and it must leave
    // the target's old content alone. SaveAsPdf then has to replace that content from the first
    // byte on.
    void otherFormatFailsWithoutWriting()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        auto* raw = new MemoryStream(QByteArray("keep me"));
        PdfAutoPtr<IPDFStream> stream(raw);
        if (!doc->SaveAsOfd(stream.get(), 0, nullptr))
            QCOMPARE(raw->data(), QByteArray("keep me"));
        QVERIFY(doc->SaveAsPdf(stream.get(), 0, nullptr));
        QVERIFY(raw->data().startsWith("%PDF-"));
    }

    void ofdSaveKeepsUntouchedParts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("annotations") << "ofd/ano.ofd";
        QTest::newRow("chinese folders") << "ofd/chineseDir.ofd";
        QTest::newRow("jpeg") << "ofd/containsJPEG.ofd";
        QTest::newRow("signed") << "ofd/signedFile.ofd";
    }

    // Changes the title, one right and the end date, then compares the unpacked entries before and
    // after. The maps are sorted by name, so this finds added, lost or altered entries but not a
    // changed order in the archive.
    void ofdSaveKeepsUntouchedParts()
    {
        QFETCH(QString, file);
        const QByteArray original = readFile(fixture(file));
        PdfAutoPtr<IPDFStream> source(new MemoryStream(original));
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QCOMPARE(int(doc->Open(source.get(), nullptr, 0)), int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        const int count = pages->GetCount();
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("保存后的标题")));
        info->SetTitle(title.get());
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        security->SetPermitted(2, false);
        PdfAutoPtr<IPDFByteString> end(new ByteText("2030/12/31 23:59:58"));
        security->SetEndDate(end.get());

        // As the in-place save does: into a new file beside the one the document reads.
        auto* raw = new MemoryStream(QByteArray());
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(doc->Save(stream.get(), nullptr));

        const QMap<QString, QByteArray> before = zipEntries(original);
        const QMap<QString, QByteArray> after = zipEntries(raw->data());
        QVERIFY(!after.isEmpty());
        QCOMPARE(after.keys(), before.keys());
        QStringList changed;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.value(it.key()) != it.value())
                changed << it.key();
        // Only OFD.xml (title) and the document's own XML (rights) were rewritten.
        QCOMPARE(changed.size(), 2);
        QVERIFY(changed.contains(QStringLiteral("OFD.xml")));

        int result = -1;
        auto reopened = openBytes(m_factory.get(), raw->data(), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> again(reopened->GetPages());
        QCOMPARE(again->GetCount(), count);
        PdfAutoPtr<IPDFDocInfo> againInfo(reopened->GetDocInfo());
        QCOMPARE(toQString(againInfo->GetTitle()), QStringLiteral("保存后的标题"));
        PdfAutoPtr<IOFDSecurity> againSecurity(reopened->GetOfdSecurity());
        QVERIFY(!againSecurity->IsPermitted(2));
        // Right 0 was not touched and must still be granted, so refusing right 2 did not spill
        // over. The start date was not set either and has to read as empty.
        QVERIFY(againSecurity->IsPermitted(0));
        QCOMPARE(toQString(againSecurity->GetEndDate()), QStringLiteral("2030/12/31 23:59:58"));
        QVERIFY(toQString(againSecurity->GetStartDate()).isEmpty());
    }

    // After one annotation is added, every entry the save did not change is copied as stored; an
    // entry found damaged when it was read (the size of its page asked) is written anew from what
    // it reads as, one never read is copied as it is.
    void ofdSaveCopiesUnchangedEntriesAsStored_data()
    {
        // changed names the entries that must differ or be new, and rewritten those written anew
        // with the same content. An empty changed list means that the exact set is not compared.
        // pageRead is the page whose size is asked before the edit, -1 for none.
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("rewritten");
        QTest::addColumn<int>("pageRead");
        // A generated OFD gets its first annotation in the test, so its document XML has to point
        // to a list, which in turn points to the file of page 0.
        const QStringList firstAnnotation{"Doc_0/Document.xml", "Doc_0/Annotations.xml",
                                          "Doc_0/Pages/Page_0/Annotation.xml"};
        QTest::newRow("annotated fixture") << readFile(fixture("ofd/ano.ofd")) << QStringList{} << QStringList{} << -1;
        QTest::newRow("jpeg fixture") << readFile(fixture("ofd/containsJPEG.ofd")) << QStringList{} << QStringList{}
                                      << -1;
        QTest::newRow("2000 pages") << textOfd(2000) << firstAnnotation << QStringList{} << -1;
        // Three pages are numbered 0 to 2. Page 2 is even and so deflated, and it is not the page
        // that receives the annotation, so only the pageRead value decides whether its damage is
        // noticed.
        const QByteArray damaged = withWrongCrc(textOfd(3), "Doc_0/Pages/Page_2/Content.xml");
        QTest::newRow("damaged entry read") << damaged << firstAnnotation
                                            << QStringList{"Doc_0/Pages/Page_2/Content.xml"} << 2;
        QTest::newRow("damaged entry not read") << damaged << firstAnnotation << QStringList{} << 1;
    }

    // Looks at the archives in two ways: storedEntries shows whether an entry was carried over in
    // its stored form, zipEntries what it unpacks to. An entry that differs only in the first was
    // written anew without need, unless it was damaged.
    void ofdSaveCopiesUnchangedEntriesAsStored()
    {
        QFETCH(QByteArray, original);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, rewritten);
        QFETCH(int, pageRead);
        PdfAutoPtr<IPDFStream> source(new MemoryStream(original));
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QCOMPARE(int(doc->Open(source.get(), nullptr, 0)), int(IPDFDocument::OpenSuccess));
        // Has to come before the save, which treats a damaged entry according to whether it was
        // read.
        if (pageRead >= 0)
            QVERIFY(PdfAutoPtr<IPDFDocPage>(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(pageRead))->GetSize().width > 0);
        const auto annotsOf = [](IPDFDocument* d) {
            PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(d->GetPages())->GetPage(0));
            return PdfAutoPtr<IPDFPageAnnots>(page->GetAnnots());
        };
        const int annots = annotsOf(doc.get())->GetCount();
        {
            PdfAutoPtr<IPDFPageAnnotIterator> it(annotsOf(doc.get())->AddAnnot(8));
            PdfAutoPtr<IPDFAP> ap(PdfAutoPtr<IPDFAnnot>(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot())->GetTypedAP());
            ap->SetRect({100, 200, 300, 400});
        }
        auto* raw = new MemoryStream(QByteArray());
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(doc->Save(stream.get(), nullptr));

        const QVector<StoredEntry> before = storedEntries(original);
        const QVector<StoredEntry> after = storedEntries(raw->data());
        const QMap<QString, QByteArray> beforeContent = zipEntries(original);
        const QMap<QString, QByteArray> afterContent = zipEntries(raw->data());
        QVERIFY(!before.isEmpty());
        // Also keeps after[i] in range in the loop below.
        QVERIFY(after.size() >= before.size());
        QStringList differing;
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].name, before[i].name); // same names in the same order
            if (!(after[i] == before[i]))
                differing << before[i].name;
            if (rewritten.contains(before[i].name))
                QCOMPARE(afterContent.value(before[i].name), beforeContent.value(before[i].name));
        }
        QStringList added;
        // Since the old names were matched position by position, whatever lies beyond
        // before.size() is new.
        for (int i = before.size(); i < after.size(); ++i)
            added << after[i].name;
        // Every entry that differs holds other content, or was damaged; the new ones come last.
        for (const QString& name : differing)
            QVERIFY2(rewritten.contains(name) || afterContent.value(name) != beforeContent.value(name), qPrintable(name));
        // The fixture rows give no list of names, so this at least makes sure that the annotation
        // left a trace in the package.
        QVERIFY(!differing.isEmpty() || !added.isEmpty());
        if (!changed.isEmpty()) {
            QStringList all = differing + added;
            // The lists are compared in order, so both are sorted first. The row with the damaged
            // entry read expects four names, the one with it not read three.
            all.sort();
            QStringList expected = changed + rewritten;
            expected.sort();
            QCOMPARE(all, expected);
        }

        int result = -1;
        auto reopened = openBytes(m_factory.get(), raw->data(), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFPageAnnots> list(annotsOf(reopened.get()));
        QCOMPARE(list->GetCount(), annots + 1);
        QCOMPARE(entries(list.get()).last()->GetSubtype(), 8);
    }

    void ofdSavesPastTheDocumentsMemory_data()
    {
        // 0 calls Save, 1 SaveAsOfd without flags, 2 SaveAsOfd with SaveUnderNewName; the same
        // limit and the same checks apply to the three.
        QTest::addColumn<int>("how");
        QTest::newRow("in place") << 0;
        QTest::newRow("as OFD") << 1;
        QTest::newRow("as OFD under a new name") << 2;
    }

    // An OFD saves in its own format part by part into the file: a package larger than what the
    // document's memory holds saves after an edit, and reads back whole.
    void ofdSavesPastTheDocumentsMemory()
    {
        QFETCH(int, how);
        // A fixed seed gives the same image in every run. Random pixels compress badly, which
        // makes the JPEG, and with it the package, large.
        QRandomGenerator random(7);
        const QByteArray noise = scanpages::jpeg(2400, 2400, [&](int, unsigned char* row) {
            for (int x = 0; x < 3 * 2400; ++x)
                row[x] = static_cast<unsigned char>(random.bounded(256));
        });
        const QByteArray original = scanOfd(noise, 200, 200);
        // The package must exceed 2 MiB, since the limit set below leaves the document only 1 MiB
        // more: a save that gathered the whole package in the document's memory could not succeed.
        QVERIFY(original.size() > (2 << 20));
        PdfAutoPtr<IPDFStream> source(new MemoryStream(original));
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QCOMPARE(int(doc->Open(source.get(), nullptr, 0)), int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("保存后的标题")));
        info->SetTitle(title.get());
        DocumentFigures figures;
        QVERIFY(GetDocumentFigures(doc.get(), &figures));
        // Set after opening and editing, so that what these already use is counted in and the 1
        // MiB is left for the save alone.
        QVERIFY(SetDocumentMemoryLimit(doc.get(), figures.memoryUsed + (1 << 20)));

        auto* raw = new MemoryStream(QByteArray());
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(how == 0 ? doc->Save(stream.get(), nullptr)
                         : doc->SaveAsOfd(stream.get(), how == 2 ? IPDFDocument::SaveUnderNewName : 0, nullptr));
        const QMap<QString, QByteArray> before = zipEntries(original);
        const QMap<QString, QByteArray> after = zipEntries(raw->data());
        QCOMPARE(after.keys(), before.keys());
        // OFD.xml is left out because it holds the new title; other entries, the large image among
        // them, must read back unchanged.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (it.key() != QLatin1String("OFD.xml"))
                QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        auto reopened = open(raw->data());
        QVERIFY(reopened);
        QCOMPARE(toQString(PdfAutoPtr<IPDFDocInfo>(reopened->GetDocInfo())->GetTitle()), QStringLiteral("保存后的标题"));
        PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(reopened->GetPages())->GetPage(0));
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 100)) > 0);
        // Asked after rendering, so that trouble met while drawing the image would show here; some
        // ink alone could also come from a partly read image.
        QVERIFY(!page->IsIncomplete());
    }

    // Close ends the document's work while doc still holds the object, so Save can be called and
    // must answer false.
    void closedDocumentDoesNotSave()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        QVERIFY(doc->Close());
        PdfAutoPtr<IPDFStream> stream(new MemoryStream());
        QVERIFY(!doc->Save(stream.get(), nullptr));
    }
};

// Provides a main without a GUI application. The moc file included after it is needed because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEngineSave)
#include "tst_engine_save.moc"
