// The properties panel over open documents of both formats: which sections each annotation
// type gets, and what every editor row turns a change into on the undo stack.
#include "../history/HistoryTestSupport.h"
#include "PdfBytes.h"

#include "annotation/InkAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/PdfConversions.h"
#include "history/UndoStack.h"
#include "properties/PropertiesPanel.h"
#include "properties/PropertyControls.h"
#include "properties/PropertyRows.h"
#include "widgets/ColorComboBox.h"

#include "annotation/TextAnnotation.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

using namespace historytest;

namespace {

// Engine subtypes of the annotations made here.
enum Subtype {
    // The enum is unscoped, so a value can be passed as a plain int. The data rows still cast with
    // int(), because a test data cell must have exactly the type its column was declared with.
    Bubble = 1, Link = 2, TextBox = 3, TypeWriter = 5, Line = 6, Rectangle = 8, Oval = 9, Polygon = 10, PolyLine = 11,
    Cloud = 12, Highlight = 13, Stamp = 17, Caret = 18, Unknown = 19, Ink = 20, Watermark = 22,
};

// Collects the captions from the widgets set on the list items, since the text sits in child
// labels and buttons. Within a section the labels come before the buttons, not in screen order, so
// callers should only ask whether a text is contained.
QStringList sectionTexts(PropertiesPanel* panel)
{
    QStringList texts;
    for (int i = 0; i < panel->sectionList()->count(); ++i) {
        // Every list item must carry a widget: itemWidget gives null for one without, and the next
        // line uses the pointer unchecked.
        QWidget* section = panel->sectionList()->itemWidget(panel->sectionList()->item(i));
        for (QLabel* label : section->findChildren<QLabel*>())
            texts << label->text();
        for (QPushButton* button : section->findChildren<QPushButton*>())
            texts << button->text();
    }
    return texts;
}

// Reads under the annotation's lock through its typed appearance.
template <class A, class Ap, class F>
auto readAp(const PageAnnotation::Ptr& annotation, F read)
{
    // The lock is held until the callback has returned, so the callback should build and return a
    // value of its own, such as a QString, and not a pointer into the appearance.
    QReadLocker locker(annotation->lock());
    const auto typed = std::make_shared<A>(annotation);
    return read(PropertiesPanel::typedAppearance<Ap>(typed->appearance()).get());
}

// Puts the border into one string of eight space-separated words, so that a test can compare it
// whole or cut a part out with section(): words 0 to 3 are effect and style, word 7 is the width.
// The dashes are joined with commas, and other styles get "-", so the word positions never shift.
// Example: "effect 1 style 1 dashes 4,3,2,4 width 1".
QString regionBorder(const PageAnnotation::Ptr& a)
{
    return readAp<RectangleAnnotation, RegionAppearance>(a, [](RegionAppearance* ap) {
        const auto border = ap->border();
        QStringList dashes;
        for (int d : border->dashes())
            dashes << QString::number(d);
        return QStringLiteral("effect %1 style %2 dashes %3 width %4")
            .arg(border->effectKind())
            .arg(border->style())
            .arg(border->style() == 1 ? dashes.join(',') : QStringLiteral("-"))
            .arg(double(border->width()));
    });
}

// OpenDocument::open for a file made by the test.
bool openPath(OpenDocument& open, const QString& path, int id)
{
    open.document = std::make_unique<DocumentDetail>(nullptr);
    // Static because the document keeps living in the caller's OpenDocument after this function
    // has returned, and the prompts object is handed over by address.
    static opentest::FakePrompts fake;
    open.document->setPrompts(&fake);
    // The spy must exist before openDocument is called, or a result emitted early would be missed
    // and the wait would run out.
    QSignalSpy spy(open.document.get(), &DocumentDetail::openResultNotify);
    if (!open.document->openDocument(path, false) || opentest::waitForOpenResult(spy) != 1)
        return false;
    // The same id goes to the document and to the worker before the backup registry attaches. The
    // return value then tells whether the document has an auto-save handler, so a document without
    // one counts as not opened.
    open.document->setId(id);
    DocumentWorker::instance()->setCurrentDocument(id);
    BackupRegistry::instance()->attach(open.document.get());
    return open.document->autoSaveHandler() != nullptr;
}

} // namespace

// Each test opens its own document, adds an annotation, builds a panel on it and drives the
// panel's child widgets directly. The results are read from the annotation and from the document's
// undo stack, so a test covers the whole way from a control to the stored value.
class TestPropertiesPanel : public QObject {
    Q_OBJECT

private slots:
    // One worker serves the whole class: it starts before the first test and stops after the last,
    // so a test must not leave unfinished work behind for the next one.
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void sectionsPerType_data();
    void sectionsPerType();
    void eachChangeIsOneUndoStep_data();
    void eachChangeIsOneUndoStep();
    void textSections_data();
    void textSections();
    void fontChangesAreOneUndoStepEach_data();
    void fontChangesAreOneUndoStepEach();
    void unlistedFontSizeShowsBlank();
    void opacityShown_data();
    void opacityShown();
    void popupsStayInTheWindow_data();
    void popupsStayInTheWindow();
    void typedOpacityIsClamped();
    void refusedChangeIsDroppedAndShownBack();
    void undoneAdditionEmptiesThePanel();
    void undoAndRedoAreShown_data();
    void undoAndRedoAreShown();
    void sealShowsItsInformationOnly_data();
    void sealShowsItsInformationOnly();
    void dashPatternIndex();
    void toggleWithAnotherWidget();

private:
    // Stops at the first round that fails and returns false, which is why the tests wrap it in
    // QVERIFY. Tests that expect no command call it as well: without the wait, a push still on its
    // way would not be counted and the check would pass for the wrong reason.
    bool settle(OpenDocument& open)
    {
        // The factory, the push it posts, then the command's own engine and view steps.
        return open.settle() && open.settle() && open.settle();
    }

