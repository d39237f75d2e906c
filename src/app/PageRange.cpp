/*
 * Turns 0-based page indexes into 1-based range text and back. Both parsers collect indexes into a
 * set through one shared scanner, so overlaps and repeats collapse. They differ afterwards: one
 * refuses the text when a collected index lies outside the document, the other drops such indexes
 * and filters by subset. On success both return ascending lists. The formatter sorts and
 * deduplicates a copy of its input, because it recognises runs by comparing each index with the
 * previous one.
 */
#include "app/PageRange.h"

#include <QRegExp>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// Index passes the subset: 1 keeps even page numbers (odd indexes), 2 odd page numbers.
bool inSubset(int index, int subset)
{
    if (subset == 1)
        return index % 2 == 1;
    if (subset == 2)
        return index % 2 == 0;
    return true;
}

// Ranges are walked only as far as one page past either end of the document: indexes further
// out are never kept, and one is enough to reject the text.
bool gatherIndexes(const QString& text, int pageCount, QSet<int>* indexes)
{
    // At least one character is required, so an empty text or one with spaces is refused before
    // the caller's list is touched.
    if (!QRegExp(QStringLiteral("^[0-9,-]+$"), Qt::CaseSensitive).exactMatch(text))
        return false;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList bounds = part.split(QLatin1Char('-'), Qt::KeepEmptyParts);
        if (bounds.size() == 1) {
            // A number too large for int converts to 0 and becomes index -1, which both callers
            // treat as outside the document.
            indexes->insert(bounds.at(0).toInt(nullptr, 10) - 1);
        } else if (bounds.size() == 2) {
            const int first = bounds.at(0).toInt(nullptr, 10);
            const int last = bounds.at(1).toInt(nullptr, 10);
            if (first > last)
                continue;
            const int from = std::max(first, 0);
            // With 10 pages, "7-99999" is walked from 7 to 11 and adds indexes 6 to 10, of which
            // 10 is the one outside.
            const int to = std::min(last, std::max(pageCount, 0) + 1);
            for (int page = from; page <= to; ++page)
                indexes->insert(page - 1);
        }
    }
    return true;
}

} // namespace

bool formatPageRange(const QList<int>& pages, QString& text, int pageCount, int subset)
{
    text.clear();
    QList<int> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    int previous = -1;
    int runEnd = -1;
    // Indexes 0, 1, 2, 4 become "1-3,5": 1 writes the hyphen, 2 only moves runEnd, and 4 closes
    // the run with "3" before adding ",5".
    for (int i = 0; i < sorted.size(); ++i) {
        const int index = sorted.at(i);
        const bool parityOk = subset == 0 ? true
                            : subset == 1 ? index % 2 == 1
                                          : index % 2 == 0;
        if (index < 0 || index >= pageCount || !parityOk)
            return false;
        if (i == 0) {
            text += QString::number(index + 1);
        } else if (index == previous + 1) {
            if (!text.endsWith(QLatin1Char('-')))
                text += QLatin1Char('-');
            runEnd = index;
        } else {
            if (runEnd >= 0)
                text += QString::number(runEnd + 1);
            runEnd = -1;
            text += QLatin1Char(',') + QString::number(index + 1);
        }
        previous = index;
    }
    if (runEnd >= 0)
        text += QString::number(runEnd + 1);
    return true;
}

bool parsePageRangeSelection(const QString& text, QList<int>& pages, int pageCount)
{
    QSet<int> indexes;
    if (!gatherIndexes(text, pageCount, &indexes))
        return false;
    // The caller's list is replaced before the range check, so after a false result its content
    // must not be used.
    pages = indexes.values();
    for (int index : qAsConst(pages)) {
        if (index < 0 || index >= pageCount)
            return false;
    }
    std::sort(pages.begin(), pages.end());
    return true;
}

bool parsePageRangeWithSubset(const QString& text, QList<int>& pages, int pageCount, int subset)
{
    QSet<int> indexes;
    if (!gatherIndexes(text, pageCount, &indexes))
        return false;
    pages = indexes.values();
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                               [&](int index) {
                                   return index < 0 || index >= pageCount
                                       || !inSubset(index, subset);
                               }),
                pages.end());
    if (pages.isEmpty())
        return false;
    std::sort(pages.begin(), pages.end());
    return true;
}
