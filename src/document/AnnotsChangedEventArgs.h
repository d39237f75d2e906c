/*
 * A plain value that bundles an action code with the engine page and the annotations concerned, so
 * that one signal argument carries a whole change.
 */
#pragma once

#include <kestrum/document.h>

#include <QList>
#include <QMetaType>

// What DocumentDetail::annotationListChanged tells: annotations of one page were added,
// removed or modified.
struct AnnotsChangedEventArgs {
    enum Action {
        Added = 0,
        Removed = 1,
        Modified = 2,
    };

    AnnotsChangedEventArgs() = default;
    // The list is taken by value and moved into place; the action code is stored unchecked.
    AnnotsChangedEventArgs(int actionCode, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>& enginePage,
                           QList<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>> list)
        : action(actionCode), annots(std::move(list)), page(enginePage)
    {
    }

    int action = Added;
    QList<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>> annots;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page;
};
// Lets the struct travel in a QVariant, which requires the public default constructor.
Q_DECLARE_METATYPE(AnnotsChangedEventArgs)
