// OFD custom tags: the tag tree of a real invoice, its leaves' page objects, a rebinding saved
// and read again, and documents without tags.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QProcess>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

QString nameOf(IOFDCustomTagNode* node)
{
    return toQString(node->GetName());
}

// The node must not be null, as its type is asked for at once. A node of another type than 1 gives
// an empty list, and that test has to stay ahead of the static_cast, which checks nothing at run
// time.
QList<PdfAutoPtr<IOFDCustomTagNode>> childrenOf(IOFDCustomTagNode* node)
{
    QList<PdfAutoPtr<IOFDCustomTagNode>> list;
    if (node->GetNodeType() != 1)
        return list;
    PdfAutoPtr<IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node)->GetChildren());
    // A branch without a child list leaves the iterator null, so the loop is skipped and the
    // result is empty.
    PdfAutoPtr<IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    while (it && it->MoveNext())
        list << PdfAutoPtr<IOFDCustomTagNode>(it->Current());
    return list;
}

// The node reached by the names, from the root's children down; null when there is none.
PdfAutoPtr<IOFDCustomTagNode> nodeAt(IOFDCustomTagNode* root, const QStringList& path)
{
    // The walk needs a reference of its own because node is reassigned on the way down, which
    // releases what it held; the caller keeps its root. An empty path returns the root itself.
    PdfAutoPtr<IOFDCustomTagNode> node(root, true);
    for (const QString& name : path) {
        PdfAutoPtr<IOFDCustomTagNode> next;
        // The first child with the name wins and the walk never backs up: for GoodsInfos,
        // GoodsInfo, Amount it goes into the first GoodsInfo and gives null if that one has no
        // Amount, even if a later GoodsInfo has.
        for (const auto& child : childrenOf(node.get())) {
            if (nameOf(child.get()) == name) {
                // The copy keeps the child alive after the list from childrenOf is gone at the end
                // of the loop.
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

// "page:object" per data record of a leaf.
QStringList datasOf(IOFDCustomTagNode* node)
{
    QStringList list;
    // Null is accepted, so a result of nodeAt can be passed straight in. The odd text in place of
    // an empty list keeps a wrong path or a branch from comparing equal to a leaf that has no
    // data.
    if (!node || node->GetNodeType() != 2)
        return {QStringLiteral("not a leaf")};
    PdfAutoPtr<IOFDCustomTagDataList> datas(static_cast<IOFDCustomTagLeaf*>(node)->GetDatas());
    PdfAutoPtr<IPDFIterator<IOFDCustomTagData*>> it(datas ? datas->Begin() : nullptr);
    while (it && it->MoveNext()) {
        PdfAutoPtr<IOFDCustomTagData> data(it->Current());
        // The page id is not the number written in the file: a record made with page 0 and object
        // 65 is saved with PageRef 1 and comes back here as "0:65".
        list << QStringLiteral("%1:%2").arg(data->GetPageId()).arg(data->GetObjectId());
    }
    return list;
}

// Whether xmllint takes the bytes as well-formed XML.
bool xmlWellFormed(const QByteArray& xml)
{
    QProcess lint;
    // The dash makes xmllint read standard input, so no temporary file is needed.
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
    // A machine without xmllint gives false here, so the test that calls this fails there and is
    // not skipped.
    if (!lint.waitForStarted(20000))
        return false;
    lint.write(xml);
    // Closing the channel is what tells xmllint that the input has ended; without it the tool
    // would wait for more bytes until the timeout below.
    lint.closeWriteChannel();
    // The exit code means something only after a normal exit, so the exit status is tested first.
    return lint.waitForFinished(60000) && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

// A failed save gives an empty array, which callers notice either directly or by the entries they
// then miss in the archive.
QByteArray save(IPDFDocument* doc)
{
    // The plain pointer is kept to reach data(), while the smart pointer on the next line owns the
    // stream. The bytes are returned by value before the stream is released.
    auto* raw = new MemoryStream;
    PdfAutoPtr<IPDFStream> stream(raw);
    return doc->Save(stream.get(), nullptr) ? raw->data() : QByteArray();
}

// The "OFDCustom" ids of the page's objects.
QSet<int> customIdsOfPage(IPDFDocPage* page)
{
    // A set, so an id carried by several objects counts once; the result tells whether an id
    // occurs, not how often.
    QSet<int> ids;
    PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
    PdfAutoPtr<IPDFPageObjectIterator> it(objects ? objects->Begin() : nullptr);
    PdfAutoPtr<IPDFByteString> key(new ByteText("OFDCustom"));
    while (it && it->MoveNext()) {
        PdfAutoPtr<IPDFPageObject> object(it->Current());
        PdfAutoPtr<IPDFObjectData> data(object ? object->GetCustomData() : nullptr);
        PdfAutoPtr<IPDFObjectValue> value(data ? data->GetValue(key.get()) : nullptr);
        // Objects without custom data, without the key or with a value of another type are passed
        // over silently.
        if (value && value->GetType() == ObjectValueInteger)
            ids << value->GetInteger();
    }
    return ids;
}

} // namespace

// The tests open a fixture or a package put together in memory, work on the tree through
// GetCustomTags and SetCustomTags, and check the entries of the saved archive, in several cases
// after opening it again. SetCustomTags is expected to return 1 when it changed the tags and 0
// when it refused. GetCustomTagsState is expected to be 0 without tags, 1 with a readable tree and
// 2 when the document names tags that it does not take.
class TestEngineCustomTags : public FactoryTest {
    Q_OBJECT

private slots:
    void invoiceTreeReadsWithItsObjects()
    {
        auto doc = open(readFile(fixture("ofd/1.ofd")));
        QVERIFY(doc);
        PdfAutoPtr<IOFDCustomTagNode> root(doc->GetCustomTags());
        QVERIFY(root);
        QCOMPARE(root->GetNodeType(), 1);
        QCOMPARE(nameOf(root.get()), QStringLiteral(":eInvoice"));
        PdfAutoPtr<IOFDCustomTagNode> again(doc->GetCustomTags());
        QCOMPARE(again.get(), root.get()); // edited in place: the same objects

        const auto buyer = nodeAt(root.get(), {"Buyer"});
        QVERIFY(buyer);
        QCOMPARE(buyer->GetNodeType(), 1);
        QCOMPARE(childrenOf(buyer.get()).size(), 2);
        QCOMPARE(datasOf(nodeAt(root.get(), {"InvoiceCode"}).get()), QStringList{"0:64"});
        // One leaf can stand for several page objects, and the comparison also fixes their order.
        QCOMPARE(datasOf(nodeAt(root.get(), {"TaxInclusiveTotalAmount"}).get()), (QStringList{"0:82", "0:83"}));
        QCOMPARE(datasOf(nodeAt(root.get(), {"GoodsInfos", "GoodsInfo", "Amount"}).get()), QStringList{"0:94"});

        // The object ids of the leaves are the ids the page's objects carry.
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const QSet<int> onPage = customIdsOfPage(page.get());
        // 64 is the object of InvoiceCode and 83 the second one of TaxInclusiveTotalAmount in the
        // records compared above, so this joins the two sides by number.
        QVERIFY(onPage.contains(64));
        QVERIFY(onPage.contains(83));
    }

    void reboundLeafIsSavedAndReadAgain()
    {
        auto doc = open(readFile(fixture("ofd/1.ofd")));
        QVERIFY(doc);
        PdfAutoPtr<IOFDCustomTagNode> root(doc->GetCustomTags());
        auto code = nodeAt(root.get(), {"InvoiceCode"});
        QVERIFY(code);
        // The cast relies on the document handing out its leaves as this class, whose data list
        // can be replaced; static_cast does not check it.
        auto* leaf = static_cast<nsPdfProtocol::OFDCustomTagLeafRealize*>(code.get());
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagDatas> datas(new nsPdfProtocol::OFDCustomTagDatas);
        datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(0, 65));
        datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(0, 70));
        // The leaf is part of the tree under root, so handing root back below takes the new
        // records along.
        leaf->datas = datas;
        QCOMPARE(doc->SetCustomTags(root.get()), 1);
        PdfAutoPtr<IOFDCustomTagNode> held(doc->GetCustomTags());
        // The document holds on to the very tree it was given, so later changes to root are
        // changes to the document's tree as well.
        QCOMPARE(held.get(), root.get());

        const QByteArray saved = save(doc.get());
        QVERIFY(!saved.isEmpty());
        const QByteArray tagFile = zipEntries(saved).value("Doc_0/Tags/CustomTag.xml");
        // Both records are expected in the order they were added, with nothing between them, and
        // with page id 0 turned into the PageRef 1 of the file.
        QVERIFY(tagFile.contains("<InvoiceCode><ofd:ObjectRef PageRef=\"1\">65</ofd:ObjectRef>"
                                 "<ofd:ObjectRef PageRef=\"1\">70</ofd:ObjectRef></InvoiceCode>"));
        QVERIFY2(tagFile.contains("<:eInvoice xmlns:=\"\">"), tagFile.left(300).constData()); // attributes kept

        auto reread = open(saved);
        QVERIFY(reread);
        PdfAutoPtr<IOFDCustomTagNode> rereadRoot(reread->GetCustomTags());
        QVERIFY(rereadRoot);
        QCOMPARE(datasOf(nodeAt(rereadRoot.get(), {"InvoiceCode"}).get()), (QStringList{"0:65", "0:70"}));
        // BuyerName refers to object 65 too. Binding InvoiceCode to the same object must not take
        // it away from there, and the leaf compared next must keep its two records.
        QCOMPARE(datasOf(nodeAt(rereadRoot.get(), {"Buyer", "BuyerName"}).get()), QStringList{"0:65"});
        QCOMPARE(datasOf(nodeAt(rereadRoot.get(), {"TaxInclusiveTotalAmount"}).get()), (QStringList{"0:82", "0:83"}));
    }

    void pdfTakesNoTags()
    {
        auto doc = open(readFile(fixture("pdf/minimal-document.pdf")));
        QVERIFY(doc);
        QVERIFY(!PdfAutoPtr<IOFDCustomTagNode>(doc->GetCustomTags()));
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
        // Setting a tree and removing one are both refused for a PDF, and the state stays the same
        // as in an OFD without tags.
        QCOMPARE(doc->SetCustomTags(leaf.get()), 0);
        QCOMPARE(doc->SetCustomTags(nullptr), 0);
        QCOMPARE(doc->GetCustomTagsState(), 0);
    }

    // A document without tags gets an index, a tag file and the reference; removing the tree
    // takes all three away again.
    void treeIsWrittenIntoADocumentWithoutTagsAndRemoved()
    {
        auto doc = open(readFile(fixture("ofd/helloworld.ofd")));
        QVERIFY(doc);
        QCOMPARE(doc->GetCustomTagsState(), 0);
        QCOMPARE(doc->SetCustomTags(nullptr), 0); // nothing to remove
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagBranchRealize> root(new nsPdfProtocol::OFDCustomTagBranchRealize);
        // The temporary string lives until the end of the whole statement, long enough for the
        // call that receives it.
        root->SetName(PdfAutoPtr<IPDFWideString>(new WideText(QStringLiteral("电子公文"))).get());
        // The list has to exist before the leaf can be added to it further down.
        root->children.reset(new nsPdfProtocol::OFDCustomTagNodes);
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
        leaf->SetName(PdfAutoPtr<IPDFWideString>(new WideText(QStringLiteral("标题"))).get());
        leaf->datas.reset(new nsPdfProtocol::OFDCustomTagDatas);
        leaf->datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(0, 7));
        // The flag takes a further reference, because the local leaf keeps its own. The data
        // record above is passed without it, as its new object has no other owner.
        root->children->items().emplace_back(leaf.get(), true);
        QCOMPARE(doc->SetCustomTags(root.get()), 1);

        const QMap<QString, QByteArray> written = zipEntries(save(doc.get()));
        QVERIFY(written.value("Doc_0/Document.xml").contains("CustomTags.xml</ofd:CustomTags>"));
        // FileLoc counts from the folder of the index: Tags/CustomTag.xml next to
        // Doc_0/CustomTags.xml is Doc_0/Tags/CustomTag.xml, the entry read next.
        QVERIFY(written.value("Doc_0/CustomTags.xml").contains("<ofd:FileLoc>Tags/CustomTag.xml</ofd:FileLoc>"));
        const QByteArray tagFile = written.value("Doc_0/Tags/CustomTag.xml");
        QVERIFY2(tagFile.contains("<ofd:ObjectRef PageRef=\"1\">7</ofd:ObjectRef>"), tagFile.constData());
        // The searches above look for fragments and would also pass on broken markup, so both new
        // parts go through a parser as well.
        for (const char* part : {"Doc_0/CustomTags.xml", "Doc_0/Tags/CustomTag.xml"})
            QVERIFY2(xmlWellFormed(written.value(part)), part);

        auto reread = open(save(doc.get()));
        QCOMPARE(reread->GetCustomTagsState(), 1);
        PdfAutoPtr<IOFDCustomTagNode> again(reread->GetCustomTags());
        QCOMPARE(datasOf(nodeAt(again.get(), {"标题"}).get()), QStringList{"0:7"});

        // The same call returned 0 at the start of the test; it returns 1 here because there is
        // now a tree to remove.
        QCOMPARE(reread->SetCustomTags(nullptr), 1);
        QVERIFY(!PdfAutoPtr<IOFDCustomTagNode>(reread->GetCustomTags()));
        const QMap<QString, QByteArray> removed = zipEntries(save(reread.get()));
        QVERIFY(!removed.value("Doc_0/Document.xml").contains("CustomTags"));
        QVERIFY(!removed.contains("Doc_0/CustomTags.xml"));
        QVERIFY(!removed.contains("Doc_0/Tags/CustomTag.xml"));
        // The entries are zipped again and opened, which shows that the package is still readable
        // and back in the state it started from.
        QCOMPARE(open(zipArchive(removed))->GetCustomTagsState(), 0);
    }

    // What the panel does not show stays: references directly under a branch keep their page
    // and id, node attributes stay, and later CustomTag entries with their files are untouched;
    // removing the tree takes only the first entry.
    void unshownPartsOfTheTagsSurviveAnEdit()
    {
        QMap<QString, QByteArray> files = ofdFiles(QByteArray());
        // replace does nothing when the text is not found, so this depends on ofdFiles writing the
        // closing CommonData tag exactly like this.
        files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                            "</ofd:CommonData><ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>");
        // Both locations count from the folder of this index, so they name Doc_0/Tags/Tag.xml and
        // Doc_0/Tags/Second.xml.
        files["Doc_0/Tags/CustomTags.xml"] = "<ofd:CustomTags xmlns:ofd=\"http://www.ofdspec.org/2016\">"
                                             "<ofd:CustomTag><ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag>"
                                             "<ofd:CustomTag><ofd:FileLoc>Second.xml</ofd:FileLoc></ofd:CustomTag>"
                                             "</ofd:CustomTags>";
        files["Doc_0/Tags/Tag.xml"] = "<Doc xmlns:ofd=\"http://www.ofdspec.org/2016\" kind=\"a&amp;b\"><Body>"
                                      "<ofd:ObjectRef PageRef=\"1\">7</ofd:ObjectRef><Title/></Body></Doc>";
        files["Doc_0/Tags/Second.xml"] = "<Other>\n  <Keep>x</Keep>\n</Other>";
        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        PdfAutoPtr<IOFDCustomTagNode> root(doc->GetCustomTags());
        QCOMPARE(childrenOf(nodeAt(root.get(), {"Body"}).get()).size(), 1); // the reference is no child
        PdfAutoPtr<IPDFReadOnlyDictionary> attributes(root->GetAttributes());
        QVERIFY(attributes);
        // Lookup hands the value out with a reference for the caller, and toQString below gives it
        // back, so raw must not be released or used after that.
        IPDFUnknown* raw = nullptr;
        QCOMPARE(attributes->Lookup(PdfAutoPtr<IPDFByteString>(new ByteText("kind")).get(), &raw), 4);
        QCOMPARE(toQString(static_cast<IPDFByteString*>(raw)), QStringLiteral("a&b")); // adopts raw

        // The node found is part of root's tree and not a copy, so the new name is there when root
        // is handed back.
        nodeAt(root.get(), {"Body", "Title"})->SetName(PdfAutoPtr<IPDFWideString>(new WideText("Heading")).get());
        QCOMPARE(doc->SetCustomTags(root.get()), 1);
        const QMap<QString, QByteArray> saved = zipEntries(save(doc.get()));
        const QByteArray tagFile = saved.value("Doc_0/Tags/Tag.xml");
        QVERIFY2(tagFile.contains("<ofd:ObjectRef PageRef=\"1\">7</ofd:ObjectRef>"), tagFile.constData());
        QVERIFY(tagFile.contains("<Heading"));
        // The value was read as a&b above and has to be escaped again on writing.
        QVERIFY(tagFile.contains("kind=\"a&amp;b\""));
        // The comparison is byte for byte, line breaks and indentation included, which parsing and
        // writing the file anew could change.
        QCOMPARE(saved.value("Doc_0/Tags/Second.xml"), files["Doc_0/Tags/Second.xml"]);

        QCOMPARE(doc->SetCustomTags(nullptr), 1);
        const QMap<QString, QByteArray> removed = zipEntries(save(doc.get()));
        QVERIFY(!removed.contains("Doc_0/Tags/Tag.xml"));
        QCOMPARE(removed.value("Doc_0/Tags/Second.xml"), files["Doc_0/Tags/Second.xml"]);
        QVERIFY(removed.value("Doc_0/Tags/CustomTags.xml").contains("Second.xml"));
        // The bracket after the name pins the match to the end of a FileLoc, so this finds the
        // removed entry if it is still there.
        QVERIFY(!removed.value("Doc_0/Tags/CustomTags.xml").contains("Tag.xml<"));
        // The index still has an entry, so the document must go on naming it, unlike in the test
        // above where the last tree goes and the reference with it.
        QVERIFY(removed.value("Doc_0/Document.xml").contains("<ofd:CustomTags>"));
    }

    // Removing the tree keeps its file while a later entry still names it.
    void treeFileNamedTwiceStays()
    {
        QMap<QString, QByteArray> files = ofdFiles(QByteArray());
        files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                            "</ofd:CommonData><ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>");
        files["Doc_0/Tags/CustomTags.xml"] = "<ofd:CustomTags xmlns:ofd=\"http://www.ofdspec.org/2016\">"
                                             "<ofd:CustomTag><ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag>"
                                             "<ofd:CustomTag><ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag>"
                                             "</ofd:CustomTags>";
        files["Doc_0/Tags/Tag.xml"] = "<Doc><Title/></Doc>";
        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        QCOMPARE(doc->SetCustomTags(nullptr), 1);
        const QByteArray saved = save(doc.get());
        QCOMPARE(zipEntries(saved).value("Doc_0/Tags/Tag.xml"), files["Doc_0/Tags/Tag.xml"]);
        auto again = open(saved);
        // With the first entry gone the second has moved up, and it names the same file, so the
        // document still has a readable tree.
        QCOMPARE(again->GetCustomTagsState(), 1);
        QVERIFY(PdfAutoPtr<IOFDCustomTagNode>(again->GetCustomTags()));
    }

    // Tags whose files lie where no tag part may are neither read nor written over.
    void misplacedTagFilesAreLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QByteArray>("fileLoc");
        // The index lies at Doc_0/Tags/CustomTags.xml and FileLoc counts from there: two steps up
        // lead to the OFD.xml of the package, and one step up, in the next row, to
        // Doc_0/Document.xml.
        QTest::newRow("FileLoc to OFD.xml") << QByteArray("Tags/CustomTags.xml") << QByteArray("../../OFD.xml");
        QTest::newRow("FileLoc to Document.xml") << QByteArray("Tags/CustomTags.xml") << QByteArray("../Document.xml");
        QTest::newRow("FileLoc to the index") << QByteArray("Tags/CustomTags.xml") << QByteArray("CustomTags.xml");
        QTest::newRow("FileLoc out of the body") << QByteArray("Tags/CustomTags.xml") << QByteArray("../../x.xml");
        // Here the index itself is misplaced: counted from Doc_0/Document.xml, one step up is the
        // package's OFD.xml.
        QTest::newRow("index is OFD.xml") << QByteArray("../OFD.xml") << QByteArray("Tag.xml");
    }
    void misplacedTagFilesAreLeftAlone()
    {
        QFETCH(QByteArray, index);
        QFETCH(QByteArray, fileLoc);
        QMap<QString, QByteArray> files = ofdFiles(QByteArray());
        files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                            "</ofd:CommonData><ofd:CustomTags>" + index + "</ofd:CustomTags>");
        files["Doc_0/Tags/CustomTags.xml"] = "<ofd:CustomTags xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CustomTag>"
                                             "<ofd:FileLoc>" + fileLoc + "</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>";
        // The file exists, so the row that points to it is refused for its place and not because
        // nothing is there.
        files["x.xml"] = "<x/>";
        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        // State 2 sets this apart from a document without tags: there is no tree to get, yet
        // neither a new tree nor a removal is accepted.
        QCOMPARE(doc->GetCustomTagsState(), 2);
        QVERIFY(!PdfAutoPtr<IOFDCustomTagNode>(doc->GetCustomTags()));
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
        QCOMPARE(doc->SetCustomTags(leaf.get()), 0);
        QCOMPARE(doc->SetCustomTags(nullptr), 0);
        const QMap<QString, QByteArray> saved = zipEntries(save(doc.get()));
        // All entries put in must come back unchanged, the wrongly named ones included; entries
        // that the save might add are not looked at.
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(saved.value(it.key()), it.value());
    }

    void nestingBeyondTheLimitIsRefused()
    {
        QMap<QString, QByteArray> files = ofdFiles(QByteArray());
        files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                            "</ofd:CommonData><ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>");
        files["Doc_0/Tags/CustomTags.xml"] = "<ofd:CustomTags xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CustomTag>"
                                             "<ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>";
        // Opening and closing tags match in number, so the XML is well formed and the depth of
        // 5000 is what the tree is refused for.
        files["Doc_0/Tags/Tag.xml"] = QByteArray("<a>").repeated(5000) + QByteArray("</a>").repeated(5000);
        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        QVERIFY(!PdfAutoPtr<IOFDCustomTagNode>(doc->GetCustomTags()));
    }
};

QTEST_GUILESS_MAIN(TestEngineCustomTags)
#include "tst_engine_customtags.moc"
