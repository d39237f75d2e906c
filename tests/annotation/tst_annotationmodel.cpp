// Page annotations and the typed-annotation factory over engine documents of both formats:
// the class each engine subtype becomes, the annotations of other producers' documents, the
// shared lock of one engine annotation, serialised records and the base class's flags.
#include "AnnotationTestSupport.h"

#include "annotation/InkAnnotation.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/LinkAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/StampAnnotation.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "annotation/UnknownAnnotation.h"

#include <QThread>

#include <typeindex>

using namespace annottest;
using namespace nsKestrum;

namespace {

// Names the exact dynamic class of an annotation, so a test can compare what a factory built with
// a plain string. Null gives "null" and a class missing from the table gives "?", so an unexpected
// result shows up as a failed comparison.
QString classOf(const Annotation::Ptr& annotation)
{
    // typeid below dereferences the pointer to read its dynamic type, so null has to leave first.
    if (!annotation)
        return QStringLiteral("null");
    // Lookup is by exact type, not by inheritance: a class derived from a listed one comes out as
    // "?" until it has an entry of its own. std::type_index wraps the type_info so that it can be
    // ordered as a map key.
    static const QMap<std::type_index, QString> names{
        {typeid(HighlightAnnotation), "Highlight"},       {typeid(AreaHighlightAnnotation), "AreaHighlight"},
        {typeid(UnderlineAnnotation), "Underline"},       {typeid(StrikeoutAnnotation), "Strikeout"},
        {typeid(SquigglyAnnotation), "Squiggly"},         {typeid(InsertCaretAnnotation), "InsertCaret"},
        {typeid(LineAnnotation), "Line"},                 {typeid(ArrowAnnotation), "Arrow"},
        {typeid(PolygonAnnotation), "Polygon"},           {typeid(CloudAnnotation), "Cloud"},
        {typeid(PolylineAnnotation), "Polyline"},         {typeid(RectangleAnnotation), "Rectangle"},
        {typeid(OvalAnnotation), "Oval"},                 {typeid(InkAnnotation), "Ink"},
        {typeid(LinkAnnotation), "Link"},                 {typeid(UnknownAnnotation), "Unknown"},
        {typeid(TextBoxAnnotation), "TextBox"},           {typeid(TypeWriterAnnotation), "TypeWriter"},
        {typeid(StampAnnotation), "Stamp"},               {typeid(SignatureAnnotation), "Signature"}};
    return names.value(std::type_index(typeid(*annotation)), QStringLiteral("?"));
}

} // namespace

// Checks the wrappers layer by layer: an EngineDocument supplies engine annotations,
// PageAnnotation wraps one of them, and createAnnotation or a family function builds the typed
// Annotation on top. No document is kept between tests, so they can run in any order.
class TestAnnotationModel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // renaming one means renaming the other.
    void factoryFollowsEngineSubtype_data();
    void factoryFollowsEngineSubtype();
    void familyFunctionsCheckTheEngineAppearance();
    void documentsOfOthers_data();
    void documentsOfOthers();
    void wrappersShareOneLock();
    void wrapperOverNothing();
    void exportedRecordImportsAsSameType_data();
    void exportedRecordImportsAsSameType();
    void visibilityTouchesHiddenBitOnly();
    void markupAndTexts();
};

// Builds 46 rows, 23 engine subtypes in each of two formats, with the same expectations for both.
// The row {8, "Rectangle", 7, 6, true, true} reads: engine subtype 8 becomes RectangleAnnotation
// with type 7 and appearance kind 6, movable and copyable. Subtype and type are separate
// numberings: type 8 is the oval, whose subtype is 9.
void TestAnnotationModel::factoryFollowsEngineSubtype_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind"); // of the appearance; -1: none while nothing is drawn
    QTest::addColumn<bool>("movable");
    QTest::addColumn<bool>("copyable");

    // Member order matters: the rows below are filled by position, and subtype, type and kind are
    // all int, so swapping two of them would still compile.
    struct Row {
        int subtype;
        const char* className;
        int type;
        int kind;
        bool movable;
        bool copyable;
    };
    const Row rows[] = {
        {1, "Unknown", 0, -1, false, true},      {2, "Link", 18, 1, false, false},
        {3, "TextBox", 16, 2, true, true},      {4, "Unknown", 0, -1, false, true},
        {5, "TypeWriter", 15, 4, true, true},      {6, "Line", 10, 5, true, true},
        {7, "Arrow", 9, 5, true, true},          {8, "Rectangle", 7, 6, true, true},
        {9, "Oval", 8, 6, true, true},           {10, "Polygon", 11, 7, true, true},
        {11, "Polyline", 12, 8, true, true},     {12, "Cloud", 13, 7, true, true},
        {13, "Highlight", 1, 9, false, false},   {14, "Underline", 2, 9, false, false},
        {15, "Squiggly", 4, 9, false, false},    {16, "Strikeout", 3, 9, false, false},
        {17, "Stamp", 19, 11, true, true},     {18, "InsertCaret", 6, 10, false, true},
        {19, "Unknown", 0, -1, false, true},     {20, "Ink", 20, 12, true, true},
        {21, "Unknown", 0, -1, false, true},     {22, "Unknown", 0, -1, false, true},
        {23, "Unknown", 0, -1, false, true},
    };
    // The row name joins format, subtype and class, for example "ofd 8 Rectangle", which keeps
    // names unique and lets one case be run alone. The values must be streamed in the order of the
    // addColumn calls above.
    for (bool ofd : {false, true})
        for (const Row& r : rows)
            QTest::addRow("%s %d %s", ofd ? "ofd" : "pdf", r.subtype, r.className)
                << ofd << r.subtype << QString(r.className) << r.type << r.kind << r.movable << r.copyable;
}

