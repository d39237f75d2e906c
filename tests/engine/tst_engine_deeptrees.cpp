// Trees nested far deeper than any real document: OFD parts open, draw, are edited, saved and
// read again without the deep part; trees built through the interfaces stay readable after a
// save; a PDF outline of that depth is left out of a conversion.
#include "AnnotTestSupport.h"

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

using Files = QMap<QString, QByteArray>;

// With the three and four characters of the tags used for the custom tag file, this depth makes a
// part of 2.1 million bytes.
constexpr int kDeep = 300000;
const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// The content goes to the innermost level. Both halves repeat equally often, so the result is well
// formed and depth is the one unusual thing about it.
QByteArray nested(const QByteArray& open, const QByteArray& close, const QByteArray& inside = QByteArray())
{
    return open.repeated(kDeep) + inside + close.repeated(kDeep);
}

// The square at the bottom gives the blocks something to show: were they read to the end, the
// object count would include it.
QByteArray deepBlocks()
{
    return nested("<ofd:PageBlock>", "</ofd:PageBlock>", squareAt(100, 100));
}

// One page with a square; Document.xml names an annotation list whose page file holds `annots`.
Files withAnnotations(const QByteArray& annots, const QByteArray& listExtra = QByteArray())
{
    // The square outside the deep part is what the tests look for to see that the rest of the page
    // still opens and draws.
    Files files = ofdFiles(squareAt(10, 10));
    files["Doc_0/Document.xml"].replace("</ofd:Pages>",
                                        "</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
    // listExtra lands in the list of pages and annots in the file of the one page, so either of
    // the two parts can be given the deep branch by itself.
    files["Doc_0/Annots/Annotations.xml"] = "<ofd:Annotations " + kNs +
                                           "><ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc>"
                                           "</ofd:Page>" + listExtra + "</ofd:Annotations>";
    files["Doc_0/Annots/Page_0/Annotation.xml"] = "<ofd:PageAnnot " + kNs + ">" + annots + "</ofd:PageAnnot>";
    return files;
}

QByteArray annot(int id, const QByteArray& appearanceInside)
{
    return "<ofd:Annot ID=\"" + QByteArray::number(id) + "\" Type=\"Path\"><ofd:Appearance Boundary=\"60 150 40 40\">" +
           appearanceInside + "</ofd:Appearance></ofd:Annot>";
}

// The bytes become the whole tag file, root element included. The index names it relative to its
// own folder, as Doc_0/Tags/Tag.xml.
Files withTagFile(const QByteArray& tagFile)
{
    Files files = ofdFiles(squareAt(10, 10));
    files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                        "</ofd:CommonData><ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>");
    files["Doc_0/Tags/CustomTags.xml"] = "<ofd:CustomTags " + kNs +
                                         "><ofd:CustomTag><ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag>"
                                         "</ofd:CustomTags>";
    files["Doc_0/Tags/Tag.xml"] = tagFile;
    return files;
}

// One page with a square and the outline items.
Files withOutline(const QByteArray& items)
{
    Files files = ofdFiles(squareAt(10, 10));
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", "</ofd:Pages><ofd:Outlines>" + items + "</ofd:Outlines>");
    return files;
}

// The table carries these as int. Both switch statements of deepPartIsLeftOut use the value, first
// to choose the edit and then to choose what must be read back.
enum Part { AnnotationAppearance, AnnotationList, Outline, CustomTags, PageContent };

PdfAutoPtr<IPDFDocPage> firstPage(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(0) : nullptr);
}

int objectCount(IPDFDocPage* page)
{
    PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
    PdfAutoPtr<IPDFPageObjectIterator> it(objects ? objects->Begin() : nullptr);
    int n = 0;
    while (it && it->MoveNext())
        ++n;
    return n;
}

QList<int64_t> annotIds(IPDFDocument* doc)
{
    QList<int64_t> ids;
    for (const auto& entry : entries(pageAnnots(doc).get()))
        ids << entry->GetId();
    return ids;
}

// Levels of first children below the top level of the outline.
int outlineDepth(IPDFBookmarkTree* tree, PdfAutoPtr<IPDFBookmark>* deepest = nullptr)
{
    // Only the first child is followed at each level, so siblings do not count: an empty outline
    // gives 0 and a single item gives 1.
    int depth = 0;
    PdfAutoPtr<IPDFBookmark> item(tree->GetFirstChild(nullptr));
    while (item) {
        ++depth;
        // Overwritten at each level, so the last item reached remains. With an empty outline it is
        // not touched.
        if (deepest)
            *deepest = item;
        // The argument is worked out before reset lets go of the old item, so the parent is still
        // alive during the call.
        item.reset(tree->GetFirstChild(item.get()));
    }
    return depth;
}

