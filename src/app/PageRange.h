#pragma once

#include <QList>
#include <QString>

// Page-range texts such as "1,3,5,7-10": page numbers 1-based in the text, indexes 0-based.
// Subset: 0 all pages, 1 even page numbers only, 2 odd page numbers only.

// Writes the indexes as range text; false at the first index outside the page count or
// excluded by the subset (the text keeps what was written so far).
bool formatPageRange(const QList<int>& pages, QString& text, int pageCount, int subset);

// Every page of the text must lie in the document.
bool parsePageRangeSelection(const QString& text, QList<int>& pages, int pageCount);

// Pages outside the document or excluded by the subset are dropped; false when none is left.
bool parsePageRangeWithSubset(const QString& text, QList<int>& pages, int pageCount, int subset);
