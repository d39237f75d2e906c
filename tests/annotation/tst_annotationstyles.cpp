// Default styles: the file of each type in the user's configuration folder, its format, the
// built-in values when nothing is stored, and saving and applying each family's style.
#include "AnnotationTestSupport.h"

#include "annotation/AnnotationBorder.h"
#include "annotation/InkAnnotation.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/LinkAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace annottest;
using namespace nsKestrum;

namespace {

// Gives an empty object for a missing file, for text that is not JSON and for JSON whose root is
// not an object. An empty result therefore does not prove that the file exists; builtInDefaults
// checks that separately.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Puts a hand-made style in place before loadDefault reads it, replacing the whole file. QVERIFY
// returns from this helper only, so after a failed open the calling test still runs on.
void writeJson(const QString& path, const QJsonObject& object)
{
    // QFile does not create missing folders, and a test may write a style before anything has been
    // saved.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}

// The border of any bordered family's appearance.
std::shared_ptr<AnnotationBorder> borderOf(const IAnnotationAppearance::Ptr& appearance)
{
    // The casts act as type tests, each giving null for another family. A cloud is found through
    // the polygon cast. Text markup, ink and caret match none of them and end at nullptr, which
    // the callers use to skip the border values.
    if (const auto line = appearance->asLineAppearance())
        return line->border();
    if (const auto polygon = appearance->asPolygonAppearance())
        return polygon->border();
    if (const auto polyline = appearance->asPolylineAppearance())
        return polyline->border();
    if (const auto region = appearance->asRegionAppearance())
        return region->border();
    if (const auto link = appearance->asLinkAppearance())
        return link->border();
    return nullptr;
}

// Four significant digits hide the noise of float values: 0.4f widened to double is about
// 0.400000006 and still prints as "0.4". The int values of a border also come through this
// overload, so style 3 prints as "3".
QString text(qreal value) { return QString::number(value, 'g', 4); }
// Hexadecimal in the order alpha, red, green, blue, without leading zeros: opaque red is
// "ffff0000", while a fully transparent black is just "0".
QString text(const QColor& color) { return QString::number(color.rgba(), 16); }
// Line endings as start and end, so {9, 4} prints as "9,4".
QString text(const QPair<int, int>& pair) { return QString("%1,%2").arg(pair.first).arg(pair.second); }

using StyleValues = QMap<QString, QString>;

// What a family's style covers, read from its appearance, as text.
StyleValues styleValues(const IAnnotationAppearance::Ptr& appearance)
{
    // A key is present only if the family has that value, and a lookup of a missing key gives an
    // empty string. Naming a value the family lacks therefore fails a comparison with real text.
    StyleValues values;
    values["opacity"] = text(appearance->opacity());
    if (const auto border = borderOf(appearance)) {
        values["stroke"] = text(border->color());
        values["width"] = text(border->width());
        values["style"] = text(border->style());
        values["effect"] = text(border->effectKind());
        values["intensity"] = text(border->cloudIntent());
    }
    if (const auto line = appearance->asLineAppearance()) {
        values["fill"] = text(line->fillColor());
        values["endings"] = text(line->lineEndings());
    }
    if (const auto polygon = appearance->asPolygonAppearance())
        values["fill"] = text(polygon->fillColor());
    if (const auto polyline = appearance->asPolylineAppearance())
        values["endings"] = text(polyline->lineEndings());
    if (const auto region = appearance->asRegionAppearance()) {
        values["fill"] = text(region->fillColor());
        const QMarginsF m = region->margins();
        // The order is left, top, right, bottom, so the margins set by changeStyle read
        // "1.5,2.5,3.5,4.5".
        values["margins"] = QStringList{text(m.left()), text(m.top()), text(m.right()), text(m.bottom())}.join(',');
    }
    if (const auto link = appearance->asLinkAppearance())
        values["highlight"] = text(link->highlightMode());
    // Ink has no entry in borderOf; its line width comes from the border style and goes under a
    // key of its own.
    if (const auto ink = appearance->asInkAppearance()) {
        values["color"] = text(ink->color());
        values["thickness"] = text(ink->borderStyle()->width());
    }
    if (const auto markup = appearance->asTextMarkupAppearance())
        values["color"] = text(markup->color());
    if (const auto caret = appearance->asInsertCaretAppearance())
        values["color"] = text(caret->color());
    return values;
}

// Gives every value the style covers something other than its built-in default.
void changeStyle(const IAnnotationAppearance::Ptr& appearance)
{
    // Set as float and compared later through text(), where it reads "0.4" on both sides.
    appearance->setOpacity(0.4f);
    if (const auto border = borderOf(appearance)) {
        border->setColor(QColor(10, 200, 30));
        border->setWidth(3);
        border->setStyle(1);
        // The built-in effect is 1 for a polygon and 0 for a cloud, so each gets the other value.
        // The cloud also answers to the polygon cast, which is why it has to be excluded
        // explicitly.
        border->setEffectKind(appearance->asPolygonAppearance() && !appearance->asCloudAppearance() ? 0 : 1);
        border->setCloudIntent(2);
    }
    if (const auto line = appearance->asLineAppearance()) {
        line->setFillColor(Qt::blue);
        line->setLineEndings({2, 8});
    }
    if (const auto polygon = appearance->asPolygonAppearance())
        polygon->setFillColor(Qt::blue);
    if (const auto polyline = appearance->asPolylineAppearance())
        polyline->setLineEndings({3, 5});
    if (const auto region = appearance->asRegionAppearance()) {
        region->setFillColor(Qt::blue);
        region->setMargins(QMarginsF(1.5, 2.5, 3.5, 4.5));
        // Overrides the 1 set in the border block above, because the built-in effect of a
        // rectangle is already 1 and would not show whether the value was stored. It has to come
        // after that block.
        region->border()->setEffectKind(0);
    }
    if (const auto link = appearance->asLinkAppearance())
        link->setHighlightMode(2);
    if (const auto ink = appearance->asInkAppearance()) {
        ink->setColor(Qt::darkCyan);
        const auto style = ink->borderStyle();
        style->setWidth(5);
        // The edited style is handed back explicitly, so the test does not depend on borderStyle
        // returning a live view of the annotation.
        ink->setBorderStyle(*style);
    }
    if (const auto markup = appearance->asTextMarkupAppearance())
        markup->setColor(Qt::magenta);
}

} // namespace

// Lets the map be used as a test data column and fetched again. The macro belongs outside any
// namespace, and it needs the alias because the comma in QMap<QString, QString> would split its
// argument.
Q_DECLARE_METATYPE(StyleValues)

class TestAnnotationStyles : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and again before each data row, so a style
    // saved by one row does not become the default of the next.
    void init() { removeStyleFiles(); }
    // Runs once after the last test, since init only cleans up ahead of a test and the last one
    // would leave its files behind.
    void cleanupTestCase() { removeStyleFiles(); }

