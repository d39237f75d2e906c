/*
 * Pins down how collections, their iterators and the small value objects behave towards an engine
 * that sees only interfaces. An iterator starts outside the elements, so MoveNext or MovePrevious
 * must succeed before Current is read. Object getters such as Current, GetColorSpace and GetName
 * hand out a reference of their own, which the tests adopt in a PdfAutoPtr; the one-argument
 * constructor adopts, while passing true as second argument adds a reference. The refCount()
 * checks depend on that difference.
 */
#include "document/PdfCollections.h"
#include "document/PdfValueObjects.h"

#include <QtTest>

using namespace nsKestrum;
using namespace nsPdfProtocol;

namespace {

// An engine-side element whose references the tests can count.
template <class I>
class CountedElement : public CPdfUnknown<I> {
public:
    // Refuses each identifier and leaves the output pointer as it was.
    bool QueryInterface(const GUID&, void**) override { return false; }
};
// Just enough of an element to have an address and a reference count; the null getters are not
// called by these tests.
class Span : public CountedElement<IPDFVariableTextSpan> {
public:
    IPDFVariableTextAttribute* GetAttribute() override { return nullptr; }
    IPDFWideString* GetText() override { return nullptr; }
};

// One test puts this on the stack, so each reference handed out must be returned before the scope
// ends, and the count must not fall to zero earlier.
class Paragraph : public CountedElement<IPDFVariableTextParagraph> {
public:
    IPDFReadOnlyCollection<IPDFVariableTextSpan*>* GetSpans() override { return nullptr; }
};

// The setters ignore their argument; the tests use actions for identity and counting alone.
class Action : public CPdfUnknown<IPDFAction> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    int GetType() override { return 0; }
    IPDFDestination* GetDestination() override { return nullptr; }
    IPDFByteString* GetURI() override { return nullptr; }
    IPDFWideString* GetFilePath() override { return nullptr; }
    IPDFPathItems* GetRegion() override { return nullptr; }
    void SetDestination(IPDFDestination*) override {}
    void SetLaunchFile(IPDFWideString*) override {}
    void SetWebAddress(IPDFByteString*) override {}
};

// Iterators of different element kinds share the IPDFUnknown layout; the engine compares them
// through QueryInterface only.
template <class T>
IPDFIterator<T>* asIteratorOf(IPDFUnknown* iterator)
{
    // No conversion takes place, so the result may be passed to Equals or Assign, but Current must
    // not be called through it: the elements have another type.
    return reinterpret_cast<IPDFIterator<T>*>(iterator);
}

PdfAutoPtr<IPDFPointCollection> points(const QVector<TPDFPoint<float>>& values)
{
    return PdfAutoPtr<IPDFPointCollection>(new CPdfPointCollection(values));
}

// All six coordinates differ, so a wrong order or swapped x and y shows up.
const QVector<TPDFPoint<float>> threePoints{{1, 2}, {3, 4}, {5, 6}};

// Exact comparison is fine here because the values are copied, not computed.
bool samePoint(const TPDFPoint<float>& a, const TPDFPoint<float>& b) { return a.x == b.x && a.y == b.y; }

} // namespace

// There is no shared fixture; each test builds its own objects and can run alone.
class TestValueObjects : public QObject {
    Q_OBJECT
private slots:
    void emptyCollection();
    void forwardWalk();
    void backwardWalk();
    void beginAndEndCompareEqual();
    void equalsComparesPositionsOfMatchingKinds();
    void assignCopiesPosition();
    void cloneContinuesIndependently();
    void collectionQueryInterface();
    void pointerCollectionsAndReferences();
    void colorAndColorSpace();
    void destinationDefaultsAndName();
    void stringsAreTerminated();
    void pathItemsOutOfRange();
    void toQPointVectorReadsInOrder();
};

void TestValueObjects::emptyCollection()
{
    const auto collection = points({});
    QVERIFY(collection->IsEmpty());
    QCOMPARE(collection->GetCount(), 0);

    PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> begin(collection->Begin());
    QVERIFY(!begin->MoveNext());
    // Repeating the call shows that a failed move leaves the iterator in a stable state.
    QVERIFY(!begin->MoveNext());

    PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> end(collection->End());
    QVERIFY(!end->MovePrevious());
    // Back in the before-first state: a following MoveNext still finds nothing.
    QVERIFY(!end->MoveNext());
    QVERIFY(!end->MovePrevious());
}

