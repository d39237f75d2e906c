/*
 * Moves a link's settings into a plain record for the editor and writes the record back to links.
 * fromLink reads a link under its read lock, presetDestination then overrides part of the copied
 * destination, and applyTo writes the result under the target's write lock. Since the record has
 * its own destination object, edits to it leave the link alone until applyTo runs.
 */
#include "tools/LinkAnnotationCache.h"

#include "annotation/LinkAnnotation.h"
#include "document/PdfCollections.h"
#include "document/PdfConversions.h"

#include <QReadLocker>
#include <QWriteLocker>

using namespace nsKestrum;

PdfAutoPtr<IPDFActionList> LinkAnnotationCache::actionListOf(const Actions& actions)
{
    const PdfAutoPtr<nsPdfProtocol::CPdfActionList> list(new nsPdfProtocol::CPdfActionList);
    for (const PdfAutoPtr<IPDFAction>& action : actions)
        list->items().push_back(action);
    return list;
}

LinkAnnotationCache::Actions LinkAnnotationCache::actionsOf(const PdfAutoPtr<IPDFActionList>& list)
{
    Actions actions;
    // A null list gives a null iterator and so an empty result. MoveNext comes before each
    // Current, the first included.
    const PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list ? list->Begin() : nullptr);
    while (it && it->MoveNext()) {
        PdfAutoPtr<IPDFAction> action(it->Current());
        if (action)
            actions.append(action);
    }
    return actions;
}

std::shared_ptr<LinkAnnotationCache> LinkAnnotationCache::fromLink(const std::shared_ptr<LinkAnnotation>& link)
{
    auto cache = std::make_shared<LinkAnnotationCache>(link);
    if (!link)
        return cache;
    // A locker on a null lock does nothing, so a link without a page annotation is read unlocked.
    QReadLocker locker(link->pageAnnotation() ? link->pageAnnotation()->lock() : nullptr);
    // The record gets a destination even when the link has none. The link's actions are not read
    // here, so actionList stays null.
    cache->destination = PdfAutoPtr<nsPdfProtocol::CPdfDestination>(new nsPdfProtocol::CPdfDestination);
    cache->destination->setName(PdfAutoPtr<IPDFByteString>(toPdfByteString(QString())));
    if (const PdfAutoPtr<IPDFDestination> own = link->destination()) {
        cache->destination->setFitType(own->GetFitType());
        cache->destination->setPageIndex(own->GetPageIndex());
        cache->destination->setLeft(own->GetLeft());
        cache->destination->setTop(own->GetTop());
        cache->destination->setRight(own->GetRight());
        cache->destination->setBottom(own->GetBottom());
    }
    cache->visible = !link->isHidden();
    const auto appearance = link->appearance();
    const auto linkAppearance = appearance ? appearance->asLinkAppearance() : nullptr;
    if (linkAppearance) {
        const auto border = linkAppearance->border();
        cache->color = border->color();
        cache->highlightMode = linkAppearance->highlightMode();
        cache->borderStyle = border->style();
        // The record holds whole widths: a border of 1.5 is kept as 1, and applyTo then sets 1.0.
        cache->borderWidth = static_cast<int>(border->width());
    }
    return cache;
}

void LinkAnnotationCache::presetDestination(int pageNumber, const PdfAutoPtr<IPDFDestination>& current)
{
    // A record made from a null link has no destination yet.
    if (!destination)
        destination = PdfAutoPtr<nsPdfProtocol::CPdfDestination>(new nsPdfProtocol::CPdfDestination);
    destination->setFitType(3);
    destination->setPageIndex(pageNumber);
    // Without a current destination, the left and top copied from the link stay. With one, a zoom
    // of 1.5 is preset as 0.75; right and bottom are left as they were in both cases.
    if (current) {
        destination->setLeft(current->GetLeft());
        destination->setTop(current->GetTop());
        destination->setZoom(current->GetZoom() * 0.5f);
    }
}

void LinkAnnotationCache::applyTo(const std::shared_ptr<LinkAnnotation>& target) const
{
    if (!target)
        return;
    // The defaults must come first, or they would overwrite the record's values set below.
    target->loadDefault();
    QWriteLocker locker(target->pageAnnotation() ? target->pageAnnotation()->lock() : nullptr);
    // Target and visibility are written before the appearance is looked up, so a link without a
    // link appearance still gets them.
    target->setTarget(actionList, destination);
    target->setVisible(visible);
    const auto appearance = target->appearance();
    const auto linkAppearance = appearance ? appearance->asLinkAppearance() : nullptr;
    if (!linkAppearance)
        return;
    const auto border = linkAppearance->border();
    border->setColor(color);
    linkAppearance->setHighlightMode(highlightMode);
    border->setStyle(borderStyle);
    border->setWidth(float(borderWidth));
    border->setDashes({2, 2});
    // The rectangle and the stream come last, so that they are made from the new border and
    // highlight.
    linkAppearance->fitRect();
    linkAppearance->updateAppearanceStream();
}
