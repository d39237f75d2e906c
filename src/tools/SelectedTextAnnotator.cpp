/*
 * Builds annotations from the selected text in a worker job and finishes in a callback that clears
 * the selection, refetches the pages, pushes the commands and opens the colour menu. A colour
 * picked there starts recolor(), which follows the same pattern: the job prepares a command and
 * the callback pushes it. The selection parts and page items are collected before the first job
 * starts. The document is watched through a QPointer, since it may be closed between the stages.
 */
#include "tools/SelectedTextAnnotator.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "history/AnnotationCommands.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageContextMenus.h"
#include "view/PageSpace.h"

#include <QPointer>
#include <QTimer>
#include <QUndoCommand>
#include <QWriteLocker>

#include <memory>

namespace {

// Walks from the annotation to its typed object and on to its appearance, and gives an invalid
// QColor when a link of that chain is missing. It takes no lock itself: recolor() holds the
// annotation's write lock around the call.
QColor colorOf(const PageAnnotation::Ptr& annotation, bool caret)
{
    if (caret) {
        const auto typed = annotation->createInsertCaretAnnotation();
        const auto appearance = typed ? typed->appearance() : nullptr;
        const auto caretAppearance = appearance ? appearance->asInsertCaretAppearance() : nullptr;
        return caretAppearance ? caretAppearance->color() : QColor();
    }
    const auto typed = annotation->createTextMarkupAnnotation(false);
    const auto appearance = typed ? typed->appearance() : nullptr;
    const auto markup = appearance ? appearance->asTextMarkupAppearance() : nullptr;
    return markup ? markup->color() : QColor();
}

// Takes the write lock itself, unlike colorOf(), so it is called without that lock held. If the
// appearance is missing it changes nothing.
void setColorOf(const PageAnnotation::Ptr& annotation, bool caret, const QColor& color)
{
    QWriteLocker locker(annotation->lock());
    if (caret) {
        const auto typed = annotation->createInsertCaretAnnotation();
        const auto appearance = typed ? typed->appearance() : nullptr;
        if (const auto caretAppearance = appearance ? appearance->asInsertCaretAppearance() : nullptr) {
            // The colour is set first, because the appearance stream is then rebuilt from it. In
            // the other order the stream would still show the old colour.
            caretAppearance->setColor(color);
            caretAppearance->updateAppearanceStream();
        }
        return;
    }
    const auto typed = annotation->createTextMarkupAnnotation(false);
    const auto appearance = typed ? typed->appearance() : nullptr;
    if (const auto markup = appearance ? appearance->asTextMarkupAppearance() : nullptr) {
        markup->setColor(color);
        markup->updateAppearanceStream();
    }
}

} // namespace

SelectedTextAnnotator::SelectedTextAnnotator(SelectModeCursorHandler* tool) : m_tool(tool) {}

