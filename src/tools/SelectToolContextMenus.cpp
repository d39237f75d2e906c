/*
 * Chooses and runs the menu for a right-click made with the select tool. show() takes the cases in
 * a fixed order: picked annotations under the pointer, a spot with no annotation (selected text
 * first, then the empty menu), a seal, a link, and last a single annotation of another kind. The
 * handlers mostly call back into the tool, so the layer item and the annotation selection are set
 * before a menu runs. Seals go to the signature manager instead. The menus are held by Modal and
 * tied to the document, because it may go away while one is open.
 */
#include "tools/SelectToolContextMenus.h"

#include "annotation/Annotation.h"
#include "dialogs/OFDCustomTagSetterDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "protection/SignatureManager.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageContextMenus.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"
#include "widgets/Modal.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QWriteLocker>

namespace {

// An empty list passes, because there is nothing to fail the test. menuFlagsOfTypes() therefore
// has to deal with the empty list before it calls this.
bool allOf(const QList<int>& types, std::initializer_list<int> allowed)
{
    for (int type : types) {
        if (std::find(allowed.begin(), allowed.end(), type) == allowed.end())
            return false;
    }
    return true;
}

// Binds the page objects under the selected text to the semantic-tree leaf the user picks.
void tagSelectedText(SelectModeCursorHandler* tool, DocumentDetail* document)
{
    // The selection is asked for when the entry is chosen, not when the menu opened, so one that
    // has been emptied since then ends here without a dialog.
    const auto selection = tool->textSelection();
    if (!selection || !selection->hasSelectedText())
        return;
    // Read before the modal run, while the selection's pages are certainly there.
    const OFDCustomTagSetterDialog::SelectedObjects objects = selection->customTagIds();
    Modal<OFDCustomTagSetterDialog> dialog(document, nullptr);
    dialog.endWith(document);
    const int answer = dialog->exec();
    // The dialog is tied to the document, so it may be gone when exec() returns. It is tested
    // before the answer is used, and the objects read earlier do not depend on it.
    if (dialog && answer == QDialog::Accepted)
        dialog->applyToSelection(objects);
}

} // namespace

SelectToolContextMenus::SelectToolContextMenus(SelectModeCursorHandler* tool) : m_tool(tool) {}

// Picks the mask by the first group that holds the whole list. {Highlight, Underline} fits the
// first group and gives 0xF1. {Highlight, Rectangle} fits none, because each group must cover
// every type, and ends at the last return with 0xFF.
int SelectToolContextMenus::menuFlagsOfTypes(const QList<int>& types)
{
    if (types.isEmpty())
        return 0;
    using namespace AnnotationTypeCodes;
    if (allOf(types, {Highlight, Underline, Strikeout, SquigglyUnderline, InsertCaret}))
        return 0xF1;
    if (allOf(types, {Rectangle, Oval, Arrow, Line, Polygon, PolyLine, Cloud, Ink}))
        return 0xFF;
    if (allOf(types, {TypeWriter}))
        return 0xBE;
    if (allOf(types, {TextBox}))
        return 0xFE;
    // Reached by mixed lists and by types that no group names. TypeWriter with TextBox comes here
    // too, although each of them alone has its own mask.
    return 0xFF;
}

int SelectToolContextMenus::menuFlags(const QList<PageAnnotation::Ptr>& list)
{
    // A null entry is counted as type 0 instead of being dropped, so a list made only of nulls is
    // still not empty and does not get the mask 0.
    QList<int> types;
    for (const PageAnnotation::Ptr& annotation : list)
        types << (annotation ? int(annotation->type()) : 0);
    return menuFlagsOfTypes(types);
}

