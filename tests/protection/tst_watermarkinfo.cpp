// The texts of a watermark description as the engine reads them: which pages, which codes,
// which colour, and what hostile numbers become.
#include "app/Application.h"
#include "document/WatermarkInfo.h"

#include <QtTest>

using F = WatermarkInfo;

// Each test puts texts into a WatermarkInfo and checks what one conversion makes of them; page
// lists and colours are also checked in the other direction. No dialog or document is involved.
// Most tests run from tables, so a new case is usually one more row.
class TestWatermarkInfo : public QObject {
    Q_OBJECT

private slots:
    void pageSelection_data();
    void pageSelection();
    void pagesWrittenBack_data();
    void pagesWrittenBack();
    void engineCodes();
    void colours_data();
    void colours();
    void hostileNumbersTakeDefaults_data();
    void hostileNumbersTakeDefaults();
    void xmlRecord_data();
    void xmlRecord();
};

// The odd flag speaks of indexes counted from zero, not of page numbers: "false" keeps 0, 2, 4,
// which are pages 1, 3 and 5, and "true" keeps 1 and 3. An empty flag keeps every page.
void TestWatermarkInfo::pageSelection_data()
{
    QTest::addColumn<QString>("allPages");
    QTest::addColumn<QString>("odd");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("all, first third fifth") << "true" << "false" << "" << 5 << QList<int>{0, 2, 4};
    QTest::newRow("all, second fourth") << "true" << "true" << "" << 5 << QList<int>{1, 3};
    QTest::newRow("all, every page") << "true" << "" << "" << 5 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("all of no pages") << "true" << "" << "" << 0 << QList<int>{};
    // With a range the odd flag is ignored: it would have dropped index 4. Page numbers 2, 4 and 5
    // become indexes 1, 3 and 4.
    QTest::newRow("range") << "false" << "true" << "2,4-5" << 5 << QList<int>{1, 3, 4};
    // One unreadable part voids the whole range; page 2 is not kept.
    QTest::newRow("range with letters") << "false" << "" << "2,x" << 5 << QList<int>{};
    QTest::newRow("range past the end") << "false" << "" << "7" << 5 << QList<int>{};
}

void TestWatermarkInfo::pageSelection()
{
    QFETCH(QString, allPages);
    QFETCH(QString, odd);
    QFETCH(QString, range);
    QFETCH(int, pageCount);
    QFETCH(QList<int>, expected);
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::IsAllPages] = allPages;
    info[F::IsOdd] = odd;
    info[F::PdfPageNumber] = range;
    QCOMPARE(info.pageIndexes(pageCount), expected);
}

// The reverse of pageSelection: indexes go in, and the flag and the range text come out, for a
// document of five pages.
void TestWatermarkInfo::pagesWrittenBack_data()
{
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QString>("allPages");
    QTest::addColumn<QString>("range");
    QTest::newRow("every page") << QList<int>{0, 1, 2, 3, 4} << "true" << "1";
    QTest::newRow("some pages") << QList<int>{0, 2, 3} << "false" << "1,3-4";
    // Sorting, dropping the second 3 and dropping 9, which is past the last index 4, leaves 0, 2,
    // 3. These are pages 1, 3 and 4, and neighbours are joined to give "1,3-4".
    QTest::newRow("unsorted, twice, past the end") << QList<int>{3, 0, 3, 9, 2} << "false" << "1,3-4";
}

void TestWatermarkInfo::pagesWrittenBack()
{
    QFETCH(QList<int>, indexes);
    QFETCH(QString, allPages);
    QFETCH(QString, range);
    WatermarkInfo info = WatermarkInfo::defaultText();
    info.setPageIndexes(indexes, 5);
    QCOMPARE(info[F::IsAllPages], allPages);
    QCOMPARE(info[F::PdfPageNumber], range);
}

void TestWatermarkInfo::engineCodes()
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    // Fractions of a degree are cut off towards zero, not rounded: 44.9 gives 44, and -45.5 gives
    // -45 rather than -46.
    info[F::Rotation] = QStringLiteral("44.9");
    QCOMPARE(info.rotationDegrees(), 44);
    info[F::Rotation] = QStringLiteral("-45.5");
    QCOMPARE(info.rotationDegrees(), -45);
    // Unit names must match exactly, including case. An empty, unknown or wrongly cased name falls
    // back to code 3, the one used for centimetres.
    for (const QString& unknown : {QString(), QStringLiteral("emUintParsecs"), QStringLiteral("emuintinches")}) {
        info[F::UnitKind] = unknown;
        QCOMPARE(info.unitCode(), 3);
    }
    info[F::UnitKind] = QStringLiteral("emUintPoints");
    QCOMPARE(info.unitCode(), 6);
    // Bold counts 1 and italic 2, so both together give 3. A lower-case "bold" is not recognised
    // and counts 0.
    const QList<QPair<QString, int>> styles = {{"Bold, Italic", 3}, {"Italic", 2}, {"Bold", 1}, {"", 0}, {"bold", 0}};
    for (const auto& style : styles) {
        info[F::FontStyle] = style.first;
        QCOMPARE(info.fontStyleCode(), style.second);
    }
    // The font list names a family found at several foundries "Family [Foundry]": the engine
    // looks the family up without that tail.
    const QList<QPair<QString, QString>> families = {{"C059 [UKWN]", "C059"},
                                                     {"Noto Sans CJK SC", "Noto Sans CJK SC"},
                                                     {" DejaVu Sans [PfEd] ", "DejaVu Sans"},
                                                     {"[x]", "[x]"}};
    for (const auto& family : families) {
        info[F::FontFamilyName] = family.first;
        QCOMPARE(info.fontFamily(), family.second);
    }
    // The stored alignment text and the engine's code are different numbers: "2" is code 4, and
    // verticalAlignText leads back from 4 to "2". An empty text gives code 3.
    info[F::VerticalAlign] = QString();
    QCOMPARE(info.verticalAlignCode(), 3);
    info[F::VerticalAlign] = QStringLiteral("2");
    QCOMPARE(info.verticalAlignCode(), 4);
    QCOMPARE(WatermarkInfo::verticalAlignText(4), QStringLiteral("2"));
}