    opentest::WorkerThread m_worker;
    // Incremented before each use, so the first document gets 701 and no two documents of a run
    // share an id. The worker and the backup registry are singletons that outlive each test's
    // document.
    int m_nextId = 700;
};

void TestPropertiesPanel::sectionsPerType_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("useAsDefault");
    QTest::addColumn<int>("borderItems"); // 0: no border-style picker

    QTest::newRow("highlight") << int(Highlight) << true << true << 0;
    QTest::newRow("link") << int(Link) << false << false << 0;
    QTest::newRow("watermark") << int(Watermark) << false << false << 0;
    QTest::newRow("unknown") << int(Unknown) << false << false << 0;
    QTest::newRow("bubble") << int(Bubble) << false << false << 0;
    QTest::newRow("rectangle") << int(Rectangle) << true << true << 8;
    QTest::newRow("oval") << int(Oval) << true << true << 7;
    QTest::newRow("line") << int(Line) << true << true << 7;
    QTest::newRow("polyline") << int(PolyLine) << true << true << 7;
    QTest::newRow("polygon") << int(Polygon) << true << true << 8;
    QTest::newRow("cloud") << int(Cloud) << true << true << 8;
    QTest::newRow("ink") << int(Ink) << true << true << 0;
    QTest::newRow("caret") << int(Caret) << true << true << 0;
    QTest::newRow("stamp") << int(Stamp) << true << true << 0;
}

// Selects one fresh annotation per row. Types that are not shown must leave the section list
// empty; for the others the captions, the border picker and its number of entries are checked, and
// at the end the panel is emptied again.
void TestPropertiesPanel::sectionsPerType()
{
    QFETCH(int, subtype);
    QFETCH(bool, shown);
    QFETCH(bool, useAsDefault);
    QFETCH(int, borderItems);
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    const auto annotation = open.addEngineAnnotation(0, subtype, "a");
    QVERIFY(annotation);
    PropertiesPanel panel(open.document.get(), nullptr);
    panel.updatePanel(annotation);
    // Lets posted work finish first, so that a command made by merely selecting the annotation
    // would already be on the stack when it is counted below.
    QVERIFY(settle(open));

    const QStringList texts = sectionTexts(&panel);
    QCOMPARE(panel.sectionList()->count() > 0, shown);
    QCOMPARE(open.document->undoStack()->count(), 0); // selecting makes no command
    if (!shown)
        return;
    // The literals are UTF-8 bytes, hence fromUtf8. The bare text is also the failure message, so
    // a failing run names the missing caption.
    for (const char* text : {"类型", "信息", "作者", "主题", "外观", "透明度", "日期", "创建", "修改"})
        QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
    QCOMPARE(texts.contains(QStringLiteral("设为默认")), useAsDefault);
    // Captions are Chinese: no English word among them.
    const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
    // The pattern needs three Latin letters in a row, so a short unit of two letters would pass
    // while a word such as "Blue" fails. The type name shown by the panel falls under the same
    // rule.
    for (const QString& text : texts)
        QVERIFY2(!english.match(text).hasMatch(), qPrintable(text));
    QVERIFY(texts.contains(annotation->typeName()));
    const auto pickers = panel.findChildren<BorderStyleComboBox*>();
    // A row with 0 border items expects no picker at all, so first() may only be called under the
    // condition that follows.
    QCOMPARE(pickers.size(), borderItems ? 1 : 0);
    if (borderItems)
        QCOMPARE(pickers.first()->count(), borderItems);
    if (subtype == Highlight)
        QCOMPARE(panel.findChildren<ColorComboBox*>().size(), 1);

    // A null annotation is a valid argument: it clears both the list and the current annotation.
    panel.updatePanel(nullptr);
    QCOMPARE(panel.sectionList()->count(), 0);
    QVERIFY(!panel.currentAnnotation());
}

void TestPropertiesPanel::eachChangeIsOneUndoStep_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("change");
    // Two fixtures times ten changes give twenty rows, named after the file suffix and the change,
    // such as "pdf border". The change string selects the branches in the test, so a new entry
    // here needs an annotation type, a reader and an edit there.
    for (const char* fixture : {"pdf/minimal-document.pdf", "ofd/helloworld.ofd"}) {
        for (const char* change : {"border", "cloud", "line end", "thickness", "colour", "transparent fill",
                                   "stroke colour", "ink width", "opacity slider", "author"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QFileInfo(fixture).suffix(), change)))
                << fixture << change;
    }
}