// Built from the leaf outwards: depth 3 gives three branches around one leaf, and depth 0 the bare
// leaf. The leaf's record reads "0:9" when it is looked up again.
PdfAutoPtr<IOFDCustomTagNode> tagChain(int depth)
{
    PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
    leaf->datas.reset(new nsPdfProtocol::OFDCustomTagDatas);
    leaf->datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(0, 9));
    PdfAutoPtr<IOFDCustomTagNode> node(leaf);
    for (int i = 0; i < depth; ++i) {
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagBranchRealize> branch(new nsPdfProtocol::OFDCustomTagBranchRealize);
        branch->children.reset(new nsPdfProtocol::OFDCustomTagNodes);
        // The inner node must be in the list before node is set to the branch, because that
        // assignment gives up the local reference to it.
        branch->children->items().push_back(node);
        node = branch;
    }
    return node;
}

// Branch levels above the first leaf; -1 for no tree, and the leaf's data as "page:object".
int tagDepth(IOFDCustomTagNode* root, QString* data)
{
    // Goes down through first children like outlineDepth. A branch without children ends the walk
    // with -1 too, and data is written only if the leaf has a record.
    PdfAutoPtr<IOFDCustomTagNode> node(root, true);
    for (int depth = 0; node; ++depth) {
        if (node->GetNodeType() == 2) {
            PdfAutoPtr<IOFDCustomTagDataList> datas(static_cast<IOFDCustomTagLeaf*>(node.get())->GetDatas());
            PdfAutoPtr<IPDFIterator<IOFDCustomTagData*>> it(datas ? datas->Begin() : nullptr);
            if (it && it->MoveNext()) {
                PdfAutoPtr<IOFDCustomTagData> d(it->Current());
                *data = QStringLiteral("%1:%2").arg(d->GetPageId()).arg(d->GetObjectId());
            }
            return depth;
        }
        PdfAutoPtr<IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node.get())->GetChildren());
        PdfAutoPtr<IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
        // The child is fetched while the list and iterator of this level still exist; the reset
        // then lets go of the parent.
        node.reset(it && it->MoveNext() ? it->Current() : nullptr);
    }
    return -1;
}

// A one-page PDF whose outline nests `depth` items, each the only child of the one before and
// going to the page.
QByteArray pdfWithOutline(int depth)
{
    // The first four objects are fixed and the outline items follow from 5 on. Object 4 already
    // names object 5 as its first and last item, so depth must be at least 1.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> >>",
                                 "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>"};
    for (int i = 0; i < depth; ++i) {
        // Item i is object 5 + i, its parent 4 + i and its child 6 + i. For depth 2, object 5 has
        // parent 4 and child 6, and object 6 has parent 5 and no First, Last or Count.
        const QByteArray below = QByteArray::number(6 + i);
        objects << "<< /Title (t) /Parent " + QByteArray::number(4 + i) + " 0 R /Dest [3 0 R /Fit]" +
                       (i + 1 < depth ? " /First " + below + " 0 R /Last " + below + " 0 R /Count 1" : QByteArray()) +
                       " >>";
    }
    return pdfFromObjects(objects);
}

} // namespace

