// Program-made watermarks: descriptions read back, placement, changes made and taken back in
// groups, previews, and what other writers' files carry.
#include "OfdTestSupport.h"
#include "WatermarkTestSupport.h"
#include "../common/PdfBytes.h"

#include "ZipTestReader.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// 200 x 200 point pages with a line of text at the top left.
QByteArray squarePages(int count)
{
    // The entry at index i is object i + 1. The second entry stays empty until the loop has
    // collected the page references, yet must hold its place because the catalog and the pages
    // already name it as 2 0 R.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (int i = 0; i < count; ++i) {
        // Each page takes two objects, itself and its content. With three objects in the list the
        // first page is 4 and its content 5, the second page 6 and its content 7.
        const int pageObject = objects.size() + 1;
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                       QByteArray::number(pageObject + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        // PDF counts y from the bottom, so a baseline at 190 lies 10 points below the top edge.
        const QByteArray content = "BT /F1 10 Tf 5 190 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    return pdfFromObjects(objects);
}

QByteArray redSquarePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    return pngOf(image);
}

// The rectangle of red pixels in a rendered page; null when none.
QRect redArea(const QImage& image)
{
    // A null rectangle united with another gives the other, so the first red pixel sets the area
    // and later ones widen it. Two separate red spots come back as one rectangle around both,
    // which previewWithChanges() makes use of.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Blended edge pixels may fall on either side of these limits, which is why some
            // callers allow a pixel or two of difference.
            if (qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80)
                area |= QRect(x, y, 1, 1);
        }
    return area;
}

QByteArray save(IPDFDocument* doc)
{
    PdfAutoPtr<MemoryStream> out(new MemoryStream());
    return doc->Save(out.get(), nullptr) ? out->data() : QByteArray();
}

// The page list is released on return while the page goes to the caller, so a page has to stay
// usable without the list it came from.
PdfAutoPtr<IPDFDocPage> pageOf(IPDFDocument* doc, int index)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages->GetPage(index));
}

// Records what a change reports.
class Progress : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return false; }
    // Kept as a list, not as the last value, so that a second call within one change would be
    // noticed.
    void SetRange(float from, float to) override { ranges << qMakePair(from, to); }
    void SetProgress(float position) override { positions << position; }
    void SetAction(Action) override {}
    QList<QPair<float, float>> ranges;
    QList<float> positions;
};

} // namespace

// Most tests here build a small document, describe a watermark with a Placement, and turn it into
// a change through the list of GetWatermarks(). Nothing happens to the document until the change
// is applied; the outcome is then checked by rendering the page, by reading the list again, or by
// saving and reopening. Tests with a "format" column run the same steps on a PDF and on an OFD
// made from it. Watermarks read with GetAt() belong to the document, while those from
// textWatermark() and imageWatermark() are descriptions to add.
class TestEngineWatermarks : public FactoryTest {
    Q_OBJECT
public:
    TestEngineWatermarks()
    {
        // Engine errors appear in the test log as warnings; messages of other levels are dropped.
        SetMessageCallback([](void*, int level, const IPDFDocument*, int, const char* text) {
            if (level == PDFMessageError)
                qWarning("engine: %s", text);
        }, nullptr);
    }

private:

    // The test document in the format of the row ("pdf" or "ofd").
    PdfAutoPtr<IPDFDocument> document(const QByteArray& format, int pages)
    {
        // The OFD is converted from the very same PDF, so both rows have pages of equal size and
        // can share their expected pixels. A failed open, conversion or reopen gives a null
        // pointer, which the tests check with QVERIFY(doc).
        auto pdf = open(squarePages(pages));
        if (format == "pdf" || !pdf)
            return pdf;
        PdfAutoPtr<MemoryStream> out(new MemoryStream());
        if (!pdf->SaveAsOfd(out.get(), 0, nullptr))
            return PdfAutoPtr<IPDFDocument>();
        return open(out->data());
    }
    // The pages are 200 points wide, so 200 pixels make one pixel per point and the points of a
    // Placement can be compared with pixels directly. The page is fetched anew for each call.
    QImage render(IPDFDocument* doc, int index) { return renderPage(m_factory.get(), pageOf(doc, index).get(), 200); }

private slots:
    // Qt Test does not run a slot whose name ends in _data as a test. The data slots of the tests
    // that run once per format call this one to get their two rows.
    void formats_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("pdf") << QByteArray("pdf");
        QTest::newRow("ofd") << QByteArray("ofd");
    }

    void descriptionReadsBackAfterSaving_data() { formats_data(); }
    void descriptionReadsBackAfterSaving()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 3);
        QVERIFY(doc);
        Placement p;
        p.behind = false;
        p.opacity = 0.5f;
        p.rotation = 30;
        p.scale = -0.4f;
        p.unit = 3;
        p.vAlign = 3;
        p.hAlign = 2;
        p.vDist = 1;
        p.hDist = 0.5f;
        // Given out of order on purpose: the saved description comes back sorted, as {0, 2}.
        p.pages = {2, 0};
        auto w = textWatermark(m_factory.get(), QStringLiteral("机密 Draft"), 0, QColor(200, 0, 0), p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QVERIFY(list);
        QCOMPARE(list->GetCount(), 0);
        PdfAutoPtr<IPDFWatermarkChange> change(list->Add(w.get()));
        QCOMPARE(list->GetCount(), 0); // nothing changes before the change is made
        QVERIFY(apply(change.get()));

        // Read back from the saved file, in a document of another factory.
        PdfAutoPtr<IPDFFactory> other(CreateFactory());
        // Opened from the bytes alone by a factory that has not seen the first document, so the
        // values checked below can come from nowhere but the file.
        int result = 0;
        auto reopened = openBytes(other.get(), save(doc.get()), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFWatermarks> back(reopened->GetWatermarks());
        QVERIFY(back->Load(nullptr));
        QCOMPARE(back->GetCount(), 1);
        WatermarkPtr r(back->GetAt(0));
        QCOMPARE(textOf(r.get()), QStringLiteral("机密 Draft"));
        QCOMPARE(pagesOf(r.get()), std::vector<long>({0, 2}));
        QCOMPARE(r->IsBehind(), false);
        // QCOMPARE on floats allows a tiny relative difference, so values such as -0.4 may pass
        // through a decimal text without failing here.
        QCOMPARE(r->GetOpacity(), 0.5f);
        QCOMPARE(r->GetRotation(), 30);
        QCOMPARE(r->GetScale(), -0.4f);
        // The zeros differ from the stored 3, 3 and 2, so a GetPosition() that wrote nothing would
        // be noticed.
        int unit = 0, v = 0, h = 0;
        float vd = 0, hd = 0;
        r->GetPosition(&unit, &v, &h, &vd, &hd);
        QCOMPARE(QList<int>({unit, v, h}), QList<int>({3, 3, 2}));
        QCOMPARE(vd, 1.f);
        QCOMPARE(hd, 0.5f);
        PdfAutoPtr<IPDFWatermarkContent> content(r->GetContent());
        // The cast pointer is borrowed; content owns the object and must outlive the uses of text
        // below.
        auto* text = dynamic_cast<IPDFWatermarkTextContent*>(content.get());
        QVERIFY(text);
        QCOMPARE(content->GetType(), 0);
        QCOMPARE(toQString(text->GetFontName()), QStringLiteral("DejaVu Sans"));
        QCOMPARE(text->GetFontStyle(), 1);
        // The size 0 given to textWatermark() is kept as 0 and not replaced by the size worked out
        // from the scale.
        QCOMPARE(text->GetFontSize(), 0.f);
        PdfAutoPtr<IPDFColor> color(text->GetColor());
        QVERIFY(color);
        float rgb[3] = {};
        QVERIFY(color->GetComponents(rgb));
        // Components run from 0 to 1, so 200 is held as about 0.784 and has to be rounded, not
        // cut, to come back as 200.
        QCOMPARE(qRound(rgb[0] * 255), 200);
        QCOMPARE(qRound(rgb[1] * 255), 0);
        // A text watermark has no picture to hand out; pictureDecoded() covers the other kind.
        QVERIFY(!r->GetImage());
    }

    // A text watermark draws with an installed face; the saved PDF carries that face, so
    // every reader draws what the preview showed.
    void pdfTextWatermarkEmbedsItsFace()
    {
        auto doc = document("pdf", 1);
        QVERIFY(doc);
        Placement p;
        p.pages = {0};
        auto w = textWatermark(m_factory.get(), QStringLiteral("Draft"), 48, QColor(0, 0, 0), p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        PdfAutoPtr<IPDFWatermarkChange> change(list->Add(w.get()));
        QVERIFY(apply(change.get()));
        const QByteArray bytes = save(doc.get());
        // The key depends on the kind of font file: FontFile2 holds TrueType, FontFile3 holds CFF
        // or OpenType, and the installed face may be either. The search runs over the raw bytes,
        // so it relies on the font descriptor not being written inside a compressed object stream.
        QVERIFY2(bytes.contains("/FontFile2") || bytes.contains("/FontFile3"), "the face is not embedded");
    }

    // Placement of a 10 x 10 pixel picture at scale 2 (20 x 20 points) on a 200 x 200 page
    // rendered at one pixel per point.
    void placement_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("vAlign");
        QTest::addColumn<int>("hAlign");
        QTest::addColumn<float>("vDist");
        QTest::addColumn<float>("hDist");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QRect>("expected");
        for (const QByteArray format : {QByteArray("pdf"), QByteArray("ofd")}) {
            // Starts a row named after format and case, such as "pdf centre", with the format
            // already filled in; the caller streams the other seven columns. newRow() copies the
            // name, so the temporary string may go.
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow((format + ' ' + name).constData()) << format;
            };
            // Centred: (200 - 20) / 2 = 90 on both axes.
            row("centre") << 6 << 1 << 1 << 0.f << 0.f << 2.f << QRect(90, 90, 20, 20);
            row("top left, points") << 6 << 3 << 0 << 10.f << 5.f << 2.f << QRect(5, 10, 20, 20);
            // The distances count inwards from the aligned edges. One centimetre is 28.35 points,
            // so the left edge is 200 - 20 - 28.35 = 151.65, rounded to 152, and the top edge is
            // the same.
            row("bottom right, 1 cm") << 3 << 4 << 2 << 1.f << 1.f << 2.f << QRect(152, 152, 20, 20);
            // With centred alignment the distance shifts the picture from the middle, to the right
            // when positive: 90 + 72 = 162. The vertical distance counts from the top edge, 72
            // points.
            row("top, 1 inch from the centre") << 1 << 3 << 1 << 1.f << 1.f << 2.f << QRect(162, 72, 20, 20);
            // 10 mm is the same 28.35 points as 1 cm, so the left edge is at 28.
            row("middle left, 10 mm") << 4 << 1 << 0 << 0.f << 10.f << 2.f << QRect(28, 90, 20, 20);
            // Percentages are taken of the page: 25 percent of 200 puts the top at 50, 10 percent
            // puts the left edge at 20.
            row("percent") << 2 << 3 << 0 << 25.f << 10.f << 2.f << QRect(20, 50, 20, 20);
            // A pica is 12 points: two from the left give 24, and one from the bottom gives 200 -
            // 20 - 12 = 168.
            row("picas") << 5 << 4 << 0 << 1.f << 2.f << 2.f << QRect(24, 168, 20, 20);
            // A negative scale sizes the picture by the page and not by its own pixels: half of
            // 200 is 100, which leaves 50 on each side.
            row("half the page") << 6 << 1 << 1 << 0.f << 0.f << -0.5f << QRect(50, 50, 100, 100);
            row("scale 0 counts as half") << 6 << 1 << 1 << 0.f << 0.f << 0.f << QRect(50, 50, 100, 100);
        }
    }
    void placement()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, unit);
        QFETCH(int, vAlign);
        QFETCH(int, hAlign);
        QFETCH(float, vDist);
        QFETCH(float, hDist);
        QFETCH(float, scale);
        QFETCH(QRect, expected);
        auto doc = document(format, 1);
        QVERIFY(doc);
        Placement p;
        p.unit = unit;
        p.vAlign = vAlign;
        p.hAlign = hAlign;
        p.vDist = vDist;
        p.hDist = hDist;
        p.scale = scale;
        p.pages = {0};
        auto w = imageWatermark(m_factory.get(), doc.get(), redSquarePng(10), p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        PdfAutoPtr<IPDFWatermarkChange> change(list->Add(w.get()));
        QVERIFY(apply(change.get()));
        const QRect area = redArea(render(doc.get(), 0));
        // An edge that falls between two pixels may move by one, and a width or height has two
        // such edges, hence 1 for the position and 2 for the size. A page without red gives a
        // width of 0 and fails.
        QVERIFY2(qAbs(area.left() - expected.left()) <= 1 && qAbs(area.top() - expected.top()) <= 1 &&
                     qAbs(area.width() - expected.width()) <= 2 && qAbs(area.height() - expected.height()) <= 2,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));
    }

    // On a turned page the watermark is placed on the page as shown.
    void placementFollowsTheShownPage_data() { formats_data(); }
    void placementFollowsTheShownPage()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 1);
        QVERIFY(doc);
        // The rotation is set through one page object and used through others fetched later, so
        // the document itself has to hold it.
        pageOf(doc.get(), 0)->SetRotation(90);
        pageOf(doc.get(), 0)->UnloadContent();
        Placement p;
        p.scale = 2;
        p.vAlign = 3;
        p.hAlign = 0;
        p.vDist = 10;
        p.hDist = 5;
        p.pages = {0};
        auto w = imageWatermark(m_factory.get(), doc.get(), redSquarePng(10), p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(w.get())).get()));
        const QRect area = redArea(render(doc.get(), 0));
        // The page is square, so turning it keeps its size and the wanted place stays 5 from the
        // left and 10 from the top. Placed on the unturned page instead, the square would be
        // carried along by a clockwise quarter turn to left 170 and top 5.
        QVERIFY2(qAbs(area.left() - 5) <= 1 && qAbs(area.top() - 10) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(area.x()).arg(area.y())));
    }

    // Each change reports 0 to 1 once, rising, in both directions.
    void changesReportProgress()
    {
        auto doc = document("pdf", 3);
        QVERIFY(doc);
        Placement p;
        p.pages = {0, 1, 2};
        auto w = textWatermark(m_factory.get(), QStringLiteral("Progress"), 20, Qt::black, p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        PdfAutoPtr<IPDFWatermarkChange> change(list->Add(w.get()));
        // The order matters: the change has to be made before it can be taken back. Each direction
        // gets its own Progress, so its lists start empty.
        for (bool forward : {true, false}) {
            PdfAutoPtr<Progress> progress(new Progress());
            QVERIFY(forward ? change->Redo(progress.get()) : change->Undo(progress.get()));
            QCOMPARE(progress->ranges, (QList<QPair<float, float>>{{0.f, 1.f}}));
            // Four is the start at 0 and one report for each of the three pages; a change that
            // reported just its two ends would fail.
            QVERIFY(progress->positions.size() >= 4);
            QCOMPARE(progress->positions.first(), 0.f);
            QCOMPARE(progress->positions.last(), 1.f);
            // Equal neighbours pass, so a position may be reported twice but must not fall back.
            QVERIFY(std::is_sorted(progress->positions.begin(), progress->positions.end()));
        }
    }

    // Numbers out of their ranges are stored within them; the watermark is still made.
    void outOfRangeValuesAreKeptInRange_data() { formats_data(); }
    void outOfRangeValuesAreKeptInRange()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 1);
        QVERIFY(doc);
        Placement p;
        // Not a number fits no range, so the opacity falls back to 1, fully opaque.
        p.opacity = std::numeric_limits<float>::quiet_NaN();
        // Full turns are dropped: 765 - 2 * 360 = 45.
        p.rotation = 765;
        p.scale = 1e30f;
        // Unit and alignments outside the known numbers are not moved to the nearest one but
        // replaced by defaults: 42 becomes 3, while 7 and -3 both become 1.
        p.unit = 42;
        p.vAlign = 7;
        p.hAlign = -3;
        // An infinite distance becomes 0, whereas the huge but finite one below keeps its sign and
        // is cut to a limit.
        p.vDist = std::numeric_limits<float>::infinity();
        p.hDist = -1e30f;
        // The document has one page, so the indexes 5 and -1 are dropped and page 0 remains.
        p.pages = {0, 5, -1};
        auto w = textWatermark(m_factory.get(), QStringLiteral("Range"), 1e30f, Qt::black, p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(w.get())).get()));
        auto reopened = open(save(doc.get()));
        PdfAutoPtr<IPDFWatermarks> back(reopened->GetWatermarks());
        QCOMPARE(back->GetCount(), 1);
        WatermarkPtr r(back->GetAt(0));
        QCOMPARE(pagesOf(r.get()), std::vector<long>({0}));
        QCOMPARE(r->GetOpacity(), 1.f);
        QCOMPARE(r->GetRotation(), 45);
        QCOMPARE(r->GetScale(), 100.f);
        int unit = 0, v = 0, h = 0;
        // Set to 1 so that the 0 expected for vd must have been written by GetPosition().
        float vd = 1, hd = 1;
        r->GetPosition(&unit, &v, &h, &vd, &hd);
        QCOMPARE(QList<int>({unit, v, h}), QList<int>({3, 1, 1}));
        QCOMPARE(vd, 0.f);
        QVERIFY(hd < 0 && hd > -1000);
        PdfAutoPtr<IPDFWatermarkContent> content(r->GetContent());
        // Size and scale have upper limits of their own: 1e30 is stored as 1600 for the size and
        // as 100 for the scale.
        QCOMPARE(dynamic_cast<IPDFWatermarkTextContent*>(content.get())->GetFontSize(), 1600.f);
        render(reopened.get(), 0); // draws without trouble
    }

    // A positive rotation turns counter-clockwise: the left half of the picture ends at the bottom.
    void rotationTurnsCounterClockwise_data() { formats_data(); }
    void rotationTurnsCounterClockwise()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 1);
        QVERIFY(doc);
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // Just the left half is red, so redArea() tells which way the picture was turned, which a
        // picture of one colour could not.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                picture.setPixel(x, y, qRgb(255, 0, 0));
        Placement p;
        p.rotation = 90;
        p.scale = 2;
        p.pages = {0};
        auto w = imageWatermark(m_factory.get(), doc.get(), pngOf(picture), p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(w.get())).get()));
        const QRect red = redArea(render(doc.get(), 0));
        // At scale 2 the picture is 40 x 20, and after the quarter turn 20 x 40, centred at left
        // 90 and top 80. Its red half is 20 x 20 and lies at the bottom, from 100 to 120; a
        // clockwise turn would put it at 80.
        QVERIFY2(qAbs(red.left() - 90) <= 1 && qAbs(red.top() - 100) <= 1 && qAbs(red.width() - 20) <= 2 &&
                     qAbs(red.height() - 20) <= 2,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(red.x()).arg(red.y()).arg(red.width()).arg(red.height())));
    }

    // A group of changes undone in the order it was made gives back the page as it was, and
    // can be made again.
    void groupUndoesInForwardOrder_data() { formats_data(); }
    void groupUndoesInForwardOrder()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 2);
        QVERIFY(doc);
        // Taken before any change and compared below without tolerance, so an undo that left a
        // trace on the page would be caught.
        const QImage before = render(doc.get(), 0);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        Placement front;
        front.behind = false;
        front.scale = 2;
        front.pages = {0, 1};
        // One change draws in front of the page and the other behind it, so undoing has to find
        // its own parts at both ends of the page's content.
        Placement back = front;
        back.behind = true;
        back.vAlign = 3;
        auto a = imageWatermark(m_factory.get(), doc.get(), redSquarePng(10), front);
        auto b = textWatermark(m_factory.get(), QStringLiteral("Second"), 20, Qt::blue, back);
        std::vector<PdfAutoPtr<IPDFWatermarkChange>> group;
        group.emplace_back(list->Add(a.get()));
        group.emplace_back(list->Add(b.get()));
        // The second round repeats the first with the same change objects, which shows that an
        // undone change can be made again.
        for (int round = 0; round < 2; ++round) {
            for (auto& c : group)
                QVERIFY(c->Redo(nullptr));
            // A change that is already made refuses a second Redo(), and the count below shows
            // that nothing was added by the attempt.
            QVERIFY(!group[0]->Redo(nullptr)); // already made
            QCOMPARE(list->GetCount(), 2);
            QVERIFY(render(doc.get(), 0) != before);
            // Undone first to last, not in reverse, so the first change is taken back while the
            // second is still on the page. An undo must therefore not rely on being the latest
            // change.
            for (auto& c : group)
                QVERIFY(c->Undo(nullptr));
            QCOMPARE(list->GetCount(), 0);
            QCOMPARE(render(doc.get(), 0), before);
        }
    }

    // Removing and replacing watermarks of the document; positions follow the changes made.
    void removeAndReplace_data() { formats_data(); }
    void removeAndReplace()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 3);
        QVERIFY(doc);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        Placement p;
        p.pages = {1};
        auto first = textWatermark(m_factory.get(), QStringLiteral("One"), 20, Qt::black, p);
        p.pages = {0, 2};
        auto second = textWatermark(m_factory.get(), QStringLiteral("Two"), 20, Qt::black, p);
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(first.get())).get()));
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(second.get())).get()));
        QCOMPARE(list->GetCount(), 2);
        // "Two" was added last but starts on page 0, ahead of "One" on page 1, so an index in the
        // list says nothing about the order of adding.
        WatermarkPtr at0(list->GetAt(0));
        QCOMPARE(textOf(at0.get()), QStringLiteral("Two")); // ordered by first page
        // Remove() wants a watermark obtained from GetAt(). The description passed to Add() stays
        // a separate object, and asking to remove it gives a null change.
        QVERIFY(!PdfAutoPtr<IPDFWatermarkChange>(list->Remove(first.get()))); // not one of the document's

        p.pages = {2};
        auto third = textWatermark(m_factory.get(), QStringLiteral("Three"), 20, Qt::black, p);
        PdfAutoPtr<WatermarkSet> old(new WatermarkSet(std::vector<IPDFWatermark*>{at0.get()}));
        PdfAutoPtr<IPDFWatermarkChange> replace(list->Replace(third.get(), old.get()));
        QVERIFY(apply(replace.get()));
        // One watermark left and one came, so the count stays at 2. "Three" sits on page 2 and is
        // listed after "One", though the watermark it replaced was first.
        QCOMPARE(list->GetCount(), 2);
        WatermarkPtr one(list->GetAt(0));
        WatermarkPtr three(list->GetAt(1));
        QCOMPARE(textOf(one.get()), QStringLiteral("One"));
        QCOMPARE(textOf(three.get()), QStringLiteral("Three"));
        PdfAutoPtr<IPDFWatermarkChange> remove(list->Remove(one.get()));
        QVERIFY(apply(remove.get()));
        QCOMPARE(list->GetCount(), 1);
        // Taken back latest first. After both, "Two" has returned with its two pages and is first
        // in the list again.
        QVERIFY(remove->Undo(nullptr));
        QVERIFY(replace->Undo(nullptr));
        QCOMPARE(list->GetCount(), 2);
        WatermarkPtr again(list->GetAt(0));
        QCOMPARE(textOf(again.get()), QStringLiteral("Two"));
        QCOMPARE(pagesOf(again.get()), std::vector<long>({0, 2}));
    }

    // The preview draws pending watermarks and leaves out those being taken away.
    void previewWithChanges_data() { formats_data(); }
    void previewWithChanges()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 1);
        QVERIFY(doc);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        Placement p;
        p.scale = 2;
        p.vAlign = 3;
        p.hAlign = 0;
        p.pages = {0};
        auto stored = imageWatermark(m_factory.get(), doc.get(), redSquarePng(10), p);
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(stored.get())).get()));
        WatermarkPtr existing(list->GetAt(0));
        // The stored square lies in the top left corner and the pending one in the bottom right,
        // so the place of the red tells which of them was drawn.
        p.vAlign = 4;
        p.hAlign = 2;
        auto pending = imageWatermark(m_factory.get(), doc.get(), redSquarePng(10), p);
        PdfAutoPtr<WatermarkSet> draw(new WatermarkSet(std::vector<IPDFWatermark*>{pending.get()}));
        PdfAutoPtr<WatermarkSet> leave(new WatermarkSet(std::vector<IPDFWatermark*>{existing.get()}));

        auto page = pageOf(doc.get(), 0);
        PdfAutoPtr<IPDFRenderer> renderer(m_factory->GetRenderer());
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, 200, 200, 0));
        // White first, because the renderer draws over what the bitmap holds and redArea() needs a
        // known ground.
        bitmap->Fill(0xFFFFFFFF);
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        // The first set is drawn in addition to the page and the second is left out of it; the
        // display matrix maps the page to the 200 x 200 bitmap unturned.
        QVERIFY(list->RenderPageWithChanges(renderer.get(), device.get(), 0, page.get(),
                                            page->GetDisplayMatrix(0, 0, 200, 200, 0), draw.get(), leave.get(), false));
        // This QImage merely wraps the engine's buffer, whose rows are GetPitch() bytes apart.
        // copy() gives it pixels of its own that do not depend on the bitmap.
        const QImage shown = QImage(bitmap->GetBuffer(), 200, 200, bitmap->GetPitch(), QImage::Format_RGB32).copy();
        // 200 - 20 = 180 on both axes. Had the stored square been drawn as well, the area would
        // begin at 0, 0.
        QCOMPARE(redArea(shown), QRect(180, 180, 20, 20));

        // The identity matrix keeps one pixel per point, so the preview is as wide as the page,
        // 200 pixels.
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        PdfAutoPtr<IPDFBitmap> preview(list->RenderPreview(page.get(), identity, pending.get(), nullptr));
        QVERIFY(preview);
        QCOMPARE(preview->GetWidth(), 200);
        const QImage both =
            QImage(preview->GetBuffer(), 200, 200, preview->GetPitch(), QImage::Format_RGB32).copy();
        // Nothing is left out this time, so both squares are drawn; the rectangle around one at 0,
        // 0 and one at 180, 180 is the whole page.
        QCOMPARE(redArea(both), QRect(0, 0, 200, 200));
        // The document itself is unchanged by either.
        QCOMPARE(redArea(render(doc.get(), 0)), QRect(0, 0, 20, 20));
    }

    // The picture of a picture watermark comes back decoded, also from the saved document.
    void pictureDecoded_data() { formats_data(); }
    void pictureDecoded()
    {
        QFETCH(QByteArray, format);
        auto doc = document(format, 1);
        QVERIFY(doc);
        QImage picture(4, 3, QImage::Format_ARGB32);
        // Half transparent and with three different colour values, so swapped channels, lost alpha
        // or multiplied colours would each show in the bytes below.
        picture.fill(QColor(0, 128, 255, 128));
        Placement p;
        p.pages = {0};
        auto w = imageWatermark(m_factory.get(), doc.get(), pngOf(picture), p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(w.get())).get()));
        auto reopened = open(save(doc.get()));
        QVERIFY(reopened);
        PdfAutoPtr<IPDFWatermarks> back(reopened->GetWatermarks());
        QCOMPARE(back->GetCount(), 1);
        WatermarkPtr r(back->GetAt(0));
        PdfAutoPtr<IPDFWatermarkContent> content(r->GetContent());
        QCOMPARE(content->GetType(), 2);
        // The picture is reachable in two ways: as the image object of the content, and decoded to
        // pixels through the watermark's own GetImage().
        PdfAutoPtr<IPDFImage> image(content->GetImage());
        QVERIFY(image);
        QCOMPARE(image->GetWidth(), 4);
        PdfAutoPtr<IPDFBitmap> bitmap(r->GetImage());
        QVERIFY(bitmap);
        QCOMPARE(bitmap->GetFormat(), 544);
        QCOMPARE(QList<int>({bitmap->GetWidth(), bitmap->GetHeight()}), QList<int>({4, 3}));
        const uint8_t* px = bitmap->GetBuffer();
        // The bytes of a pixel run blue, green, red, alpha. The colour is not multiplied by the
        // alpha: blue stays near 255, where multiplying by 128 / 255 would give 128. The tolerance
        // of 2 leaves room for rounding.
        QVERIFY(qAbs(px[0] - 255) <= 2 && qAbs(px[1] - 128) <= 2 && px[2] <= 2 && qAbs(px[3] - 128) <= 2);
    }

    // Files of other writers: a forged mark with a damaged description lists as an empty text
    // that removes cleanly; a content stream only looks like one.
    void forgedMarkIsAnEmptyText_data()
    {
        // The value written after /KestrumWatermark in the form object of the test's PDF.
        QTest::addColumn<QByteArray>("marker");
        QTest::newRow("no description") << QByteArray("<< /Key (x1) >>");
        // The escapes put real line breaks into the PDF string, so the description starts in a
        // readable form and then breaks at a scale that is not a number.
        QTest::newRow("garbage description") << QByteArray("<< /Key (x2) /Description (watermark 1\nkind=0\nscale=zz) >>");
        QTest::newRow("not a dictionary") << QByteArray("42");
    }
    void forgedMarkIsAnEmptyText()
    {
        QFETCH(QByteArray, marker);
        const QByteArray text = "BT /F1 12 Tf 20 100 Td (Original) Tj ET";
        const QByteArray forged = "q /KWm9 Do Q";
        // The page draws two streams: object 4 with its own text, and object 5, which carries the
        // mark and draws the form in object 6. /KestrumName repeats the name that the stream draws
        // and that the page's resources list.
        const QByteArray pdf = pdfFromObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] /Resources << /Font << /F1 "
             "7 0 R >> /XObject << /KWm9 6 0 R >> >> >>",
             "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
             "<< /Length " + QByteArray::number(forged.size()) + " /KestrumWatermark 6 0 R /KestrumName /KWm9 >>\nstream\n" +
                 forged + "\nendstream",
             "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /KestrumWatermark " + marker +
                 " /Length 19 >>\nstream\n0 0 10 10 re f\n\nendstream",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
        auto doc = open(pdf);
        QVERIFY(doc);
        // The form fills 10 x 10 points at the bottom left of the page; with y counted down from
        // the top in the picture, that is row 190.
        const QRect formArea(0, 190, 10, 10);
        // Shows that the form is drawn to begin with, without which the 0 after the removal would
        // prove nothing.
        QVERIFY(inkPixels(render(doc.get(), 0), formArea) > 0);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QCOMPARE(list->GetCount(), 1);
        WatermarkPtr w(list->GetAt(0));
        PdfAutoPtr<IPDFWatermarkContent> content(w->GetContent());
        QVERIFY(content);
        QCOMPARE(content->GetType(), 0);
        QCOMPARE(textOf(w.get()), QString());
        QCOMPARE(pagesOf(w.get()), std::vector<long>({0}));
        PdfAutoPtr<IPDFWatermarkChange> remove(list->Remove(w.get()));
        QVERIFY(apply(remove.get()));
        QCOMPARE(list->GetCount(), 0);
        auto reopened = open(save(doc.get()));
        QVERIFY(reopened);
        PdfAutoPtr<IPDFWatermarks> back(reopened->GetWatermarks());
        QCOMPARE(back->GetCount(), 0);
        // Rendered from the saved and reopened file, so the stream must be gone from the bytes as
        // well as from the open document.
        const QImage after = render(reopened.get(), 0);
        QCOMPARE(inkPixels(after, formArea), 0);
        QVERIFY(inkPixels(after) > 0); // the page's own text stays
    }

    // A record of the engine's that names a layer of the page's content (its ID changed by
    // another writer, or forged) lists nothing to remove, and the content stays; the other
    // records still list and remove their own layers. A Background layer holding the page's
    // text in one PageBlock is content too: it does not draw the record's text. An underlined
    // record's layer holds its text and one underline under each line, nothing more: a block
    // that also draws another path is content, and so is one whose first underline became a
    // box in the text's colour or was stretched by its CTM to the page's height.
    void recordNamingAContentLayer_data()
    {
        // The value written into the first record, made of pairs "1:layer". Layer 2 holds the
        // page's own text, and %1 is replaced by the ID of the layer the engine made for that
        // record.
        QTest::addColumn<QByteArray>("pages");
        QTest::addColumn<bool>("inBlock");
        QTest::addColumn<QByteArray>("ownLayer"); // what the first record's own layer is given
        QTest::newRow("the text layer") << QByteArray("1:2") << false << QByteArray();
        QTest::newRow("its own layer, then the text layer") << QByteArray("1:%1 1:2") << false << QByteArray();
        QTest::newRow("text in one PageBlock of a Background layer") << QByteArray("1:2") << true << QByteArray();
        QTest::newRow("underlined text's block holding another path") << QByteArray("1:%1") << false
                                                                       << QByteArray("another path");
        QTest::newRow("229 x 158 box for an underline") << QByteArray("1:%1") << false << QByteArray("box");
        QTest::newRow("underline as tall as the page") << QByteArray("1:%1") << false << QByteArray("tall");
    }
    void recordNamingAContentLayer()
    {
        QFETCH(QByteArray, pages);
        QFETCH(bool, inBlock);
        QFETCH(QByteArray, ownLayer);
        // The rows with an ownLayer leave the record as it was and change the layer it names; the
        // other rows change what the record names.
        const bool underlined = !ownLayer.isEmpty();
        // Underlined texts of two lines: two underlines each.
        const QString line2 = underlined ? QStringLiteral("\nTwo") : QString();
        auto doc = open(readFile(fixture("ofd/helloworld.ofd")));
        QVERIFY(doc);
        {
            PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
            Placement p;
            p.pages = {0};
            for (const QString& text : {QStringLiteral("Forged"), QStringLiteral("Kept")}) {
                auto w = textWatermark(m_factory.get(), text + line2, 20, Qt::black, p, underlined ? 1 : 0);
                QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(w.get())).get()));
            }
            QCOMPARE(list->GetCount(), 2);
        }
        QMap<QString, QByteArray> files = zipEntries(save(doc.get()));
        // The first record of the engine's extension names the page's text layer.
        QString extensionsName;
        // The entry is found by what it holds, so the test does not depend on the name the engine
        // gives the file.
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.value().contains("WatermarkPages:"))
                extensionsName = it.key();
        QVERIFY(!extensionsName.isEmpty());
        // This and page below are references into the map, so the edits reach the entries that
        // zipArchive() packs later. Adding the page's entry does not move this one.
        QByteArray& extensions = files[extensionsName];
        // Group 1 keeps the opening tag, group 2 takes the layer's ID, and the closing < makes
        // sure the record names a single layer. The first match is the record of "Forged", which
        // was added first.
        const QRegularExpression record(QStringLiteral("(Name=\"WatermarkPages:[^\"]*\">)1:(\\d+)<"));
        const QRegularExpressionMatch first = record.match(QString::fromUtf8(extensions));
        QVERIFY(first.hasMatch());
        // If the engine's layer has the ID 95, "1:%1 1:2" becomes "1:95 1:2", while "1:%1" gives
        // back the record as it was.
        const QByteArray crafted = QByteArray(pages).replace("%1", first.captured(2).toUtf8());
        extensions.replace(first.captured(0).toUtf8(), first.captured(1).toUtf8() + crafted + "<");
        QByteArray textLayer = "<ofd:Layer ID=\"2\"><ofd:TextObject ID=\"4\"";
        QByteArray& page = files["Doc_0/Pages/Page_0/Content.xml"];
        QVERIFY(page.contains(textLayer));
        if (inBlock) {
            // The closing tag goes in before the opening one is put in place: the opening tag
            // stands earlier in the page and would shift the position found here.
            const int end = page.indexOf("</ofd:Layer>", page.indexOf(textLayer));
            page.insert(end, "</ofd:PageBlock>");
            // textLayer takes the new form too, because the saved page is searched for it at the
            // end.
            textLayer = "<ofd:Layer ID=\"2\" Type=\"Background\"><ofd:PageBlock ID=\"90\"><ofd:TextObject ID=\"4\"";
            page.replace("<ofd:Layer ID=\"2\"><ofd:TextObject ID=\"4\"", textLayer);
        }
        // Another path in the block of the first record's own layer, after its underlines.
        const QByteArray otherPath = "<ofd:PathObject ID=\"991\" Boundary=\"10 10 20 20\" Fill=\"true\" Stroke=\"false\">"
                                     "<ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 0 0 L 20 0 L 20 1 L 0 1 C"
                                     "</ofd:AbbreviatedData></ofd:PathObject>";
        QByteArray stays = "<ofd:PathObject ID=\"991\""; // what the page keeps of the changed layer
        if (underlined) {
            const int layer = page.indexOf("<ofd:Layer ID=\"" + first.captured(2).toUtf8() + "\"");
            QVERIFY(layer >= 0);
            // Two lines of text give two underlines. The edits below rely on the layer's first
            // path being one of them.
            QCOMPARE(page.mid(layer, page.indexOf("</ofd:Layer>", layer) - layer).count("<ofd:PathObject"), 2);
            const int from = page.indexOf("<ofd:PathObject", layer);
            const QByteArray end = "</ofd:PathObject>";
            // Includes the closing tag, so from and to enclose one whole path object that can be
            // edited on its own and put back.
            const int to = page.indexOf(end, from) + end.size();
            QString underline = QString::fromUtf8(page.mid(from, to - from));
            if (ownLayer == "another path") {
                // Placed at the end of the block, behind the two genuine underlines, which stay as
                // they were.
                page.insert(page.indexOf("</ofd:PageBlock>", layer), otherPath);
            } else if (ownLayer == "box") {
                // In the text's colour and opacity, where the underline was.
                underline.replace(QRegularExpression(QStringLiteral("CTM=\"[^\"]*\"")),
                                  QStringLiteral("CTM=\"1 0 0 1 0 0\""));
                // With the matrix set to identity the path's own numbers are its size, so the thin
                // underline turns into a filled box of 229 x 158.
                underline.replace(QRegularExpression(QStringLiteral(">[^<]*</ofd:AbbreviatedData>")),
                                  QStringLiteral(">M 0 0 L 229 0 L 229 158 L 0 158 C</ofd:AbbreviatedData>"));
                // The box has no ID known in advance, so its path data is what the saved page is
                // searched for.
                stays = "M 0 0 L 229 0 L 229 158 L 0 158 C";
            } else {
                // Its band stretched down to the page's height (297 mm).
                const QRegularExpressionMatch ctm =
                    QRegularExpression(QStringLiteral("CTM=\"(\\S+) 0 0 (\\S+) (\\S+) (\\S+)\"")).match(underline);
                // The underline is a four-cornered band: the first group is the y of its first
                // corner, the second the y of its third, which lies on the opposite edge. The
                // pattern for the matrix above accepts just an unturned one, with zeros in the
                // middle.
                const QRegularExpressionMatch band = QRegularExpression(
                    QStringLiteral(">M \\S+ (\\S+) L \\S+ \\S+ L \\S+ (\\S+) L")).match(underline);
                QVERIFY2(ctm.hasMatch() && band.hasMatch(), qPrintable(underline));
                const double top = band.captured(1).toDouble();
                // Scale and shift are chosen so that the band runs from 0 to 297. With edges at 5
                // and 6, d is 297 and the shift -5 * 297 = -1485, so 5 maps to 0 and 6 to 297. The
                // horizontal scale and shift are kept, so the width gives nothing away.
                const double d = 297 / (band.captured(2).toDouble() - top);
                const QString tall = QStringLiteral("CTM=\"%1 0 0 %2 %3 %4\"")
                                         .arg(ctm.captured(1), QString::number(d), ctm.captured(3),
                                              QString::number(-top * d));
                underline.replace(ctm.captured(0), tall);
                stays = tall.toUtf8();
            }
            // In the "another path" case the page was already changed by the insertion, and the
            // underline has no edit to put back.
            if (ownLayer != "another path")
                page.replace(from, to - from, underline.toUtf8());
        }

        auto crafty = open(zipArchive(files));
        QVERIFY(crafty);
        PdfAutoPtr<IPDFWatermarks> list(crafty->GetWatermarks());
        QVERIFY(list->Load(nullptr));
        // Two records are in the file, but the changed one names something the engine does not
        // accept as its own drawing and is passed over without failing Load().
        QCOMPARE(list->GetCount(), 1);
        WatermarkPtr kept(list->GetAt(0));
        QCOMPARE(textOf(kept.get()), QStringLiteral("Kept") + line2);
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Remove(kept.get())).get()));
        QCOMPARE(list->GetCount(), 0);
        const QMap<QString, QByteArray> saved = zipEntries(save(crafty.get()));
        const QByteArray content = saved.value("Doc_0/Pages/Page_0/Content.xml");
        // The message prints the page's XML, as the layer is compared as text and a failure could
        // not be understood without it.
        QVERIFY2(content.contains(textLayer), content.constData());
        QVERIFY(content.contains("你好呀"));
        QVERIFY(!underlined || content.contains(stays));
        // The watermark removed took only its own layer; the text layer and the layer the
        // unlisted record drew in stay.
        QCOMPARE(content.count("<ofd:Layer"), 2);
    }

    // The underlines the engine draws are its own at every size, turn and scale: the watermark
    // lists after saving and removal takes its whole layer. A line holds a character of a
    // substitute face (a text object of its own).
    void ownUnderlinesAreRecognised_data()
    {
        // Sizes, turns and scales from small to extreme, because the engine recognises an
        // underline by its shape and place, and rounding in the saved numbers weighs differently
        // in each row. Size 0 lets the scale decide the size.
        QTest::addColumn<float>("size");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<float>("scale");
        QTest::newRow("5 pt") << 5.f << 0 << 1.f;
        QTest::newRow("size of the scale, turned 45") << 0.f << 45 << -0.5f;
        QTest::newRow("800 pt at a twentieth, turned -90") << 800.f << -90 << 0.05f;
        QTest::newRow("1600 pt, upside down") << 1600.f << 180 << 1.f;
        QTest::newRow("36 pt tripled, turned 30") << 36.f << 30 << 3.f;
    }
    void ownUnderlinesAreRecognised()
    {
        QFETCH(float, size);
        QFETCH(int, rotation);
        QFETCH(float, scale);
        auto doc = document("ofd", 1);
        QVERIFY(doc);
        Placement p;
        p.rotation = rotation;
        p.scale = scale;
        p.pages = {0};
        const QString text = QStringLiteral("Ab 文字\nSecond line");
        {
            PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
            auto w = textWatermark(m_factory.get(), text, size, QColor(0, 0, 200), p, 1);
            QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(w.get())).get()));
        }
        auto reopened = open(save(doc.get()));
        QVERIFY(reopened);
        // Saved again from the reopened document before anything is removed, so before and after
        // come from the same document and differ by the removal alone.
        const QByteArray before = zipEntries(save(reopened.get())).value("Doc_0/Pages/Page_0/Content.xml");
        // One underline for each of the two lines, even though the first line is split into
        // several text objects. The page has no other paths, so the count after removal can be 0.
        QCOMPARE(before.count("<ofd:PathObject"), 2);
        PdfAutoPtr<IPDFWatermarks> list(reopened->GetWatermarks());
        QVERIFY(list->Load(nullptr));
        QCOMPARE(list->GetCount(), 1);
        WatermarkPtr w(list->GetAt(0));
        // The text comes back whole, with its line break and in its original order, although it is
        // drawn in pieces.
        QCOMPARE(textOf(w.get()), text);
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Remove(w.get())).get()));
        const QByteArray after = zipEntries(save(reopened.get())).value("Doc_0/Pages/Page_0/Content.xml");
        QCOMPARE(after.count("<ofd:PathObject"), 0);
        // Exactly one layer fewer: the watermark's own layer goes as a whole, not just its
        // contents, and the layers of the page remain.
        QCOMPARE(after.count("<ofd:Layer"), before.count("<ofd:Layer") - 1);
    }

    void foreignOfdWatermarkIsNotListed()
    {
        auto doc = open(readFile(fixture("ofd/AddWatermarkAnnot.ofd")));
        QVERIFY(doc);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        // Having nothing to list is not a failure: Load() still succeeds and the count is 0.
        QVERIFY(list->Load(nullptr));
        QCOMPARE(list->GetCount(), 0);
    }
};

// Drawing into a QImage needs no window system, so a core application is enough and the tests run
// without a display. The moc file is included because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestEngineWatermarks)
#include "tst_engine_watermarks.moc"