// Each row brings the annotation to a start state, picks a reader for the one value concerned,
// makes the edit through the panel's widget and compares the value after the edit, after undo and
// after redo. The reader goes to the annotation and not to the widget, so a control that only
// looks changed does not pass.
void TestPropertiesPanel::eachChangeIsOneUndoStep()
{
    QFETCH(QString, fixture);
    QFETCH(QString, change);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_nextId));
    DocumentDetail* document = open.document.get();

    // A rectangle serves most changes. Line ends, the markup colour and the ink width belong to
    // other appearance classes, so those rows need a different annotation.
    int subtype = Rectangle;
    if (change == "line end")
        subtype = Line;
    else if (change == "colour")
        subtype = Highlight;
    else if (change == "ink width")
        subtype = Ink;
    const auto annotation = open.addEngineAnnotation(0, subtype, "a");
    QVERIFY(annotation);
    if (subtype == Rectangle) {
        // Runs on the worker under the write lock and has to be finished before the panel is
        // built, because updatePanel fills the controls from these values.
        DocumentWorker::instance()->sync<void>([&] {
            QWriteLocker locker(annotation->lock());
            const auto ap = std::make_shared<RectangleAnnotation>(annotation)->appearance();
            // The height is negative: the rectangle runs from y 700 down to y 600, so the first y
            // is the upper edge in page coordinates, where y grows upwards.
            ap->setBoundingRect(QRectF(100, 700, 200, -100));
            // An opaque blue makes the "transparent fill" row a real change: the reader gives
            // "#0000ff" before the edit and "none" after it.
            ap->asRegionAppearance()->setFillColor(QColor(0, 0, 255));
            // The "border" row expects this width to survive a change of style, and the
            // "thickness" row needs a start value other than 3, as setting an equal value would
            // emit no change.
            ap->asRegionAppearance()->border()->setWidth(1);
            ap->asRegionAppearance()->border()->setColor(QColor(0, 0, 0));
            ap->setOpacity(1);
        });
    }
    PropertiesPanel panel(document, nullptr);
    panel.updatePanel(annotation);

    // Each branch assigns a lambda of its own type, so a std::function holds them. They capture
    // the annotation by reference and must not be used beyond this test function.
    std::function<QString()> value;
    if (change == "border") {
        value = [&] { return regionBorder(annotation); };
    } else if (change == "cloud") {
        // Takes words 0 to 3 only, "effect N style N", so this row says nothing about the dashes
        // or the width.
        value = [&] { return regionBorder(annotation).section(' ', 0, 3); };
    } else if (change == "line end") {
        value = [&] {
            return readAp<LineAnnotation, LineAppearance>(annotation, [](LineAppearance* ap) {
                return QStringLiteral("%1 %2").arg(ap->lineEndings().first).arg(ap->lineEndings().second);
            });
        };
    } else if (change == "thickness") {
        value = [&] { return regionBorder(annotation).section(' ', 7); };
    } else if (change == "colour") {
        value = [&] {
            return readAp<HighlightAnnotation, TextMarkupAppearance>(
                annotation, [](TextMarkupAppearance* ap) { return ap->color().name(); });
        };
    } else if (change == "transparent fill") {
        value = [&] {
            return readAp<RectangleAnnotation, RegionAppearance>(annotation, [](RegionAppearance* ap) {
                // The alpha has to be tested separately because name() leaves it out: a fully
                // transparent black would read "#000000", just like an opaque one.
                return ap->fillColor().alpha() == 0 ? QStringLiteral("none") : ap->fillColor().name();
            });
        };
    } else if (change == "stroke colour") {
        value = [&] {
            return readAp<RectangleAnnotation, RegionAppearance>(
                annotation, [](RegionAppearance* ap) { return ap->border()->color().name(); });
        };
    } else if (change == "ink width") {
        value = [&] {
            return readAp<InkAnnotation, InkAppearance>(
                annotation, [](InkAppearance* ap) { return QString::number(double(ap->borderStyle()->width())); });
        };
    } else if (change == "opacity slider") {
        value = [&] {
            // Two fixed decimals hide the rounding of the float, so 50 percent reads "0.50" on
            // both sides of the comparison.
            return readAp<RectangleAnnotation, RegionAppearance>(
                annotation, [](RegionAppearance* ap) { return QString::number(double(ap->opacity()), 'f', 2); });
        };
    } else if (change == "author") {
        value = [&] {
            QReadLocker locker(annotation->lock());
            return annotation->createAnnotation()->markupDescription()->author();
        };
    }
    // Must be read before the edit: the undo check compares with it, and the "line end" row builds
    // its expected value from it.
    const QString before = value();

    QString expected;
    if (change == "border") {
        // Entry 4 stands for the dash pattern 4,3,2,4, the same pairing that dashPatternIndex
        // checks in the other direction. The width of 1 comes from the setup and must not change.
        panel.findChild<BorderStyleComboBox*>()->setCurrentIndex(4);
        expected = QStringLiteral("effect 1 style 1 dashes 4,3,2,4 width 1");
    } else if (change == "cloud") {
        // Entry 7 is the last of the eight a rectangle offers. The types with a seven-entry
        // picker, such as the oval, have no such index.
        panel.findChild<BorderStyleComboBox*>()->setCurrentIndex(7);
        expected = QStringLiteral("effect 0 style 3");
    } else if (change == "line end") {
        // The second picker edits the second line ending. The first one has to stay as it was, so
        // a start value of "0 0" would become "0 1".
        panel.findChildren<LineEndPointStyleComboBox*>().at(1)->setCurrentIndex(1);
        expected = before.section(' ', 0, 0) + QStringLiteral(" 1");
    } else if (change == "thickness" || change == "ink width") {
        // Rectangle and ink both use the first spin box found in the panel for their width.
        // Another spin box created before it would make this line edit the wrong property.
        panel.findChild<QDoubleSpinBox*>()->setValue(3.0);
        expected = QStringLiteral("3");
    } else if (change == "colour") {
        panel.findChild<ColorComboBox*>()->setCurrentColor(QColor(255, 0, 0));
        expected = QStringLiteral("#ff0000");
    } else if (change == "transparent fill") {
        // What a click on "透明色" reports: the transparent pick, then the colour change.
        auto* fill = panel.findChildren<ColorComboBox*>().at(0);
        QVERIFY(fill->isTransparentEnabled());
        // Setting the colour from code does not report a transparent pick, so the signal is
        // emitted by hand, and it has to come first. The two reports together must still give a
        // single command, as the count below demands.
        emit fill->transparentColorSelected(fill->currentColor());
        fill->setCurrentColor(QColor(Qt::transparent));
        expected = QStringLiteral("none");
    } else if (change == "stroke colour") {
        // For a rectangle the fill box is found first and the stroke box second. Only the fill may
        // be transparent, which the next check uses to make sure the right box was taken.
        auto* stroke = panel.findChildren<ColorComboBox*>().at(1);
        QVERIFY(!stroke->isTransparentEnabled());
        stroke->setCurrentColor(QColor(0, 128, 0));
        expected = QStringLiteral("#008000");
    } else if (change == "opacity slider") {
        // Setting the value emits only a value change, without the press and release of a mouse
        // drag, so the panel must commit from that alone.
        panel.findChild<QSlider*>()->setValue(50);
        expected = QStringLiteral("0.50");
    } else if (change == "author") {
        auto* author = panel.findChild<QLineEdit*>(QStringLiteral("author"));
        author->setText(QStringLiteral("李雷"));
        // setText does not emit editingFinished, so the end of the edit has to be signalled here.
        emit author->editingFinished();
        expected = QStringLiteral("李雷");
    }
    QVERIFY(settle(open));
    QCOMPARE(document->undoStack()->count(), 1);
    QCOMPARE(value(), expected);

    // Undo and redo also finish in posted steps, so each needs a settle before the value is read.
    // Neither may add a command: the count is still 1 at the end.
    document->undo();
    QVERIFY(settle(open));
    QCOMPARE(value(), before);
    document->redo();
    QVERIFY(settle(open));
    QCOMPARE(value(), expected);
    QCOMPARE(document->undoStack()->count(), 1);
}

