// Page annotations of both formats through the engine's interfaces: every subtype set, saved
// and read back; program-drawn appearances; the annotation list's positions.
#include "AnnotTestSupport.h"
#include "ZipTestReader.h"

#include <kestrum/annot-index.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

const PdfRectF kRect = {100, 500, 260, 620}; // left, right, bottom, top
const QVector<QPointF> kQuads = {{110, 610}, {250, 610}, {110, 590}, {250, 590},
                                 {110, 580}, {200, 580}, {110, 560}, {200, 560}};
const QVector<QPointF> kVertices = {{120, 520}, {240, 600}, {250, 510}, {180, 505}};
const QVector<QVector<QPointF>> kInk = {{{120, 520}, {130, 540}, {150, 530}}, {}, {{200, 600}, {210, 590}}};

// Page 1 at (50, 700), zoom 1.5.
class TestDestination : public CPdfUnknown<IPDFDestination> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    IPDFByteString* GetName() override { return nullptr; }
    int GetFitType() override { return 1; }
    int64_t GetPageIndex() override { return 1; }
    float GetLeft() override { return 50; }
    float GetTop() override { return 700; }
    float GetRight() override { return 0; }
    float GetBottom() override { return 0; }
    float GetZoom() override { return 1.5f; }
};

void compareColor(IPDFColor* color, float r, float g, float b)
{
    const QVector<float> c = components(color);
    QCOMPARE(c.size(), 3);
    QVERIFY2(qAbs(c[0] - r) < 0.005f && qAbs(c[1] - g) < 0.005f && qAbs(c[2] - b) < 0.005f, "colour differs");
}

void comparePoints(const QVector<QPointF>& actual, const QVector<QPointF>& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        QVERIFY2(qAbs(actual[i].x() - expected[i].x()) < 0.01 && qAbs(actual[i].y() - expected[i].y()) < 0.01,
                 qPrintable(QStringLiteral("point %1 differs").arg(i)));
}

bool near(float a, float b)
{
    return qAbs(a - b) < 0.01f;
}

// Border colour, dashed style of width 2 and the effect.
void setBorder(IPDFAPBorder* border, int effect, int intensity)
{
    border->SetColor(rgb(0, 0, 1).get());
    PdfAutoPtr<IPDFAPBorderStyle> style(border->GetBorderStyle());
    style->SetWidth(2);
    style->SetStyleKind(1);
    style->SetDashes(ints({3, 2}).get());
    border->SetBorderStyle(style.get());
    PdfAutoPtr<IPDFAPBorderEffect> fx(border->GetBorderEffect());
    fx->SetEffectKind(effect);
    fx->SetEffectIntensity(intensity);
    border->SetBorderEffect(fx.get());
}

void checkBorder(IPDFAPBorder* border, int effect, int intensity)
{
    QVERIFY(border);
    compareColor(border->GetColor(), 0, 0, 1);
    PdfAutoPtr<IPDFAPBorderStyle> style(border->GetBorderStyle());
    QVERIFY(near(style->GetWidth(), 2));
    QCOMPARE(style->GetStyleKind(), 1);
    QCOMPARE(toInts(style->GetDashes()), QVector<int>({3, 2}));
    PdfAutoPtr<IPDFAPBorderEffect> fx(border->GetBorderEffect());
    QCOMPARE(fx->GetEffectKind(), effect);
    QCOMPARE(fx->GetEffectIntensity(), intensity);
}

// Rich text of a text annotation through the engine's text layout.
void writeRichText(IPDFFactory* factory, IPDFAnnot* annot);
void checkRichText(IPDFFactory* factory, IPDFAnnot* annot);

