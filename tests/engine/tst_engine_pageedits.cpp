// Page edits through the engine: new, copied, removed and moved pages, rotation, crop boxes and
// content reloads, in both formats and after saving and opening again.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "ScanPages.h"
#include "ZipTestReader.h"

#include <QCryptographicHash>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// Changes the pages of a PDF and an OFD document through the engine and checks the result both in
// the open document and after a save and reopen. Pages are recognised by a fingerprint of their
// text and a small rendering, so comparing two lists of fingerprints checks order and content
// together. Where a page crosses into another document, amounts of ink are compared instead,
// because a redrawn page need not match pixel for pixel. Page objects are often kept across an
// edit, to show that they still stand for the same page afterwards.
const char* const kPdf = "pdf/pdflatex-4-pages.pdf";
const char* const kOfd = "ofd/Page5.ofd";

// What a page shows: its text and a small rendering, so that pages can be told apart and
// found again after a save.
QByteArray signature(IPDFFactory* factory, IPDFDocPage* page)
{
    QByteArray text;
    // A page without a text selector is known by its rendering alone; the text part then stays
    // empty.
    PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
    if (selector)
        text = toQString(selector->GetText(0, selector->GetCharCount())).simplified().toUtf8();
    const QImage image = renderPage(factory, page, 60, 1);
    const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
    // One differing pixel changes the digest, so this suits comparing pages drawn by the same
    // path, not copies between formats.
    return text + "|" + QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex();
}

QList<QByteArray> signatures(IPDFFactory* factory, IPDFDocument* doc)
{
    QList<QByteArray> list;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    for (int i = 0; i < pages->GetCount(); ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        list << signature(factory, page.get());
    }
    return list;
}

// Returns the saved file as bytes, or an empty array when the save fails.
QByteArray save(IPDFDocument* doc)
{
    PdfAutoPtr<MemoryStream> out(new MemoryStream);
    return doc->Save(out.get(), nullptr) ? out->data() : QByteArray();
}

// The page list object is let go on return, so the page has to live on without it.
PdfAutoPtr<IPDFDocPage> pageAt(IPDFDocument* doc, int index)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages->GetPage(index));
}

// Compares edge by edge, each within 0.05, because box values may be rounded when written to a
// file.
bool near(const PdfRectF& a, const PdfRectF& b)
{
    return qAbs(a.left - b.left) < 0.05f && qAbs(a.right - b.right) < 0.05f && qAbs(a.top - b.top) < 0.05f &&
           qAbs(a.bottom - b.bottom) < 0.05f;
}

} // namespace

class TestEnginePageEdits : public FactoryTest {
    Q_OBJECT

private:
    PdfAutoPtr<IPDFDocument> openFixture(const char* name)
    {
        auto doc = open(readFile(fixture(QString::fromLatin1(name))));
        return doc;
    }
    PdfAutoPtr<IPDFDocument> reopen(IPDFDocument* doc)
    {
        const QByteArray bytes = save(doc);
        // An empty array means the save failed; it becomes a null document instead of being handed
        // to the parser.
        return bytes.isEmpty() ? PdfAutoPtr<IPDFDocument>() : open(bytes);
    }

    // Shared by the data functions of the tests that run the same steps on both formats; those
    // tests fetch the column by this name.
    static void formats_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("pdf") << kPdf;
        QTest::newRow("ofd") << kOfd;
    }