void SelectedTextAnnotator::annotateSelectedText(int type, const QPoint& pos)
{
    const std::shared_ptr<MultiPageTextSelection> selection = m_tool->textSelection();
    // State 1 or some selected text is enough to go on; the call ends only when both are missing.
    if (!selection || (selection->state() != 1 && !selection->hasSelectedText()))
        return;
    auto* view = qobject_cast<DocumentGraphicsView*>(m_tool->view());
    DocumentDetail* document = view ? view->documentDetail() : nullptr;
    if (!document)
        return;
    const auto parts = selection->pageSelections();
    QList<PageGraphicsItem*> pages;
    for (const auto& part : parts)
        pages << part->pageItem();
    const auto pdfDocument = document->pdfDocument();
    // Holds the document's current tool through the worker run and the timer, so the callback can
    // still reach its selection and view.
    const CursorHandler::Ptr held = document->cursorHandler();
    const bool caret = type == TextMarkupInsertCaret;

    auto work = [parts, pdfDocument, type, caret]() {
        QList<PageAnnotation::Ptr> created;
        // Text markup makes up to one annotation a page, but a caret is a single mark for the
        // whole selection. Over three pages a highlight can give three annotations, while a caret
        // looks at the first part only. If that page cannot be used, the loop stops instead of
        // putting the caret on a later page.
        for (const auto& part : parts) {
            PageGraphicsItem* page = part->pageItem();
            if (!page || !annotatedPageOf(page)->pdfDocPage(true)) {
                if (caret)
                    break;
                continue;
            }
            const QVector<QRectF> rects = part->selectedRects();
            AnnotationCreator creator(pdfDocument, annotatedPageOf(page));
            PageAnnotation::Ptr annotation;
            if (caret) {
                if (!rects.isEmpty())
                    annotation = creator.createInsertCaret(rects.first());
            } else {
                annotation = creator.createTextMarkup(type, rects);
            }
            // Failed creations are left out here, so the callback can take an empty list to mean
            // that nothing was made.
            if (annotation)
                created << annotation;
            if (caret)
                break;
        }
        return created;
    };
    QPointer<DocumentDetail> guard(document);
    auto done = [held, guard, pages, caret, pos](QList<PageAnnotation::Ptr> created) {
        // The rest waits another 30 ms in the event loop. The document can go away in that time
        // too, so the guard is tested inside the timer and not before it.
        QTimer::singleShot(30, [held, guard, pages, caret, pos, created] {
            DocumentDetail* document = guard.data();
            if (!document || !held)
                return;
            // The held handler need not be a select tool. For any other kind there is no selection
            // to clear, and the remaining steps still run.
            auto selection = qobject_cast<SelectModeCursorHandler*>(held.data())
                ? static_cast<SelectModeCursorHandler*>(held.data())->textSelection()
                : nullptr;
            if (selection)
                selection->clear();
            for (PageGraphicsItem* page : pages)
                refetchPage(page);
            // Nothing created: no step and no colour choice.
            if (created.isEmpty())
                return;
            // The commands become children of parent, so one push makes them one step. A refused
            // parent is still owned here, and deleting it deletes its children as well.
            auto* parent = new QUndoCommand;
            for (const PageAnnotation::Ptr& annotation : created)
                new AddAnnotationCommand(document, annotation, parent, true);
            if (!document->pushCommand(parent))
                delete parent;
            QGraphicsView* view = held->view();
            if (!view)
                return;
            // exec() runs its own event loop, in which the window may be destroyed together with
            // this menu. The QPointer is then null and the delete below does nothing.
            QPointer<TextMarkupAnnotationColorMenu> menu = new TextMarkupAnnotationColorMenu(view->window());
            QObject::connect(
                menu.data(), &TextMarkupAnnotationColorMenu::colorSelected, menu.data(),
                [guard, created, caret, pages](QColor color) {
                    if (guard)
                        recolor(guard.data(), created, caret, color, pages);
                },
                Qt::DirectConnection);
            // A click at (100, 200) opens the menu at (104, 170), a little to the right of the
            // pointer and above it.
            menu->exec(colorMenuPos(pos));
            delete menu.data();
        });
    };
    DocumentWorker::instance()->async<QList<PageAnnotation::Ptr>>(document->id(), work, document, done,
                                                                  DocumentWorker::Normal);
}

void SelectedTextAnnotator::recolor(DocumentDetail* document, const QList<PageAnnotation::Ptr>& annotations, bool caret,
                                    const QColor& color, const QList<PageGraphicsItem*>& pages)
{
    QPointer<DocumentDetail> guard(document);
    auto work = [guard, annotations, caret, color]() -> QUndoCommand* {
        // A null command tells the callback that the document was gone when the job ran, so there
        // is nothing to push or delete.
        if (!guard)
            return nullptr;
        auto* parent = new QUndoCommand;
        for (const PageAnnotation::Ptr& annotation : annotations) {
            QColor old;
            {
                // The lock covers only the reading of the old colour and is released at the end of
                // this block, because setColorOf() takes it again by itself.
                QWriteLocker locker(annotation->lock());
                old = colorOf(annotation, caret);
            }
            // Both colours are captured by value, and the old one separately for each annotation.
            // If a red and a yellow mark are turned green, undo gives back red to the first and
            // yellow to the second.
            new ModifyAnnotationCommand(
                guard.data(), [annotation, caret, color] { setColorOf(annotation, caret, color); },
                [annotation, caret, old] { setColorOf(annotation, caret, old); }, annotation, parent, true);
        }
        return parent;
    };
    auto done = [guard, pages](QUndoCommand* parent) {
        if (!parent)
            return;
        for (PageGraphicsItem* page : pages)
            refetchPage(page);
        // The command belongs to this callback until a push succeeds. It is deleted when the
        // document is gone or when the document refuses it.
        if (!guard || !guard->pushCommand(parent))
            delete parent;
    };
    DocumentWorker::instance()->async<QUndoCommand*>(document->id(), work, document, done, DocumentWorker::Normal);
}
