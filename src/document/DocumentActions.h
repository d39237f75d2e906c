// The document's open action and the actions run from pages and links, as plain records.
#pragma once

#include <kestrum/document.h>
#include <kestrum/values.h>

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <utility>

// The go-to action a document opens with.
struct DocumentOpenAction {
    using Ptr = QSharedPointer<DocumentOpenAction>;

    int pageNumber = 0; // 1-based
    int fitType = 1;
    float zoom = 1.0f; // 1.0 is 100 %
    float top = 0;
    float left = 0;

    // Equal page and fit type, and equal zoom and position within float precision.
    bool sameAs(const DocumentOpenAction& other) const;
};

// An action run when a page is first shown or a link is clicked.
struct PageOpenAction {
    using Ptr = QSharedPointer<PageOpenAction>;

    enum Kind {
        GoTo = 0,
        WebLink = 1,
        Media = 2,
        MediaOther = 3,
    };

    int kind = GoTo;
    int pageNumber = 0; // 1-based
    int fitType = 1;
    float zoom = 1.0f;
    float top = 0;
    float left = 0;
    QString linkText;
    QString mediaText;
};

Q_DECLARE_METATYPE(PageOpenAction::Ptr)

namespace DocumentActions {

// Engine action types.
enum ActionType {
    GoToAction = 0,
    UriAction = 2,
    MediaAction = 12,
    MediaOtherAction = 13,
};

// The view's zoom mode (DisplayController) for a destination fit type, which the user's zoom
// preference shares: 1 position and zoom gives 1, 2 fit page 4, 3 fit width 2, 4 fit height 3;
// -1 for other types, which leave the zoom as it is.
int scaleModeOfFitType(int fitType);
// As scaleModeOfFitType for a destination: a position without a zoom (0) keeps the zoom too.
int scaleModeOfDestination(int fitType, float zoom);

// Equality of |a - b| * 100000 <= min(|a|, |b|).
bool fuzzyEqual(float a, float b);

// Calls visit for every action of the list, last first; null entries are skipped.
void walkBackwards(nsKestrum::IPDFActionList* list,
                   const std::function<void(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction>&)>& visit);
// The same, first to last.
void walkForwards(nsKestrum::IPDFActionList* list,
                  const std::function<void(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction>&)>& visit);

// Copies an action's go-to destination into the record's fields; false without one.
template <class Record>
bool readDestination(nsKestrum::IPDFAction* action, Record* record)
{
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> destination(action->GetDestination());
    if (!destination)
        return false;
    record->pageNumber = int(destination->GetPageIndex());
    record->fitType = destination->GetFitType();
    record->zoom = destination->GetZoom();
    record->left = destination->GetLeft();
    record->top = destination->GetTop();
    return true;
}

// Fills the record from one action by its type; false for types the record does not take.
bool readPageAction(nsKestrum::IPDFAction* action, PageOpenAction* record);

// The document's open action as a record: the destination of its go-to nearest the start;
// null when the document has no open action.
DocumentOpenAction::Ptr readOpenAction(nsKestrum::IPDFDocument* document);
// Every go-to of the document's open action list is replaced by one to target's destination;
// other actions keep their place. Without a go-to, one is added at the end.
void writeOpenAction(nsKestrum::IPDFDocument* document, const DocumentOpenAction& target);
// The page's open actions as a record (null when the page has none), and whether a go-to's
// destination was read.
std::pair<PageOpenAction::Ptr, bool> readPageOpenAction(nsKestrum::IPDFDocument* document, int pageIndex);
// The last action of a clicked link as a record; destinationRead tells whether it was a go-to
// whose destination was read.
PageOpenAction::Ptr readClickAction(nsKestrum::IPDFActionList* actions, bool* destinationRead);

} // namespace DocumentActions