void setTyped(IPDFAP* ap, int subtype)
{
    switch (subtype) {
    case 13: case 14: case 15: case 16: {
        auto* m = dynamic_cast<IPDFAPTextMarkup*>(ap);
        QVERIFY(m);
        m->SetQuadPoints(points(kQuads).get());
        m->SetColor(rgb(1, 1, 0).get());
        break;
    }
    case 18: {
        auto* c = dynamic_cast<IPDFAPCaret*>(ap);
        QVERIFY(c);
        c->SetColor(rgb(1, 0, 1).get());
        break;
    }
    case 6: case 7: {
        auto* l = dynamic_cast<IPDFAPLine*>(ap);
        QVERIFY(l);
        setBorder(PdfAutoPtr<IPDFAPBorder>(l->GetBorder()).get(), 1, 0);
        l->SetFillColor(rgb(0, 1, 0).get());
        l->SetLinePoints({110, 270, 490, 610});
        l->SetLineEndings(2 | uint64_t(4) << 32);
        break;
    }
    case 10: case 12: {
        auto* p = dynamic_cast<IPDFAPPolygon*>(ap);
        QVERIFY(p);
        setBorder(PdfAutoPtr<IPDFAPBorder>(p->GetBorder()).get(), 0, 2);
        p->SetFillColor(rgb(0, 1, 0).get());
        p->SetVertices(points(kVertices).get());
        break;
    }
    case 11: {
        auto* p = dynamic_cast<IPDFAPPolyLine*>(ap);
        QVERIFY(p);
        setBorder(PdfAutoPtr<IPDFAPBorder>(p->GetBorder()).get(), 1, 0);
        p->SetVertices(points(kVertices).get());
        p->SetLineEndings(8 | uint64_t(1) << 32);
        break;
    }
    case 8: case 9: {
        auto* r = dynamic_cast<IPDFAPRegion*>(ap);
        QVERIFY(r);
        setBorder(PdfAutoPtr<IPDFAPBorder>(r->GetBorder()).get(), 0, 1);
        r->SetFillColor(rgb(0, 1, 0).get());
        r->SetMargins({1, 2, 3, 4});
        break;
    }
    case 20: {
        auto* ink = dynamic_cast<IPDFAPInk*>(ap);
        QVERIFY(ink);
        ink->SetColor(rgb(1, 0, 0).get());
        ink->SetInkList(inkList(kInk).get());
        PdfAutoPtr<IPDFAPBorderStyle> style(ink->GetBorderStyle());
        style->SetWidth(3);
        ink->SetBorderStyle(style.get());
        break;
    }
    case 2: {
        auto* link = dynamic_cast<IPDFAPLink*>(ap);
        QVERIFY(link);
        link->SetHighlightMode(2);
        link->SetQuadPoints(points(kQuads.mid(0, 4)).get());
        setBorder(PdfAutoPtr<IPDFAPBorder>(link->GetBorder()).get(), 1, 0);
        break;
    }
    case 17: {
        auto* s = dynamic_cast<IPDFAPStamp*>(ap);
        QVERIFY(s);
        s->SetColor(rgb(1, 0, 0).get());
        s->SetStampName(PdfAutoPtr<IPDFByteString>(new ByteText("已批准")).get());
        break;
    }
    case 3: case 4: {
        auto* t = dynamic_cast<IPDFAPFreeText*>(ap);
        QVERIFY(t);
        setBorder(PdfAutoPtr<IPDFAPBorder>(t->GetBorder()).get(), 0, 1);
        t->GetTextStyle()->SetFillColor(rgb(1, 1, 0.5f).get());
        break;
    }
    case 5:
        QVERIFY(dynamic_cast<IPDFAPWriter*>(ap));
        break;
    default:
        QVERIFY(!ap);
    }
}

void checkTyped(IPDFAP* ap, int subtype)
{
    switch (subtype) {
    case 13: case 14: case 15: case 16: {
        auto* m = dynamic_cast<IPDFAPTextMarkup*>(ap);
        QVERIFY(m);
        comparePoints(toPoints(m->GetQuadPoints()), kQuads);
        compareColor(m->GetColor(), 1, 1, 0);
        break;
    }
    case 18:
        compareColor(dynamic_cast<IPDFAPCaret*>(ap)->GetColor(), 1, 0, 1);
        break;
    case 6: case 7: {
        auto* l = dynamic_cast<IPDFAPLine*>(ap);
        QVERIFY(l);
        checkBorder(PdfAutoPtr<IPDFAPBorder>(l->GetBorder()).get(), 1, 0);
        compareColor(l->GetFillColor(), 0, 1, 0);
        const PdfLineF line = l->GetLinePoints();
        QVERIFY(near(line.x1, 110) && near(line.y1, 270) && near(line.x2, 490) && near(line.y2, 610));
        QCOMPARE(l->GetLineEndings(), 2 | uint64_t(4) << 32);
        break;
    }
    case 10: case 12: {
        auto* p = dynamic_cast<IPDFAPPolygon*>(ap);
        QVERIFY(p);
        checkBorder(PdfAutoPtr<IPDFAPBorder>(p->GetBorder()).get(), 0, 2);
        compareColor(p->GetFillColor(), 0, 1, 0);
        comparePoints(toPoints(p->GetVertices()), kVertices);
        break;
    }
    case 11: {
        auto* p = dynamic_cast<IPDFAPPolyLine*>(ap);
        QVERIFY(p);
        checkBorder(PdfAutoPtr<IPDFAPBorder>(p->GetBorder()).get(), 1, 0);
        comparePoints(toPoints(p->GetVertices()), kVertices);
        QCOMPARE(p->GetLineEndings(), 8 | uint64_t(1) << 32);
        break;
    }
    case 8: case 9: {
        auto* r = dynamic_cast<IPDFAPRegion*>(ap);
        QVERIFY(r);
        checkBorder(PdfAutoPtr<IPDFAPBorder>(r->GetBorder()).get(), 0, 1);
        compareColor(r->GetFillColor(), 0, 1, 0);
        const PdfMarginsF m = r->GetMargins();
        QVERIFY(near(m.left, 1) && near(m.bottom, 2) && near(m.right, 3) && near(m.top, 4));
        break;
    }
    case 20: {
        auto* ink = dynamic_cast<IPDFAPInk*>(ap);
        QVERIFY(ink);
        compareColor(ink->GetColor(), 1, 0, 0);
        const auto strokes = toInk(ink->GetInkList());
        QCOMPARE(strokes.size(), kInk.size());
        for (int i = 0; i < strokes.size(); ++i)
            comparePoints(strokes[i], kInk[i]);
        QVERIFY(near(PdfAutoPtr<IPDFAPBorderStyle>(ink->GetBorderStyle())->GetWidth(), 3));
        break;
    }
    case 2: {
        auto* link = dynamic_cast<IPDFAPLink*>(ap);
        QVERIFY(link);
        QCOMPARE(link->GetHighlightMode(), 2);
        comparePoints(toPoints(link->GetQuadPoints()), kQuads.mid(0, 4));
        checkBorder(PdfAutoPtr<IPDFAPBorder>(link->GetBorder()).get(), 1, 0);
        break;
    }
    case 17: {
        auto* s = dynamic_cast<IPDFAPStamp*>(ap);
        QVERIFY(s);
        compareColor(s->GetColor(), 1, 0, 0);
        QCOMPARE(toQString(s->GetStampName()), QStringLiteral("已批准"));
        break;
    }
    case 3: case 4: {
        auto* t = dynamic_cast<IPDFAPFreeText*>(ap);
        QVERIFY(t);
        checkBorder(PdfAutoPtr<IPDFAPBorder>(t->GetBorder()).get(), 0, 1);
        compareColor(t->GetTextStyle()->GetFillColor(), 1, 1, 0.5f);
        break;
    }
    default:
        break;
    }
}

