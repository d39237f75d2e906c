/*
 * Saves a document's view state in a JSON file under its path and sets up the view when a document
 * opens. Although save() writes zoom, layout and page, restore() takes only the page from the
 * entry. Zoom and layout start from the user's preferences, and an open action may replace them
 * along with the page.
 */
#include "view/DisplayStateStore.h"

#include "app/AppPaths.h"
#include "app/AppPreference.h"
#include "app/Json.h"
#include "view/DisplayController.h"

#include <QJsonObject>

#include <algorithm>

using nsKestrum::IPDFDocument;

namespace {

const QString kDisplayStateFile = QStringLiteral("Settings/Document/DisplayState.json");
const QString kDisplayStateSeparator = QStringLiteral("$");

const QString kScaleMode = QStringLiteral("ScaleMode");
const QString kScaleFactor = QStringLiteral("ScaleFactor");
const QString kPageMode = QStringLiteral("PageMode");
const QString kPageIndex = QStringLiteral("PageIndex");

} // namespace

namespace DisplayStateStore {

DisplayController::ScaleMode scaleModeOfPreference(AppPreference::ScaleMode mode, float scale)
{
    switch (mode) {
    case AppPreference::FitPage: return 4;
    case AppPreference::FitWidth: return 2;
    case AppPreference::FitHeight: return 3;
    case AppPreference::XYZ:
    // A scale of 1.0 gives 100 and so mode 1; 1.25 gives 125 and so mode 0, a custom percentage.
    default:
        // 100 % (and the unset zoom, which means it) is the actual size.
        return scale == 0.0f || int(scale * 100) == 100 ? 1 : 0;
    }
}

void save(const DisplayController& display, const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    Json store(AppPaths::writableFile(kDisplayStateFile), kDisplayStateSeparator);
    QJsonObject entry;
    entry.insert(kScaleMode, display.scaleMode());
    entry.insert(kScaleFactor, display.scaleFactor());
    entry.insert(kPageMode, display.pageMode());
    entry.insert(kPageIndex, display.pageIndex());
    store.setMemberValue(filePath, entry);
    store.save();
}

void restore(DisplayController& display, const QString& filePath, IPDFDocument* document,
             const DocumentOpenAction::Ptr& openAction)
{
    // Stays at the first page when the store is invalid or has no entry for this path.
    int pageIndex = 0;
    {
        const Json store(AppPaths::writableFile(kDisplayStateFile), kDisplayStateSeparator);
        if (store.isValid() && store.object().contains(filePath))
            pageIndex = store.memberValue(filePath).toObject().value(kPageIndex).toInt(0);
    }

    // The open action's zoom, else the user's; a fit is measured by the view once it shows.
    const AppPreference* preference = AppPreference::instance();
    int scaleMode = scaleModeOfPreference(preference->scaleMode(), preference->scale());
    // An unset scale gives 0 here, which setScale() turns into 100 when the mode changes, as from
    // a new controller's 0 to 1.
    int percent = int(preference->scale() * 100);
    int layout = preference->pdfPageLayout();
    if (openAction) {
        const int mode = DocumentActions::scaleModeOfDestination(openAction->fitType, openAction->zoom);
        // A negative result means that the destination names no zoom: the preferred one stays,
        // while the page and layout below still come from the action and the document.
        if (mode >= 0) {
            scaleMode = mode;
            percent = int(openAction->zoom * 100);
        }
        // Action pages count from 1 and the controller's from 0, so page 5 becomes index 4 and
        // replaces the saved page.
        pageIndex = openAction->pageNumber - 1;
        layout = document->GetPageLayout();
    }
    // Tested last so that mode 5 wins over both the preference and the open action.
    if (document->GetPageMode() == 4)
        scaleMode = 5;

    display.setScale(scaleMode, percent);
    // Layouts 0 and 1 both become 3, the continuous single page.
    display.setPageMode(unsigned(layout) <= 1 ? 3 : layout);
    // The controller checks the index against its page count, so the count must be set before
    // restore() is called or the page is ignored.
    display.setPageIndex(pageIndex);
}

} // namespace DisplayStateStore
