// The page organiser on a large document: from the switch to the page ribbon to every visible
// thumbnail of the grid shown, then the grid scrolled end to end (see ThumbnailGridBench.h).
//   organizer_bench [PAGES=2000] [pdf|ofd]  (both formats, one after the other, without the second)
#include "ThumbnailGridBench.h"

#include "panels/PageDocThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"

int main(int argc, char** argv)
{
    return bench::runThumbnailGridBench(argc, argv, [](const char* name, const QString& path) {
        bench::reportThumbnailGrid<PageDocThumbnailModel>(
            name, path, "page ribbon", [](WindowContext& window, DocumentItemWidget* page) {
                emit window.menuBarChanged(PageRole);
                PageDocThumbnailWidget* panel = page->pageOrganizer();
                return std::make_pair(panel->model(), panel->listView());
            });
    });
}