// An appearance drawn as the program draws one: with shapes, a filled and a stroked rectangle
// inside the annotation rectangle; with lines of text, the text writer laying them out in the
// frame with the font of the family.
void drawInto(IPDFDocument* doc, IPDFAP* ap, bool shapes, const QString& family = QString(),
              const QStringList& lines = QStringList(), int kind = 0, int align = 1)
{
    PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
    PdfAutoPtr<IPDFAPStream> form(factory->CreateForm(ap->GetRect()));
    QVERIFY(form);
    PdfAutoPtr<IPDFContentBuilder> b(form->GetContentBuilder());
    b->SetAlpha(1, 1);
    if (shapes) {
        const float green[3] = {0, 0.5f, 0}, blue[3] = {0, 0, 1};
        b->SetFillColor(2, green, 3);
        b->DrawPath(2, rectPath(150, 300, 250, 400).get());
        b->SetStrokeColor(2, blue, 3);
        b->SetLineWidth(4);
        b->DrawPath(1, rectPath(300, 450, 450, 600).get());
        // A picture of 20 x 10 pixels, its top half blue, its bottom half red.
        QByteArray pixels;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                pixels += y < 5 ? QByteArray("\x00\x00\xff", 3) : QByteArray("\xff\x00\x00", 3);
        PdfAutoPtr<IPDFImageSource> source(factory->CreateImage());
        PdfAutoPtr<IPDFImage> image(source->Load(0, 2, memoryStream(pixels).get(), 20, 10));
        QVERIFY(image);
        b->DrawImage(image.get(), 150, 450, 100, 50);
    }
    PdfAutoPtr<IPDFTextWriter> writer(form->GetTextWriter());
    QVERIFY(writer);
    writer->SetLayoutParams(2, PdfAutoPtr<IPDFPageLayoutParams>(new TestLayoutParams).get(), nullptr);
    PdfAutoPtr<IPDFFontManager> fonts(factory->GetFontManager());
    PdfAutoPtr<IPDFFont> font(fonts->CreateFont(PdfAutoPtr<IPDFWideString>(new WideText(family)).get(), 0, 0, 0, 1));
    const PdfRectF r = ap->GetRect();
    const TPDFPoint<float> tl{r.left + 2, r.top - 2}, tr{r.right - 2, r.top - 2}, bl{r.left + 2, r.bottom + 2},
        br{r.right - 2, r.bottom + 2};
    IPDFTextBlock* raw = nullptr;
    QVERIFY(writer->CreateTextBlock(&raw, {1, 0, 0, -1, 0, 0}, tl, br, font.get(),
                                    PdfAutoPtr<IPDFWideString>(new WideText("")).get(), 12));
    PdfAutoPtr<IPDFTextBlock> block(raw);
    block->SetCorners(tl, tr, bl, br);
    TextRunAttributes run = {};
    run.tag = 0x33C;
    auto color = rgb(0.8f, 0, 0);
    run.fill = run.stroke = color.get();
    run.font = font.get();
    run.size = 16;
    run.boldItalic = kind;
    run.alignment = align;
    PdfAutoPtr<IPDFTextPosition> position(block->GetPositionAt(tl));
    QVERIFY(position->IsValid());
    for (int i = 0; i < lines.size(); ++i) {
        if (i)
            block->InsertLineBreak(position.get());
        block->InsertText(PdfAutoPtr<IPDFWideString>(new WideText(lines[i])).get(), position.get(), &run);
    }
    b->Finish();
    form->Commit();
    PdfAutoPtr<IPDFAPDictionary> dict(ap->GetAPDictionary());
    QVERIFY(PdfAutoPtr<IPDFUnknown>(dict->SetAppearance(0, form.get())));
}

bool drawAppearance(IPDFDocument* doc, IPDFAP* ap)
{
    drawInto(doc, ap, true);
    return !QTest::currentTestFailed();
}

// The drawing of the (only) annotation in saved bytes: the PDF content stream holding a fill
// colour, or the OFD Appearance element.
QByteArray drawing(const QByteArray& file, bool ofd)
{
    if (!ofd) {
        for (int at = file.indexOf("stream\n"); at >= 0; at = file.indexOf("stream\n", at + 1)) {
            const int end = file.indexOf("endstream", at);
            const QByteArray body = file.mid(at + 7, end - at - 7);
            if (body.contains(" rg\n"))
                return body;
        }
        return QByteArray();
    }
    const auto entries = zipEntries(file);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.key().endsWith("Annotation.xml"))
            continue;
        const int at = it.value().indexOf("<ofd:Appearance");
        const int end = it.value().indexOf("</ofd:Appearance>");
        if (at >= 0 && end > at)
            return it.value().mid(at, end - at);
    }
    return QByteArray();
}

} // namespace

