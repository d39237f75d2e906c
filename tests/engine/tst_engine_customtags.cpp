// OFD custom tags: the tag tree of a real invoice, its leaves' page objects, a rebinding saved
// and read again, and documents without tags.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

QString nameOf(IOFDCustomTagNode* node)
{
    return toQString(node->GetName());
}

QList<PdfAutoPtr<IOFDCustomTagNode>> childrenOf(IOFDCustomTagNode* node)
{
    QList<PdfAutoPtr<IOFDCustomTagNode>> list;
    if (node->GetNodeType() != 1)
        return list;
    PdfAutoPtr<IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node)->GetChildren());
    PdfAutoPtr<IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    while (it && it->MoveNext())
        list << PdfAutoPtr<IOFDCustomTagNode>(it->Current());
    return list;
}

// The node reached by the names, from the root's children down; null when there is none.
PdfAutoPtr<IOFDCustomTagNode> nodeAt(IOFDCustomTagNode* root, const QStringList& path)
{
    PdfAutoPtr<IOFDCustomTagNode> node(root, true);
    for (const QString& name : path) {
        PdfAutoPtr<IOFDCustomTagNode> next;
        for (const auto& child : childrenOf(node.get())) {
            if (nameOf(child.get()) == name) {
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
    if (!node || node->GetNodeType() != 2)
        return {QStringLiteral("not a leaf")};
    PdfAutoPtr<IOFDCustomTagDataList> datas(static_cast<IOFDCustomTagLeaf*>(node)->GetDatas());
    PdfAutoPtr<IPDFIterator<IOFDCustomTagData*>> it(datas ? datas->Begin() : nullptr);
    while (it && it->MoveNext()) {
        PdfAutoPtr<IOFDCustomTagData> data(it->Current());
        list << QStringLiteral("%1:%2").arg(data->GetPageId()).arg(data->GetObjectId());
    }
    return list;
}

QByteArray save(IPDFDocument* doc)
{
    auto* raw = new MemoryStream;
    PdfAutoPtr<IPDFStream> stream(raw);
    return doc->Save(stream.get(), nullptr) ? raw->data() : QByteArray();
}

// The "OFDCustom" ids of the page's objects.
QSet<int> customIdsOfPage(IPDFDocPage* page)
{
    QSet<int> ids;
    PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
    PdfAutoPtr<IPDFPageObjectIterator> it(objects ? objects->Begin() : nullptr);
    PdfAutoPtr<IPDFByteString> key(new ByteText("OFDCustom"));
    while (it && it->MoveNext()) {
        PdfAutoPtr<IPDFPageObject> object(it->Current());
        PdfAutoPtr<IPDFObjectData> data(object ? object->GetCustomData() : nullptr);
        PdfAutoPtr<IPDFObjectValue> value(data ? data->GetValue(key.get()) : nullptr);
        if (value && value->GetType() == ObjectValueInteger)
            ids << value->GetInteger();
    }
    return ids;
}

} // namespace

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
        QCOMPARE(datasOf(nodeAt(root.get(), {"TaxInclusiveTotalAmount"}).get()), (QStringList{"0:82", "0:83"}));
        QCOMPARE(datasOf(nodeAt(root.get(), {"GoodsInfos", "GoodsInfo", "Amount"}).get()), QStringList{"0:94"});

        // The object ids of the leaves are the ids the page's objects carry.
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const QSet<int> onPage = customIdsOfPage(page.get());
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
        auto* leaf = static_cast<nsPdfProtocol::OFDCustomTagLeafRealize*>(code.get());
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagDatas> datas(new nsPdfProtocol::OFDCustomTagDatas);
        datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(0, 65));
        datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(0, 70));
        leaf->datas = datas;
        QCOMPARE(doc->SetCustomTags(root.get()), 1);
        PdfAutoPtr<IOFDCustomTagNode> held(doc->GetCustomTags());
        QCOMPARE(held.get(), root.get());

        const QByteArray saved = save(doc.get());
        QVERIFY(!saved.isEmpty());
        const QByteArray tagFile = zipEntries(saved).value("Doc_0/Tags/CustomTag.xml");
        QVERIFY(tagFile.contains("<InvoiceCode><ofd:ObjectRef PageRef=\"1\">65</ofd:ObjectRef>"
                                 "<ofd:ObjectRef PageRef=\"1\">70</ofd:ObjectRef></InvoiceCode>"));
        QVERIFY(tagFile.contains("<:eInvoice xmlns:=\"\">")); // attributes kept

        auto reread = open(saved);
        QVERIFY(reread);
        PdfAutoPtr<IOFDCustomTagNode> rereadRoot(reread->GetCustomTags());
        QVERIFY(rereadRoot);
        QCOMPARE(datasOf(nodeAt(rereadRoot.get(), {"InvoiceCode"}).get()), (QStringList{"0:65", "0:70"}));
        QCOMPARE(datasOf(nodeAt(rereadRoot.get(), {"Buyer", "BuyerName"}).get()), QStringList{"0:65"});
        QCOMPARE(datasOf(nodeAt(rereadRoot.get(), {"TaxInclusiveTotalAmount"}).get()), (QStringList{"0:82", "0:83"}));
    }

    void documentsWithoutTags_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("pdf") << "pdf/minimal-document.pdf";
        QTest::newRow("ofd without tags") << "ofd/helloworld.ofd";
    }
    void documentsWithoutTags()
    {
        QFETCH(QString, file);
        auto doc = open(readFile(fixture(file)));
        QVERIFY(doc);
        QVERIFY(!PdfAutoPtr<IOFDCustomTagNode>(doc->GetCustomTags()));
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
        QCOMPARE(doc->SetCustomTags(leaf.get()), 0);
        QCOMPARE(doc->SetCustomTags(nullptr), 0);
    }

    void nestingBeyondTheLimitIsRefused()
    {
        QMap<QString, QByteArray> files = ofdFiles(QByteArray());
        files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                            "</ofd:CommonData><ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>");
        files["Doc_0/Tags/CustomTags.xml"] = "<ofd:CustomTags xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CustomTag>"
                                             "<ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>";
        files["Doc_0/Tags/Tag.xml"] = QByteArray("<a>").repeated(5000) + QByteArray("</a>").repeated(5000);
        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        QVERIFY(!PdfAutoPtr<IOFDCustomTagNode>(doc->GetCustomTags()));
    }
};

QTEST_GUILESS_MAIN(TestEngineCustomTags)
#include "tst_engine_customtags.moc"
