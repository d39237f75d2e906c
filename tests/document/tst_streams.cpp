/*
 * Checks two file-backed IPDFStream classes against a small file on disk. init() rewrites that
 * file before each run, so a test may grow or shrink it freely. Data rows carry the class as a
 * string, openStream() turns it into an object, and the test works through the common interface;
 * the remaining tests use PDFFileStream directly. Several tests let the stream go out of scope and
 * then read the file back through a separate QFile, to see what really reached the disk.
 */
#include "document/CFileStream.h"
#include "document/PDFFileStream.h"

#include <QtTest>

using namespace nsKestrum;

namespace {

// Each digit equals its own offset, so a byte read back tells where it came from: '6' can only
// come from position 6.
const QByteArray digits("0123456789");

// Opens a stream of the requested kind over path; the caller adopts the reference.
IPDFStream* openStream(const QString& kind, const QString& path, QIODevice::OpenMode mode)
{
    // Any other string ends up as CFileStream, so a misspelt kind in a data row would run that
    // class without an error.
    if (kind == QLatin1String("PDFFileStream")) {
        auto* stream = new PDFFileStream(path);
        // A failed open only warns and the stream is still returned; the calling test then fails
        // on its own comparisons. NotOpen skips the call, which is how a test gets an unopened
        // stream.
        if (mode != QIODevice::NotOpen && !stream->open(mode))
            qWarning() << "cannot open" << path;
        return stream;
    }
    auto* stream = new CFileStream(path);
    if (mode != QIODevice::NotOpen && !stream->open(mode))
        qWarning() << "cannot open" << path;
    return stream;
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestStreams : public QObject {
    Q_OBJECT
private slots:
    void init();
    void seekOrigins_data();
    void seekOrigins();
    void readEdges_data();
    void readEdges();
    void writeNeedsWritableFile_data();
    void writeNeedsWritableFile();
    void unopenedPdfFileStream();
    void readWriteAndResize_data();
    void readWriteAndResize();
    void closeFlushesAndReleaseKeepsData();
    void readAllFromCurrentPosition();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Qt Test runs this before every test function and every data row. The local QFile closes on
// return, so the ten bytes are on disk before a stream opens the path.
void TestStreams::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("digits.bin"));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(digits), qint64(digits.size()));
}

void TestStreams::seekOrigins_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("origin");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("target");
    // Zero can serve as the marker because the file holds nothing but digit characters.
    QTest::addColumn<char>("nextByte"); // 0: nothing to read there
    for (const QString& kind : {QStringLiteral("PDFFileStream"), QStringLiteral("CFileStream")}) {
        const QByteArray k = kind.toLatin1();
        // Every seek starts from position 3.
        QTest::newRow(k + " begin") << kind << 0 << qint64(5) << qint64(5) << '5';
        QTest::newRow(k + " current") << kind << 1 << qint64(2) << qint64(5) << '5';
        // Offsets are signed: 3 - 3 = 0 here, and 10 - 4 = 6 in the row that steps back from the
        // end.
        QTest::newRow(k + " current back") << kind << 1 << qint64(-3) << qint64(0) << '0';
        QTest::newRow(k + " end") << kind << 2 << qint64(0) << qint64(10) << '\0';
        QTest::newRow(k + " end back") << kind << 2 << qint64(-4) << qint64(6) << '6';
        // Seeking past the last byte is accepted even on a read-only stream; position 50 is
        // reported as it stands and the read there returns 0.
        QTest::newRow(k + " beyond end") << kind << 0 << qint64(50) << qint64(50) << '\0';
    }
    // The classes differ for an origin other than 0, 1 or 2: PDFFileStream treats the offset as
    // absolute and lands on 7, CFileStream lands on 0. Unifying them would break one of these
    // rows.
    QTest::newRow("PDFFileStream unknown origin") << "PDFFileStream" << 5 << qint64(7) << qint64(7) << '7';
    QTest::newRow("CFileStream unknown origin") << "CFileStream" << 5 << qint64(7) << qint64(0) << '0';
}

