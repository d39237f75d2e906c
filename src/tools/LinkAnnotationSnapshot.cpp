/*
 * Saves a link's target, visibility and look, and writes them back when an edit is undone. take
 * and restore mirror each other: a field added to one needs its counterpart in the other. Both do
 * nothing to a link without an engine annotation, in which case take returns a snapshot of default
 * values.
 */
#include "tools/LinkAnnotationSnapshot.h"

#include "annotation/LinkAnnotation.h"

#include <QReadLocker>
#include <QWriteLocker>

using namespace nsKestrum;

LinkAnnotationSnapshot LinkAnnotationSnapshot::take(const std::shared_ptr<LinkAnnotation>& link)
{
    LinkAnnotationSnapshot snapshot;
    const PageAnnotation::Ptr page = link ? link->pageAnnotation() : nullptr;
    const PdfAutoPtr<IPDFAnnot> annot = link ? link->pdfAnnot() : nullptr;
    if (!annot)
        return snapshot;
    QReadLocker locker(page ? page->lock() : nullptr);
    snapshot.m_actions.reset(annot->GetActions());
    snapshot.m_destination.reset(annot->GetDestination());
    snapshot.m_hidden = link->isHidden();
    const auto appearance = link->appearance();
    if (const auto linkAppearance = appearance ? appearance->asLinkAppearance() : nullptr) {
        const auto border = linkAppearance->border();
        // Opacity and dashes are not in the editor's record, but applying that record loads the
        // default style and sets dashes {2, 2}, so they are kept here as well.
        snapshot.m_opacity = linkAppearance->opacity();
        snapshot.m_highlightMode = linkAppearance->highlightMode();
        snapshot.m_color = border->color();
        snapshot.m_style = border->style();
        // Kept as a float, so a width of 1.5 comes back exactly although the editor's record holds
        // whole numbers.
        snapshot.m_width = border->width();
        snapshot.m_dashes = border->dashes();
    }
    return snapshot;
}

void LinkAnnotationSnapshot::restore(const std::shared_ptr<LinkAnnotation>& link) const
{
    const PageAnnotation::Ptr page = link ? link->pageAnnotation() : nullptr;
    const PdfAutoPtr<IPDFAnnot> annot = link ? link->pdfAnnot() : nullptr;
    if (!annot)
        return;
    QWriteLocker locker(page ? page->lock() : nullptr);
    link->setTarget(m_actions, m_destination);
    // The snapshot stores hidden while the setter takes visible, hence the negation.
    link->setVisible(!m_hidden);
    const auto appearance = link->appearance();
    const auto linkAppearance = appearance ? appearance->asLinkAppearance() : nullptr;
    if (!linkAppearance)
        return;
    const auto border = linkAppearance->border();
    linkAppearance->setOpacity(m_opacity);
    linkAppearance->setHighlightMode(m_highlightMode);
    border->setColor(m_color);
    border->setStyle(m_style);
    border->setWidth(m_width);
    border->setDashes(m_dashes);
    // The rectangle and the stream are renewed last, from the restored values.
    linkAppearance->fitRect();
    linkAppearance->updateAppearanceStream();
}