void TestPropertiesPanel::textSections_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<bool>("useAsDefault");
    QTest::addColumn<int>("borderItems");
    QTest::newRow("typewriter") << int(TypeWriter) << false << 0;
    QTest::newRow("text box") << int(TextBox) << true << 7;
}

// The typewriter has neither the appearance section nor the default button nor a border picker, so
// one flag covers the first two and the item count the third.
void TestPropertiesPanel::textSections()
{
    QFETCH(int, subtype);
    QFETCH(bool, useAsDefault);
    QFETCH(int, borderItems);
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    const auto annotation = open.addEngineAnnotation(0, subtype, "text");
    PropertiesPanel panel(open.document.get(), nullptr);
    panel.updatePanel(annotation);
    const QStringList texts = sectionTexts(&panel);
    for (const char* text : {"类型", "信息", "字体", "颜色", "风格", "大小", "日期"})
        QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
    QCOMPARE(texts.contains(QStringLiteral("设为默认")), useAsDefault);
    QCOMPARE(texts.contains(QStringLiteral("外观")), useAsDefault);
    QCOMPARE(panel.findChildren<BorderStyleComboBox*>().size(), borderItems ? 1 : 0);
    if (borderItems)
        QCOMPARE(panel.findChild<BorderStyleComboBox*>()->count(), borderItems);
    // The size list has 21 entries and starts at 5, as unlistedFontSizeShowsBlank shows by
    // choosing entry 0.
    QCOMPARE(panel.findChild<FontSizeComboBox*>()->count(), 21);
    QVERIFY(settle(open));
    QCOMPARE(open.document->undoStack()->count(), 0);
}

void TestPropertiesPanel::fontChangesAreOneUndoStepEach_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QString>("change");
    // Seven rows per fixture: five font changes on a text box, the size on a typewriter, and
    // "frame", which changes the border width of a text box.
    for (const char* fixture : {"pdf/minimal-document.pdf", "ofd/helloworld.ofd"}) {
        const QString suffix = QFileInfo(fixture).suffix();
        for (const char* change : {"family", "size", "bold", "italic", "font colour"})
            QTest::newRow(qPrintable(QStringLiteral("%1 text box %2").arg(suffix, change))) << fixture << int(TextBox)
                                                                                           << change;
        QTest::newRow(qPrintable(suffix + " typewriter size")) << fixture << int(TypeWriter) << "size";
        QTest::newRow(qPrintable(suffix + " text box frame")) << fixture << int(TextBox) << "frame";
    }
}