void TestStreams::seekOrigins()
{
    QFETCH(QString, kind);
    QFETCH(int, origin);
    QFETCH(qint64, offset);
    QFETCH(qint64, target);
    QFETCH(char, nextByte);
    const PdfAutoPtr<IPDFStream> stream(openStream(kind, m_path, QIODevice::ReadOnly));
    // Starting away from 0 keeps the origins apart; from position 0, origins 0 and 1 would give
    // the same target.
    QCOMPARE(stream->Seek(3, 0), int64_t(3));
    QCOMPARE(stream->Tell(), int64_t(3));
    QCOMPARE(stream->Seek(offset, origin), int64_t(target));
    QCOMPARE(stream->Tell(), int64_t(target));
    // Preset to zero so that the last comparison also shows that a read of nothing leaves the byte
    // alone.
    char c = 0;
    QCOMPARE(stream->Read(&c, 1), uint64_t(nextByte ? 1 : 0));
    QCOMPARE(c, nextByte);
}

void TestStreams::readEdges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("PDFFileStream") << "PDFFileStream";
    QTest::newRow("CFileStream") << "CFileStream";
}

void TestStreams::readEdges()
{
    QFETCH(QString, kind);
    const PdfAutoPtr<IPDFStream> stream(openStream(kind, m_path, QIODevice::ReadOnly));
    QVERIFY(stream->IsReadable());
    QVERIFY(!stream->IsWritable());
    QCOMPARE(stream->GetSize(), int64_t(10));

    char buffer[16] = {};
    // Null buffer or zero length: nothing read, position untouched.
    QCOMPARE(stream->Read(nullptr, 4), uint64_t(0));
    QCOMPARE(stream->Read(buffer, 0), uint64_t(0));
    QCOMPARE(stream->Tell(), int64_t(0));

    QCOMPARE(stream->Read(buffer, 4), uint64_t(4));
    QCOMPARE(QByteArray(buffer, 4), QByteArray("0123"));
    // Near the end fewer bytes come back, then none.
    stream->Seek(-3, 2);
    QCOMPARE(stream->Read(buffer, sizeof buffer), uint64_t(3));
    // The length is given because the earlier read left its '3' at index 3 of the buffer.
    QCOMPARE(QByteArray(buffer, 3), QByteArray("789"));
    QCOMPARE(stream->Read(buffer, sizeof buffer), uint64_t(0));

    void* out = nullptr;
    QVERIFY(!stream->QueryInterface(GUID{}, &out));
    QVERIFY(out == nullptr);

    const PdfAutoPtr<IPDFStream> unopened(openStream(kind, m_path, QIODevice::NotOpen));
    QCOMPARE(unopened->Read(buffer, 4), uint64_t(0));
}

void TestStreams::writeNeedsWritableFile_data()
{
    // Qt Test pairs data with a test by function name, so the rows are shared by calling the other
    // data function.
    readEdges_data();
}

void TestStreams::writeNeedsWritableFile()
{
    QFETCH(QString, kind);
    {
        // The block ends the read-only stream before the file is opened again for writing.
        const PdfAutoPtr<IPDFStream> stream(openStream(kind, m_path, QIODevice::ReadOnly));
        QCOMPARE(stream->Write("abc", 3), uint64_t(0));
        QVERIFY(!stream->SetSize(2));
    }
    {
        const PdfAutoPtr<IPDFStream> stream(openStream(kind, m_path, QIODevice::ReadWrite));
        QCOMPARE(stream->Write(nullptr, 3), uint64_t(0));
        QCOMPARE(stream->Write("abc", 0), uint64_t(0));
    }
    QCOMPARE(fileContents(m_path), digits);
}

