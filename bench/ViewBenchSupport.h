// One document opened in the program's real view, for the benchmarks of the view.
#pragma once

#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"

#include <memory>

namespace bench {

// One open document in the real view, as the document area shows it.
struct OpenView {
    std::unique_ptr<DocumentDetail> document;
    std::unique_ptr<DocumentGraphicsScene> scene;
    std::unique_ptr<DocumentGraphicsView> view;

    ~OpenView()
    {
        if (document)
            DocumentWorker::instance()->removeDocument(document->id());
        view.reset();
        scene.reset();
        document.reset();
    }
};

} // namespace bench
