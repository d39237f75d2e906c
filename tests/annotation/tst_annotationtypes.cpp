// The type-code tables: the two engine numberings, display names, style files and the
// text-markup kinds.
#include "annotation/AnnotationTypes.h"

#include <QtTest>

// Drives the annotation type-code tables with plain integers, so that rows can also carry codes
// outside the tables, such as -1, 25 or 99. Each test is a pair: the function ending in _data
// fills named rows, and Qt Test then runs the slot of the same name once per row, which fetches
// the columns by name and compares them with the table function's answer. The tests share no
// state.
class TestAnnotationTypes : public QObject {
    Q_OBJECT

private slots:
    void engineNumberings_data();
    void engineNumberings();
    void namesAndFiles_data();
    void namesAndFiles();
    void markupKinds_data();
    void markupKinds();
};

void TestAnnotationTypes::engineNumberings_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("fromSubtype");
    QTest::addColumn<int>("fromKind");

    QTest::newRow("0") << 0 << 0 << 0;
    QTest::newRow("-1") << -1 << 0 << 0;
    QTest::newRow("1 note") << 1 << 14 << 14;
    QTest::newRow("2 link") << 2 << 18 << 18;
    QTest::newRow("5 typewriter") << 5 << 15 << 15;
    QTest::newRow("7 arrow") << 7 << 9 << 9;
    QTest::newRow("12 cloud") << 12 << 13 << 13;
    QTest::newRow("13 highlight") << 13 << 1 << 1;
    QTest::newRow("15 squiggly") << 15 << 4 << 4;
    QTest::newRow("18 caret") << 18 << 6 << 6;
    // From here the two numberings part, so fromPdfAnnotType and fromPdfAnnotKind cannot stand in
    // for one another: 19 is 0 as a subtype but 20 as a kind, and 23 is 24 as a subtype but 23 as
    // a kind.
    QTest::newRow("19: other subtype, ink kind") << 19 << 0 << 20;
    QTest::newRow("20: ink subtype, popup kind") << 20 << 20 << 0;
    QTest::newRow("21") << 21 << 22 << 0;
    QTest::newRow("22") << 22 << 23 << 0;
    QTest::newRow("23: redaction subtype, watermark kind") << 23 << 24 << 23;
    QTest::newRow("24") << 24 << 0 << 0;
}

void TestAnnotationTypes::engineNumberings()
{
    QFETCH(int, value);
    QFETCH(int, fromSubtype);
    QFETCH(int, fromKind);
    QCOMPARE(int(fromPdfAnnotType(value)), fromSubtype);
    QCOMPARE(int(fromPdfAnnotKind(value)), fromKind);
}

void TestAnnotationTypes::namesAndFiles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");

    QTest::newRow("unknown") << 0 << "Unknown" << "Unknown";
    QTest::newRow("highlight") << 1 << "高亮" << "Highlight";
    QTest::newRow("squiggly") << 4 << "波浪线" << "SquigglyUnderline";
    QTest::newRow("area highlight") << 5 << "区域高亮" << "AreaHighlight";
    QTest::newRow("rectangle") << 7 << "矩形" << "Rectangle";
    QTest::newRow("polyline") << 12 << "连接线" << "PolyLine";
    QTest::newRow("ink eraser") << 21 << "橡皮擦" << "InkEraser";
    QTest::newRow("redaction") << 24 << "密文" << "Redact";
    // Code 0 has a style file of its own, Unknown.json; codes outside the table, 25 and -1, share
    // its name but fall back to Default.json.
    QTest::newRow("25") << 25 << "Unknown" << "Default";
    QTest::newRow("-1") << -1 << "Unknown" << "Default";
}

void TestAnnotationTypes::namesAndFiles()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(annotationTypeName(type), name);
    QCOMPARE(annotationDefaultSettingsPath(type), "Settings/Document/Annotation/Default/" + file + ".json");
}

void TestAnnotationTypes::markupKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("subtype");

    QTest::newRow("highlight") << 0 << 13;
    QTest::newRow("squiggly") << 1 << 15;
    QTest::newRow("underline") << 2 << 14;
    QTest::newRow("strike-out") << 3 << 16;
    // Caret, area highlight and kinds outside the table end up at 13, the subtype highlight has;
    // kinds 1 and 2 cross over, giving 15 and 14.
    QTest::newRow("caret") << 4 << 13;
    QTest::newRow("area highlight") << 5 << 13;
    QTest::newRow("99") << 99 << 13;
    QTest::newRow("-1") << -1 << 13;
}

void TestAnnotationTypes::markupKinds()
{
    QFETCH(int, kind);
    QFETCH(int, subtype);
    QCOMPARE(textMarkupPdfSubtype(kind), subtype);
}

QTEST_GUILESS_MAIN(TestAnnotationTypes)
#include "tst_annotationtypes.moc"
