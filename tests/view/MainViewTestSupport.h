// A document main view with its side bar in a window context, over an open document that is
// the window's active document.
#pragma once

#include "TestWaits.h"
#include "ViewTestSupport.h"

#include "view/DocumentMainView.h"
#include "view/FloatToolBars.h"
#include "widgets/Layouts.h"
#include "window/LeftSideBar.h"
#include "window/WindowContext.h"

#include <QCursor>

namespace viewtest {

// Owns the document and the window context; the side bar and main view are plain pointers to
// widgets created under that context. Both stay null until open() creates them, so check its
// result before using the accessors.
struct MainViewHarness {
    std::unique_ptr<DocumentDetail> document;
    std::unique_ptr<WindowContext> context;
    DocumentMainView* mainView = nullptr;
    LeftSideBar* sideBar = nullptr;

    // The main view is 1000 x 700 pixels.
    bool open(std::unique_ptr<DocumentDetail> opened, const std::function<void(DocumentDetail*)>& beforeView = {})
    {
        // Ownership passes to the harness even if a later step fails. A null document, as from a
        // failed openDocument, just returns false.
        document = std::move(opened);
        if (!document)
            return false;
        // Parks the pointer outside the window, which will span x 40 to 1088 and y 40 to 740, so
        // it does not hover over the widgets.
        QCursor::setPos(1590, 990);
        context = std::make_unique<WindowContext>(nullptr);
        document->setWindowContext(context.get());
        context->setActiveDocument(document.get());
        // The hook runs with the document already active in the window but before any view exists.
        if (beforeView)
            beforeView(document.get());
        auto* layout = new HBoxLayout(context.get(), 0, 0);
        sideBar = new LeftSideBar(document.get(), context.get());
        sideBar->setFixedWidth(48);
        mainView = new DocumentMainView(document.get(), context.get(), context.get());
        mainView->setLeftSideBar(sideBar->leftToolBars());
        layout->addWidget(sideBar);
        layout->addWidget(mainView, 1);
        context->move(40, 40);
        // The 48 pixels of the side bar plus 1000 for the main view, with no margins or spacing,
        // make 1048.
        context->resize(1048, 700);
        context->show();
        if (!QTest::qWaitForWindowExposed(context.get(), testwait::kStateTimeout))
            return false;
        if (mainView->size() != QSize(1000, 700))
            qWarning() << "main view size" << mainView->size();
        return mainView->size() == QSize(1000, 700);
    }

    ~MainViewHarness()
    {
        if (context)
            context->setActiveDocument(nullptr);
        if (document)
            DocumentWorker::instance()->removeDocument(document->id());
        // The widgets under the context hold pointers to the document, so they go first.
        context.reset();
        document.reset();
    }

    FloatToolBars* bar() const { return mainView->floatToolBars(); }
    DocumentGraphicsView* view() const { return mainView->documentView(); }
    DisplayController* controller() const { return document->displayController(); }
    // A mouse movement over the main view, as the view passes it on.
    void moveMouseOverView() const
    {
        // Sent straight to the main view, so the real pointer stays parked.
        QMouseEvent event(QEvent::MouseMove, QPointF(500, 300), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(mainView, &event);
    }
};

inline std::unique_ptr<DocumentDetail> openPages(int id, int count, const QString& name = QStringLiteral("pages.pdf"))
{
    QList<QSizeF> sizes;
    for (int i = 0; i < count; ++i)
        sizes << QSizeF(612, 792);
    return openDocument(name, id, QString(), pdfWithPages(sizes));
}

} // namespace viewtest
