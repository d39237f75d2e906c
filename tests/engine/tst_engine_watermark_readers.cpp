// Watermarked files as other readers see them: drawn by mutool, accepted by qpdf, and the page
// text given back once the watermark is removed.
#include "WatermarkTestSupport.h"
#include "../common/PdfBytes.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// An empty array stands for a failed save. write() takes it without complaint, so such a failure
// shows at the qpdf check that follows.
QByteArray save(IPDFDocument* doc)
{
    PdfAutoPtr<MemoryStream> out(new MemoryStream());
    return doc->Save(out.get(), nullptr) ? out->data() : QByteArray();
}

// Runs a tool; its standard output, or a null array when it failed.
QByteArray run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // False when the tool cannot be started as well as after 120 seconds; exitCode then keeps the
    // value the caller gave it.
    if (!process.waitForFinished(120000))
        return QByteArray();
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

} // namespace

// Each row stamps a two-page PDF, saves it to m_dir and hands the file to qpdf and mutool, then
// reopens the saved bytes, removes the watermark and compares the result with the PDF it started
// from. The tools work on files, so each stage goes through write() first.
class TestEngineWatermarkReaders : public FactoryTest {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The local QFile is closed on return, so the bytes are on disk before a tool opens the path.
    // A null string means the file could not be opened or was written short.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    // The page drawn by mutool at 72 dpi.
    QImage drawn(const QString& pdf)
    {
        const QString png = pdf + ".png";
        // Starts at -1 so that a mutool that never ran is not taken for success.
        int code = -1;
        run(QStringLiteral("mutool"), {"draw", "-q", "-r", "72", "-o", png, pdf, "1"}, &code);
        // One pixel format for both drawings, and a null image for failure, which the caller has
        // to tell apart from a blank page.
        return code == 0 ? QImage(png).convertToFormat(QImage::Format_RGB32) : QImage();
    }
    QString text(const QString& pdf)
    {
        // The name "-" sends the text to standard output, which run() returns. No page number is
        // given, so both pages are included.
        return QString::fromUtf8(run(QStringLiteral("mutool"), {"draw", "-q", "-F", "txt", "-o", "-", pdf}));
    }

private slots:
    void watermarkedPdfForOtherReaders_data()
    {
        QTest::addColumn<bool>("behind");
        QTest::newRow("behind") << true;
        QTest::newRow("in front") << false;
    }
    void watermarkedPdfForOtherReaders()
    {
        QFETCH(bool, behind);
        if (QStandardPaths::findExecutable("mutool").isEmpty() || QStandardPaths::findExecutable("qpdf").isEmpty())
            QSKIP("mutool and qpdf are needed");
        QVERIFY(m_dir.isValid());
        const QByteArray original = pdfWithTextPages({{"First page text"}, {"Second page text"}});
        auto doc = open(original);
        QVERIFY(doc);
        Placement p;
        p.behind = behind;
        // A negative scale is a share of the page, here 60 percent, and goes with the font size 0
        // passed below.
        p.scale = -0.6f;
        p.rotation = 45;
        p.pages = {0, 1};
        auto w = textWatermark(m_factory.get(), QStringLiteral("CONFIDENTIAL 机密"), 0, QColor(255, 0, 0), p);
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(list->Add(w.get())).get()));

        const QString marked = write("marked.pdf", save(doc.get()));
        QVERIFY(!marked.isEmpty());
        int code = -1;
        run(QStringLiteral("qpdf"), {"--check", marked}, &code);
        QCOMPARE(code, 0);
        const QImage image = drawn(marked);
        QVERIFY(!image.isNull());
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                // Adds 1 for each mostly red pixel. The limits are loose because the edges of the
                // turned letters blend with the white page.
                red += qRed(px) > 200 && qGreen(px) < 100 && qBlue(px) < 100;
            }
        QVERIFY2(red > 500, qPrintable(QString::number(red)));
        QVERIFY(text(marked).contains(QStringLiteral("CONFIDENTIAL")));

        // Removed in a document opened from the saved file, as the program does later.
        auto reopened = open(readFile(marked));
        QVERIFY(reopened);
        PdfAutoPtr<IPDFWatermarks> back(reopened->GetWatermarks());
        QCOMPARE(back->GetCount(), 1);
        WatermarkPtr stored(back->GetAt(0));
        QVERIFY(apply(PdfAutoPtr<IPDFWatermarkChange>(back->Remove(stored.get())).get()));
        const QString cleared = write("cleared.pdf", save(reopened.get()));
        run(QStringLiteral("qpdf"), {"--check", cleared}, &code);
        QCOMPARE(code, 0);
        const QString plain = write("original.pdf", original);
        // Both sides go through the same tool, so its own spacing and line breaks cancel out. The
        // text covers both pages, the drawing below the first one, pixel for pixel.
        QCOMPARE(text(cleared), text(plain));
        QCOMPARE(drawn(cleared), drawn(plain));
    }
};

QTEST_GUILESS_MAIN(TestEngineWatermarkReaders)
#include "tst_engine_watermark_readers.moc"
