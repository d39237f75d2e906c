// The template library file: where it lives, what a first start writes, records written and
// read back, a library written by hand, and hostile files.
#include "app/AppPaths.h"
#include "app/Application.h"
#include "protection/WatermarkLibrary.h"

#include <QDomDocument>
#include <QtTest>

using F = WatermarkInfo;

namespace {

// A file that cannot be opened gives the same empty result as an empty file. The tests compare
// with content that is not empty, so a missing file still shows up as a failure.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Must return void, because QVERIFY leaves the function with a plain return when the file cannot
// be opened.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Joins all field texts in field order, so that two records can be compared field by field
// whatever their own == looks at, and a mismatch prints both in full.
QString fields(const WatermarkInfo& info)
{
    QStringList texts;
    for (int field = 0; field < F::FieldCount; ++field)
        texts << info[F::Field(field)];
    return texts.join('|');
}

// A record element with the given texts in field order; missing ones empty.
QByteArray recordXml(const QMap<int, QByteArray>& texts)
{
    // The texts go in as they are, without escaping, so callers must pass content that is valid
    // inside an XML element.
    QByteArray xml = "<WatermarkInfo>";
    for (int field = 0; field < F::FieldCount; ++field) {
        const QByteArray name = F::fieldName(field).toLatin1();
        xml += "<" + name + ">" + texts.value(field) + "</" + name + ">";
    }
    return xml + "</WatermarkInfo>";
}

// Wraps ready-made records in the frame of a library file. Tests that name a local variable
// library hide this function, so they have to call it before that declaration.
QByteArray library(const QByteArray& records)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<WatermarkConfig xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<CustomInfos>" + records + "</CustomInfos></WatermarkConfig>";
}

} // namespace

// All tests work on the one file at defaultPath, which is why init deletes it before each of them.
// They write through one WatermarkLibrary, or place bytes directly with writeAll, then load and
// compare. No test calls a save method: append, update and remove write the file themselves.
class TestWatermarkLibrary : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before every test and every data row, so no row sees the file of the one
    // before.
    void init() { QFile::remove(WatermarkLibrary::defaultPath()); }
    void firstStartWritesAnEmptyLibrary();
    void recordsComeBackEqual();
    void handWrittenLibrary();
    void fieldStoredEmptyTakesItsNewText();
    void hostileFiles_data();
    void hostileFiles();
    void unreadableFileIsKeptUntilATemplateIsSaved();
};