void TestPropertiesPanel::fontChangesAreOneUndoStepEach()
{
    QFETCH(QString, fixture);
    QFETCH(int, subtype);
    QFETCH(QString, change);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, subtype, "text");
    DocumentWorker::instance()->sync<void>([&] {
        QWriteLocker locker(annotation->lock());
        // The cast is unchecked and holds only because every row uses a text box or a typewriter.
        const auto text = std::static_pointer_cast<BaseTextAnnotation>(annotation->createAnnotation());
        text->appearance()->setBoundingRect(QRectF(100, 700, 200, -100));
        text->loadFont();
        // 12 is one of the listed sizes, so the size box can show it, and it differs from the 18
        // chosen later.
        text->setFontSize(12);
        text->setBoldItalic(0);
    });
    PropertiesPanel panel(document, nullptr);
    panel.updatePanel(annotation);
    // All branches must return a QString, since a lambda with several returns needs one common
    // type. loadFont is called before the font values are read, as everywhere else in these tests.
    const auto value = [&]() {
        QReadLocker locker(annotation->lock());
        const auto text = std::static_pointer_cast<BaseTextAnnotation>(annotation->createAnnotation());
        text->loadFont();
        if (change == "family")
            return text->fontFamily();
        if (change == "size")
            return QString::number(double(text->fontSize()));
        if (change == "bold" || change == "italic")
            return QString::number(text->boldItalic());
        if (change == "frame") {
            // Only a text box has this appearance, so the "frame" row must not be used with a
            // typewriter.
            const auto ap = text->appearance()->asTextBoxAppearance();
            return QStringLiteral("%1 %2").arg(double(ap->border()->width())).arg(ap->boundingRect().height());
        }
        return toQColor(text->fontColor()).name();
    };
    const QString before = value();
    QCOMPARE(panel.findChild<FontSizeComboBox*>()->currentText(), QStringLiteral("12"));
    QCOMPARE(panel.findChild<FontStyleComboBox*>()->currentIndex(), 0);

    QString expected;
    if (change == "family") {
        // The installed fonts differ between machines, so no name is fixed. The loop looks for the
        // first entry that is not the current one, since choosing the current entry again would
        // change nothing and push nothing. It fails if the list offers no other font.
        auto* combo = panel.findChild<FontFamilyComboBox*>();
        int index = 0;
        while (index < combo->count() && combo->itemText(index) == combo->currentText())
            ++index;
        QVERIFY(index < combo->count());
        combo->setCurrentIndex(index);
        // Read from the box after the choice, so the expected name is the family the box itself
        // reports.
        expected = combo->currentFont().family();
    } else if (change == "size") {
        panel.findChild<FontSizeComboBox*>()->setCurrentText(QStringLiteral("18"));
        expected = QStringLiteral("18");
    } else if (change == "bold" || change == "italic") {
        // Entry and stored value agree: 0 is plain, 1 bold and 2 italic.
        panel.findChild<FontStyleComboBox*>()->setCurrentIndex(change == "bold" ? 1 : 2);
        expected = change == "bold" ? QStringLiteral("1") : QStringLiteral("2");
    } else if (change == "frame") {
        panel.findChild<QDoubleSpinBox*>()->setValue(3.0);
        const double height = before.section(' ', 1).toDouble();
        const double width = before.section(' ', 0, 0).toDouble();
        // A new border width also resizes the box, by the difference on both the upper and the
        // lower edge. The height is negative, so a growing box gets a smaller number: from "1
        // -100" the expected height is -100 + 2 * (1 - 3) = -104.
        expected = QStringLiteral("3 %1").arg(height + 2 * (width - 3));
    } else {
        const auto colours = panel.findChildren<ColorComboBox*>();
        // A text box has further colour boxes for its frame, and the one for the font is the last
        // found.
        auto* font = colours.last();
        QVERIFY(!font->isTransparentEnabled());
        font->setCurrentColor(QColor(0, 0, 255));
        expected = QStringLiteral("#0000ff");
    }
    QVERIFY(settle(open));
    QCOMPARE(document->undoStack()->count(), 1);
    QCOMPARE(value(), expected);
    document->undo();
    QVERIFY(settle(open));
    QCOMPARE(value(), before);
}

void TestPropertiesPanel::unlistedFontSizeShowsBlank()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_nextId));
    const auto annotation = open.addEngineAnnotation(0, int(TextBox), "text");
    const auto size = [&]() {
        QReadLocker locker(annotation->lock());
        const auto text = std::static_pointer_cast<BaseTextAnnotation>(annotation->createAnnotation());
        text->loadFont();
        return double(text->fontSize());
    };
    DocumentWorker::instance()->sync<void>([&] {
        QWriteLocker locker(annotation->lock());
        const auto text = std::static_pointer_cast<BaseTextAnnotation>(annotation->createAnnotation());
        text->appearance()->setBoundingRect(QRectF(100, 700, 200, -100));
        text->loadFont();
        // 13 is not among the listed sizes, which is what leaves the size box blank below.
        text->setFontSize(13);
    });
    PropertiesPanel panel(open.document.get(), nullptr);
    panel.updatePanel(annotation);
    auto* combo = panel.findChild<FontSizeComboBox*>();
    QCOMPARE(combo->currentText(), QString());
    // Entry 0 must count as a change. If the box had fallen back to its first entry instead of
    // showing nothing, choosing that entry would emit no signal and no command would follow.
    combo->setCurrentIndex(0);
    QVERIFY(settle(open));
    QCOMPARE(open.document->undoStack()->count(), 1);
    QCOMPARE(size(), 5.0);
}