// Deep input is made as text and goes in through open, while trees made through the interfaces
// grow until a call refuses the next level. Either way the document is saved and read again, so
// what can be made and what can be read are held to the same limit. The last test turns a PDF
// outline into an OFD one.
class TestEngineDeepTrees : public FactoryTest {
    Q_OBJECT

private slots:
    void deepPartIsLeftOut_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<int>("part");
        const QByteArray square = squareAt(0, 0);
        // Annotation 50 has a plain square beside the deep blocks and 60 has no deep part, so both
        // must still be listed after opening.
        QTest::newRow("annotation appearance")
            << zipArchive(withAnnotations(annot(50, square + deepBlocks()) + annot(60, square)))
            << int(AnnotationAppearance);
        QTest::newRow("annotation list")
            << zipArchive(withAnnotations(annot(50, square) + annot(60, square), nested("<ofd:Page>", "</ofd:Page>")))
            << int(AnnotationList);
        QTest::newRow("outline")
            << zipArchive(withOutline(nested("<ofd:OutlineElem Title=\"t\">", "</ofd:OutlineElem>"))) << int(Outline);
        QTest::newRow("custom tags") << zipArchive(withTagFile(nested("<a>", "</a>"))) << int(CustomTags);
        QTest::newRow("page content") << zipArchive(ofdFiles(squareAt(10, 10) + deepBlocks())) << int(PageContent);
    }

    // The deep branch is dropped when the part is read; the rest of the part stays, can be
    // edited (the item holding the deep branch removed), saved and read again.
    void deepPartIsLeftOut()
    {
        QFETCH(QByteArray, package);
        QFETCH(int, part);
        int result = -1;
        auto doc = openBytes(m_factory.get(), package, QByteArray(), &result);
        // The result code is asked for because a part that is too deep must not make the whole
        // document fail to open.
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        QVERIFY(inkPixels(renderPage(m_factory.get(), firstPage(doc.get()).get(), 200)) > 0);
        // One object for all rows: in the page content row the square beside the deep blocks
        // counts and the one at their bottom does not.
        QCOMPARE(objectCount(firstPage(doc.get()).get()), 1);
        PdfAutoPtr<IPDFBookmarkTree> tree(doc->GetBookmarkTree());
        QVERIFY(tree);

        switch (part) {
        case AnnotationAppearance:
        case AnnotationList: {
            QCOMPARE(annotIds(doc.get()), QList<int64_t>({50, 60}));
            PdfAutoPtr<IPDFPageAnnots> list(pageAnnots(doc.get()));
            // Stands on the first annotation, 50, after the MoveNext below. It is used to copy
            // that annotation and, at the end, to remove it.
            PdfAutoPtr<IPDFPageAnnotIterator> at(list->Begin());
            QVERIFY(at->MoveNext());
            // Taken to another document and removed there as well.
            auto other = open(blankOfd());
            PdfAutoPtr<IPDFPageAnnots> otherList(pageAnnots(other.get()));
            // The annotation travels as bytes, so the serialized form of the one that held the
            // deep branch has to be readable by another document as well.
            PdfAutoPtr<IPDFByteString> record(PdfAutoPtr<IPDFPageAnnot>(at->Current())->Serialize());
            QVERIFY(record);
            PdfAutoPtr<IPDFPageAnnotIterator> end(otherList->End());
            PdfAutoPtr<IPDFBuffer> buffer(new TestBuffer(QByteArray(record->GetData(), record->GetLength())));
            PdfAutoPtr<IPDFPageAnnotIterator> imported(otherList->ImportAnnot(end.get(), buffer.get()));
            QVERIFY(imported);
            QVERIFY(otherList->RemoveAnnot(imported.get()));
            QVERIFY(list->RemoveAnnot(at.get()));
            QCOMPARE(annotIds(doc.get()), QList<int64_t>({60}));
            break;
        }
        case Outline: {
            const int depth = outlineDepth(tree.get());
            // The upper levels are kept and the rest is cut. The bounds leave the exact limit
            // open: more than 64 levels have to survive, fewer than 300 of the 300000.
            QVERIFY2(depth > 64 && depth < 300, qPrintable(QString::number(depth)));
            // Removing the one top item takes everything below it along, so the depth falls to 0
            // at once.
            tree->RemoveBookmark(PdfAutoPtr<IPDFBookmark>(tree->GetFirstChild(nullptr)).get());
            QCOMPARE(outlineDepth(tree.get()), 0);
            break;
        }
        case CustomTags:
            // A tag tree that reaches the limit is refused whole, and can be replaced.
            QVERIFY(!PdfAutoPtr<IOFDCustomTagNode>(doc->GetCustomTags()));
            QCOMPARE(doc->SetCustomTags(tagChain(3).get()), 1);
            break;
        case PageContent:
            break;
        }

        // The save comes after the edit of the row, so the checks below see the edited document
        // and not the one that was opened.
        auto again = open(saved(doc.get()));
        QVERIFY(again);
        QVERIFY(inkPixels(renderPage(m_factory.get(), firstPage(again.get()).get(), 200)) > 0);
        PdfAutoPtr<IPDFBookmarkTree> savedTree(again->GetBookmarkTree());
        QString data;
        switch (part) {
        case AnnotationAppearance:
        case AnnotationList:
            QCOMPARE(annotIds(again.get()), QList<int64_t>({60}));
            break;
        case Outline:
            QCOMPARE(outlineDepth(savedTree.get()), 0);
            break;
        case CustomTags:
            // Three branch levels, as set before the save; the leaf's record is compared in the
            // tag nesting test.
            QCOMPARE(tagDepth(PdfAutoPtr<IOFDCustomTagNode>(again->GetCustomTags()).get(), &data), 3);
            break;
        case PageContent:
            QCOMPARE(objectCount(firstPage(again.get()).get()), 1);
            break;
        }
    }

    // Items nested one below the other through the interface stop at a limit; every level that
    // was made, with its destination, is read back after a save.
    void outlineNestingStopsWhereItStaysReadable()
    {
        auto doc = open(zipArchive(withOutline("<ofd:OutlineElem Title=\"top\"><ofd:Actions>"
                                               "<ofd:Action Event=\"CLICK\"><ofd:Goto>"
                                               "<ofd:Dest Type=\"XYZ\" PageID=\"1\" Left=\"0\" Top=\"0\"/>"
                                               "</ofd:Goto></ofd:Action></ofd:Actions></ofd:OutlineElem>")));
        QVERIFY(doc);
        PdfAutoPtr<IPDFBookmarkTree> tree(doc->GetBookmarkTree());
        PdfAutoPtr<IPDFBookmark> parent(tree->GetFirstChild(nullptr));
        const PdfAutoPtr<IPDFDestination> destination(parent->GetDestination());
        QVERIFY(destination);
        // Starts at 1 because the top item is already in the file.
        int made = 1;
        // The loop should end when InsertBookmark returns null. The bound of 1000 stops it if no
        // limit takes hold, and the check after the loop then fails.
        for (; made < 1000; ++made) {
            PdfAutoPtr<IPDFBookmark> item(tree->InsertBookmark(parent.get(), nullptr));
            if (!item)
                break;
            item->SetDestination(destination.get());
            // The new item becomes the parent of the next, so there is one item per level and the
            // depth found below must equal made.
            parent = item;
        }
        QVERIFY2(made > 64 && made < 1000, qPrintable(QString::number(made)));
        QCOMPARE(outlineDepth(tree.get()), made);

        auto again = open(saved(doc.get()));
        QVERIFY(again);
        PdfAutoPtr<IPDFBookmarkTree> savedTree(again->GetBookmarkTree());
        PdfAutoPtr<IPDFBookmark> deepest;
        QCOMPARE(outlineDepth(savedTree.get(), &deepest), made);
        // The last item is the one closest to the limit, and its destination adds further elements
        // below it in the file, so it would be the first thing lost.
        QVERIFY(PdfAutoPtr<IPDFDestination>(deepest->GetDestination()));
        // The document read back refuses one more level at the same place, so saving does not move
        // the limit.
        QVERIFY(!PdfAutoPtr<IPDFBookmark>(savedTree->InsertBookmark(deepest.get(), nullptr)));
    }

    // The deepest tag tree the document takes is read back whole after a save; one level more
    // is refused and leaves the tags as they were.
    void tagNestingStopsWhereItStaysReadable()
    {
        auto doc = open(zipArchive(withTagFile("<Root/>")));
        QVERIFY(doc);
        int depth = 0;
        // Each round offers a chain one level longer than the last one taken. When the loop stops,
        // depth is the greatest number of branch levels accepted and depth + 1 was refused.
        while (depth < 1000 && doc->SetCustomTags(tagChain(depth + 1).get()) == 1)
            ++depth;
        QVERIFY2(depth > 64 && depth < 1000, qPrintable(QString::number(depth)));
        QCOMPARE(doc->SetCustomTags(tagChain(depth).get()), 1);
        // The refused tree comes last before the save, so finding the tree of the accepted depth
        // afterwards shows that the refusal changed nothing.
        QCOMPARE(doc->SetCustomTags(tagChain(depth + 1).get()), 0);

        auto again = open(saved(doc.get()));
        QVERIFY(again);
        QString data;
        QCOMPARE(tagDepth(PdfAutoPtr<IOFDCustomTagNode>(again->GetCustomTags()).get(), &data), depth);
        QCOMPARE(data, QStringLiteral("0:9"));
    }

    void pdfOutlineConversion_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("converted");
        QTest::newRow("real depth") << 12 << 12;
        // The expected 0 means that the outline is dropped as a whole and not cut at a limit, as
        // the reading of a deep OFD outline does.
        QTest::newRow("hostile depth") << 100000 << 0;
    }

    // The outline goes into the converted document unless it nests deeper than anything real,
    // then it is left out as a broken one would be.
    void pdfOutlineConversion()
    {
        QFETCH(int, depth);
        QFETCH(int, converted);
        auto doc = open(pdfWithOutline(depth));
        QVERIFY(doc);
        // The PDF itself gives the outline at its full depth, even for 100000 items, so it is the
        // conversion that leaves it out.
        QCOMPARE(outlineDepth(PdfAutoPtr<IPDFBookmarkTree>(doc->GetBookmarkTree()).get()), depth);
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        // The conversion has to succeed for both rows; a dropped outline does not count as a
        // failure.
        QVERIFY(doc->SaveAsOfd(stream.get(), 0, nullptr));
        auto ofd = open(raw->data());
        QVERIFY(ofd);
        QCOMPARE(outlineDepth(PdfAutoPtr<IPDFBookmarkTree>(ofd->GetBookmarkTree()).get()), converted);
    }
};

QTEST_GUILESS_MAIN(TestEngineDeepTrees)
#include "tst_engine_deeptrees.moc"