    void highlightFile();
    void builtInDefaults_data();
    void builtInDefaults();
    void savedStyleAppliesToNewAnnotations_data();
    void savedStyleAppliesToNewAnnotations();
    void dashPatterns_data();
    void dashPatterns();
    void caretStoresHeaderOnly();
    void areaHighlightKeepsItsOwnFile();
    void unreadableValuesTakeDefaults();
};

// Pins down the stored format through one highlight: the path, the exact keys and values, the
// layout of the text, and that saving keeps entries it does not own.
void TestAnnotationStyles::highlightFile()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const Annotation::Ptr highlight = doc.add(13)->createAnnotation();
    const auto appearance = highlight->appearance();
    appearance->asTextMarkupAppearance()->setColor(QColor::fromRgba(0xFFFFF504));
    // 0.5 is exact in binary, so the value survives the step from float to a JSON number and can
    // be compared with == below.
    appearance->setOpacity(0.5f);
    // The expected record has an empty author, so whatever author a new annotation may carry is
    // cleared first.
    highlight->markupDescription()->setAuthor(QString());
    highlight->saveAsDefault();

    const QString path = styleFile(AnnotationType::Highlight);
    // In the user's configuration folder, beside the program's other settings.
    QCOMPARE(path, AppPaths::configDir() + "/Settings/Document/Annotation/Default/Highlight.json");
    // Nothing may be written relative to the working directory.
    QVERIFY(!QDir::current().exists("Settings"));
    // The outer key is the type's display name. The colour is the ARGB value read as a signed
    // 32-bit number: 0xFFFFF504 is 4294964484, and minus 4294967296 that gives -2812. Comparing
    // whole objects also fails on any additional key.
    const QJsonObject expected{{"高亮", QJsonObject{{"Author", ""}, {"Color", -2812}, {"Opacity", 0.5}, {"Version", "v1.0"}}}};
    QCOMPARE(readJson(path), expected);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Checked on the raw bytes because parsing hides it: the file is indented by four spaces and
    // holds the name as plain characters, not as escape sequences.
    QVERIFY(file.readAll().contains("\n    \"高亮\": {\n"));

    // A key added by hand survives the next save.
    QJsonObject edited = expected;
    edited.insert("Extra", 7);
    writeJson(path, edited);
    highlight->saveAsDefault();
    QCOMPARE(readJson(path).value("Extra").toInt(), 7);
}