void TestAnnotationModel::factoryFollowsEngineSubtype()
{
    QFETCH(bool, ofd);
    QFETCH(int, subtype);
    QFETCH(QString, className);
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(bool, movable);
    QFETCH(bool, copyable);

    EngineDocument doc;
    QVERIFY(doc.openBlank(ofd));
    const PageAnnotation::Ptr page = doc.add(subtype);
    QVERIFY(page);
    const Annotation::Ptr annotation = page->createAnnotation();
    // A null annotation fails here as "null", and QCOMPARE then returns from the test before the
    // calls through the pointer below.
    QCOMPARE(classOf(annotation), className);
    QCOMPARE(int(annotation->type()), type);
    QCOMPARE(annotation->isMovable(), movable);
    QCOMPARE(annotation->isCopyable(), copyable);
    QVERIFY(annotation->isSelectable());
    // Computed from the type instead of taking a table column, because the link is the one type
    // here whose properties cannot be edited.
    QCOMPARE(annotation->isPropertiesEditable(), type != AnnotationType::Link);
    QCOMPARE(annotation->pageAnnotation(), page);
    // Rows with kind -1 skip this block, so the table makes no claim there about whether an
    // appearance exists.
    if (kind >= 0) {
        const auto appearance = annotation->appearance();
        QVERIFY(appearance);
        QCOMPARE(appearance->kind(), kind);
        // Compares pointers: the appearance leads back to the very Annotation it was asked from,
        // not to a second object over the same engine annotation.
        QCOMPARE(appearance->annotation(), annotation);
    }
}

// A family's class over an engine annotation of another family has no appearance: the engine's
// typed appearance is checked, never cast blindly.
void TestAnnotationModel::familyFunctionsCheckTheEngineAppearance()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const PageAnnotation::Ptr highlight = doc.add(13);
    const PageAnnotation::Ptr oval = doc.add(9);
    QVERIFY(!highlight->createLineAnnotation()->appearance());
    QVERIFY(!highlight->createInkAnnotation()->appearance());
    QVERIFY(!oval->createPolygonAnnotation()->appearance());
    QVERIFY(!oval->createLinkAnnotation()->appearance());
    // Rectangle and oval share appearance kind 6, so the rectangle class finds an appearance here
    // although the engine subtype is the oval's.
    QVERIFY(oval->createRectangleAnnotation()->appearance());

    // The flag selects the area variant, type 5, which createAnnotation does not give for subtype
    // 13. For an engine annotation outside the family these functions return null, unlike
    // createLineAnnotation and the others above, which build an object without an appearance.
    QCOMPARE(classOf(highlight->createTextMarkupAnnotation(true)), QString("AreaHighlight"));
    QCOMPARE(int(highlight->createTextMarkupAnnotation(true)->type()), 5);
    QVERIFY(!oval->createTextMarkupAnnotation(false));
    QCOMPARE(classOf(oval->createRegionAnnotation()), QString("Oval"));
    QVERIFY(!highlight->createRegionAnnotation());
    // Read as a type, 9 is the arrow; it means the oval only as an engine subtype. The result is
    // null even though the engine annotation itself belongs to the family.
    QVERIFY(!RegionAnnotation::create(9, oval));
    // Type 5, the area highlight, is reached through createTextMarkupAnnotation(true); create
    // gives null for it even over a highlight.
    QVERIFY(!TextMarkupAnnotation::create(5, highlight));
    // Every call builds a new object over the same engine state.
    QVERIFY(oval->createAnnotation() != oval->createAnnotation());
}