class EngineAnnots : public FactoryTest {
    Q_OBJECT

private slots:
    void everySubtypeRoundTrips_data();
    void everySubtypeRoundTrips();
    void drawnFormSurvivesSave_data();
    void drawnFormSurvivesSave();
    void cjkTextBoxShowsInOtherReaders();
    void listPositionsAndReinsertion_data();
    void listPositionsAndReinsertion();
};

void EngineAnnots::everySubtypeRoundTrips_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<bool>("asPdf"); // the OFD saved as PDF
    for (bool ofd : {false, true})
        for (int subtype = 1; subtype <= 23; ++subtype)
            QTest::addRow("%s %d", ofd ? "ofd" : "pdf", subtype) << ofd << subtype << false;
    // Made on an OFD page, the kinds OFD has no Type of its own for are themselves in the PDF.
    for (int subtype : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 20})
        QTest::addRow("ofd %d as pdf", subtype) << true << subtype << true;
}

void EngineAnnots::everySubtypeRoundTrips()
{
    QFETCH(bool, ofd);
    QFETCH(int, subtype);
    QFETCH(bool, asPdf);
    static const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 19, 21, 23, 24};
    auto doc = open(ofd ? blankOfd() : blankPdf());
    QVERIFY(doc);
    auto list = pageAnnots(doc.get());
    QVERIFY(list);
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->AddAnnot(subtype));
    QVERIFY(it);
    PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
    QVERIFY(entry);
    QCOMPARE(entry->GetSubtype(), subtype);
    PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
    QCOMPARE(annot->GetKind(), kinds[subtype]);
    QVERIFY(!PdfAutoPtr<IPDFAP>(annot->GetAP())); // nothing drawn yet

    annot->SetFlags(4 | 8 | 32);
    // Quarter turns, however written; anything else is no turn.
    annot->SetRotation(-90);
    QCOMPARE(annot->GetRotation(), 270);
    annot->SetRotation(45);
    QCOMPARE(annot->GetRotation(), 270);
    annot->SetContents(PdfAutoPtr<IPDFWideString>(new WideText("第一行\nline two")).get());
    annot->SetModifiedDate(PdfAutoPtr<IPDFByteString>(new ByteText("D:20240102030405+08'00'")).get());
    PdfAutoPtr<IPDFAnnotMarkup> markup(annot->GetMarkup());
    QCOMPARE(bool(markup), subtype != 2);
    if (markup) {
        markup->SetAuthor(PdfAutoPtr<IPDFWideString>(new WideText("作者")).get());
        markup->SetSubject(PdfAutoPtr<IPDFWideString>(new WideText("Subject")).get());
        markup->SetCreationDate(PdfAutoPtr<IPDFByteString>(new ByteText("D:20230405060708Z")).get());
    }
    PdfAutoPtr<IPDFAP> typed(annot->GetTypedAP());
    setTyped(typed.get(), subtype);
    if (typed) {
        typed->SetRect(kRect);
        typed->SetOpacity(0.5f);
        QVERIFY(drawAppearance(doc.get(), typed.get()));
        QVERIFY(PdfAutoPtr<IPDFAP>(annot->GetAP()));
    }
    if (subtype == 3 || subtype == 4 || subtype == 5)
        writeRichText(m_factory.get(), annot.get());
    if (subtype == 2) {
        // A destination of its own, until actions take its place.
        auto* to = new TestDestination;
        QCOMPARE(annot->SetDestination(PdfAutoPtr<IPDFDestination>(to).get()), 1);
        PdfAutoPtr<IPDFDestination> dest(annot->GetDestination());
        QVERIFY(dest);
        QCOMPARE(dest->GetPageIndex(), int64_t(1));
        QCOMPARE(dest->GetFitType(), 1);
        QVERIFY(near(dest->GetTop(), 700));
        PdfAutoPtr<IPDFObjectFactory> objects(doc->GetObjectFactory());
        PdfAutoPtr<IPDFAction> go(objects->CreateAction(2));
        go->SetWebAddress(PdfAutoPtr<IPDFByteString>(new ByteText("https://example.org/a?b=1")).get());
        auto* actions = new CPdfReadOnlyCollectionImpl<IPDFActionList, std::vector<PdfAutoPtr<IPDFAction>>, IPDFActionGUID>;
        actions->items().push_back(go);
        annot->SetActions(PdfAutoPtr<IPDFActionList>(actions).get());
    }
    const int id = entry->GetId();

    const QByteArray bytes = asPdf ? savedAsPdf(doc.get()) : saved(doc.get());
    QVERIFY(!bytes.isEmpty());
    auto reopened = open(bytes);
    QVERIFY(reopened);
    const auto all = entries(pageAnnots(reopened.get()).get());
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0]->GetSubtype(), subtype);
    if (!asPdf)
        QCOMPARE(all[0]->GetId(), id);
    PdfAutoPtr<IPDFAnnot> back(all[0]->GetAnnot());
    QCOMPARE(back->GetKind(), kinds[subtype]);
    QCOMPARE(back->GetPageNumber(), 1);
    QCOMPARE(back->GetFlags(), 4 | 8 | 32);
    QCOMPARE(back->GetRotation(), 270);
    QCOMPARE(toQString(back->GetContents()), QStringLiteral("第一行\nline two"));
    QCOMPARE(toQString(back->GetModifiedDate()), QStringLiteral("D:20240102030405+08'00'"));
    PdfAutoPtr<IPDFAnnotMarkup> backMarkup(back->GetMarkup());
    QCOMPARE(bool(backMarkup), subtype != 2);
    if (backMarkup) {
        QCOMPARE(toQString(backMarkup->GetAuthor()), QStringLiteral("作者"));
        QCOMPARE(toQString(backMarkup->GetSubject()), QStringLiteral("Subject"));
        QCOMPARE(toQString(backMarkup->GetCreationDate()), QStringLiteral("D:20230405060708+00'00'"));
    }
    PdfAutoPtr<IPDFAP> backTyped(back->GetTypedAP());
    QCOMPARE(bool(backTyped), bool(typed));
    if (backTyped) {
        const PdfRectF r = backTyped->GetRect();
        QVERIFY(near(r.left, kRect.left) && near(r.right, kRect.right) && near(r.bottom, kRect.bottom) && near(r.top, kRect.top));
        QVERIFY(near(backTyped->GetOpacity(), 0.5f));
        checkTyped(backTyped.get(), subtype);
        QVERIFY(PdfAutoPtr<IPDFAP>(back->GetAP()));
    }
    if (subtype == 3 || subtype == 4 || subtype == 5)
        checkRichText(m_factory.get(), back.get());
    if (subtype == 2) {
        PdfAutoPtr<IPDFAction> action(back->GetAction());
        QVERIFY(action);
        QCOMPARE(action->GetType(), 2);
        QCOMPARE(toQString(action->GetURI()), QStringLiteral("https://example.org/a?b=1"));
        QVERIFY(!PdfAutoPtr<IPDFDestination>(back->GetDestination()));
    }
}