void TestPropertiesPanel::opacityShown_data()
{
    QTest::addColumn<float>("opacity");
    QTest::addColumn<int>("shown");
    QTest::newRow("half") << 0.5f << 50;
    // The percentage is cut off, not rounded: 0.999 gives 99.9 and shows 99, so an annotation that
    // is slightly transparent never appears as fully opaque.
    QTest::newRow("almost one") << 0.999f << 99;
    QTest::newRow("zero") << 0.0f << 0;
}

void TestPropertiesPanel::opacityShown()
{
    QFETCH(float, opacity);
    QFETCH(int, shown);
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    const auto annotation = open.addEngineAnnotation(0, Highlight, "a");
    DocumentWorker::instance()->sync<void>([&] {
        QWriteLocker locker(annotation->lock());
        annotation->createAnnotation()->appearance()->setOpacity(opacity);
    });
    PropertiesPanel panel(open.document.get(), nullptr);
    panel.updatePanel(annotation);
    QCOMPARE(panel.findChild<QSlider*>()->value(), shown);
    auto* edit = panel.findChild<PercentLineEdit*>();
    // The field's text holds the digits alone, so it can be compared with the plain number.
    QCOMPARE(edit->text(), QString::number(shown));
    // "100" fits beside the "%" it carries.
    const QMargins margins = edit->textMargins();
    QVERIFY(edit->contentsRect().width() - margins.left() - margins.right() - 4
            >= edit->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    // The opacity remembered for the start of a drag already equals the shown value, although
    // nothing has been pressed yet.
    QCOMPARE(panel.pressedOpacity(), shown);
    QVERIFY(settle(open));
    // Filling the slider and the field from the annotation must not be taken for a user's change.
    QCOMPARE(open.document->undoStack()->count(), 0);
}

void TestPropertiesPanel::popupsStayInTheWindow_data()
{
    QTest::addColumn<bool>("fonts");
    QTest::newRow("font list") << true;
    QTest::newRow("style list") << false;
}

// A list wider than its box at the window's right edge opens inside the window.
void TestPropertiesPanel::popupsStayInTheWindow()
{
    QFETCH(bool, fonts);
    QWidget window;
    window.setGeometry(100, 100, 360, 400);
    // The two box types need the casts to share one type in the conditional. Either box is a child
    // of the window and is deleted with it.
    QComboBox* box = fonts ? static_cast<QComboBox*>(new FontFamilyComboBox(&window))
                           : static_cast<QComboBox*>(new FontStyleComboBox(&window));
    // The box starts at x 226 and ends 4 pixels before the right edge of the 360 wide window. A
    // list of 300 pixels opened at its left edge would reach to 526, far outside, so the popup has
    // to move left.
    box->setGeometry(360 - 130 - 4, 20, 130, 32);
    box->view()->setMinimumWidth(300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));
    box->showPopup();
    // The view sits in a separate top-level popup, so the geometry of both windows is in screen
    // coordinates and can be compared directly.
    QWidget* popup = box->view()->window();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY2(popup->geometry().right() <= window.geometry().right(),
             qPrintable(QStringLiteral("%1 > %2").arg(popup->geometry().right()).arg(window.geometry().right())));
    // Moving left must not go too far either: 300 pixels fit into the window's 360.
    QVERIFY(popup->geometry().left() >= window.geometry().left());
    box->hidePopup();
}

void TestPropertiesPanel::typedOpacityIsClamped()
{
    OpenDocument open;
    QVERIFY(open.open("ofd/helloworld.ofd", ++m_nextId));
    const auto annotation = open.addEngineAnnotation(0, Highlight, "a");
    DocumentWorker::instance()->sync<void>([&] {
        QWriteLocker locker(annotation->lock());
        annotation->createAnnotation()->appearance()->setOpacity(0.4f);
    });
    PropertiesPanel panel(open.document.get(), nullptr);
    panel.updatePanel(annotation);
    auto* edit = panel.findChild<PercentLineEdit*>();
    auto* slider = panel.findChild<QSlider*>();
    // The clamp acts inside setText, before any settle: 150 becomes 100 in the slider and in the
    // field.
    edit->setText(QStringLiteral("150"));
    QCOMPARE(slider->value(), 100);
    QCOMPARE(edit->text(), QStringLiteral("100"));
    // Neither a text that is no number nor an empty one may add a command, even when confirmed
    // with Return.
    edit->setText(QStringLiteral("x"));
    emit edit->returnPressed();
    edit->setText(QString());
    emit edit->returnPressed();
    QVERIFY(settle(open));
    // One user change, one command: the row's own updates commit nothing.
    QCOMPARE(open.document->undoStack()->count(), 1);
    QReadLocker locker(annotation->lock());
    QCOMPARE(annotation->createAnnotation()->appearance()->opacity(), 1.0f);
    // The read lock has to go before the undo, which writes the opacity back. Holding it here
    // would keep the worker from ever getting the write lock while this thread waits in settle.
    locker.unlock();
    open.document->undo();
    QVERIFY(settle(open));
    QReadLocker again(annotation->lock());
    QCOMPARE(annotation->createAnnotation()->appearance()->opacity(), 0.4f);
}