void TestAnnotationModel::documentsOfOthers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("classes"); // document order

    QTest::newRow("pdf note, highlight, ink") << "pdf/annotated_pdf.pdf" << 0
                                              << QStringList{"Unknown", "Highlight", "Ink"};
    QTest::newRow("pdf link") << "pdf/libre-office-link.pdf" << 0 << QStringList{"Link"};
    QTest::newRow("ofd stamp") << "ofd/ano.ofd" << 0 << QStringList{"Stamp"};
    QStringList links;
    for (int i = 0; i < 27; ++i)
        links << "Link";
    // Expects 28 annotations, 27 links from the loop and then one stamp. The parentheses make the
    // stamp part of the list; without them it would be streamed as another column value.
    QTest::newRow("ofd links and stamp") << "ofd/ano.ofd" << 2 << (links << "Stamp");
    QTest::newRow("ofd watermark") << "ofd/AddWatermarkAnnot.ofd" << 0 << QStringList{"Unknown"};
}

void TestAnnotationModel::documentsOfOthers()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(QStringList, classes);

    EngineDocument doc;
    QVERIFY(doc.openFixture(file));
    QStringList found;
    for (const PageAnnotation::Ptr& annotation : doc.all(page)) {
        const Annotation::Ptr typed = annotation->createAnnotation();
        // Recorded before the branch that may continue, so a note without a drawn form still
        // counts in the final comparison.
        found << classOf(typed);
        QVERIFY(typed->isPropertiesEditable() == (typed->type() != AnnotationType::Link));
        // A note without a drawn form has nothing to show or hit.
        const auto appearance = typed->appearance();
        // Both conditions are needed: only an Unknown annotation without a drawn form may lack an
        // appearance. A typed one without a drawn form goes on and must still have one.
        if (!annotation->hasAppearance() && typed->type() == AnnotationType::Unknown) {
            QVERIFY(!appearance);
            continue;
        }
        QVERIFY(appearance);
        // A rectangle with negative width or height counts as empty, so it is normalized before
        // the test.
        QVERIFY(!appearance->boundingRect().normalized().isEmpty());
        // Typed families have geometry of their own (the highlight's rectangle in this
        // fixture lies beside its quads, as its producer wrote it).
        if (!appearance->asUnknownAppearance())
            QVERIFY(!appearance->painterPath().boundingRect().isEmpty());
    }
    // With both sides sorted, the comparison covers which classes occur and how often; the order
    // on the page is not checked.
    std::sort(found.begin(), found.end());
    std::sort(classes.begin(), classes.end());
    QCOMPARE(found, classes);
}

void TestAnnotationModel::wrappersShareOneLock()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const PageAnnotation::Ptr first = doc.add(8);
    const PageAnnotation::Ptr other = doc.add(8);
    // Two wrappers built over the same engine annotation, as two hit tests build them.
    const QList<PageAnnotation::Ptr> walked = doc.all();
    QCOMPARE(walked.size(), 2);
    const PageAnnotation::Ptr again = walked[0];
    QVERIFY(again != first);
    // Identity follows the engine annotation: two wrappers over one rectangle are the same, while
    // two rectangles of equal subtype are not.
    QVERIFY(PageAnnotation::isSame(first, again));
    QVERIFY(!PageAnnotation::isSame(first, other));
    QCOMPARE(again->lock(), first->lock());
    QVERIFY(other->lock() != first->lock());
    QCOMPARE(first->createAnnotation()->lock(), first->lock());

    // A writer through one wrapper keeps readers through the other out, also on another thread.
    QWriteLocker writer(first->lock());
    // Starts as true so the test fails if the thread never gets to try. A plain bool is enough,
    // because it is read only after wait() has seen the thread finish.
    bool readerGotIn = true;
    QThread* reader = QThread::create([&] {
        // Gives up after 50 ms, so a held lock ends in false and not in a hang.
        readerGotIn = again->lock()->tryLockForRead(50);
        if (readerGotIn)
            again->lock()->unlock();
    });
    reader->start();
    reader->wait();
    delete reader;
    QVERIFY(!readerGotIn);
    // The lock is recursive for the thread that holds it.
    QVERIFY(again->lock()->tryLockForWrite());
    // Undoes the second write lock only. The QWriteLocker still holds the first and releases it at
    // the end of the test, before the wrappers declared ahead of it are destroyed.
    again->lock()->unlock();
}

