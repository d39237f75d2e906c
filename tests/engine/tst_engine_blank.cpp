// New documents made with InitNew, written as OFD and as PDF and read again.
#include "EngineTestSupport.h"
#include "ZipTestReader.h"

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

// Builds a document from nothing through the factory, gives it pages and document information, and
// writes it into memory as OFD or as PDF. The written bytes are then opened as a second document,
// and page count, page sizes and information are compared with what was set. The data rows cross
// the two formats with two pages and with none, so an empty page list has to survive both writers.
// The first document is closed before the bytes are taken from the stream, so nothing checked
// later can come from its memory.
class TestEngineBlank : public FactoryTest {
    Q_OBJECT

private slots:
    void writtenAndRead_data()
    {
        QTest::addColumn<bool>("ofd");
        QTest::addColumn<int>("count");
        QTest::newRow("ofd") << true << 2;
        QTest::newRow("pdf") << false << 2;
        QTest::newRow("ofd without pages") << true << 0;
        QTest::newRow("pdf without pages") << false << 0;
    }

    void writtenAndRead()
    {
        QFETCH(bool, ofd);
        QFETCH(int, count);
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QVERIFY(doc->InitNew());
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->AppendPage());
            QVERIFY(page);
            // The numbers are left, right, bottom and top: 595 points wide and 842 high.
            page->SetCropBox({0, 595, 0, 842});
            page->SetMediaBox({0, 595, 0, 842});
        }
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        const auto wide = [](const QString& text) { return PdfAutoPtr<IPDFWideString>(new WideText(text)); };
        info->SetAuthor(wide(QStringLiteral("用户")).get());
        PdfAutoPtr<IPDFByteString> date(new ByteText("D:20240305103000+08'00'"));
        info->SetCreationDate(date.get());
        info->SetProducer(wide(QStringLiteral("Quorvel OFD")).get());
        info->SetCreator(wide(QStringLiteral("Quorvel OFD")).get());
        info->SetCreatorVersion(wide(QStringLiteral("2.0.40")).get());

        // The smart pointer on the next line owns the stream; raw is a second pointer used for
        // data() and is valid while stream lives.
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(ofd ? doc->SaveAsOfd(stream.get(), 0, nullptr) : doc->SaveAsPdf(stream.get(), 0, nullptr));
        QVERIFY(doc->Close());
        const QByteArray bytes = raw->data();
        // An OFD file is a ZIP archive and begins with PK, which a PDF must not.
        QCOMPARE(bytes.startsWith("PK"), ofd);
        if (ofd) {
            const QMap<QString, QByteArray> entries = zipEntries(bytes);
            QVERIFY(!entries.value("OFD.xml").contains("CustomData"));
            QVERIFY(entries.value("OFD.xml").contains("<ofd:CreationDate>2024-03-05</ofd:CreationDate>"));
        }

        int result = -1;
        auto again = openBytes(m_factory.get(), bytes, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> read(again->GetPages());
        QCOMPARE(read->GetCount(), count);
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(read->GetPage(i));
            const PdfSizeF size = page->GetSize();
            // OFD measures in millimetres, so 595 points become about 209.9 mm and come back with
            // a small rounding error.
            QVERIFY(qAbs(size.width - 595) < 0.01f && qAbs(size.height - 842) < 0.01f);
        }
        PdfAutoPtr<IPDFDocInfo> readInfo(again->GetDocInfo());
        QCOMPARE(toQString(readInfo->GetAuthor()), QStringLiteral("用户"));
        QCOMPARE(toQString(readInfo->GetProducer()), QStringLiteral("Quorvel OFD"));
        QCOMPARE(toQString(readInfo->GetCreator()), QStringLiteral("Quorvel OFD"));
        QCOMPARE(toQString(readInfo->GetCreatorVersion()), QStringLiteral("2.0.40"));
        QCOMPARE(readInfo->GetCustomDataCount(), 0);
        const QString created = toQString(readInfo->GetCreationDate());
        // Two characters for the prefix, fourteen digits and seven for the zone make 23, also from
        // OFD, where the time of day was lost.
        QCOMPARE(created.size(), 23);
        QVERIFY(created.startsWith(ofd ? QLatin1String("D:20240305") : QLatin1String("D:20240305103000+08'00'")));
    }
};

QTEST_GUILESS_MAIN(TestEngineBlank)
#include "tst_engine_blank.moc"