// Lists what loadDefault must produce per engine subtype when no style is stored. Values are in
// the text form of styleValues, and a row names only the keys it wants compared; the arrow row,
// for instance, leaves out the effect that styleValues also reads.
void TestAnnotationStyles::builtInDefaults_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<StyleValues>("expected");

    // Every row starts with opacity "1", so rows list only what differs between families.
    const auto values = [](std::initializer_list<std::pair<const char*, const char*>> list) {
        StyleValues map{{"opacity", "1"}};
        for (const auto& [key, value] : list)
            map.insert(key, value);
        return map;
    };
    const char* red = "ffff0000";
    // A fully transparent fill, as text() prints the colour value 0.
    const char* none = "0";

    QTest::newRow("highlight") << 13 << values({{"color", "fffff504"}});
    QTest::newRow("underline") << 14 << values({{"color", "ff018001"}});
    QTest::newRow("strike-out") << 16 << values({{"color", "ffff0101"}});
    QTest::newRow("squiggly") << 15 << values({{"color", "fffe0505"}});
    QTest::newRow("caret") << 18 << values({{"color", "fffe0505"}});
    QTest::newRow("arrow") << 7
                           << values({{"stroke", "ffff0101"}, {"width", "1"}, {"style", "3"}, {"fill", none},
                                      {"endings", "9,4"}});
    // Differs from the arrow only in the second ending, "9,9" against "9,4".
    QTest::newRow("line") << 6
                          << values({{"stroke", "ffff0101"}, {"width", "1"}, {"style", "3"}, {"fill", none},
                                     {"endings", "9,9"}});
    QTest::newRow("polygon") << 10
                             << values({{"stroke", red}, {"width", "1"}, {"style", "3"}, {"fill", none}, {"effect", "1"},
                                        {"intensity", "1"}});
    // The cloud shares the polygon's stroke and fill but has effect and intensity 0 where the
    // polygon has 1, so the two types cannot share one set of defaults.
    QTest::newRow("cloud") << 12
                           << values({{"stroke", red}, {"width", "1"}, {"style", "3"}, {"fill", none}, {"effect", "0"},
                                      {"intensity", "0"}});
    QTest::newRow("polyline") << 11 << values({{"stroke", red}, {"width", "1"}, {"style", "3"}, {"endings", "9,9"}});
    QTest::newRow("rectangle") << 8
                               << values({{"stroke", red}, {"width", "1"}, {"style", "3"}, {"fill", none}, {"effect", "1"},
                                          {"intensity", "0"}, {"margins", "0,0,0,0"}});
    QTest::newRow("link") << 2
                          << values({{"stroke", red}, {"width", "1"}, {"style", "3"}, {"effect", "1"}, {"intensity", "0"},
                                     {"highlight", "0"}});
    QTest::newRow("ink") << 20 << values({{"color", red}, {"thickness", "2"}});
}

void TestAnnotationStyles::builtInDefaults()
{
    QFETCH(int, subtype);
    QFETCH(StyleValues, expected);
    // The style files are not removed between the two passes, so the second format finds the empty
    // file made by the first. That covers both a missing file and one that stores nothing.
    for (bool ofd : {false, true}) {
        EngineDocument doc;
        QVERIFY(doc.openBlank(ofd));
        const Annotation::Ptr annotation = doc.add(subtype)->createAnnotation();
        annotation->loadDefault();
        const StyleValues values = styleValues(annotation->appearance());
        // Goes through the expected keys, not the values found. The key is put in front on both
        // sides so that a failure message names the value that differs.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(it.key() + " " + values.value(it.key()), it.key() + " " + it.value());
        // Opening the store made the file, empty.
        QVERIFY(QFile::exists(styleFile(annotation->type())));
        // The existence check before this one matters, because readJson gives an empty object for
        // a missing file too.
        QVERIFY(readJson(styleFile(annotation->type())).isEmpty());
    }
}

