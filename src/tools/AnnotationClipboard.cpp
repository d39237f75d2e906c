#include "tools/AnnotationClipboard.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/PageAnnotation.h"
#include "document/DocumentDetail.h"
#include "history/AnnotationCommands.h"
#include "history/PDFBuffer.h"
#include "history/UndoCommand.h"
#include "view/PageGraphicsItem.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>
#include <QWriteLocker>

#include <memory>

using namespace nsKestrum;

namespace AnnotationClipboard {

QString mimeType()
{
    return QStringLiteral("Lexvane/Annots");
}

QByteArray encode(const QList<QByteArray>& records)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(records.size());
    for (const QByteArray& record : records)
        stream << record;
    return bytes;
}

QList<QByteArray> decode(const QByteArray& bytes)
{
    QList<QByteArray> records;
    QDataStream stream(bytes);
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count <= 0)
        return records;
    for (qint32 i = 0; i < count; ++i) {
        // Every record needs at least its 4-byte length.
        if (stream.device()->bytesAvailable() < 4)
            break;
        QByteArray record;
        stream >> record;
        if (stream.status() != QDataStream::Ok)
            break;
        records.append(record);
    }
    return records;
}

bool hasAnnotations(const QMimeData* data)
{
    return data && data->hasFormat(mimeType());
}

bool canPaste()
{
    return hasAnnotations(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

int pasteInto(DocumentDetail* document, PageGraphicsItem* page, const QList<QByteArray>& records, int n)
{
    if (!document || !page)
        return 0;
    const PdfAutoPtr<IPDFDocument> pdfDocument = document->pdfDocument();
    const PdfAutoPtr<IPDFPageAnnots> annots = page->pdfPageAnnots(true);
    auto parent = std::make_unique<UndoCommand>();
    int imported = 0;
    if (annots && pdfDocument) {
        // After a refused record the next one goes where the last good one went.
        PdfAutoPtr<IPDFPageAnnotIterator> position(annots->End());
        const QPointF offset(8.0 * n, -8.0 * n);
        for (QByteArray record : records) {
            const PdfAutoPtr<IPDFBuffer> buffer(new PDFBuffer(&record));
            PdfAutoPtr<IPDFPageAnnotIterator> placed(annots->ImportAnnot(position.get(), buffer.get()));
            if (!placed)
                continue;
            const PdfAutoPtr<IPDFPageAnnot> pdfAnnot(placed->Current());
            position = placed;
            if (!pdfAnnot)
                continue;
            auto annotation = std::make_shared<PageAnnotation>(pdfAnnot, pdfDocument);
            annotation->setPageItem(page);
            {
                QWriteLocker locker(annotation->lock());
                if (const std::shared_ptr<Annotation> typed = annotation->createAnnotation()) {
                    const auto description = typed->markupDescription();
                    if (description && description->isValid())
                        description->updateCreationDate();
                    typed->updateModifiedDate();
                    if (const auto appearance = typed->appearance())
                        appearance->moveBy(offset);
                }
            }
            new AddAnnotationCommand(document, annotation, parent.get(), true);
            ++imported;
        }
    }
    if (imported == 0)
        return 0;
    // A refused step (a save under way, or no right to annotate) takes the imported annotations out again.
    UndoCommand* command = parent.release();
    if (!document->pushCommand(command)) {
        delete command;
        return 0;
    }
    return imported;
}

} // namespace AnnotationClipboard