// Colours are the signed 32-bit decimal of alpha, red, green and blue: -65536 is 0xFFFF0000,
// opaque red, and -1 is 0xFFFFFFFF, opaque white. 16777215 is 0x00FFFFFF, so the white is read
// with alpha 0.
void TestWatermarkInfo::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("writtenBack");
    QTest::newRow("black") << "-16777216" << QColor(0, 0, 0) << "-16777216";
    QTest::newRow("white") << "-1" << QColor(255, 255, 255) << "-1";
    QTest::newRow("red") << "-65536" << QColor(255, 0, 0) << "-65536";
    // Written back opaque: the engine keeps no alpha.
    QTest::newRow("transparent") << "16777215" << QColor(255, 255, 255, 0) << "-1";
}

void TestWatermarkInfo::colours()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QString, writtenBack);
    WatermarkInfo info;
    info[F::TextColorArgb] = text;
    QCOMPARE(info.textColor(), colour);
    QCOMPARE(WatermarkInfo::colorText(colour), writtenBack);
}

// Every row starts from the default text watermark with one field spoilt. Values that cannot be
// used are replaced and not merely trimmed: a font size of 1e30 becomes 24, not some largest size.
void TestWatermarkInfo::hostileNumbersTakeDefaults_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("huge font size") << int(F::FontSize) << "1e30" << "24";
    QTest::newRow("rotation NaN") << int(F::Rotation) << "nan" << "45";
    QTest::newRow("rotation infinite") << int(F::Rotation) << "inf" << "45";
    QTest::newRow("opacity above 100") << int(F::Opacity) << "250" << "100";
    QTest::newRow("huge distance") << int(F::VerticalDistance) << "1e12" << "0";
    QTest::newRow("huge negative distance") << int(F::HorizontalDistance) << "-99999999" << "0";
    // Being negative is no reason to reject a distance; only its size is. One centimetre to the
    // other side must pass unchanged.
    QTest::newRow("negative distance on the page") << int(F::HorizontalDistance) << "-28.3465" << "-28.3465";
    QTest::newRow("alignment off the grid") << int(F::VerticalAlign) << "7" << "1";
    QTest::newRow("unknown unit") << int(F::UnitKind) << "emUintFurlongs" << "emUintCentimeters";
    // The number does not fit in 32 bits, so the colour becomes -16777216, which is opaque black,
    // instead of whatever the low bits would give.
    QTest::newRow("colour past 32 bits") << int(F::TextColorArgb) << "99999999999" << "-16777216";
    // The same "1e30" that is rejected as a font size is ordinary content here, so the checks must
    // go by field and not by how a text looks.
    QTest::newRow("text stays") << int(F::Text) << "1e30" << "1e30";
}

void TestWatermarkInfo::hostileNumbersTakeDefaults()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    WatermarkInfo info = WatermarkInfo::defaultText();
    // The table carries the field as a plain int, which QtTest can store without registering the
    // enum; it is cast back here.
    info[F::Field(field)] = text;
    info.normalize();
    QCOMPARE(info[F::Field(field)], normalized);
}

// The record is found by its place, inside the first child of the root, and the names of the outer
// elements do not matter. When there are several records, the first one wins.
void TestWatermarkInfo::xmlRecord_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QString>("text");
    QTest::newRow("record") << "<r><x><WatermarkInfo><Text>A</Text></WatermarkInfo></x></r>" << true << "A";
    QTest::newRow("first of two") << "<r><x><WatermarkInfo><Text>A</Text></WatermarkInfo>"
                                     "<WatermarkInfo><Text>B</Text></WatermarkInfo></x></r>"
                                  << true << "A";
    QTest::newRow("library shape") << "<WatermarkConfig><CustomInfos><WatermarkInfo><Text>L</Text></WatermarkInfo>"
                                      "</CustomInfos></WatermarkConfig>"
                                   << true << "L";
    // The comment takes the place of the first child, so the record after it is not found. The XML
    // is still well formed, which gives true with an empty text.
    QTest::newRow("comment first") << "<r><!--c--><x><WatermarkInfo><Text>A</Text></WatermarkInfo></x></r>" << true
                                   << "";
    QTest::newRow("lower case") << "<r><x><watermarkinfo><Text>A</Text></watermarkinfo></x></r>" << true << "";
    QTest::newRow("not XML") << "<r><x>" << false << "";
}

void TestWatermarkInfo::xmlRecord()
{
    QFETCH(QString, xml);
    QFETCH(bool, wellFormed);
    QFETCH(QString, text);
    WatermarkInfo info = WatermarkInfo::defaultText();
    // The return value reports only whether the XML could be parsed, not whether a record was in
    // it.
    QCOMPARE(WatermarkInfo::fromXmlRecord(xml, &info), wellFormed);
    // After a parse failure the test makes no demand on what info holds.
    if (wellFormed)
        QCOMPARE(info[F::Text], text);
}

// The return value of qExec becomes the exit code: 0 when all tests pass.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkInfo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkinfo.moc"
