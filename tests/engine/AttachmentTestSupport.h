// Attachments added as the panel adds them and read back through their content streams.
#pragma once

#include "EngineTestSupport.h"

#include <QStringList>

namespace enginetest {

using nsKestrum::IPDFAttachments;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFEmbeddedFile;
using nsKestrum::IPDFAttachedFile;
using nsKestrum::IPDFObjectFactory;
using nsKestrum::IPDFStream;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

// The returned holder owns the new text. As a temporary it lasts until the end of the full
// expression, which is why wide(name).get() may be passed straight into a call.
inline PdfAutoPtr<IPDFWideString> wide(const QString& text)
{
    return PdfAutoPtr<IPDFWideString>(new WideText(text));
}

// Reads a content stream to its end in chunks; the count read and whether it matched the size.
inline QByteArray readAll(IPDFEmbeddedFile* file, bool* whole)
{
    // A null file gives a null stream, so an attachment that was not found ends as an empty array
    // with *whole false.
    PdfAutoPtr<IPDFStream> stream(file ? file->GetContent() : nullptr);
    QByteArray out;
    *whole = false;
    if (!stream)
        return out;
    // Chunks are 4 MiB: if each read fills its chunk, 9 MiB arrives as 4, 4 and 1, and a fourth
    // read returning 0 ends the loop.
    QByteArray chunk(4 << 20, '\0');
    for (;;) {
        const uint64_t got = stream->Read(chunk.data(), uint64_t(chunk.size()));
        if (got == 0)
            break;
        // The chunk keeps its full size between reads, so only its first `got` bytes belong to
        // this one.
        out.append(chunk.constData(), int(got));
    }
    *whole = stream->GetSize() == out.size();
    return out;
}

// An attachment with empty content differs from a missing name only in *whole: true for the first
// when its stream reports size 0, false for the second.
inline QByteArray contentOf(IPDFAttachments* list, const QString& name, bool* whole)
{
    PdfAutoPtr<IPDFAttachedFile> attachment(list->Find(wide(name).get()));
    PdfAutoPtr<IPDFEmbeddedFile> file(attachment ? attachment->GetEmbeddedFile() : nullptr);
    return readAll(file.get(), whole);
}

inline QStringList names(IPDFAttachments* list)
{
    QStringList out;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        PdfAutoPtr<IPDFAttachedFile> attachment(list->GetAt(i));
        out << toQString(attachment->GetFileName());
    }
    return out;
}

// A new attachment as the panel makes it.
inline bool addAttachment(IPDFDocument* doc, const QString& name, const QByteArray& bytes, const QString& description = QString())
{
    PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
    PdfAutoPtr<IPDFAttachedFile> attachment(factory->CreateAttachedFile());
    if (!attachment)
        return false;
    // One name serves as file name, name and list key, so contentOf finds the attachment by it.
    attachment->SetFileName(wide(name).get());
    attachment->SetName(wide(name).get());
    if (!description.isEmpty())
        attachment->SetDescription(wide(description).get());
    PdfAutoPtr<IPDFEmbeddedFile> file(attachment->CreateEmbeddedFile());
    auto stream = memoryStream(bytes);
    file->SetContent(stream.get());
    // Both dates are 2 January 2024, 03:04:05 at UTC+8.
    file->SetCreationDate(wide("D:20240102030405+08'00'").get());
    file->SetModDate(wide("D:20240102030405+08'00'").get());
    file->SetSize(uint32_t(bytes.size()));
    PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
    return list->Add(wide(name).get(), attachment.get());
}

} // namespace enginetest
