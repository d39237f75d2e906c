#pragma once

#include <kestrum/values.h>

#include <QList>

class DocumentDetail;

// Shows a bookmark's or outline item's target: the zoom of its fit type, its page and, in the
// continuous layouts, its point at the view's top-left corner. A page number below 1 (no page,
// or a page that was deleted) does nothing; false then.
bool showDestination(DocumentDetail* document, nsKestrum::IPDFDestination* destination);
// The pages (counted from 1) that printing a target prints: empty without a page.
QList<int> printPagesOf(nsKestrum::IPDFDestination* destination);