void EngineAnnots::drawnFormSurvivesSave_data()
{
    // Text boxes, and kinds MuPDF would draw itself if it were let.
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<int>("subtype");
    for (bool ofd : {false, true})
        for (int subtype : {3, 13, 20})
            QTest::addRow("%s %d", ofd ? "ofd" : "pdf", subtype) << ofd << subtype;
}

void EngineAnnots::drawnFormSurvivesSave()
{
    QFETCH(bool, ofd);
    QFETCH(int, subtype);
    auto doc = open(ofd ? blankOfd() : blankPdf());
    auto list = pageAnnots(doc.get());
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->AddAnnot(subtype));
    PdfAutoPtr<IPDFAnnot> annot(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot());
    PdfAutoPtr<IPDFAP> ap(annot->GetTypedAP());
    ap->SetRect(kRect);
    drawInto(doc.get(), ap.get(), true, "宋体", {"文本 text", "", "third line, long enough to break"}, 3, 3);
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
    const QImage before = renderPage(m_factory.get(), page.get(), 298);
    const QImage content = renderPage(m_factory.get(), page.get(), 298, 1);
    QVERIFY(inkPixels(before) > inkPixels(content) + 500);
    QCOMPARE(inkPixels(content), 0);

    const QByteArray first = saved(doc.get());
    auto reopened = open(first);
    QVERIFY(reopened);
    PdfAutoPtr<IPDFDocPage> again(PdfAutoPtr<IPDFDocPages>(reopened->GetPages())->GetPage(0));
    QCOMPARE(renderPage(m_factory.get(), again.get(), 298), before);
    // The drawing is stored as drawn and written back unchanged: nothing draws it anew.
    const QByteArray second = saved(reopened.get());
    const QByteArray drawn = drawing(first, ofd);
    QVERIFY(drawn.contains(ofd ? "FillColor" : "rg"));
    QCOMPARE(drawing(second, ofd), drawn);

    // The picture keeps its orientation: blue on top.
    const QImage shot = renderPage(m_factory.get(), again.get(), 595);
    QCOMPARE(shot.pixel(200, 842 - 490), qRgb(0, 0, 255));
    QCOMPARE(shot.pixel(200, 842 - 460), qRgb(255, 0, 0));

    // Taken into the other format, it shows the same drawing in the same place.
    auto other = open(ofd ? blankPdf() : blankOfd());
    auto otherList = pageAnnots(other.get());
    PdfAutoPtr<IPDFByteString> record(entries(pageAnnots(reopened.get()).get())[0]->Serialize());
    PdfAutoPtr<IPDFPageAnnotIterator> end(otherList->End());
    PdfAutoPtr<IPDFPageAnnotIterator> placed(
        otherList->ImportAnnot(end.get(), PdfAutoPtr<IPDFBuffer>(new TestBuffer(QByteArray(record->GetData(), record->GetLength()))).get()));
    QVERIFY(placed);
    PdfAutoPtr<IPDFDocPage> otherPage(PdfAutoPtr<IPDFDocPages>(other->GetPages())->GetPage(0));
    const QImage copy = renderPage(m_factory.get(), otherPage.get(), 595);
    QCOMPARE(copy.pixel(200, 842 - 490), qRgb(0, 0, 255));
    QCOMPARE(copy.pixel(200, 842 - 460), qRgb(255, 0, 0));
    QVERIFY(qAbs(inkPixels(copy) - inkPixels(shot)) < inkPixels(shot) / 10);

    // The installed form draws on its own, over its box.
    PdfAutoPtr<IPDFAnnot> installed(entries(pageAnnots(reopened.get()).get())[0]->GetAnnot());
    PdfAutoPtr<IPDFAPDictionary> dict(PdfAutoPtr<IPDFAP>(installed->GetAP())->GetAPDictionary());
    PdfAutoPtr<IPDFAPStream> stream(dict->GetAppearance(0));
    QVERIFY(stream);
    PdfAutoPtr<IPDFAPForm> form(stream->GetFormObject());
    form->Prepare();
    const PdfRectF box = form->GetBBox();
    QVERIFY(near(box.left, kRect.left) && near(box.top, kRect.top) && near(box.right, kRect.right));
    PdfAutoPtr<IPDFRenderer> renderer(m_factory->GetRenderer());
    PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(544, 400, 360, 0));
    bitmap->Fill(0x00FFFFFF);
    PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
    QVERIFY(renderer->RenderForm(form.get(), 0, device.get(), {1, 0, 0, -1, -kRect.left, kRect.top}, nullptr));
    const QImage alone(bitmap->GetBuffer(), 400, 360, bitmap->GetPitch(), QImage::Format_ARGB32);
    QCOMPARE(alone.pixel(100, 620 - 490), qRgb(0, 0, 255)); // the picture, page space to pixels
    QCOMPARE(qAlpha(alone.pixel(390, 350)), 0);

    // Drawn again on a page already shown: the page shows the new drawing.
    PdfAutoPtr<IPDFAnnot> shown(entries(pageAnnots(reopened.get()).get())[0]->GetAnnot());
    PdfAutoPtr<IPDFAP> shownAp(shown->GetTypedAP());
    drawInto(reopened.get(), shownAp.get(), false, "宋体", {"新"}, 0, 1);
    const QImage redrawn = renderPage(m_factory.get(), again.get(), 298);
    QVERIFY(inkPixels(redrawn) > 0);
    QVERIFY(inkPixels(redrawn) < inkPixels(before) / 4);
}