void TestValueObjects::forwardWalk()
{
    const auto collection = points(threePoints);
    QVERIFY(!collection->IsEmpty());
    QCOMPARE(collection->GetCount(), 3);
    // Begin stands before the first element, so reading Current has to wait for the first
    // MoveNext.
    PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> it(collection->Begin());
    for (const auto& expected : threePoints) {
        QVERIFY(it->MoveNext());
        QVERIFY(samePoint(it->Current(), expected));
    }
    QVERIFY(!it->MoveNext());
    // The second failing call must not move further; otherwise the single step back below would
    // not reach the last element.
    QVERIFY(!it->MoveNext());
    // Stepping back from past-the-end gives the last element.
    QVERIFY(it->MovePrevious());
    QVERIFY(samePoint(it->Current(), threePoints.last()));
}

void TestValueObjects::backwardWalk()
{
    const auto collection = points(threePoints);
    // End stands behind the last element, so the first MovePrevious gives index 2, then 1, then 0.
    PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> it(collection->End());
    for (int i = threePoints.size() - 1; i >= 0; --i) {
        QVERIFY(it->MovePrevious());
        QVERIFY(samePoint(it->Current(), threePoints.at(i)));
    }
    QVERIFY(!it->MovePrevious());
    // Before the first element now: MovePrevious stays false, MoveNext starts over.
    QVERIFY(!it->MovePrevious());
    QVERIFY(it->MoveNext());
    QVERIFY(samePoint(it->Current(), threePoints.first()));
}

void TestValueObjects::beginAndEndCompareEqual()
{
    const auto collection = points(threePoints);
    PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> begin(collection->Begin());
    PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> end(collection->End());
    // A fresh Begin already equals End, and so does an exhausted one further down. Equals
    // therefore cannot tell an iterator that has not started from one that has finished; only the
    // result of a move can.
    QVERIFY(begin->Equals(end.get()));
    QVERIFY(end->Equals(begin.get()));

    QVERIFY(begin->MoveNext());
    QVERIFY(!begin->Equals(end.get()));
    // The body is empty because the moves are the point: elements two and three, then a failing
    // call that leaves the iterator at the end.
    while (begin->MoveNext()) {
    }
    QVERIFY(begin->Equals(end.get()));
    QVERIFY(!begin->Equals(nullptr));
}

void TestValueObjects::equalsComparesPositionsOfMatchingKinds()
{
    Action action;
    Span span;
    const PdfAutoPtr<IPDFReadOnlyCollection<IPDFAction*>> actions(new CPdfActionCollection({&action}));
    const PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextSpan*>> spans(new CPdfTextSpanCollection({&span}));
    PdfAutoPtr<IPDFIterator<IPDFAction*>> actionIt(actions->Begin());
    PdfAutoPtr<IPDFIterator<IPDFVariableTextSpan*>> spanIt(spans->Begin());
    // Same identifier, so the positions are compared; they lie in different storage.
    QVERIFY(!actionIt->Equals(asIteratorOf<IPDFAction*>(spanIt.get())));
    // Assign reports a null source by returning false.
    QVERIFY(!actionIt->Assign(nullptr));

    // Both collections are empty, so neither position refers to an element and the identifiers
    // have to tell the iterators apart.
    const PdfAutoPtr<IPDFIntCollection> ints(new CPdfIntCollection(QVector<int>{}));
    const auto pts = points({});
    PdfAutoPtr<IPDFIterator<int>> intIt(ints->End());
    PdfAutoPtr<IPDFIterator<TPDFPoint<float>>> pointIt(pts->End());
    // Different identifiers are never equal, whatever the positions.
    QVERIFY(!intIt->Equals(asIteratorOf<int>(pointIt.get())));
    QVERIFY(!intIt->Assign(asIteratorOf<int>(pointIt.get())));

    // The iterator's own identifier exposes its position field.
    void* out = nullptr;
    QVERIFY(intIt->QueryInterface(IntGUID::guid(), &out));
    QVERIFY(out != nullptr);
    // Starts with a known non-null value, so that a refused query which cleared or changed it
    // would be noticed.
    void* untouched = &out;
    QVERIFY(!intIt->QueryInterface(PointGUID::guid(), &untouched));
    QCOMPARE(untouched, static_cast<void*>(&out));
}

