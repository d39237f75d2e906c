// Engine steps of the page edits, shared by the page commands, the view's deletion and the
// journal's replay, so that a replayed record changes the pages exactly as the edit did.
#pragma once

#include "app/EngineMetaTypes.h"

#include <QList>
#include <QPair>
#include <QSizeF>
#include <QString>

#include <functional>

namespace pageedits {

using PageList = nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages>;

// A quarter turn: (rotation + step) % 360, the remainder keeping the sign of the sum.
int turned(int rotation, bool left);

// The pages at the indexes (sorted, each once), with their indexes; indexes without a page are
// left out.
QList<QPair<int, IPDFDocPagePtr>> pagesAt(const PageList& pages, QList<int> indexes);

// Moves the pages so that they stand, in their order, from row of the list without them on.
void moveToRow(const PageList& pages, const QList<QPair<int, IPDFDocPagePtr>>& moved, int row);
// Puts moved pages back where their indexes say (the undo of moveToRow).
void moveBack(const PageList& pages, const QList<QPair<int, IPDFDocPagePtr>>& moved);

// Removes the pages of the indexes, all numbered as before the first removal; answers the
// indexes removed, ascending.
QList<int> removePages(const PageList& pages, const QList<int>& indexes);
// The same removal as a list that counts each index in the document the removals before it
// left: [1, 3] becomes [1, 2].
QList<int> sequentialIndexes(const QList<int>& ascending);

// New blank pages of the size (points) from index on; answers them.
QList<IPDFDocPagePtr> insertBlankPages(const PageList& pages, int index, int count, const QSizeF& size);

// Copies each page of source in order to index, index + 1, ... (a page that cannot be copied
// leaves no gap); answers the copies. OFD pages are reloaded first.
QList<IPDFDocPagePtr> importPages(const PageList& pages, int index, const IPDFDocumentPtr& source, bool sourceIsOfd,
                                  const std::function<void(int)>& progress = {});

// Opening a file whose pages are to be inserted.
enum class SourceError { None, CannotOpen, NoDocument, TooShort, DamagedPdf, DamagedOfd, OpenFailed };
struct Source {
    IPDFDocumentPtr document;
    bool isOfd = false;
    SourceError error = SourceError::None;
};
// A PDF by its name: the suffix is "pdf" in any letter case.
bool isPdfName(const QString& path);
// Opens path as its first bytes say ("%PDF" or a zip signature), with no password; a file with
// neither signature is reported damaged as the kind its name gives.
Source openSource(const QString& path);

} // namespace pageedits