void TestStreams::unopenedPdfFileStream()
{
    const PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(m_path);
    QCOMPARE(stream->refCount(), 1);
    QVERIFY(!stream->IsReadable());
    QVERIFY(!stream->IsWritable());
    char buffer[4] = {};
    QCOMPARE(stream->Read(buffer, 4), uint64_t(0));
    QCOMPARE(stream->Write("ab", 2), uint64_t(0));
    // The size is that of the file on disk.
    QCOMPARE(stream->GetSize(), int64_t(10));
    QCOMPARE(fileContents(m_path), digits);

    const PdfAutoPtr<PDFFileStream> missing = createPDFFileStream(m_dir.filePath(QStringLiteral("missing.pdf")));
    // Opening for reading does not create the file, so the size stays 0, and close() has to cope
    // with a stream that never opened.
    QVERIFY(!missing->open(QIODevice::ReadOnly));
    QCOMPARE(missing->GetSize(), int64_t(0));
    missing->close();
}

void TestStreams::readWriteAndResize_data()
{
    readEdges_data();
}

void TestStreams::readWriteAndResize()
{
    QFETCH(QString, kind);
    {
        const PdfAutoPtr<IPDFStream> stream(openStream(kind, m_path, QIODevice::ReadWrite));
        QVERIFY(stream->IsReadable());
        QVERIFY(stream->IsWritable());
        stream->Seek(0, 2);
        // Written at offset 10, directly after the digits, which moves the position to 12.
        QCOMPARE(stream->Write("AB", 2), uint64_t(2));
        QCOMPARE(stream->Tell(), int64_t(12));
        QVERIFY(stream->Flush());
        QCOMPARE(stream->GetSize(), int64_t(12));
        QVERIFY(stream->SetSize(4));
        QCOMPARE(stream->GetSize(), int64_t(4));
        // The write left the position behind the new end, so without this seek the read would find
        // nothing.
        stream->Seek(0, 0);
        char buffer[8] = {};
        QCOMPARE(stream->Read(buffer, sizeof buffer), uint64_t(4));
    }
    QCOMPARE(fileContents(m_path), QByteArray("0123"));
}

void TestStreams::closeFlushesAndReleaseKeepsData()
{
    const QString path = m_dir.filePath(QStringLiteral("export.fdf"));
    PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    QVERIFY(stream->open(QIODevice::WriteOnly));
    QVERIFY(!stream->IsReadable());
    QCOMPARE(stream->Write("%FDF-1.2", 8), uint64_t(8));
    // The bytes must be on disk once close() returns, since the next line reads them while the
    // stream object still exists.
    stream->close();
    QCOMPARE(fileContents(path), QByteArray("%FDF-1.2"));
    QVERIFY(!stream->IsWritable());
    // The stream can be opened again after a close.
    QVERIFY(stream->open(QIODevice::ReadOnly));
    QCOMPARE(readAllFromStream(stream.get()), QByteArray("%FDF-1.2"));
    // Drops the last reference; the stream object goes, the file stays.
    stream.reset();
    QCOMPARE(fileContents(path), QByteArray("%FDF-1.2"));
}

void TestStreams::readAllFromCurrentPosition()
{
    const PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(m_path);
    QVERIFY(stream->open(QIODevice::ReadOnly));
    QCOMPARE(readAllFromStream(stream.get()), digits);
    // No seek first: reading starts where the stream stands, the array keeps the full size.
    stream->Seek(6, 0);
    QByteArray expected("6789");
    // Four bytes are left from position 6, so the other six of the ten stay zero.
    expected.append(6, '\0');
    QCOMPARE(readAllFromStream(stream.get()), expected);

    QVERIFY(readAllFromStream(nullptr).isEmpty());
    // Shrinks the file by path while the stream is open; the empty result shows that the size is
    // taken afresh for each call.
    QFile::resize(m_path, 0);
    QVERIFY(readAllFromStream(stream.get()).isEmpty());
}

QTEST_GUILESS_MAIN(TestStreams)
#include "tst_streams.moc"
