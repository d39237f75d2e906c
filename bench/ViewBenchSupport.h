// One document opened in the program's real view, for the benchmarks of the view.
#pragma once

#include "BenchSupport.h"
#include "document/DocumentDetail.h"
#include "view/DisplayController.h"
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

// Opens path into v as document id and shows it in a 1000 x 800 view; false when the open
// failed or gave no answer within timeoutMs.
inline bool openInView(OpenView& v, const QString& path, int id, int timeoutMs)
{
    v.document = std::make_unique<DocumentDetail>(nullptr);
    bool opened = false;
    bool answered = false;
    QObject::connect(v.document.get(), &DocumentDetail::openResultNotify, [&](bool success) {
        opened = success;
        answered = true;
    });
    if (!v.document->openDocument(path, false) || !waitFor([&] { return answered; }, timeoutMs) || !opened)
        return false;
    v.document->setId(id);
    DocumentWorker::instance()->setCurrentDocument(id);
    v.document->displayController()->setPageCount(v.document->pageCount());
    v.scene = std::make_unique<DocumentGraphicsScene>(v.document.get(), nullptr);
    v.view = std::make_unique<DocumentGraphicsView>(v.document.get(), nullptr);
    v.view->setScene(v.scene.get());
    v.view->setupMainView();
    v.view->resize(1000, 800);
    v.view->show();
    return true;
}

} // namespace bench
