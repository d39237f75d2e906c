// Saving documents through the engine: whole-file writes, truncation, short writes, reopening.
#include "EngineTestSupport.h"
#include "ZipTestReader.h"

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {


class RecordingProgress : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return false; }
    void SetRange(float from, float to) override { range = {from, to}; }
    void SetProgress(float position) override { positions.append(position); }
    void SetAction(Action action) override { actions.append(int(action)); }
    QPair<float, float> range{0, 0};
    QVector<float> positions;
    QVector<int> actions;
};

} // namespace

class TestEngineSave : public FactoryTest {
    Q_OBJECT

private slots:
    void savesInPlaceAndCutsStaleBytes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf" << QByteArray();
        QTest::newRow("encrypted pdf") << "pdf/libreoffice-writer-password.pdf" << QByteArray("openpassword");
    }

    void savesInPlaceAndCutsStaleBytes()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, password);
        const QByteArray original = readFile(fixture(file));
        auto* raw = new MemoryStream(original);
        PdfAutoPtr<IPDFStream> stream(raw);
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QCOMPARE(int(doc->Open(stream.get(), password.isEmpty() ? nullptr : password.constData(), password.size())),
                 int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("已保存")));
        info->SetTitle(title.get());
        PdfAutoPtr<RecordingProgress> progress(new RecordingProgress);
        // The file under the document grew meanwhile: the save must not leave its tail behind.
        const QByteArray tail(400000, 'x');
        raw->Seek(0, 2);
        raw->Write(tail.constData(), uint64_t(tail.size()));
        raw->Seek(17, 0); // callers leave arbitrary positions
        QVERIFY(doc->Save(stream.get(), progress.get()));
        QVERIFY(raw->data().size() < original.size() + 400000);
        QVERIFY(!raw->data().endsWith("xxxx"));
        QCOMPARE(progress->actions.first(), int(IPDFProgress::BeginArchive));
        QCOMPARE(progress->actions.last(), int(IPDFProgress::ArchiveDone));
        QCOMPARE(progress->positions.last(), 100.0f);

        // The document stays usable, and the written file reopens with the change.
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        const int count = pages->GetCount();
        QVERIFY(count > 0);
        int result = -1;
        auto reopened = openBytes(m_factory.get(), raw->data(), password, &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> again(reopened->GetPages());
        QCOMPARE(again->GetCount(), count);
        PdfAutoPtr<IPDFDocInfo> againInfo(reopened->GetDocInfo());
        QCOMPARE(toQString(againInfo->GetTitle()), QStringLiteral("已保存"));
        if (!password.isEmpty()) {
            int locked = -1;
            openBytes(m_factory.get(), raw->data(), QByteArray(), &locked);
            QCOMPARE(locked, int(IPDFDocument::OpenPasswordRequired));
        }
    }

    void shortWriteFails()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFStream> shortStream(new ShortStream(1000));
        QVERIFY(!doc->Save(shortStream.get(), nullptr));
    }

    void otherFormatFailsWithoutWriting()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        auto* raw = new MemoryStream(QByteArray("keep me"));
        PdfAutoPtr<IPDFStream> stream(raw);
        if (!doc->SaveAsOfd(stream.get(), 0, nullptr))
            QCOMPARE(raw->data(), QByteArray("keep me"));
        QVERIFY(doc->SaveAsPdf(stream.get(), 0, nullptr));
        QVERIFY(raw->data().startsWith("%PDF-"));
    }

    void ofdSaveKeepsUntouchedParts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("annotations") << "ofd/ano.ofd";
        QTest::newRow("chinese folders") << "ofd/chineseDir.ofd";
        QTest::newRow("jpeg") << "ofd/containsJPEG.ofd";
        QTest::newRow("signed") << "ofd/signedFile.ofd";
    }

    void ofdSaveKeepsUntouchedParts()
    {
        QFETCH(QString, file);
        const QByteArray original = readFile(fixture(file));
        auto* raw = new MemoryStream(original);
        PdfAutoPtr<IPDFStream> stream(raw);
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QCOMPARE(int(doc->Open(stream.get(), nullptr, 0)), int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        const int count = pages->GetCount();
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("保存后的标题")));
        info->SetTitle(title.get());
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        security->SetPermitted(2, false);
        PdfAutoPtr<IPDFByteString> end(new ByteText("2030/12/31 23:59:58"));
        security->SetEndDate(end.get());

        // As the in-place save does: cut the working copy, then save into it.
        QVERIFY(stream->SetSize(0));
        QVERIFY(doc->Save(stream.get(), nullptr));

        const QMap<QString, QByteArray> before = zipEntries(original);
        const QMap<QString, QByteArray> after = zipEntries(raw->data());
        QVERIFY(!after.isEmpty());
        QCOMPARE(after.keys(), before.keys());
        QStringList changed;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.value(it.key()) != it.value())
                changed << it.key();
        // Only OFD.xml (title) and the document's own XML (rights) were rewritten.
        QCOMPARE(changed.size(), 2);
        QVERIFY(changed.contains(QStringLiteral("OFD.xml")));

        int result = -1;
        auto reopened = openBytes(m_factory.get(), raw->data(), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> again(reopened->GetPages());
        QCOMPARE(again->GetCount(), count);
        PdfAutoPtr<IPDFDocInfo> againInfo(reopened->GetDocInfo());
        QCOMPARE(toQString(againInfo->GetTitle()), QStringLiteral("保存后的标题"));
        PdfAutoPtr<IOFDSecurity> againSecurity(reopened->GetOfdSecurity());
        QVERIFY(!againSecurity->IsPermitted(2));
        QVERIFY(againSecurity->IsPermitted(0));
        QCOMPARE(toQString(againSecurity->GetEndDate()), QStringLiteral("2030/12/31 23:59:58"));
        QVERIFY(toQString(againSecurity->GetStartDate()).isEmpty());
    }

    void closedDocumentDoesNotSave()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        QVERIFY(doc->Close());
        PdfAutoPtr<IPDFStream> stream(new MemoryStream());
        QVERIFY(!doc->Save(stream.get(), nullptr));
    }
};

QTEST_GUILESS_MAIN(TestEngineSave)
#include "tst_engine_save.moc"