void TestWatermarkLibrary::firstStartWritesAnEmptyLibrary()
{
    const QString path = WatermarkLibrary::defaultPath();
    QVERIFY(path.startsWith(AppPaths::dataDir()));
    QVERIFY(!path.startsWith(QDir::currentPath()));
    WatermarkLibrary library;
    // With no file present, load both gives an empty list and creates the file examined below.
    library.load();
    QVERIFY(library.templates().isEmpty());
    const QByteArray bytes = readAll(path);
    // The declaration is checked on the raw bytes, as it has to be the very start of the file.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QDomDocument document;
    QVERIFY(document.setContent(bytes));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("WatermarkConfig"));
    // The document is parsed without namespace handling, so the xmlns declarations remain ordinary
    // attributes that can be read by their full names.
    QCOMPARE(root.attribute("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    QCOMPARE(root.attribute("xmlns:xsd"), QStringLiteral("http://www.w3.org/2001/XMLSchema"));
    QCOMPARE(root.firstChildElement().tagName(), QStringLiteral("CustomInfos"));
    QVERIFY(!root.firstChildElement().hasChildNodes());
}

void TestWatermarkLibrary::recordsComeBackEqual()
{
    QList<WatermarkInfo> written;
    for (const QString& colour : {QStringLiteral("-16777216"), QStringLiteral("-1"), QStringLiteral("16777215")}) {
        WatermarkInfo info = WatermarkInfo::defaultText();
        // Angle brackets, an ampersand and quotes have to be escaped on writing and restored on
        // reading; the line break in the text below has to survive too.
        info[F::Name] = QStringLiteral("模板 <%1> & \"引号\"").arg(colour);
        info[F::Text] = QStringLiteral("机密\n第二行");
        info[F::TextColorArgb] = colour;
        info[F::VerticalDistance] = QStringLiteral("28.3465");
        info[F::IsOdd] = QStringLiteral("false");
        written << info;
    }
    {
        WatermarkLibrary library;
        library.load();
        for (const WatermarkInfo& info : written)
            library.append(info);
        // Removing the middle record shows that the right element leaves the file: the first and
        // third must come back, in order.
        library.remove(1);
        written.removeAt(1);
    }
    WatermarkLibrary reread;
    reread.load();
    // Comes before the loop because a failed comparison ends the test, so the loop cannot run past
    // the end of the shorter list.
    QCOMPARE(reread.templates().size(), written.size());
    for (int i = 0; i < written.size(); ++i)
        QCOMPARE(fields(reread.templates()[i]), fields(written[i]));
    QVERIFY(!reread.templates()[0].imageObject);
}

void TestWatermarkLibrary::handWrittenLibrary()
{
    QMap<int, QByteArray> texts;
    texts[F::InfoID] = "{0b7a51d2-6c1e-4d5a-9f62-0a4b1c2d3e4f}";
    texts[F::ElementType] = "emText";
    texts[F::Text] = "CONFIDENTIAL";
    texts[F::TextColorArgb] = "-65536";
    texts[F::UnitKind] = "emUintMillimeters";
    // A foreign element placed before the records, so the first template is not the first child.
    // An update that counted children instead of records would hit the wrong element.
    const QByteArray other = "<Comment>kept aside</Comment>";
    writeAll(WatermarkLibrary::defaultPath(), library(other + recordXml(texts) + "<WatermarkInfo/>"));
    WatermarkLibrary library;
    library.load();
    QCOMPARE(library.templates().size(), 2);
    const WatermarkInfo& first = library.templates()[0];
    QCOMPARE(first[F::InfoID], QString::fromLatin1(texts[F::InfoID]));
    QCOMPARE(first[F::Text], QStringLiteral("CONFIDENTIAL"));
    QCOMPARE(first.unitCode(), 4);
    QCOMPARE(first.textColor(), QColor(255, 0, 0));
    // An element without fields gives empty texts.
    QVERIFY(library.templates()[1][F::Text].isEmpty());

    // A change goes to its own element; the foreign one stays.
    WatermarkInfo changed = first;
    changed[F::Text] = QStringLiteral("DRAFT");
    library.update(0, changed);
    // Only two templates exist, so index 5 must be ignored without touching the file.
    library.update(5, changed);
    // Read while the library is still alive: update must have written the change at once and not
    // left it for the destructor.
    const QByteArray bytes = readAll(WatermarkLibrary::defaultPath());
    QVERIFY(bytes.contains(other));
    QVERIFY(bytes.contains("<Text>DRAFT</Text>"));
}

// An element stored empty has no text inside once it is read back, so update has to add the text
// instead of replacing one. A separate library writes the record first, so that the element really
// comes from the file.
void TestWatermarkLibrary::fieldStoredEmptyTakesItsNewText()
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    QVERIFY(info[F::IsOdd].isEmpty());
    {
        WatermarkLibrary library;
        library.load();
        library.append(info);
    }
    WatermarkLibrary library;
    library.load();
    info[F::IsOdd] = QStringLiteral("false");
    library.update(0, info);
    // Loading again makes the check depend on the file and not on the copy kept in memory.
    library.load();
    QCOMPARE(library.templates().value(0)[F::IsOdd], QStringLiteral("false"));
}

