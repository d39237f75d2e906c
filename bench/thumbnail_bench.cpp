// The thumbnail panel on a large document: from the click on the panel's button to every
// visible thumbnail shown, then the panel scrolled end to end (see ThumbnailGridBench.h).
//   thumbnail_bench [PAGES=2000] [pdf|ofd]  (both formats, one after the other, without the second)
#include "ThumbnailGridBench.h"

#include "panels/DocumentThumbnailModel.h"
#include "panels/DocumentThumbnailWidget.h"
#include "panels/NavigationBar.h"
#include "window/LeftSideBar.h"

#include <QToolButton>

int main(int argc, char** argv)
{
    return bench::runThumbnailGridBench(argc, argv, [](const char* name, const QString& path) {
        bench::reportThumbnailGrid<DocumentThumbnailModel>(
            name, path, "click", [](WindowContext&, DocumentItemWidget* page) {
                page->leftSideBar()->roleButton(LeftSideBar::ThumbnailRole)->click();
                DocumentThumbnailWidget* panel = page->navigationBar()->thumbnails();
                return std::make_pair(panel->model(), panel->listView());
            });
    });
}