namespace {

// Runs a program to its end; its standard output.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

class Attribute : public CPdfUnknown<IPDFVariableTextAttribute> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    int GetAlignment() override { return 1; }
    int GetOptions() override { return 0x21; }
    IPDFColor* GetColor() override { return rgb(1, 0, 0).detach(); }
    float GetFontSize() override { return 14; }
    bool IsBold() override { return true; }
    bool IsItalic() override { return false; }
    IPDFWideString* GetFontName() override { return new WideText("宋体"); }
    int GetExtraOptions() override { return 0; }
    IPDFFont* GetFont() override { return nullptr; }
};

class Span : public CPdfUnknown<IPDFVariableTextSpan> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    IPDFVariableTextAttribute* GetAttribute() override { return new Attribute; }
    IPDFWideString* GetText() override { return new WideText("两行\n文字"); }
};

// A collection of one element (adopted).
template <class I, class E>
I* single(E* element)
{
    auto* c = new CPdfReadOnlyCollectionImpl<I, std::vector<PdfAutoPtr<E>>, VariableTextSpanGUID>;
    c->items().emplace_back(element);
    return c;
}

class Paragraph : public CPdfUnknown<IPDFVariableTextParagraph> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    IPDFReadOnlyCollection<IPDFVariableTextSpan*>* GetSpans() override
    {
        return single<IPDFReadOnlyCollection<IPDFVariableTextSpan*>, IPDFVariableTextSpan>(new Span);
    }
};

class Body : public CPdfUnknown<IPDFVariableTextBody> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    IPDFReadOnlyCollection<IPDFVariableTextParagraph*>* GetParagraphs() override
    {
        return single<IPDFReadOnlyCollection<IPDFVariableTextParagraph*>, IPDFVariableTextParagraph>(new Paragraph);
    }
};

void writeRichText(IPDFFactory* factory, IPDFAnnot* annot)
{
    PdfAutoPtr<IPDFTextLayout> layout(factory->CreateTextLayout());
    layout->ReadFromAnnot(annot);
    layout->SetDefaultAttribute(PdfAutoPtr<IPDFVariableTextAttribute>(new Attribute).get());
    layout->SetBody(PdfAutoPtr<IPDFVariableTextBody>(new Body).get());
    layout->WriteToAnnot(annot);
}