// Runs from the most specific case to the most general, and every branch that shows its own menu
// returns at once. Only the picked annotations and a newly picked single one reach the connections
// at the end. Without a page, a document or its permissions nothing is shown.
void SelectToolContextMenus::show(QGraphicsSceneContextMenuEvent* event)
{
    SelectModeCursorHandler* tool = m_tool;
    PageGraphicsItem* page = tool->pageAt(event);
    auto* view = qobject_cast<DocumentGraphicsView*>(tool->view());
    DocumentDetail* document = view ? view->documentDetail() : nullptr;
    if (!page || !document || !document->permission())
        return;
    // The entries act on the page under the pointer.
    tool->setLayerItem(page);
    // Two forms of the same spot are needed: the screen position opens the menus, while the view
    // position serves the hit test and the paste.
    const QPoint screenPos = event->screenPos();
    // Pastes from the menus go where the menu was asked for.
    const QPoint viewPos = view->mapFromScene(event->scenePos());
    AnnotationLayerGraphicsItem* annotationLayer = page->annotationLayerItem();
    // Holds what was picked before this click. If the click misses those annotations but meets
    // another one, the list is replaced by that one further down.
    QList<PageAnnotation::Ptr> targets = annotationLayer->selectedAnnotations();
    const PageAnnotation::Ptr under = tool->annotationAt(event);
    // The picked annotations' menu opens over one of them only.
    const bool onPicked = !targets.isEmpty()
        && (tool->hitsAnnotationItem(viewPos, page) || (under && annotationLayer->hasAnnotationItem(under)));
    // One picked annotation of unknown type is enough to show no menu at all, because the entries
    // would act on the whole list.
    if (onPicked) {
        for (const PageAnnotation::Ptr& annotation : targets) {
            if (annotation->type() == AnnotationType::Unknown)
                return;
        }
    }

    // The menus work on the document: each goes with it.
    Modal<AnnotationContextMenu> held(document, nullptr);
    // This menu serves the picked annotations, the seal and the single annotation. The text,
    // empty-area and link branches build their own and return with this one never shown.
    held.endWith(document);
    AnnotationContextMenu& menu = *held;
    int mask = 0;
    if (onPicked) {
        mask = menuFlags(targets);
    } else {
        // Selected text wins over the empty-area menu wherever the pointer is on the page. Its
        // menu needs the selection intact, so this test comes before clearSelections().
        if (!under) {
            const auto selection = tool->textSelection();
            if (selection && selection->hasSelectedText()) {
                showTextSelectionMenu(screenPos);
                return;
            }
            tool->clearSelections();
            Modal<Menu> emptyHeld(nullptr);
            emptyHeld.endWith(document);
            Menu& empty = *emptyHeld;
            empty.setObjectName(QStringLiteral("nullSelectMenu"));
            // The entry stays visible but disabled when there is nothing to paste. The position is
            // captured by value, so the paste lands where the click was and not where the entry
            // was chosen.
            createAction(&empty, QStringLiteral("paste"), SelectModeCursorHandler::tr("粘贴"),
                         [tool, viewPos] { tool->pasteAt(viewPos); })
                ->setEnabled(tool->canPaste());
            // Over an empty area this selects all text, while the annotation menu's entry of the
            // same name calls selectAll() on the tool.
            createAction(&empty, QStringLiteral("selectAll"), SelectModeCursorHandler::tr("全选"),
                         [tool] { tool->selectAllText(); });
            empty.exec(screenPos);
            return;
        }
        // Tested before the selection is touched, so opening the seal menu neither drops the
        // annotations picked elsewhere nor picks the seal.
        if (AnnotationLayerGraphicsItem::isSignature(under)) {
            showSealMenu(&menu, document, page, under, screenPos);
            return;
        }
        // The order matters: clearing after the pick would undo it. The tool's copy(), cut() and
        // remove() are given no list, so the layer's selection and targets have to name the same
        // annotation before the menu opens.
        tool->clearSelections();
        annotationLayer->selectAnnotation(under);
        targets = {under};
        if (under->type() == AnnotationType::Link) {
            Modal<Menu> linksHeld(nullptr);
            linksHeld.endWith(document);
            Menu& links = *linksHeld;
            links.setObjectName(QStringLiteral("linkMenu"));
            createAction(&links, QStringLiteral("delete"), SelectModeCursorHandler::tr("删除"), [tool] { tool->remove(); });
            // The link gets its page before the editor runs, and the layer's selection is cleared
            // once editLink() has returned. Without the permission to annotate the entry is shown
            // disabled.
            createAction(&links, QStringLiteral("edit"), SelectModeCursorHandler::tr("编辑"),
                         [tool, under, page, annotationLayer] {
                             under->setPageItem(page);
                             tool->editLink(under);
                             annotationLayer->clearSelection(true);
                         })
                ->setEnabled(document->permission()->isAnnotable());
            links.exec(screenPos);
            return;
        }
        mask = menuFlags(targets);
    }

    // The note, default and properties handlers carry their own copy of targets, so they act on
    // the annotations found at the click even if the layer's selection changes while the menu is
    // open. The others rely on the tool's current state.
    QObject::connect(&menu, &AnnotationContextMenu::popupAction, [tool, targets] { tool->openPopupNotes(targets); });
    QObject::connect(&menu, &AnnotationContextMenu::copyAction, [tool] { tool->copy(); });
    QObject::connect(&menu, &AnnotationContextMenu::cutAction, [tool] { tool->cut(); });
    QObject::connect(&menu, &AnnotationContextMenu::pasteAction, [tool, viewPos] { tool->pasteAt(viewPos); });
    QObject::connect(&menu, &AnnotationContextMenu::deleteAction, [tool] { tool->remove(); });
    QObject::connect(&menu, &AnnotationContextMenu::selectAllAction, [tool] { tool->selectAll(); });
    QObject::connect(&menu, &AnnotationContextMenu::markDefaultAction, [targets, page] {
        for (const PageAnnotation::Ptr& annotation : targets) {
            annotation->setPageItem(page);
            // The write lock is taken anew for each annotation and covers both the typed object's
            // creation and the saving. An annotation that yields no typed object is skipped and
            // the rest still go on.
            QWriteLocker locker(annotation->lock());
            if (const std::shared_ptr<Annotation> typed = annotation->createAnnotation())
                typed->saveAsDefault();
        }
    });
    QObject::connect(&menu, &AnnotationContextMenu::propertiesAction, [targets, page, view] {
        for (const PageAnnotation::Ptr& annotation : targets) {
            annotation->setPageItem(page);
            emit view->openPropertiesPanel(annotation);
        }
    });
    // Counted on the layer after the branches above have settled the selection. Two picked
    // highlights lose the properties entry, while a single annotation keeps whatever its mask
    // allows.
    if (annotationLayer->selectedAnnotations().size() >= 2)
        mask &= ~AnnotationContextMenu::PropertiesEntry;
    menu.exec(screenPos, mask);
}

