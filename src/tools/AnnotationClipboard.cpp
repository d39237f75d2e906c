/*
 * Packs annotation records into one clipboard format and pastes such records into a page as a
 * single undo step. pasteInto imports each record, wraps it as a PageAnnotation, refreshes its
 * dates and adds a command for it under a common parent. The annotations are then turned to suit
 * the page and moved as a group, in that order, because turning can change the rectangles from
 * which the group's position is worked out. Only then is the parent command pushed, and a refusal
 * there undoes the paste.
 */
#include "tools/AnnotationClipboard.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/InkAnnotation.h"
#include "annotation/PageAnnotation.h"
#include "annotation/StampAnnotation.h"
#include "annotation/TextAnnotation.h"
#include "annotation/UprightFrame.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "history/AnnotationCommands.h"
#include "history/PDFBuffer.h"
#include "history/UndoCommand.h"
#include "items/PageBounds.h"
#include "items/TextAnnotWriteBack.h"
#include "view/PageSpace.h"

#include <QGraphicsItem>

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>
#include <QReadLocker>
#include <QWriteLocker>

#include <memory>

using namespace nsKestrum;

namespace AnnotationClipboard {

QString mimeType()
{
    return QStringLiteral("Lexvane/Annots");
}

// Writes a 4-byte count, then each record as a 4-byte length and its bytes. Records of 2 bytes and
// 1 byte give 4 + 6 + 5 = 15 bytes.
QByteArray encode(const QList<QByteArray>& records)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(records.size());
    for (const QByteArray& record : records)
        stream << record;
    return bytes;
}

// The count is only an upper limit, since other programs can put data on the clipboard too: a
// count of 1000 followed by two whole records gives two. An empty or damaged header, or a count of
// zero or less, gives an empty list.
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
        // A record cut short is dropped, while the whole ones before it are kept.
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

namespace {

// Moves the annotation by the page-space offset as dragging its item would: text, stamps and
// ink as well as the shapes (the appearances of the first three do not move themselves).
void moveBy(const PageAnnotation::Ptr& annotation, const QPointF& offset)
{
    // Held for the whole move, because the appearance is read and then written back.
    QWriteLocker locker(annotation->lock());
    const int type = annotation->type();
    if (type == AnnotationType::TypeWriter || type == AnnotationType::TextBox) {
        const std::shared_ptr<BaseTextAnnotation> text = annotation->createBaseTextAnnotation();
        const auto appearance = text ? text->appearance() : nullptr;
        // Text is written back with its contents unchanged and only the rectangle shifted.
        if (appearance)
            TextAnnotWriteBack::apply(*text, text->contents(), appearance->boundingRect().translated(offset));
        return;
    }
    const std::shared_ptr<Annotation> typed = annotation->createAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    if (!appearance)
        return;
    if (const auto stamp = appearance->asStampAppearance()) {
        stamp->setBoundingRect(stamp->boundingRect().translated(offset));
        stamp->updateAppearanceStream();
    } else if (const auto ink = appearance->asInkAppearance()) {
        // The strokes are changed in a copy, so they have to be set back before the rectangle is
        // fitted and the stream drawn again.
        InkStrokes strokes = ink->inkList();
        for (QVector<QPointF>& stroke : strokes) {
            for (QPointF& point : stroke)
                point += offset;
        }
        ink->setInkList(strokes);
        ink->fitRect();
        ink->updateAppearanceStream();
    } else {
        appearance->moveBy(offset);
    }
}

// A stamp or a text made upright for a page turned otherwise is made upright for this one:
// its rectangle turned about its centre and drawn again. Stamps that keep a drawing of another
// program stay as they are.
void turnUpright(const PageAnnotation::Ptr& annotation, int pageRotation)
{
    QWriteLocker locker(annotation->lock());
    const std::shared_ptr<Annotation> typed = annotation->createAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    if (!appearance)
        return;
    const auto stamp = appearance->asStampAppearance();
    const auto text = std::dynamic_pointer_cast<BaseTextAnnotation>(typed);
    // Lets through only text and stamps whose drawing may be made anew; shapes and ink keep their
    // form on a turned page.
    if ((!stamp || stamp->keepsAppearance()) && !text)
        return;
    // Only the difference between the two rotations counts. Zero means the annotation already
    // suits this page, and it is left untouched.
    const int turn = UprightFrame::normalized(pageRotation - typed->rotation());
    if (!turn)
        return;
    typed->setRotation(pageRotation);
    const QRectF was = appearance->boundingRect().normalized();
    QRectF rect(QPointF(0, 0), UprightFrame::pageSize(was.size(), turn));
    // Keeps the centre, so the turn does not shift the annotation within its group before placeAt
    // runs.
    rect.moveCenter(was.center());
    if (text) {
        TextAnnotWriteBack::apply(*text, text->contents(), rect);
        return;
    }
    // An annotation that is not text got past the test above only as a stamp, so the pointer is
    // not null here.
    stamp->setBoundingRect(rect);
    stamp->updateAppearanceStream();
}

// Moves the annotations together so that the centre of their rectangles comes to the point,
// kept on the page where they fit.
void placeAt(const QList<PageAnnotation::Ptr>& annotations, const QPointF& centre, PageGraphicsItem* page)
{
    // Annotations without an appearance add nothing to the union. If none has one, the bounds stay
    // null and everything remains where it was imported.
    QRectF bounds;
    for (const PageAnnotation::Ptr& annotation : annotations) {
        QReadLocker locker(annotation->lock());
        const std::shared_ptr<Annotation> typed = annotation->createAnnotation();
        if (const auto appearance = typed ? typed->appearance() : nullptr)
            bounds |= appearance->boundingRect().normalized();
    }
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (bounds.isNull() || !context)
        return;
    // Normalized because the mapping to page space can flip an axis, and the limits below need
    // left before right and top before bottom.
    const QRectF area = context->mapRectToPage(PageBounds::pageBoxOf(page)).normalized();
    QRectF placed = bounds;
    placed.moveCenter(centre);
    // Each axis is limited by itself. On an area from 0 to 600, a group 100 wide centred at 580
    // would start at 530 and is pulled back to 500. A group larger than the page stays centred on
    // the point, as the lower limit would otherwise exceed the upper one.
    if (placed.width() <= area.width())
        placed.moveLeft(qBound(area.left(), placed.left(), area.right() - placed.width()));
    if (placed.height() <= area.height())
        placed.moveTop(qBound(area.top(), placed.top(), area.bottom() - placed.height()));
    // One offset for all of them keeps their positions relative to each other.
    const QPointF offset = placed.center() - bounds.center();
    for (const PageAnnotation::Ptr& annotation : annotations)
        moveBy(annotation, offset);
}

} // namespace