void checkRichText(IPDFFactory* factory, IPDFAnnot* annot)
{
    PdfAutoPtr<IPDFTextLayout> layout(factory->CreateTextLayout());
    layout->ReadFromAnnot(annot);
    PdfAutoPtr<IPDFVariableTextAttribute> a(layout->GetDefaultAttribute());
    QVERIFY(a);
    QCOMPARE(a->GetAlignment(), 1);
    QCOMPARE(a->GetOptions(), 0x21);
    compareColor(a->GetColor(), 1, 0, 0);
    QVERIFY(near(a->GetFontSize(), 14));
    QVERIFY(a->IsBold());
    QVERIFY(!a->IsItalic());
    QCOMPARE(toQString(a->GetFontName()), QStringLiteral("宋体"));
    PdfAutoPtr<IPDFVariableTextBody> body(layout->GetBody());
    QVERIFY(body);
    PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextParagraph*>> paragraphs(body->GetParagraphs());
    QCOMPARE(paragraphs->GetCount(), 1);
    PdfAutoPtr<IPDFIterator<IPDFVariableTextParagraph*>> p(paragraphs->Begin());
    QVERIFY(p->MoveNext());
    PdfAutoPtr<IPDFVariableTextParagraph> paragraph(p->Current());
    PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextSpan*>> spans(paragraph->GetSpans());
    QCOMPARE(spans->GetCount(), 1);
    PdfAutoPtr<IPDFIterator<IPDFVariableTextSpan*>> s(spans->Begin());
    QVERIFY(s->MoveNext());
    PdfAutoPtr<IPDFVariableTextSpan> span(s->Current());
    QCOMPARE(toQString(span->GetText()), QStringLiteral("两行\n文字"));
}

} // namespace

void EngineAnnots::cjkTextBoxShowsInOtherReaders()
{
    const QString mutool = QStandardPaths::findExecutable("mutool");
    if (mutool.isEmpty())
        QSKIP("mutool is not installed (scripts/install-deps.sh installs it)");
    auto doc = open(blankPdf());
    auto list = pageAnnots(doc.get());
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->AddAnnot(3));
    PdfAutoPtr<IPDFAnnot> annot(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot());
    PdfAutoPtr<IPDFAP> ap(annot->GetTypedAP());
    ap->SetRect({100, 400, 500, 700});
    drawInto(doc.get(), ap.get(), false, "宋体", {"中文文本框", "第二行 Latin"}, 1, 1);
    const QString path = QDir::temp().filePath("cjk-text-box.pdf");
    QFile file(path);
    const QByteArray bytes = saved(doc.get());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // Its own process, which has only what the file holds for the text.
    const QString text = QString::fromUtf8(run(mutool, {"draw", "-F", "txt", "-o", "-", path}));
    QVERIFY2(text.contains("中文文本框") && text.contains("第二行"), qPrintable(text));
    const QString png = QDir::temp().filePath("cjk-text-box.png");
    run(mutool, {"draw", "-r", "72", "-o", png, path});
    const QImage image(png);
    QVERIFY(!image.isNull());
    // The text shows inside the box (page y 700 is 142 from the top of the 842-point page).
    QVERIFY(inkPixels(image, QRect(100, 142, 400, 60)) > 200);
    // Shown with a cut-down copy of the face kept in the file.
    QVERIFY(bytes.contains("/CIDFontType2") && bytes.contains("/FontFile2") && bytes.contains("/ToUnicode"));
    QVERIFY2(bytes.size() < 100000, qPrintable(QString::number(bytes.size())));
}

void EngineAnnots::listPositionsAndReinsertion_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

