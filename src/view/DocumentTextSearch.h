#pragma once

#include <kestrum/document.h>

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

// What to find in a document's text.
struct TextSearchQuery {
    QString text;
    bool matchCase = false;
    bool wholeWord = false;
};

// One rectangle of a hit, in page space as the engine gives it (not normalised), with the
// text around the hit (line breaks removed).
struct TextSearchHit {
    int pageIndex = -1;
    QRectF rect;
    QString context;
};

// Finds the text on every page of an engine document: hits in page order, then in the page's
// order, one entry per rectangle; hits without context are left out. Runs engine calls only,
// meant for the document worker. Between pages it asks `stop` and, when it answers true,
// returns what it found so far. Pages whose text a bound of what the engine parses left in
// part go to *incomplete (when given), in page order.
// The hits of one page, as searchDocumentText finds them.
QList<TextSearchHit> searchPageText(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages>& pages, int index,
                                    const TextSearchQuery& query, bool* incomplete = nullptr);
QList<TextSearchHit> searchDocumentText(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages>& pages,
                                        const TextSearchQuery& query, const std::function<bool()>& stop = {},
                                        QList<int>* incomplete = nullptr);