private slots:
    // Blank pages go where asked, take their boxes and survive a save.
    void insertBlankPages_data() { formats_data(); }
    void insertBlankPages()
    {
        QFETCH(QString, file);
        auto doc = openFixture(file.toLatin1().constData());
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        const int count = pages->GetCount();
        const QList<QByteArray> before = signatures(m_factory.get(), doc.get());
        // Indexes refer to the list as it stands at each call, so 0 and then 1 put the two blank
        // pages side by side at the front.
        PdfAutoPtr<IPDFDocPage> first(pages->InsertPage(0));
        PdfAutoPtr<IPDFDocPage> second(pages->InsertPage(1));
        PdfAutoPtr<IPDFDocPage> last(pages->InsertPage(1000)); // clamped: appended
        QVERIFY(first && second && last);
        // The edges come in the order left, right, bottom, top, so this page is 300 wide and 400
        // high.
        first->SetMediaBox(PdfRectF{0, 300, 0, 400});
        second->SetMediaBox(PdfRectF{-1, 0, -1, 0}); // no page: ignored
        QCOMPARE(pages->GetCount(), count + 3);
        QCOMPARE(first->GetIndex(), 0);
        QCOMPARE(second->GetIndex(), 1);
        // Three pages were added and this one is at the end: with 4 pages to start with there are
        // now 7, and its index is 6.
        QCOMPARE(last->GetIndex(), count + 2);
        QCOMPARE(first->GetSize().width, 300.0f);
        QCOMPARE(first->GetSize().height, 400.0f);

        auto again = reopen(doc.get());
        QVERIFY(again);
        const QList<QByteArray> after = signatures(m_factory.get(), again.get());
        QCOMPARE(after.size(), count + 3);
        // Skipping the two blank pages at the front and leaving out the appended one must give the
        // old pages, unchanged and in order.
        QCOMPARE(after.mid(2, count), before);
        auto page = pageAt(again.get(), 0);
        QCOMPARE(page->GetSize().width, 300.0f);
        QCOMPARE(page->GetSize().height, 400.0f);
        QCOMPARE(inkPixels(renderPage(m_factory.get(), page.get(), 100)), 0);
    }

    // The page list's drop: pages 1 and 3 before page 0, then back; removal of a page.
    void moveAndRemove_data() { formats_data(); }
    void moveAndRemove()
    {
        QFETCH(QString, file);
        auto doc = openFixture(file.toLatin1().constData());
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        const QList<QByteArray> original = signatures(m_factory.get(), doc.get());
        // The steps below use the pages at 1, 2 and 3, so fewer than four would index past the
        // end.
        QVERIFY(original.size() >= 4);
        const int count = original.size();
        // Taken before any move, so held[i] stands for the page that was originally at i, wherever
        // it goes later.
        QList<PdfAutoPtr<IPDFDocPage>> held;
        for (int i = 0; i < count; ++i)
            held << PdfAutoPtr<IPDFDocPage>(pages->GetPage(i));

        // Drop [1, 3] at row 0: each to the end, then into place.
        for (int d : {1, 3})
            QVERIFY(pages->MovePage(count - 1, held[d].get()));
        // With four pages the order runs 0 1 2 3, then 0 2 3 1 and 0 2 1 3 after the moves to the
        // end, then 1 0 2 3 here and 1 3 0 2 after the next line.
        QVERIFY(pages->MovePage(0, held[1].get()));
        QVERIFY(pages->MovePage(1, held[3].get()));
        // order[i] is the original index of the page now at i; pages from 4 on keep their places.
        QList<int> order{1, 3, 0, 2};
        for (int i = 4; i < count; ++i)
            order << i;
        QList<QByteArray> expected;
        for (int i : order)
            expected << original[i];
        QCOMPARE(signatures(m_factory.get(), doc.get()), expected);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(held[order[i]]->GetIndex(), i);
            PdfAutoPtr<IPDFDocPage> same(pages->GetPage(i));
            // The list must hand out the very object held since before the moves, not a second one
            // for the same page.
            QCOMPARE(same.get(), held[order[i]].get());
        }

        // Saved in that order.
        auto saved = reopen(doc.get());
        QVERIFY(saved);
        QCOMPARE(signatures(m_factory.get(), saved.get()), expected);

        // Undone: each to the end, then back to its former position.
        for (int d : {1, 3})
            QVERIFY(pages->MovePage(count - 1, held[d].get()));
        // Lower positions are filled first. With five pages, 0 2 4 1 3 becomes 0 1 2 4 3 and then
        // 0 1 2 3 4; placing page 3 first would leave it one place too far back.
        for (int d : {1, 3})
            QVERIFY(pages->MovePage(d, held[d].get()));
        QCOMPARE(signatures(m_factory.get(), doc.get()), original);

        // Removed: the page object stays safe and answers -1; the others move up.
        const PdfSizeF size = held[2]->GetSize();
        QVERIFY(pages->RemovePage(held[2].get()));
        // A page already taken out is refused by a second removal and by a move, and neither
        // changes the count.
        QVERIFY(!pages->RemovePage(held[2].get()));
        QVERIFY(!pages->MovePage(0, held[2].get()));
        QCOMPARE(pages->GetCount(), count - 1);
        QCOMPARE(held[2]->GetIndex(), -1);
        QCOMPARE(held[3]->GetIndex(), 2);
        QCOMPARE(held[2]->GetSize().width, size.width);
        // The picture is not compared; the call shows that a removed page can still be drawn.
        renderPage(m_factory.get(), held[2].get(), 40);
        QList<QByteArray> left = original;
        left.removeAt(2);
        auto removed = reopen(doc.get());
        QVERIFY(removed);
        QCOMPARE(signatures(m_factory.get(), removed.get()), left);
    }

    // Pages copied within and across formats show what their source shows, also after a save;
    // removing the source page object removes the copy.
    void importPages_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source");
        QTest::newRow("pdf into ofd") << kOfd << kPdf;
        QTest::newRow("ofd into pdf") << kPdf << kOfd;
        QTest::newRow("pdf into pdf") << kPdf << "pdf/annotated_pdf.pdf";
        QTest::newRow("ofd into ofd") << kOfd << "ofd/helloworld.ofd";
    }
    void importPages()
    {
        QFETCH(QString, target);
        QFETCH(QString, source);
        auto doc = openFixture(target.toLatin1().constData());
        auto src = openFixture(source.toLatin1().constData());
        QVERIFY(doc && src);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPages> from(src->GetPages());
        const int count = pages->GetCount();
        // At most two pages are copied, so a source with a single page works as well.
        const int imported = qMin(2, from->GetCount());
        for (int i = 0; i < imported; ++i) {
            PdfAutoPtr<IPDFDocPage> page(from->GetPage(i));
            // Each copy goes one place further on, so the copies follow the target's first page in
            // source order: 0, copy 0, copy 1, 1 and so on.
            QVERIFY(pages->ImportPage(1 + i, page.get()));
        }
        QCOMPARE(pages->GetCount(), count + imported);
        PdfAutoPtr<IPDFDocPage> own(pages->GetPage(0));
        QVERIFY(!pages->ImportPage(0, own.get())); // not from the document itself
        QVERIFY(!pages->ImportPage(0, nullptr));

        // A failing check returns from the lambda alone; the failure is still recorded, and the
        // steps after the call go on.
        auto check = [&](IPDFDocument* d) {
            PdfAutoPtr<IPDFDocPages> list(d->GetPages());
            QCOMPARE(list->GetCount(), count + imported);
            for (int i = 0; i < imported; ++i) {
                PdfAutoPtr<IPDFDocPage> copy(list->GetPage(1 + i));
                PdfAutoPtr<IPDFDocPage> original(from->GetPage(i));
                QVERIFY(qAbs(copy->GetSize().width - original->GetSize().width) < 0.1f);
                QVERIFY(qAbs(copy->GetSize().height - original->GetSize().height) < 0.1f);
                const QImage a = renderPage(m_factory.get(), copy.get(), 120);
                const QImage b = renderPage(m_factory.get(), original.get(), 120);
                // Two blank pictures would agree without proving anything, so the source must show
                // some ink. The allowed difference grows with it: 500 inked pixels permit 110, a
                // fifth plus 10.
                QVERIFY(inkPixels(b) > 0);
                // Drawn copies differ in anti-aliasing only.
                QVERIFY2(qAbs(inkPixels(a) - inkPixels(b)) <= inkPixels(b) / 5 + 10,
                         qPrintable(QStringLiteral("%1 vs %2").arg(inkPixels(a)).arg(inkPixels(b))));
            }
        };
        check(doc.get());
        auto saved = reopen(doc.get());
        QVERIFY(saved);
        check(saved.get());

        const int sourceCount = from->GetCount();
        PdfAutoPtr<IPDFDocPage> first(from->GetPage(0));
        // The target's page right behind the copies is remembered; with two copies it stands at 3
        // and must be found at 2 after one is removed.
        const QByteArray next = signature(m_factory.get(), pageAt(doc.get(), 1 + imported).get());
        // The page passed in belongs to the source document; the target's list finds its copy from
        // it and removes that, while the source keeps its own page and count.
        QVERIFY(pages->RemovePage(first.get()));
        QCOMPARE(pages->GetCount(), count + imported - 1);
        QCOMPARE(from->GetCount(), sourceCount);
        QCOMPARE(first->GetIndex(), 0);
        QCOMPARE(signature(m_factory.get(), pageAt(doc.get(), imported).get()), next);
    }

    // A dense plot copied into an OFD is written as a conversion writes it: the marker's path once,
    // as a unit of the page's resources, each marker a composite object placing it. It shows what
    // its source shows, also after a save.
    void densePlotImports()
    {
        auto doc = openFixture(kOfd);
        auto src = open(scanpages::scatterPdf(3000));
        QVERIFY(doc && src);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        QVERIFY(pages->ImportPage(0, pageAt(src.get(), 0).get()));
        const QByteArray bytes = save(doc.get());
        // Counted over all entries of the saved package, wherever the objects were written. The
        // limit below stays 10 short of the 3000 asked for above.
        int composites = 0;
        for (const QByteArray& part : zipEntries(bytes))
            composites += part.count("<ofd:CompositeObject ");
        QVERIFY2(composites >= 2990, qPrintable(QString::number(composites)));
        auto saved = open(bytes);
        QVERIFY(saved);
        const int source = inkPixels(renderPage(m_factory.get(), pageAt(src.get(), 0).get(), 300));
        QVERIFY(source > 0);
        for (IPDFDocument* d : {doc.get(), saved.get()}) {
            auto copy = pageAt(d, 0);
            // Drawn at the same size as the source; the ink may differ by a twentieth, so 2000
            // inked pixels allow a difference of 100.
            const int drawn = inkPixels(renderPage(m_factory.get(), copy.get(), 300));
            QVERIFY2(qAbs(drawn - source) <= source / 20, qPrintable(QStringLiteral("%1 vs %2").arg(drawn).arg(source)));
            QVERIFY(!copy->IsIncomplete());
        }
    }

    // Signed rotations round-trip in the session and are saved as quarter turns (OFD pages
    // turned); crop boxes too.
    void rotateAndCrop_data() { formats_data(); }
    void rotateAndCrop()
    {
        QFETCH(QString, file);
        auto doc = openFixture(file.toLatin1().constData());
        QVERIFY(doc);
        auto page = pageAt(doc.get(), 0);
        const PdfSizeF size = page->GetSize();
        page->SetRotation(-90);
        // Dropping the loaded content must not drop the rotation, which is read again right after.
        page->UnloadContent();
        QCOMPARE(page->GetRotation(), -90);
        QCOMPARE(page->GetSize().width, size.height);
        // Each call sets the angle outright instead of adding to it: were they summed, the result
        // here would be -270 and not 0.
        page->SetRotation(-180);
        page->SetRotation(0);
        QCOMPARE(page->GetRotation(), 0);
        page->SetRotation(-90);

        const PdfRectF media = page->GetMediaBox();
        // 200 wide and 300 high in the page's unturned coordinates; as the page is turned by -90,
        // its shown size comes out as 300 by 200.
        const PdfRectF crop{media.left + 20, media.left + 220, media.bottom + 30, media.bottom + 330};
        page->SetCropBox(crop);
        QVERIFY(near(page->GetCropBox(), crop));
        QCOMPARE(page->GetSize().width, 300.0f);
        QCOMPARE(page->GetSize().height, 200.0f);

        auto saved = reopen(doc.get());
        QVERIFY(saved);
        auto again = pageAt(saved.get(), 0);
        if (file == kOfd) {
            // OFD pages are written turned: no rotation of their own, the same shown size.
            QCOMPARE(again->GetRotation(), 0);
            QCOMPARE(again->GetSize().width, 300.0f);
            QCOMPARE(again->GetSize().height, 200.0f);
        } else {
            // -90 and 270 are the same turn; the session keeps the signed value, while the
            // reopened PDF reports it within 0 to 360.
            QCOMPARE(again->GetRotation(), 270);
            QVERIFY(near(again->GetCropBox(), crop));
        }
        QCOMPARE(pageAt(saved.get(), 1)->GetRotation(), 0);
    }

    // A reload drops the cached content: new text objects, and IsContentLoaded follows.
    void contentReload()
    {
        auto doc = openFixture(kPdf);
        QVERIFY(doc);
        auto page = pageAt(doc.get(), 0);
        QVERIFY(!page->IsContentLoaded());
        page->LoadContent();
        QVERIFY(page->IsContentLoaded());
        PdfAutoPtr<IPDFTextSelector> before(page->GetTextSelector());
        QVERIFY(before);
        page->RefreshContent();
        QVERIFY(page->IsContentLoaded());
        PdfAutoPtr<IPDFTextSelector> after(page->GetTextSelector());
        // The first selector is still held, so its address cannot have been used again, and a
        // different pointer really means a new object.
        QVERIFY(after && after.get() != before.get());
        // The old selector must still answer after the refresh, with the same text as the new one.
        QCOMPARE(toQString(after->GetText(0, 20)), toQString(before->GetText(0, 20)));
        page->UnloadContent();
        QVERIFY(!page->IsContentLoaded());
    }
};

// Runs the tests without a GUI application; rendering into QImage does not need one.
QTEST_GUILESS_MAIN(TestEnginePageEdits)
#include "tst_engine_pageedits.moc"