void EngineAnnots::listPositionsAndReinsertion()
{
    QFETCH(bool, ofd);
    auto doc = open(ofd ? blankOfd() : blankPdf());
    auto list = pageAnnots(doc.get());
    QVERIFY(list->IsEmpty());
    const PdfRectF rects[3] = {{100, 200, 100, 200}, {300, 400, 100, 200}, {100, 200, 300, 400}};
    QVector<int> ids;
    for (int i = 0; i < 3; ++i) {
        PdfAutoPtr<IPDFPageAnnotIterator> it(list->AddAnnot(8 + i % 2));
        PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
        ids << entry->GetId();
        PdfAutoPtr<IPDFAP> ap(PdfAutoPtr<IPDFAnnot>(entry->GetAnnot())->GetTypedAP());
        ap->SetRect(rects[i]);
        PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
        PdfAutoPtr<IPDFAPStream> form(factory->CreateForm(rects[i]));
        PdfAutoPtr<IPDFContentBuilder> b(form->GetContentBuilder());
        const float black[1] = {0};
        b->SetFillColor(1, black, 1);
        b->DrawPath(2, rectPath(rects[i].left, rects[i].bottom, rects[i].right, rects[i].top).get());
        form->Commit();
        PdfAutoPtr<IPDFUnknown>(PdfAutoPtr<IPDFAPDictionary>(ap->GetAPDictionary())->SetAppearance(0, form.get()));
    }
    auto idsOf = [](IPDFPageAnnots* l) {
        QVector<int> v;
        for (const auto& e : entries(l))
            v << e->GetId();
        return v;
    };
    QCOMPARE(idsOf(list.get()), ids);
    QCOMPARE(list->GetCount(), 3);
    // Found by any wrapper of the annotation: its position, and an iterator standing on it.
    auto positionOf = [](IPDFPageAnnots* l, IPDFPageAnnot* annot) {
        int index = -2;
        PdfAutoPtr<IPDFPageAnnotIterator> found(annotIndexOf(l)->FindAnnot(annot, &index));
        const PdfAutoPtr<IPDFPageAnnot> current(found ? found->Current() : nullptr);
        const int id = current ? current->GetId() : 0;
        return found && id != annot->GetId() ? -3 : index;
    };
    const auto all = entries(list.get());
    IPDFPageAnnotIndex* positions = annotIndexOf(list.get());
    QVERIFY(positions);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(positionOf(list.get(), all[i].get()), i);

    // Backwards from the end: top-most first; stepping back past the first leaves the list.
    PdfAutoPtr<IPDFPageAnnotIterator> back(list->End());
    QVector<int> backwards;
    while (back->MovePrevious())
        backwards << PdfAutoPtr<IPDFPageAnnot>(back->Current())->GetId();
    QCOMPARE(backwards, QVector<int>({ids[2], ids[1], ids[0]}));
    QVERIFY(!back->MovePrevious());

    // Remove the middle one; the iterator standing on it steps to what followed it.
    PdfAutoPtr<IPDFPageAnnotIterator> at(list->Begin());
    QVERIFY(at->MoveNext() && at->MoveNext());
    PdfAutoPtr<IPDFPageAnnot> middle(at->Current());
    QVERIFY(list->RemoveAnnot(at.get()));
    QVERIFY(!list->RemoveAnnot(at.get()));
    QCOMPARE(idsOf(list.get()), QVector<int>({ids[0], ids[2]}));
    QCOMPARE(positionOf(list.get(), middle.get()), -1);
    QCOMPARE(positionOf(list.get(), all[2].get()), 1);
    QCOMPARE(PdfAutoPtr<IPDFPageAnnot>(PdfAutoPtr<IPDFPageAnnotIterator>(positions->AnnotAt(1))->Current())->GetId(), ids[2]);
    QVERIFY(!PdfAutoPtr<IPDFPageAnnotIterator>(positions->AnnotAt(2))->Current());
    QCOMPARE(middle->GetSubtype(), 9);
    PdfAutoPtr<IPDFAnnot> removed(middle->GetAnnot());
    removed->SetContents(PdfAutoPtr<IPDFWideString>(new WideText("kept while out")).get());
    PdfAutoPtr<IPDFPageAnnotIterator> next(at->Clone());
    QVERIFY(next->MoveNext());
    QCOMPARE(PdfAutoPtr<IPDFPageAnnot>(next->Current())->GetId(), ids[2]);
    PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
    const QRect middleArea(310, 842 - 190, 80, 80);
    QCOMPARE(inkPixels(renderPage(m_factory.get(), page.get(), 595), middleArea), 0);

    // Back in its place, with its id and what was set meanwhile; twice is refused.
    QVERIFY(PdfAutoPtr<IPDFUnknown>(list->InsertAnnot(next.get(), middle.get(), 0)));
    QVERIFY(!PdfAutoPtr<IPDFUnknown>(list->InsertAnnot(next.get(), middle.get(), 0)));
    QCOMPARE(idsOf(list.get()), ids);
    QCOMPARE(positionOf(list.get(), middle.get()), 1);
    QCOMPARE(positionOf(list.get(), all[2].get()), 2);
    // Past the end puts it on top.
    QVERIFY(list->RemoveAnnot(PdfAutoPtr<IPDFPageAnnotIterator>(positions->AnnotAt(0)).get()));
    QVERIFY(PdfAutoPtr<IPDFUnknown>(list->InsertAnnot(PdfAutoPtr<IPDFPageAnnotIterator>(positions->AnnotAt(7)).get(), all[0].get(), 0)));
    QCOMPARE(idsOf(list.get()), QVector<int>({ids[1], ids[2], ids[0]}));
    QVERIFY(list->RemoveAnnot(PdfAutoPtr<IPDFPageAnnotIterator>(positions->AnnotAt(2)).get()));
    QVERIFY(PdfAutoPtr<IPDFUnknown>(list->InsertAnnot(PdfAutoPtr<IPDFPageAnnotIterator>(positions->AnnotAt(0)).get(), all[0].get(), 0)));
    QCOMPARE(idsOf(list.get()), ids);
    QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 595), middleArea) > 5000);

    // Hidden annotations are not drawn.
    removed->SetFlags(removed->GetFlags() | 2);
    QCOMPARE(inkPixels(renderPage(m_factory.get(), page.get(), 595), middleArea), 0);
    removed->SetFlags(removed->GetFlags() & ~2);

    auto reopened = open(saved(doc.get()));
    auto again = pageAnnots(reopened.get());
    QCOMPARE(idsOf(again.get()), ids);
    // Another document's annotation with the same id is not this one.
    QCOMPARE(positionOf(again.get(), all[0].get()), -1);
    QCOMPARE(toQString(PdfAutoPtr<IPDFAnnot>(entries(again.get())[1]->GetAnnot())->GetContents()),
             QStringLiteral("kept while out"));

    // A closed document answers nothing.
    QVERIFY(doc->Close());
    QVERIFY(!PdfAutoPtr<IPDFPageAnnotIterator>(list->AddAnnot(8)));
    QCOMPARE(list->GetCount(), 0);
    QCOMPARE(positionOf(list.get(), all[0].get()), -1);
    QCOMPARE(middle->GetSubtype(), 0);
    QVERIFY(!PdfAutoPtr<IPDFByteString>(middle->Serialize()));
    QCOMPARE(removed->GetFlags(), 0);
}

QTEST_GUILESS_MAIN(EngineAnnots)
#include "tst_engine_annots.moc"