// Names the values that must survive saving and loading for each family. The caret is left out
// because its colour is not stored, as caretStoresHeaderOnly shows.
void TestAnnotationStyles::savedStyleAppliesToNewAnnotations_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QStringList>("keys"); // compared after the round trip

    // Common to the bordered families; effect and intensity are added only in the rows where they
    // are compared.
    const QStringList border{"stroke", "width", "style"};
    QTest::newRow("highlight") << 13 << QStringList{"opacity", "color"};
    QTest::newRow("arrow") << 7 << (border + QStringList{"opacity", "fill", "endings"});
    QTest::newRow("polygon") << 10 << (border + QStringList{"opacity", "fill", "effect", "intensity"});
    QTest::newRow("cloud") << 12 << (border + QStringList{"opacity", "fill", "effect", "intensity"});
    QTest::newRow("polyline") << 11 << (border + QStringList{"opacity", "endings"});
    QTest::newRow("oval") << 9 << (border + QStringList{"opacity", "fill", "effect", "intensity", "margins"});
    QTest::newRow("link") << 2 << (border + QStringList{"opacity", "highlight", "effect", "intensity"});
    QTest::newRow("ink") << 20 << QStringList{"opacity", "color", "thickness"};
}

// Takes a style the whole way round: change a PDF annotation, save it, then load it into a new OFD
// annotation of the same subtype. The file on disk is the only link between the two documents.
void TestAnnotationStyles::savedStyleAppliesToNewAnnotations()
{
    QFETCH(int, subtype);
    QFETCH(QStringList, keys);
    EngineDocument pdf;
    QVERIFY(pdf.openBlank(false));
    const Annotation::Ptr source = pdf.add(subtype)->createAnnotation();
    changeStyle(source->appearance());
    source->markupDescription()->setAuthor(QStringLiteral("作者"));
    source->saveAsDefault();
    const QJsonObject stored = readJson(styleFile(source->type())).value(source->displayName()).toObject();
    QCOMPARE(stored.value("Version").toString(), QStringLiteral("v1.0"));
    // Subtype 2 is the link, whose markup ignores the setAuthor call above, so its stored author
    // stays empty.
    QCOMPARE(stored.value("Author").toString(), subtype == 2 ? QString() : QStringLiteral("作者"));

    // Applied to a new annotation of the other format.
    EngineDocument ofd;
    QVERIFY(ofd.openBlank(true));
    const Annotation::Ptr target = ofd.add(subtype)->createAnnotation();
    target->loadDefault();
    // The wanted values are read back from the source instead of repeated as constants, so a new
    // setting in changeStyle needs only its key added to the rows.
    const StyleValues want = styleValues(source->appearance());
    const StyleValues got = styleValues(target->appearance());
    for (const QString& key : keys)
        QCOMPARE(key + " " + got.value(key), key + " " + want.value(key));
}

void TestAnnotationStyles::dashPatterns_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QVector<int>>("dashes");
    // The result of reading the stored array 3, "x", 2: the entry that is not a number becomes 0
    // and keeps its place, so the later lengths do not shift.
    const QVector<int> applied{3, 0, 2};
    QTest::newRow("line") << 6 << applied;
    QTest::newRow("arrow") << 7 << applied;
    QTest::newRow("rectangle") << 8 << applied;
    QTest::newRow("oval") << 9 << applied;
    QTest::newRow("cloud") << 12 << applied;
    // For polygon, polyline and link a stored pattern is not applied on loading, although the
    // stored border style is.
    QTest::newRow("polygon") << 10 << QVector<int>{};
    QTest::newRow("polyline") << 11 << QVector<int>{};
    QTest::newRow("link") << 2 << QVector<int>{};
}