void TestValueObjects::assignCopiesPosition()
{
    const PdfAutoPtr<IPDFIntCollection> ints(new CPdfIntCollection(QVector<int>{10, 20, 30}));
    PdfAutoPtr<IPDFIterator<int>> a(ints->Begin());
    PdfAutoPtr<IPDFIterator<int>> b(ints->Begin());
    QVERIFY(a->MoveNext());
    QVERIFY(a->MoveNext());
    QVERIFY(b->MoveNext());
    // Before the call a stands on 20 and b on 10; afterwards both stand on 20. Only the position
    // is taken over, so the next move takes b to 30 and leaves a behind.
    QVERIFY(b->Assign(a.get()));
    QCOMPARE(b->Current(), 20);
    QVERIFY(b->Equals(a.get()));
    QVERIFY(b->MoveNext());
    QCOMPARE(b->Current(), 30);
    QCOMPARE(a->Current(), 20);
}

void TestValueObjects::cloneContinuesIndependently()
{
    const PdfAutoPtr<IPDFIntCollection> ints(new CPdfIntCollection(QVector<int>{1, 2, 3}));
    PdfAutoPtr<IPDFIterator<int>> it(ints->Begin());
    QVERIFY(it->MoveNext());
    // The clone starts on the same element, 1, as a separate object with its own reference.
    PdfAutoPtr<IPDFIterator<int>> clone(it->Clone());
    QVERIFY(clone);
    QVERIFY(clone.get() != it.get());
    QVERIFY(clone->Equals(it.get()));
    QVERIFY(clone->MoveNext());
    QCOMPARE(clone->Current(), 2);
    QCOMPARE(it->Current(), 1);
    QVERIFY(clone->MoveNext());
    // The clone has run past 3 by now; the original still moves from 1 to 2 as if nothing had
    // happened.
    QVERIFY(!clone->MoveNext());
    QVERIFY(it->MoveNext());
    QCOMPARE(it->Current(), 2);
    // A clone of a not-started iterator is not started either.
    PdfAutoPtr<IPDFIterator<int>> fresh(ints->Begin());
    PdfAutoPtr<IPDFIterator<int>> freshClone(fresh->Clone());
    // This tells a kept not-started state from a plain end position: an iterator that stood at the
    // end would step back to 3 and return true.
    QVERIFY(!freshClone->MovePrevious());
    QVERIFY(freshClone->MoveNext());
    QCOMPARE(freshClone->Current(), 1);
}

void TestValueObjects::collectionQueryInterface()
{
    const auto collection = points(threePoints);
    int marker = 0;
    // Points at a local marker to show that a collection answers a matching query with true but
    // writes nothing. Iterators do fill the pointer, so a caller must not use the output of a
    // collection query.
    void* out = &marker;
    QVERIFY(collection->QueryInterface(PointGUID::guid(), &out));
    QCOMPARE(out, static_cast<void*>(&marker));
    QVERIFY(!collection->QueryInterface(IntGUID::guid(), &out));
    QCOMPARE(out, static_cast<void*>(&marker));

    const PdfAutoPtr<IPDFActionList> list(new CPdfActionList());
    // The list answers to the identifier of the list, not to that of its elements.
    QVERIFY(list->QueryInterface(ActionsGUID::guid(), &out));
    QVERIFY(!list->QueryInterface(IPDFActionGUID::guid(), &out));
    const GUID zero{};
    QVERIFY(ActionsGUID::guid() == zero);
}

