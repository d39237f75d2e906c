// Streams and helpers for tests that talk to the engine through its public interfaces.
#pragma once

#include <kestrum/kestrum.h>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace enginetest {

// A read-write stream over memory.
class MemoryStream : public nsKestrum::CPdfUnknown<nsKestrum::IPDFStream> {
public:
    // The position starts at 0 even when data is given, so a first write overwrites the start
    // rather than appending.
    explicit MemoryStream(QByteArray data = QByteArray()) : m_data(std::move(data)) {}

    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    bool IsReadable() override { return true; }
    bool IsWritable() override { return true; }
    bool Flush() override { return true; }
    int64_t GetSize() override { return m_data.size(); }
    // The position stays where it was; after shrinking below it, Read returns 0 until a seek back.
    bool SetSize(int64_t size) override
    {
        m_data.resize(static_cast<int>(size));
        return true;
    }
    uint64_t Read(void* buffer, uint64_t length) override
    {
        if (!buffer || length == 0 || m_pos >= m_data.size())
            return 0;
        // A read near the end is cut short: with 10 bytes, position 8 and length 5, it copies 2,
        // and the next read returns 0.
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(length), m_data.size() - m_pos);
        std::memcpy(buffer, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return static_cast<uint64_t>(n);
    }
    int64_t Seek(int64_t offset, int origin) override
    {
        // Origin 1 counts from the current position, 2 from the end, and other values from the
        // start; with 10 bytes, Seek(-4, 2) gives 6. A position past the end is accepted.
        m_pos = origin == 1 ? m_pos + offset : origin == 2 ? m_data.size() + offset : offset;
        return m_pos;
    }
    int64_t Tell() override { return m_pos; }
    uint64_t Write(const void* buffer, uint64_t length) override
    {
        if (!buffer || length == 0)
            return 0;
        // Grows only when the write passes the end: 5 bytes at position 8 of 10 make the size 13,
        // with two bytes overwritten and three added.
        if (m_pos + static_cast<int64_t>(length) > m_data.size())
            m_data.resize(static_cast<int>(m_pos + static_cast<int64_t>(length)));
        // data() is called after the resize, which may move the buffer, and it detaches a shared
        // array, so the caller's QByteArray stays unchanged.
        std::memcpy(m_data.data() + m_pos, buffer, static_cast<size_t>(length));
        m_pos += static_cast<int64_t>(length);
        return length;
    }

    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
    int64_t m_pos = 0;
};

// A stream that accepts only the first `limit` bytes written.
class ShortStream : public MemoryStream {
public:
    // Initial data does not count towards the limit; only bytes passed through Write do.
    explicit ShortStream(int64_t limit, QByteArray data = QByteArray()) : MemoryStream(std::move(data)), m_limit(limit) {}
    uint64_t Write(const void* buffer, uint64_t length) override
    {
        if (m_written >= m_limit)
            return 0;
        // With limit 10 and 8 already written, a write of 5 passes on 2 and returns 2; later
        // writes return 0.
        const uint64_t n = std::min<uint64_t>(length, uint64_t(m_limit - m_written));
        m_written += int64_t(n);
        return MemoryStream::Write(buffer, n);
    }

private:
    int64_t m_limit;
    // A running total, not a position: seeking back and rewriting still uses up the limit.
    int64_t m_written = 0;
};

// A render pause that answers true from the n-th poll on.
class PauseAfter : public nsKestrum::CPdfUnknown<nsKestrum::IPDFRenderPause> {
public:
    explicit PauseAfter(int n) : m_left(n) {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    bool NeedToPauseNow() override
    {
        ++polls;
        // With n = 2 the counter goes 1, 0, -1, so two polls answer false and the third is the
        // first to answer true; n = 0 pauses at once.
        return --m_left < 0;
    }
    int polls = 0;

private:
    int m_left;
};

// LEXVANE_FIXTURES_DIR must be a string literal, since it is joined to "/" at compile time.
inline QString fixture(const QString& relative) { return QStringLiteral(LEXVANE_FIXTURES_DIR "/") + relative; }

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFStream> memoryStream(const QByteArray& data)
{
    // The interface has no data(); a test that needs the written bytes keeps its own MemoryStream
    // pointer, as saved() does.
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFStream>(new MemoryStream(data));
}

// Opens bytes as a new document of the factory; the result code goes to *result.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> openBytes(nsKestrum::IPDFFactory* factory, const QByteArray& data,
                                                                 const QByteArray& password, int* result)
{
    // The document is returned even when opening fails, so callers must check *result. An empty
    // password is passed as null with length 0.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> doc(factory->CreateDocument());
    auto stream = memoryStream(data);
    *result = doc->Open(stream.get(), password.isEmpty() ? nullptr : password.constData(), password.size());
    return doc;
}

// Base of the engine test classes: one factory for the whole test case.
class FactoryTest : public QObject {
    Q_OBJECT

protected:
    // Opens bytes with the factory; empty when the open fails.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> open(const QByteArray& data)
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), data, QByteArray(), &result);
        return result == nsKestrum::IPDFDocument::OpenSuccess ? doc : nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument>();
    }

    // Set in initTestCase, which Qt Test runs before the test functions; open() needs it.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> m_factory;

private slots:
    void initTestCase()
    {
        m_factory.reset(CreateFactory());
        // A failure here keeps Qt Test from running the test functions without a factory.
        QVERIFY(m_factory);
    }
};

inline QString toQString(nsKestrum::IPDFWideString* text)
{
    // Takes over the caller's reference, so a getter's result can be passed directly but must not
    // be used or released afterwards.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> hold(text);
    if (!text || !text->GetData() || text->GetLength() <= 0)
        return QString();
    // The length counts 32-bit code points; one above U+FFFF becomes two QChars in the result.
    return QString::fromUcs4(reinterpret_cast<const uint*>(text->GetData()), text->GetLength());
}

inline QString toQString(nsKestrum::IPDFByteString* text)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString> hold(text);
    if (!text || !text->GetData() || text->GetLength() <= 0)
        return QString();
    return QString::fromUtf8(text->GetData(), text->GetLength());
}

// A program-side wide string for setters.
class WideText : public nsKestrum::CPdfUnknown<nsKestrum::IPDFWideString> {
public:
    // Stored as code points plus a terminating 0 that GetLength leaves out: "ab" holds three
    // elements and reports 2.
    explicit WideText(const QString& text) : m_text(text.toUcs4()) { m_text.append(0); }
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return reinterpret_cast<const uint32_t*>(m_text.constData()); }
    int GetLength() override { return m_text.size() - 1; }

private:
    QVector<uint> m_text;
};

class ByteText : public nsKestrum::CPdfUnknown<nsKestrum::IPDFByteString> {
public:
    explicit ByteText(const QByteArray& text) : m_text(text) {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    const char* GetData() override { return m_text.constData(); }
    // Counts bytes, not characters, so UTF-8 text outside ASCII reports more than its character
    // count.
    int GetLength() override { return m_text.size(); }

private:
    QByteArray m_text;
};

} // namespace enginetest