void TestAnnotationStyles::dashPatterns()
{
    QFETCH(int, subtype);
    QFETCH(QVector<int>, dashes);
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const Annotation::Ptr annotation = doc.add(subtype)->createAnnotation();
    // Written by hand, since saving an annotation could not put the text "x" into the array. Keys
    // left out here, such as colour and width, are not part of this test.
    writeJson(styleFile(annotation->type()),
              {{annotation->displayName(), QJsonObject{{"BorderStyle", 1}, {"BorderDashs", QJsonArray{3, "x", 2}}}}});
    annotation->loadDefault();
    const auto border = borderOf(annotation->appearance());
    QCOMPARE(border->style(), 1);
    QCOMPARE(border->dashes(), dashes);
    // Saving writes the pattern for every bordered family.
    border->setDashes({4, 1});
    annotation->saveAsDefault();
    const QJsonObject stored = readJson(styleFile(annotation->type())).value(annotation->displayName()).toObject();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(stored.value("BorderDashs").toArray(), (QJsonArray{4, 1}));
}

// Saving a caret stores neither colour nor opacity, so a blue caret leaves no trace in the file
// and the next one still starts with the built-in colour.
void TestAnnotationStyles::caretStoresHeaderOnly()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(true));
    const Annotation::Ptr caret = doc.add(18)->createAnnotation();
    caret->appearance()->asInsertCaretAppearance()->setColor(Qt::blue);
    caret->saveAsDefault();
    const QJsonObject stored = readJson(styleFile(AnnotationType::InsertCaret)).value("插入符").toObject();
    // QJsonObject returns its keys sorted, so the list can be compared directly, and any further
    // stored value would fail it.
    QCOMPARE(stored.keys(), (QStringList{"Author", "Version"}));
    const Annotation::Ptr fresh = doc.add(18)->createAnnotation();
    fresh->loadDefault();
    QCOMPARE(fresh->appearance()->asInsertCaretAppearance()->color().rgba(), 0xFFFE0505u);
}

// Area highlight and highlight are both built over engine subtype 13, but their types differ and
// so do their style files. Saving a cyan area highlight must leave the plain highlight at its
// built-in colour.
void TestAnnotationStyles::areaHighlightKeepsItsOwnFile()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const auto area = doc.add(13)->createAreaHighlightAnnotation();
    area->appearance()->asTextMarkupAppearance()->setColor(Qt::cyan);
    area->saveAsDefault();
    QVERIFY(readJson(styleFile(AnnotationType::AreaHighlight)).contains("区域高亮"));

    const PageAnnotation::Ptr page = doc.add(13);
    const auto freshArea = page->createAreaHighlightAnnotation();
    freshArea->loadDefault();
    QCOMPARE(freshArea->appearance()->asTextMarkupAppearance()->color(), QColor(Qt::cyan));
    // Wraps the same engine annotation as freshArea, which is why the cyan check comes first:
    // loading the highlight's style replaces the colour both objects see.
    const auto highlight = page->createAnnotation();
    highlight->loadDefault();
    QCOMPARE(highlight->appearance()->asTextMarkupAppearance()->color().rgba(), 0xFFFFF504u);
}

// A value of the wrong JSON type falls back to its own built-in default, so a damaged file gives a
// usable annotation and not an error.
void TestAnnotationStyles::unreadableValuesTakeDefaults()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const Annotation::Ptr highlight = doc.add(13)->createAnnotation();
    writeJson(styleFile(AnnotationType::Highlight), {{"高亮", QJsonObject{{"Color", "red"}, {"Opacity", "half"}}}});
    highlight->loadDefault();
    QCOMPARE(highlight->appearance()->asTextMarkupAppearance()->color().rgba(), 0xFFFFF504u);
    QCOMPARE(highlight->appearance()->opacity(), 1.0f);

    // Text that is not JSON reads as no style at all.
    QFile file(styleFile(AnnotationType::Ink));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    // Closing flushes the text to disk before loadDefault opens the file through its own handle.
    file.close();
    const Annotation::Ptr ink = doc.add(20)->createAnnotation();
    ink->loadDefault();
    // 2 is the built-in ink thickness, the same as in the builtInDefaults row.
    QCOMPARE(ink->appearance()->asInkAppearance()->borderStyle()->width(), 2.0f);
}

QTEST_GUILESS_MAIN(TestAnnotationStyles)
#include "tst_annotationstyles.moc"