// While the document is saving it takes no commands. The panel must then drop the edit and show
// the annotation's own value again, for the width as well as for the opacity.
void TestPropertiesPanel::refusedChangeIsDroppedAndShownBack()
{
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, Rectangle, "a");
    PropertiesPanel panel(document, nullptr);
    panel.updatePanel(annotation);
    const double width = panel.findChild<QDoubleSpinBox*>()->value();
    const int opacity = panel.findChild<QSlider*>()->value();

    document->setStateFlag(DocumentDetail::Saving, true);
    panel.findChild<QDoubleSpinBox*>()->setValue(width + 2);
    QVERIFY(settle(open));
    QCOMPARE(document->undoStack()->count(), 0);
    // The box is looked up again instead of keeping a pointer, because the rebuild replaces the
    // panel's controls.
    QCOMPARE(panel.findChild<QDoubleSpinBox*>()->value(), width); // rebuilt from the annotation
    QCOMPARE(regionBorder(annotation).section(' ', 7).toDouble(), width);

    panel.findChild<QSlider*>()->setValue(opacity / 2);
    QVERIFY(settle(open));
    QCOMPARE(document->undoStack()->count(), 0);
    QCOMPARE(panel.findChild<QSlider*>()->value(), opacity);
    document->setStateFlag(DocumentDetail::Saving, false);

    // The same edit as the refused one goes through once the flag is cleared, so it was the saving
    // state that stopped it.
    panel.findChild<QDoubleSpinBox*>()->setValue(width + 2);
    QVERIFY(settle(open));
    QCOMPARE(document->undoStack()->count(), 1);
}

// An undo takes away the added annotation the panel shows: a change made before the undo has
// taken effect pushes nothing, the panel then empties, and the redo stays.
void TestPropertiesPanel::undoneAdditionEmptiesThePanel()
{
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, Rectangle, "a");
    QVERIFY(annotation);
    // addEngineAnnotation alone leaves the undo stack empty, so the addition is pushed as a
    // command here to give the undo something to take back.
    QVERIFY(document->pushCommand(new AddAnnotationCommand(document, annotation, nullptr, false)));
    QVERIFY(settle(open));
    PropertiesPanel panel(document, nullptr);
    panel.updatePanel(annotation);
    // A QPointer turns null when the slider is deleted, which is how the test sees further down
    // that the old controls are gone.
    QPointer<QSlider> slider = panel.findChild<QSlider*>();
    QVERIFY(slider);
    const int opacity = slider->value();

    document->undo();
    // There is deliberately no settle between the undo and this edit: the panel still shows the
    // annotation while its removal is under way.
    slider->setValue(opacity / 2);
    QVERIFY(settle(open));
    // An index of -1 means that the annotation is no longer on its page.
    QCOMPARE(annotation->indexInPage(), -1);
    QCOMPARE(panel.sectionList()->count(), 0);
    QVERIFY(!panel.currentAnnotation());
    QVERIFY(!slider);
    QCOMPARE(document->undoStack()->count(), 1);
    // The count alone would not be enough: a command pushed after the undo would replace the
    // undone addition and leave the count at 1 as well. Only a remaining redo shows that nothing
    // was pushed.
    QVERIFY(document->canRedo());

    document->redo();
    QVERIFY(settle(open));
    QVERIFY(annotation->indexInPage() >= 0);
    // The panel was emptied, so the annotation has to be selected again after the redo. Its
    // opacity is the old one, since the edit made during the undo left no trace.
    panel.updatePanel(annotation);
    QCOMPARE(panel.findChild<QSlider*>()->value(), opacity);
}

void TestPropertiesPanel::undoAndRedoAreShown_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("opacity") << "opacity";
    QTest::newRow("author") << "author";
}