void TestValueObjects::pointerCollectionsAndReferences()
{
    // Each action starts with one reference, owned by this test until the Release calls at the
    // end. That keeps the counts readable after the list has gone.
    Action* first = new Action;
    Action* second = new Action;
    {
        // Borrowed pointers: no references held; Current adds one for the caller; null stays null.
        Paragraph paragraph;
        // The paragraph is declared first and so destroyed last, after the collection and the
        // iterator that hold its bare address.
        const PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextParagraph*>> paragraphs(
            new CPdfTextParagraphCollection({&paragraph, nullptr}));
        QCOMPARE(paragraph.refCount(), 1);
        PdfAutoPtr<IPDFIterator<IPDFVariableTextParagraph*>> it(paragraphs->Begin());
        QVERIFY(it->MoveNext());
        // Adopts the reference that Current added: one for the paragraph itself plus one here
        // gives 2.
        PdfAutoPtr<IPDFVariableTextParagraph> current(it->Current());
        QCOMPARE(current.get(), static_cast<IPDFVariableTextParagraph*>(&paragraph));
        QCOMPARE(paragraph.refCount(), 2);
        current.reset();
        QVERIFY(it->MoveNext());
        // For a null element there is no reference to give back, so the result needs no holder.
        QVERIFY(it->Current() == nullptr);
        it.reset();
        QCOMPARE(paragraph.refCount(), 1);

        // An action list holds one reference per element and releases them with itself.
        std::vector<PdfAutoPtr<IPDFAction>> actions;
        // The second argument makes the pointer add a reference instead of adopting the test's
        // own, hence 1 + 1 = 2.
        actions.emplace_back(first, true);
        actions.emplace_back(second, true);
        QCOMPARE(first->refCount(), 2);
        // Moving the vector hands its references to the list without raising the counts.
        const PdfAutoPtr<IPDFActionList> list(new CPdfActionList(std::move(actions)));
        QCOMPARE(list->GetCount(), 2);
        PdfAutoPtr<IPDFIterator<IPDFAction*>> listIt(list->End());
        QVERIFY(listIt->MovePrevious());
        PdfAutoPtr<IPDFAction> last(listIt->Current());
        QCOMPARE(last.get(), static_cast<IPDFAction*>(second));
        // One for the test, one for the list and one for last.
        QCOMPARE(second->refCount(), 3);
    }
    QCOMPARE(first->refCount(), 1);
    QCOMPARE(second->refCount(), 1);
    first->Release();
    second->Release();
}

void TestValueObjects::colorAndColorSpace()
{
    CPdfColorSpace* space = new CPdfColorSpace(CPdfColorSpace::RgbKind, 3);
    PdfAutoPtr<IPDFColorSpace> spaceRef(space, true);
    QCOMPARE(space->GetKind(), 2);
    QCOMPARE(space->GetComponentCount(), int64_t(3));
    QCOMPARE(space->Reserved1(), 0);
    QCOMPARE(space->Reserved2(), 0);

    // The one-argument pointer adopts the reference from new, so the count of 2 is made up of
    // spaceRef and the colour.
    PdfAutoPtr<IPDFColor> color(new CPdfColor(PdfAutoPtr<IPDFColorSpace>(space), {0.25f, 0.5f, 1.0f}));
    QCOMPARE(space->refCount(), 2);
    QCOMPARE(color->GetComponentCount(), 3);
    // A null target is refused instead of written to.
    QVERIFY(!color->GetComponents(nullptr));
    float c[3] = {};
    QVERIFY(color->GetComponents(c));
    QCOMPARE(c[0], 0.25f);
    QCOMPARE(c[1], 0.5f);
    QCOMPARE(c[2], 1.0f);
    {
        PdfAutoPtr<IPDFColorSpace> got(color->GetColorSpace());
        QCOMPARE(got.get(), static_cast<IPDFColorSpace*>(space));
        QCOMPARE(space->refCount(), 3);
    }

    PdfAutoPtr<IPDFColor> clone(color->Clone());
    // The clone is a new object with its own count but shares the colour space, whose count rises
    // from 2 to 3.
    QCOMPARE(static_cast<CPdfColor*>(clone.get())->refCount(), 1);
    QCOMPARE(space->refCount(), 3);
    color.reset();
    QCOMPARE(space->refCount(), 2); // the clone keeps the space alive
    // Read after the original has gone, so the clone must hold its own component values.
    float cc[3] = {};
    QVERIFY(clone->GetComponents(cc));
    QCOMPARE(cc[2], 1.0f);
    clone.reset();
    QCOMPARE(space->refCount(), 1);

    // A colour may lack a space; the getter then returns null, and Clone has to carry the null
    // over.
    PdfAutoPtr<IPDFColor> spaceless(new CPdfColor(PdfAutoPtr<IPDFColorSpace>(), {0.5f}));
    QVERIFY(spaceless->GetColorSpace() == nullptr);
    PdfAutoPtr<IPDFColor> spacelessClone(spaceless->Clone());
    QVERIFY(spacelessClone->GetColorSpace() == nullptr);
    QCOMPARE(spacelessClone->GetComponentCount(), 1);
}

