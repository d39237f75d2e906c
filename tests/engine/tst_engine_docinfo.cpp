// Document information read, written, saved and read again, for PDF and OFD.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QRegularExpression>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// The returned pointer holds the new text object. Callers pass .get() of the temporary straight to
// a setter, so the text lives until the end of that statement and no longer.
PdfAutoPtr<IPDFWideString> wide(const QString& text)
{
    return PdfAutoPtr<IPDFWideString>(new WideText(text));
}

PdfAutoPtr<IPDFByteString> bytes(const QByteArray& text)
{
    return PdfAutoPtr<IPDFByteString>(new ByteText(text));
}

// Gives an empty array when Save fails, so callers have to check the bytes or the document opened
// from them. The data is read through raw while stream still holds the object.
QByteArray save(IPDFDocument* doc)
{
    auto* raw = new MemoryStream;
    PdfAutoPtr<IPDFStream> stream(raw);
    return doc->Save(stream.get(), nullptr) ? raw->data() : QByteArray();
}

// The replacement needs the exact element text that ofdFiles() writes. If that date changes there,
// nothing is replaced here and every row of the date test reads the same stored date.
QByteArray ofdWithDate(const QByteArray& date)
{
    QMap<QString, QByteArray> files = ofdFiles(QByteArray());
    files["OFD.xml"].replace("<ofd:CreationDate>2021-03-04</ofd:CreationDate>",
                             "<ofd:CreationDate>" + date + "</ofd:CreationDate>");
    return zipArchive(files);
}

// Pairs are name first, value second, the reverse of the argument order of SetCustomData.
QList<QPair<QString, QString>> customRows(IPDFDocInfo* info)
{
    QList<QPair<QString, QString>> rows;
    for (int i = 0; i < info->GetCustomDataCount(); ++i)
        rows.append({toQString(info->GetCustomDataName(i)), toQString(info->GetCustomDataValue(i))});
    return rows;
}

} // namespace

class TestEngineDocInfo : public FactoryTest {
    Q_OBJECT

private slots:
    void fieldsSurviveSave_data()
    {
        QTest::addColumn<QString>("file");
        // Chooses the set of checks after reopening, since the two formats keep dates, usage and
        // file version differently.
        QTest::addColumn<bool>("ofd");
        QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf" << false;
        QTest::newRow("ofd") << "ofd/helloworld.ofd" << true;
    }