// A PageAnnotation built from two null pointers must still answer queries. Both indexes of the
// annotation are -1 but pageIndex is 0, so the page number alone does not reveal an empty wrapper.
void TestAnnotationModel::wrapperOverNothing()
{
    const auto empty = std::make_shared<PageAnnotation>(PdfAutoPtr<IPDFPageAnnot>(), PdfAutoPtr<IPDFDocument>());
    QCOMPARE(empty->annotId(), -1);
    QCOMPARE(empty->indexInPage(), -1);
    QCOMPARE(empty->pageIndex(), 0);
    QVERIFY(!empty->hasAppearance());
    QVERIFY(!empty->pdfAnnot());
    // A lock exists even here, so a caller can lock first and ask for the engine annotation
    // afterwards.
    QVERIFY(empty->lock());
    // Wrapping nothing is never a match, not even for one wrapper compared with itself.
    QVERIFY(!PageAnnotation::isSame(empty, empty));
}

void TestAnnotationModel::exportedRecordImportsAsSameType_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<int>("subtype");
    for (bool ofd : {false, true})
        for (int subtype : {7, 12, 13, 20})
            QTest::addRow("%s %d", ofd ? "ofd" : "pdf", subtype) << ofd << subtype;
}

// Carries a record across formats: the row "pdf 7" exports an arrow from a PDF document and
// imports it into an OFD one, where type and class must again be those of an arrow.
void TestAnnotationModel::exportedRecordImportsAsSameType()
{
    QFETCH(bool, ofd);
    QFETCH(int, subtype);
    EngineDocument doc;
    QVERIFY(doc.openBlank(ofd));
    const PageAnnotation::Ptr original = doc.add(subtype);
    const QByteArray record = original->exportData();
    QVERIFY(!record.isEmpty());

    // Into a document of the other format.
    EngineDocument other;
    QVERIFY(other.openBlank(!ofd));
    const auto list = other.annots();
    PdfAutoPtr<IPDFBuffer> bytes(new enginetest::TestBuffer(record));
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->ImportAnnot(nullptr, bytes.get()));
    QVERIFY(it);
    const auto imported = std::make_shared<PageAnnotation>(PdfAutoPtr<IPDFPageAnnot>(it->Current()), other.document);
    QCOMPARE(imported->type(), original->type());
    QCOMPARE(classOf(imported->createAnnotation()), classOf(original->createAnnotation()));
}

void TestAnnotationModel::visibilityTouchesHiddenBitOnly()
{
    for (bool ofd : {false, true}) {
        EngineDocument doc;
        QVERIFY(doc.openBlank(ofd));
        const Annotation::Ptr annotation = doc.add(8)->createAnnotation();
        PdfAutoPtr<IPDFAnnot> engine = annotation->pdfAnnot();
        // Gives the test a bit that has to survive. With 4 read back as the starting value, hiding
        // must give 4 | 2 = 6 and showing must give 4 again.
        engine->SetFlags(4);
        const int before = annotation->flags();
        QVERIFY(!annotation->isHidden());
        annotation->setVisible(false);
        QVERIFY(annotation->isHidden());
        QCOMPARE(annotation->flags(), before | 2);
        annotation->setVisible(true);
        QCOMPARE(annotation->flags(), before);
    }
}

void TestAnnotationModel::markupAndTexts()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(true));
    const Annotation::Ptr oval = doc.add(9)->createAnnotation();
    oval->setContents(QStringLiteral("第一行\n第二行"));
    QCOMPARE(oval->contents(), QStringLiteral("第一行\n第二行"));
    oval->setModifiedDate(QStringLiteral("D:20240102030405+08'00'"));
    QCOMPARE(oval->modifiedDate(), QStringLiteral("D:20240102030405+08'00'"));
    const auto markup = oval->markupDescription();
    QVERIFY(markup->isValid());
    markup->setAuthor(QStringLiteral("作者"));
    markup->setSubject(QStringLiteral("圆形"));
    // Read back through a new markupDescription call, not through the object that was written to.
    QCOMPARE(oval->markupDescription()->author(), QStringLiteral("作者"));
    QCOMPARE(oval->markupDescription()->subject(), QStringLiteral("圆形"));
    // The style tests look up stored entries by displayName, so this text is also a key in the
    // style files.
    QCOMPARE(oval->displayName(), QStringLiteral("圆形"));

    // Links carry no markup: reads are empty and writes are ignored.
    const auto link = doc.add(2)->createAnnotation()->markupDescription();
    // The description of a link is invalid but not null, so callers can use it without a null test
    // and ask isValid whether a write will take effect.
    QVERIFY(!link->isValid());
    link->setAuthor(QStringLiteral("x"));
    QVERIFY(link->author().isEmpty());
}

// Runs under QCoreApplication, so no display is needed. The moc include below has to stay, because
// the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestAnnotationModel)
#include "tst_annotationmodel.moc"