void TestValueObjects::destinationDefaultsAndName()
{
    PdfAutoPtr<CPdfDestination> destination(new CPdfDestination);
    // Just the page index and the zoom are set; the checks below show that the rest defaults to
    // zero and the name to null.
    destination->setPageIndex(3);
    destination->setZoom(1.5f);
    QCOMPARE(destination->GetFitType(), 0);
    QCOMPARE(destination->GetPageIndex(), int64_t(3));
    QCOMPARE(destination->GetZoom(), 1.5f);
    QCOMPARE(destination->GetLeft(), 0.0f);
    QCOMPARE(destination->GetTop(), 0.0f);
    QCOMPARE(destination->GetRight(), 0.0f);
    QCOMPARE(destination->GetBottom(), 0.0f);
    QVERIFY(destination->GetName() == nullptr);

    auto* name = new CPdfByteString_Realize("Chapter1");
    // The destination takes over the reference from new, so the count stays at 1 and the raw
    // pointer is merely an observer.
    destination->setName(PdfAutoPtr<IPDFByteString>(name));
    QCOMPARE(name->refCount(), 1);
    {
        PdfAutoPtr<IPDFByteString> got(destination->GetName());
        QCOMPARE(name->refCount(), 2);
        QCOMPARE(QByteArray(got->GetData(), got->GetLength()), QByteArray("Chapter1"));
    }
    // Without this extra reference the name would be deleted along with the destination, and the
    // next check would read freed memory.
    name->AddRef();
    destination.reset();
    QCOMPARE(name->refCount(), 1); // the destination released its name
    name->Release();
}

void TestValueObjects::stringsAreTerminated()
{
    PdfAutoPtr<CPdfByteString_Realize> bytes(new CPdfByteString_Realize(QByteArray("ab\xE4\xB8\xAD")));
    // The length counts bytes, two letters plus three escaped bytes, and leaves out the terminator
    // at index 5.
    QCOMPARE(bytes->GetLength(), 5);
    QCOMPARE(bytes->GetData()[5], '\0');
    void* out = nullptr;
    QVERIFY(!bytes->QueryInterface(IPDFByteString::iid(), &out));
    QVERIFY(out == nullptr);

    PdfAutoPtr<CPdfByteString_Realize> empty(new CPdfByteString_Realize);
    QCOMPARE(empty->GetLength(), 0);
    // An empty string still points at a terminator, so callers can read it without a null check.
    QVERIFY(empty->GetData() != nullptr);
    QCOMPARE(empty->GetData()[0], '\0');

    // Elements are 32-bit code points: 0x20000 stays one element, where UTF-16 would need two, so
    // the length is 2.
    PdfAutoPtr<CPdfWideString_Realize> wide(new CPdfWideString_Realize({0x61, 0x20000}));
    QCOMPARE(wide->GetLength(), 2);
    QCOMPARE(wide->GetData()[1], uint32_t(0x20000));
    QCOMPARE(wide->GetData()[2], uint32_t(0));
}

void TestValueObjects::pathItemsOutOfRange()
{
    PdfAutoPtr<CPdfPathItems_Realize> items(new CPdfPathItems_Realize({{1, 2, PathPointMoveTo}, {3, 4, PathPointLineTo}}));
    QCOMPARE(items->GetCount(), 2);
    QVERIFY(samePoint(items->GetPoint(1), {3, 4}));
    QCOMPARE(items->GetType(0), 6);
    // Index 2 is one past the last item. Out-of-range points read as (0, 0), which looks like a
    // real point at the origin, so callers should check GetCount first.
    QVERIFY(samePoint(items->GetPoint(2), {0, 0}));
    QCOMPARE(items->GetType(-1), 0);
}

void TestValueObjects::toQPointVectorReadsInOrder()
{
    const auto identity = [](const TPDFPoint<float>& p) { return QPointF(p.x, p.y); };
    QVERIFY(toQPointVector(PdfAutoPtr<IPDFPointCollection>(), identity).isEmpty());
    QVERIFY(toQPointVector(points({}), identity).isEmpty());

    const auto flipped = [](const TPDFPoint<float>& p) { return QPointF(p.x, -p.y); };
    // The parentheses around the expected value keep the macro from splitting it at its commas.
    QCOMPARE(toQPointVector(points(threePoints), flipped),
             (QVector<QPointF>{{1, -2}, {3, -4}, {5, -6}}));

    // A null mapping becomes an empty std::function, which throws once it is called for a point;
    // hence the non-empty collection.
    QVERIFY_EXCEPTION_THROWN(toQPointVector(points(threePoints), nullptr), std::bad_function_call);
}

QTEST_GUILESS_MAIN(TestValueObjects)
#include "tst_valueobjects.moc"