void TestWatermarkLibrary::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("templates");
    QTest::addColumn<QString>("firstText");

    QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n garbage <<<") << 0 << QString();
    QTest::newRow("empty file") << QByteArray() << 0 << QString();
    QTest::newRow("root without children") << QByteArray("<WatermarkConfig/>") << 0 << QString();

    QByteArray many;
    for (int i = 0; i < 10000; ++i)
        many += recordXml({{F::Text, QByteArray::number(i)}});
    QTest::newRow("10,000 records") << library(many) << 10000 << "0";

    // 1 << 20 is 1,048,576 characters. The record holding them is skipped as a whole, while its
    // neighbour is kept, so the count is 1 and the first text is "next".
    const QByteArray huge(1 << 20, 'x');
    QTest::newRow("1 MB text skipped")
        << library(recordXml({{F::Text, huge}}) + recordXml({{F::Text, "next"}})) << 1 << "next";

    QMap<int, QByteArray> numbers;
    numbers[F::Text] = "numbers";
    numbers[F::FontSize] = "1e30";
    numbers[F::Rotation] = "NaN";
    numbers[F::VerticalDistance] = "-1e9";
    numbers[F::HorizontalDistance] = "1e9";
    numbers[F::UnitKind] = "emUintLightYears";
    // Reading this path never reaches an end, so a load that tried to read the whole picture would
    // hang here.
    numbers[F::FilePath] = "/dev/zero";
    QTest::newRow("numbers out of range") << library(recordXml(numbers)) << 1 << "numbers";
}

void TestWatermarkLibrary::hostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, templates);
    QFETCH(QString, firstText);
    writeAll(WatermarkLibrary::defaultPath(), file);
    WatermarkLibrary library;
    library.load();
    QCOMPARE(library.templates().size(), templates);
    // Without templates there is no first record to look at, and the indexing below would be out
    // of range.
    if (templates == 0)
        return;
    const WatermarkInfo& first = library.templates()[0];
    QCOMPARE(first[F::Text], firstText);
    // The remaining checks concern only the row with spoilt numbers; for the other rows the count
    // and the first text are enough.
    if (QString::fromLatin1(QTest::currentDataTag()) != QLatin1String("numbers out of range"))
        return;
    // The repairs happen while loading: 1e30 is already 24 here, and the unknown unit is already
    // centimetres with code 3, without any call from the test.
    QCOMPARE(first[F::FontSize], QStringLiteral("24"));
    QCOMPARE(first[F::Rotation], QStringLiteral("45"));
    QCOMPARE(first[F::VerticalDistance], QStringLiteral("0"));
    QCOMPARE(first[F::HorizontalDistance], QStringLiteral("0"));
    QCOMPARE(first[F::UnitKind], QStringLiteral("emUintCentimeters"));
    QCOMPARE(first.unitCode(), 3);
}

void TestWatermarkLibrary::unreadableFileIsKeptUntilATemplateIsSaved()
{
    const QByteArray broken("<WatermarkConfig><CustomInfos><WatermarkInfo>");
    writeAll(WatermarkLibrary::defaultPath(), broken);
    WatermarkLibrary library;
    library.load();
    QVERIFY(library.templates().isEmpty());
    // Neither call has a template to act on, so neither may write. Otherwise an empty library
    // would replace the damaged file, which someone might still repair by hand.
    library.update(0, WatermarkInfo::defaultText());
    library.remove(0);
    QCOMPARE(readAll(WatermarkLibrary::defaultPath()), broken);

    WatermarkInfo saved = WatermarkInfo::defaultText();
    saved[F::Text] = QStringLiteral("saved");
    // Saving a template is the point at which the damaged content gives way to a readable library
    // holding just this record.
    library.append(saved);
    WatermarkLibrary reread;
    reread.load();
    QCOMPARE(reread.templates().size(), 1);
    QCOMPARE(reread.templates()[0][F::Text], QStringLiteral("saved"));
}

// Application is created first and outlives the test object, so paths and files are used only
// while it exists.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkLibrary test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarklibrary.moc"