// Seals are verified, removed and turned into images by the signature manager, never as
// annotations.
void SelectToolContextMenus::showSealMenu(AnnotationContextMenu* menu, DocumentDetail* document,
                                          PageGraphicsItem* page, const PageAnnotation::Ptr& seal,
                                          const QPoint& screenPos)
{
    SignatureManager* seals = SignatureManager::instance();
    // The manager is one shared instance, so it is pointed at this document before canSign() is
    // asked and before a handler can run.
    seals->setDocument(document);
    // Each handler below captures its own copy of this pointer and so does not need the seal
    // reference when it is called.
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot> annot = seal->pdfAnnot();
    QObject::connect(menu, &AnnotationContextMenu::signatureOnlineVerify,
                     [seals, annot] { seals->verifyAnnotation(true, annot); });
    QObject::connect(menu, &AnnotationContextMenu::signatureOfflineVerify,
                     [seals, annot] { seals->verifyAnnotation(false, annot); });
    QObject::connect(menu, &AnnotationContextMenu::signatureRemove,
                     [seals, page, annot] { seals->removeSignature(page, annot); });
    QObject::connect(menu, &AnnotationContextMenu::signatureToImange,
                     [seals, page, annot] { seals->signatureToImage(page, annot); });
    menu->setOnlineVerification(seals->canSign());
    // 0xF00 has no bit in common with the masks of menuFlagsOfTypes(), which stay within 0xFF, so
    // a seal is offered none of the ordinary annotation entries.
    menu->exec(screenPos, 0xF00);
}

// Can also be called without show(), so it works out the view and the document again for itself.
void SelectToolContextMenus::showTextSelectionMenu(const QPoint& screenPos)
{
    SelectModeCursorHandler* tool = m_tool;
    auto* view = qobject_cast<DocumentGraphicsView*>(tool->view());
    DocumentDetail* document = view ? view->documentDetail() : nullptr;
    Modal<TextSelectionContextMenu> held(document, nullptr);
    held.endWith(document);
    TextSelectionContextMenu& menu = *held;
    QObject::connect(&menu, &TextSelectionContextMenu::copyAction, [tool] { tool->copy(); });
    QObject::connect(&menu, &TextSelectionContextMenu::selectAllAction, [tool] { tool->selectAllText(); });
    QObject::connect(&menu, &TextSelectionContextMenu::deselectAllAction, [tool] { tool->clearTextSelection(); });
    // Pairs each markup signal with its type code, so one loop connects them all and a further
    // markup needs just one more row.
    const std::pair<void (TextSelectionContextMenu::*)(), int> markup[] = {
        {&TextSelectionContextMenu::highlightAction, TextMarkupHighlight},
        {&TextSelectionContextMenu::squigglyAction, TextMarkupSquiggly},
        {&TextSelectionContextMenu::underlineAction, TextMarkupUnderline},
        {&TextSelectionContextMenu::strikeoutAction, TextMarkupStrikeout},
        {&TextSelectionContextMenu::caretAction, TextMarkupInsertCaret},
    };
    for (const auto& entry : markup) {
        // A copy for each round, so every handler keeps its own code: the underline entry calls
        // annotateSelectedText() with TextMarkupUnderline whichever row was connected last.
        const int type = entry.second;
        QObject::connect(&menu, entry.first, [tool, type, screenPos] { tool->annotateSelectedText(type, screenPos); });
    }
    QObject::connect(&menu, &TextSelectionContextMenu::createLinkAction,
                     [tool, screenPos] { tool->annotateSelectedLink(screenPos); });
    QObject::connect(&menu, &TextSelectionContextMenu::addBookmarkAction, [document] {
        if (document)
            emit document->addBookmarkRequested();
    });
    QObject::connect(&menu, &TextSelectionContextMenu::addOFDCustomTagAction,
                     [tool, document] { tagSelectedText(tool, document); });
    menu.exec(screenPos);
}
