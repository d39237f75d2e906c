// The working record of the link editor: the link being edited and what the editor shows and
// returns; and the steps that fill it from a link and apply it to links.
#pragma once

#include "document/PdfValueObjects.h"

#include <kestrum/annots.h>

#include <QColor>
#include <QVector>

#include <memory>

class LinkAnnotation;

struct LinkAnnotationCache {
    using Actions = QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction>>;

    explicit LinkAnnotationCache(std::shared_ptr<LinkAnnotation> link) : link(std::move(link)) {}

    std::shared_ptr<LinkAnnotation> link;
    // Page number counted from 1.
    nsKestrum::PdfAutoPtr<nsPdfProtocol::CPdfDestination> destination;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction> action;
    std::shared_ptr<Actions> actions;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> actionList;
    bool visible = true;
    QColor color;
    int highlightMode = 0;
    int borderStyle = 0;
    int borderWidth = 0;

    // An engine action list over the actions, holding a reference to each.
    static nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> actionListOf(const Actions& actions);
    // The actions of a list in order, null entries left out.
    static Actions actionsOf(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList>& list);
    // A record over the link with its destination copied (name and zoom left out) and its
    // border colour, style, width and highlight mode; takes the link's read lock.
    static std::shared_ptr<LinkAnnotationCache> fromLink(const std::shared_ptr<LinkAnnotation>& link);
    // The default target of a new link: fit type 3, the page number, the left and top of the
    // view's current destination and half its zoom.
    void presetDestination(int pageNumber, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& current);
    // The link's default style, then the record's target (its actions, or its destination when
    // it has none), visibility, border (dashes {2, 2}) and highlight; the appearance is drawn
    // again. Takes the link's write lock.
    void applyTo(const std::shared_ptr<LinkAnnotation>& target) const;
};