    void fieldsSurviveSave()
    {
        QFETCH(QString, file);
        QFETCH(bool, ofd);
        auto doc = open(readFile(fixture(file)));
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        QVERIFY(info);
        // Taken before the setters run, so the same count afterwards shows that none of them added
        // a custom row.
        const int customBefore = info->GetCustomDataCount();
        // The last character lies outside the Basic Multilingual Plane and takes two UTF-16 units,
        // so the round trip also covers surrogate pairs.
        info->SetTitle(wide(QStringLiteral("标题 𠀀")).get());
        info->SetAuthor(wide(QStringLiteral("作者")).get());
        info->SetSubject(wide(QStringLiteral("Subject")).get());
        info->SetKeywords(wide(QStringLiteral("alpha;beta")).get());
        info->SetCreator(wide(QStringLiteral("Creator")).get());
        info->SetCreatorVersion(wide(QStringLiteral("2.0.40")).get());
        info->SetProducer(wide(QStringLiteral("Producer X")).get());
        info->SetCreationDate(bytes("D:20240305103000+08'00'").get());
        info->SetModDate(bytes("D:20241231235959+08'00'").get());
        info->SetAbstract(wide(QStringLiteral("摘要")).get());
        // Spelled with a double i on purpose of the comparison below: the interface takes and
        // returns this form, while the saved OFD.xml is searched for "EMagzine".
        info->SetDocUsage(bytes("EMagziine").get());
        info->SetCover(wide(QStringLiteral("cover.png")).get());
        // The producer is no custom entry.
        QCOMPARE(info->GetCustomDataCount(), customBefore);

        const QByteArray saved = save(doc.get());
        QVERIFY(!saved.isEmpty());
        // Opened from the saved bytes, so the values below come from the file and not from the
        // first document's memory.
        auto again = open(saved);
        QVERIFY(again);
        PdfAutoPtr<IPDFDocInfo> read(again->GetDocInfo());
        QCOMPARE(toQString(read->GetTitle()), QStringLiteral("标题 𠀀"));
        QCOMPARE(toQString(read->GetAuthor()), QStringLiteral("作者"));
        QCOMPARE(toQString(read->GetSubject()), QStringLiteral("Subject"));
        QCOMPARE(toQString(read->GetKeywords()), QStringLiteral("alpha;beta"));
        QCOMPARE(toQString(read->GetCreator()), QStringLiteral("Creator"));
        QCOMPARE(toQString(read->GetCreatorVersion()), QStringLiteral("2.0.40"));
        QCOMPARE(toQString(read->GetProducer()), QStringLiteral("Producer X"));
        QCOMPARE(read->GetCustomDataCount(), customBefore);
        if (ofd) {
            // OFD keeps the date only; the text stays a whole PDF date.
            const QString created = toQString(read->GetCreationDate());
            // A whole PDF date has 23 characters: "D:" is 2, the digits are 14 and an offset such
            // as +08'00' is 7.
            QCOMPARE(created.size(), 23);
            // The time set above, 10:30:00, comes back as 000000. The offset after it is not
            // compared.
            QVERIFY(created.startsWith(QLatin1String("D:20240305000000")));
            QVERIFY(toQString(read->GetModDate()).startsWith(QLatin1String("D:20241231000000")));
            QCOMPARE(toQString(read->GetAbstract()), QStringLiteral("摘要"));
            QCOMPARE(toQString(read->GetDocUsage()), QStringLiteral("EMagziine"));
            QCOMPARE(toQString(read->GetCover()), QStringLiteral("cover.png"));
            QCOMPARE(read->GetFileVersion(), 0);
            const QMap<QString, QByteArray> entries = zipEntries(saved);
            // Both the element name and the value "Producer X" would match this search, so the
            // producer read back above must be kept elsewhere in the package. An absent OFD.xml
            // would pass here but fails on the next line.
            QVERIFY(!entries.value("OFD.xml").contains("Producer"));
            QVERIFY(entries.value("OFD.xml").contains("EMagzine"));
        } else {
            QCOMPARE(toQString(read->GetCreationDate()), QStringLiteral("D:20240305103000+08'00'"));
            QCOMPARE(toQString(read->GetModDate()), QStringLiteral("D:20241231235959+08'00'"));
            QVERIFY(read->GetFileVersion() >= 10);
        }

        // An empty value removes the field.
        read->SetProducer(wide(QString()).get());
        read->SetTitle(wide(QString()).get());
        // The second save starts from the reopened document, whose fields were changed through
        // read.
        auto third = open(save(again.get()));
        QVERIFY(third);
        PdfAutoPtr<IPDFDocInfo> cleared(third->GetDocInfo());
        QVERIFY(toQString(cleared->GetProducer()).isEmpty());
        QVERIFY(toQString(cleared->GetTitle()).isEmpty());
        // Clearing two fields must leave the others as they were.
        QCOMPARE(toQString(cleared->GetAuthor()), QStringLiteral("作者"));
    }