// The centre is in page space. Returns how many annotations were pasted; 0 covers a missing
// document or page, no usable record and a refused undo step.
int pasteInto(DocumentDetail* document, PageGraphicsItem* page, const QList<QByteArray>& records, const QPointF& centre)
{
    if (!document || !page)
        return 0;
    const PdfAutoPtr<IPDFDocument> pdfDocument = document->pdfDocument();
    const PdfAutoPtr<IPDFPageAnnots> annots = annotatedPageOf(page)->pdfPageAnnots(true);
    auto parent = std::make_unique<UndoCommand>();
    QList<PageAnnotation::Ptr> pasted;
    int imported = 0;
    if (annots && pdfDocument) {
        // After a refused record the next one goes where the last good one went.
        PdfAutoPtr<IPDFPageAnnotIterator> position(annots->End());
        // Each record is copied because the buffer takes a pointer to a modifiable array, and the
        // list is const. A record that cannot be imported is skipped without stopping the rest.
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
            annotation->setPageItem(annotatedPageOf(page));
            {
                QWriteLocker locker(annotation->lock());
                if (const std::shared_ptr<Annotation> typed = annotation->createAnnotation()) {
                    // The creation date is renewed only where there is a valid markup description;
                    // the modified date is renewed for every typed annotation.
                    const auto description = typed->markupDescription();
                    if (description && description->isValid())
                        description->updateCreationDate();
                    typed->updateModifiedDate();
                }
            }
            pasted << annotation;
            new AddAnnotationCommand(document, annotation, parent.get(), true);
            ++imported;
        }
    }
    // With nothing imported no empty undo step is pushed, and the unused parent is freed on
    // return.
    if (imported == 0)
        return 0;
    const PdfAutoPtr<IPDFDocPage> enginePage = annotatedPageOf(page)->pdfDocPage(true);
    const int rotation = enginePage ? enginePage->GetRotation() : 0;
    for (const PageAnnotation::Ptr& annotation : pasted)
        turnUpright(annotation, rotation);
    placeAt(pasted, centre, page);
    // A refused step (a save under way, or no right to annotate) takes the imported annotations out again.
    UndoCommand* command = parent.release();
    // Once accepted, the command belongs to the document; after a refusal it is still ours to
    // delete.
    if (!document->pushCommand(command)) {
        delete command;
        return 0;
    }
    return imported;
}

} // namespace AnnotationClipboard