// Neither change comes back through a view here: the panel itself shows the undone and the
// redone value.
void TestPropertiesPanel::undoAndRedoAreShown()
{
    QFETCH(QString, change);
    OpenDocument open;
    QVERIFY(open.open("ofd/helloworld.ofd", ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, Rectangle, "a");
    QVERIFY(annotation);
    PropertiesPanel panel(document, nullptr);
    panel.updatePanel(annotation);
    // Finds the control on each call, because the panel may have rebuilt its widgets since the
    // last one.
    const auto shown = [&panel, change] {
        return change == "opacity" ? QString::number(panel.findChild<QSlider*>()->value())
                                   : panel.findChild<QLineEdit*>(QStringLiteral("author"))->text();
    };
    const QString before = shown();
    if (change == "opacity") {
        panel.findChild<QSlider*>()->setValue(40);
    } else {
        auto* author = panel.findChild<QLineEdit*>(QStringLiteral("author"));
        author->setText(QStringLiteral("韩梅梅"));
        emit author->editingFinished();
    }
    QVERIFY(settle(open));
    QCOMPARE(document->undoStack()->count(), 1);
    const QString changed = shown();
    // Makes sure the edit really changed what is shown. Otherwise the comparisons after undo and
    // redo would pass without proving anything.
    QVERIFY(changed != before);

    document->undo();
    QVERIFY(settle(open));
    QCOMPARE(shown(), before);
    document->redo();
    QVERIFY(settle(open));
    QCOMPARE(shown(), changed);
    QCOMPARE(document->undoStack()->count(), 1);
}

void TestPropertiesPanel::sealShowsItsInformationOnly_data()
{
    QTest::addColumn<bool>("seal");
    QTest::newRow("seal") << true;
    QTest::newRow("stamp") << false;
}

void TestPropertiesPanel::sealShowsItsInformationOnly()
{
    QFETCH(bool, seal);
    const QByteArray drawing = "1 0 0 rg 110 510 180 80 re f";
    // The two rows differ only in this entry: with the KstCustom dictionary and its SignId the
    // stamp counts as a seal, without it as an ordinary stamp.
    const QByteArray custom = seal ? "/KstCustom << /SignId (12) >> " : "";
    // The references inside the objects rely on list order: catalog 1, pages 2, page 3, annotation
    // 4 and appearance form 5. Inserting an object in between would break them. The stream length
    // is taken from the drawing, so the drawing can be edited freely.
    const QByteArray bytes = pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] /Resources << >> >>",
         "<< /Type /Annot /Subtype /Stamp /Rect [100 500 300 600] /F 4 /T (Signer) /Name /Approved " + custom
             + "/AP << /N 5 0 R >> >>",
         "<< /Type /XObject /Subtype /Form /BBox [100 500 300 600] /Length " + QByteArray::number(drawing.size())
             + " >>\nstream\n" + drawing + "\nendstream"});
    const QString fixtureDir = opentest::work(QStringLiteral("seal-fixtures"));
    QDir().mkpath(fixtureDir);
    QFile file(fixtureDir + QStringLiteral("/seal.pdf"));
    // Opening for writing truncates the file, so both rows can use the same name.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out the buffered bytes, which has to happen before the document reads the
    // file.
    file.close();

    OpenDocument open;
    QVERIFY(openPath(open, file.fileName(), ++m_nextId));
    const auto annotation = open.annotationAt(0, 0);
    QVERIFY(annotation);
    QCOMPARE(int(annotation->type()), int(AnnotationType::Stamp));
    QCOMPARE(PropertiesPanel::isSeal(annotation), seal);
    PropertiesPanel panel(open.document.get(), nullptr);
    panel.updatePanel(annotation);
    const QStringList texts = sectionTexts(&panel);
    QVERIFY(texts.contains(QStringLiteral("类型")));
    QVERIFY(texts.contains(QStringLiteral("日期")));
    QCOMPARE(texts.contains(QStringLiteral("透明度")), !seal);
    QCOMPARE(texts.contains(QStringLiteral("设为默认")), !seal);
    QCOMPARE(panel.findChildren<QSlider*>().isEmpty(), seal);
    auto* author = panel.findChild<QLineEdit*>(QStringLiteral("author"));
    QCOMPARE(author->text(), QStringLiteral("Signer"));
    QCOMPARE(author->isReadOnly(), seal);
    // Read-only stops typing but not setText, so this edit reaches the panel for a seal too. The
    // panel itself must then ignore it, while the ordinary stamp gets its one command.
    author->setText(QStringLiteral("x"));
    emit author->editingFinished();
    QVERIFY(settle(open));
    QCOMPARE(open.document->undoStack()->count(), seal ? 0 : 1);
}

void TestPropertiesPanel::dashPatternIndex()
{
    // The index comes from a match of the whole pattern. 4,3,2 is only the beginning of pattern 4
    // and gives 0, as does an empty list.
    QCOMPARE(PropertiesPanel::typeIndex({4, 3, 2, 4}), 4);
    QCOMPARE(PropertiesPanel::typeIndex({2, 2}), 1);
    QCOMPARE(PropertiesPanel::typeIndex({8, 4, 4, 4}), 6);
    QCOMPARE(PropertiesPanel::typeIndex({4, 3, 2}), 0);
    QCOMPARE(PropertiesPanel::typeIndex({}), 0);
}

void TestPropertiesPanel::toggleWithAnotherWidget()
{
    QWidget window;
    auto* other = new QWidget(&window);
    auto* button = new PropertiesPanelController(other, &window);
    window.show();
    // A child created before its window is shown would normally appear with it, so being hidden
    // here is the controller's doing.
    QVERIFY(other->isHidden());
    QVERIFY(!button->isChecked());
    button->click();
    // A widget is visible only if its window is shown as well, so the show() above is needed for
    // this check.
    QVERIFY(other->isVisible());
    button->click();
    QVERIFY(other->isHidden());
}

int main(int argc, char** argv)
{
    Application app(argc, argv); // holds the engine factory
    TestPropertiesPanel test;
    // The result is the number of failed tests, so the process exits with 0 only if all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_propertiespanel.moc"