    // Custom entries as the properties dialog edits them: value before name, a new row at
    // index == count, removal shifts the rows after it.
    void ofdCustomData()
    {
        auto doc = open(readFile(fixture("ofd/helloworld.ofd")));
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        const QList<QPair<QString, QString>> before = customRows(info.get());
        // Indexes are counted from the rows the fixture already has, so the test holds for any
        // number of them.
        const int n = before.size();
        info->SetCustomData(n, wide(QStringLiteral("v1")).get(), wide(QStringLiteral("审核")).get());
        info->SetCustomData(n + 1, wide(QStringLiteral("v2")).get(), wide(QStringLiteral("B")).get());
        info->SetCustomData(n + 2, wide(QStringLiteral("v3")).get(), wide(QStringLiteral("C")).get());
        // With n + 3 rows the next free index is n + 3. Index n + 4 would leave a gap, so the call
        // must change nothing.
        info->SetCustomData(n + 4, wide(QStringLiteral("x")).get(), wide(QStringLiteral("beyond")).get());
        QCOMPARE(info->GetCustomDataCount(), n + 3);
        QCOMPARE(toQString(info->GetCustomDataName(n)), QStringLiteral("审核"));
        QCOMPARE(toQString(info->GetCustomDataValue(n)), QStringLiteral("v1"));
        // An index below the count overwrites that row in place, both name and value.
        info->SetCustomData(n + 1, wide(QStringLiteral("v2'")).get(), wide(QStringLiteral("B'")).get());
        // Rows n, n+1, n+2 hold v1, v2', v3. Removing n moves v2' to n and v3 to n + 1, which is
        // the order expected below. The following removal at n + 5 is past the end and must do
        // nothing.
        info->RemoveCustomData(n);
        info->RemoveCustomData(n + 5);
        QList<QPair<QString, QString>> expected = before;
        expected.append({QStringLiteral("B'"), QStringLiteral("v2'")});
        expected.append({QStringLiteral("C"), QStringLiteral("v3")});
        QCOMPARE(customRows(info.get()), expected);
        // An index out of range yields an empty text.
        QVERIFY(toQString(info->GetCustomDataName(-1)).isEmpty());

        auto again = open(save(doc.get()));
        QVERIFY(again);
        PdfAutoPtr<IPDFDocInfo> read(again->GetDocInfo());
        QCOMPARE(customRows(read.get()), expected);
    }

    void ofdDatesReadAsPdfDates_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("offset");
        // An empty offset means that it is not checked: a stored date without a time names no
        // zone.
        QTest::newRow("date") << QByteArray("2021-03-04") << "D:20210304000000" << QString();
        QTest::newRow("date time utc") << QByteArray("2021-03-04T10:20:30Z") << "D:20210304102030" << "+00'00'";
        QTest::newRow("date time offset") << QByteArray("2021-03-04T10:20:30+08:00") << "D:20210304102030"
                                          << "+08'00'";
        // A date already in PDF form inside the OFD file must come through unchanged.
        QTest::newRow("pdf text") << QByteArray("D:20210304102030+08'00'") << "D:20210304102030" << "+08'00'";
    }

    void ofdDatesReadAsPdfDates()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, prefix);
        QFETCH(QString, offset);
        auto doc = open(ofdWithDate(stored));
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        const QString date = toQString(info->GetCreationDate());
        // Demands the full form even for a date-only entry: 14 digits, a sign and an offset with
        // both apostrophes.
        QVERIFY2(QRegularExpression("^D:\\d{14}[+-]\\d\\d'\\d\\d'$").match(date).hasMatch(), qPrintable(date));
        QVERIFY(date.startsWith(prefix));
        if (!offset.isEmpty())
            QVERIFY(date.endsWith(offset));
        // Written back, the date survives a save.
        info->SetCreationDate(bytes(date.toUtf8()).get());
        auto again = open(save(doc.get()));
        QVERIFY(again);
        PdfAutoPtr<IPDFDocInfo> read(again->GetDocInfo());
        // The first 10 characters, such as "D:20210304", are the day. The time is not compared
        // because OFD keeps the date only.
        QVERIFY(toQString(read->GetCreationDate()).startsWith(prefix.left(10)));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output has to be included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestEngineDocInfo)
#include "tst_engine_docinfo.moc"
