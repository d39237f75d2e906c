// Opening real documents for the page-view tests, with the worker on a thread of its own.
#pragma once

#include "TestWaits.h"
#include "../document/OpenTestSupport.h"
#include "PdfBytes.h"

#include "app/Application.h"

#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QWheelEvent>
#include <QFile>
#include <QSignalSpy>

#include <memory>

namespace viewtest {

// Opens a copy of the fixture (or of the given bytes) under id and makes it the worker's
// current document; null when the open failed.
inline std::unique_ptr<DocumentDetail> openDocument(const QString& name, int id,
                                                    const QString& fixture = QString(),
                                                    const QByteArray& bytes = QByteArray())
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("files/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!fixture.isEmpty()) {
        if (!opentest::copyFixture(fixture, path))
            return nullptr;
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return nullptr;
    }
    auto document = std::make_unique<DocumentDetail>(nullptr);
    QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
    if (!document->openDocument(path, false) || opentest::waitForOpenResult(spy) != 1)
        return nullptr;
    document->setId(id);
    DocumentWorker::instance()->setCurrentDocument(id);
    return document;
}

// A PDF whose pages have the given sizes in points, each with a black square at its centre.
inline QByteArray pdfWithPages(const QList<QSizeF>& sizes)
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};
    QByteArray kids;
    for (const QSizeF& size : sizes) {
        const int pageObject = objects.size() + 1;
        const QByteArray content = "0 0 0 rg " + QByteArray::number(size.width() / 2 - 20) + " "
            + QByteArray::number(size.height() / 2 - 20) + " 40 40 re f\n";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(size.width()) + " "
                + QByteArray::number(size.height()) + "] /Contents " + QByteArray::number(pageObject + 1)
                + " 0 R /Resources << >> >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(sizes.size()) + " >>";
    return pdfFromObjects(objects);
}

// Queued page-image renders of the document, as (page, scale) pairs.
inline QList<QPair<int, double>> queuedRenders(int documentId)
{
    QList<QPair<int, double>> renders;
    DocumentWorker::instance()->removeTasks(documentId, [&](const DocumentWorker::TaskItem& task) {
        if (task.role == DocumentWorker::ImageRequest && task.userData.canConvert<DocumentWorker::ImageRenderInfo>()) {
            const auto info = task.userData.value<DocumentWorker::ImageRenderInfo>();
            renders.append({info.pageIndex, info.scale});
        }
        return false;
    });
    return renders;
}

// A scene and a main view of 1000 x 800 pixels over an open document.
struct ViewFixture {
    std::unique_ptr<DocumentDetail> document;
    std::unique_ptr<DocumentGraphicsScene> scene;
    std::unique_ptr<DocumentGraphicsView> view;

    bool open(const QString& fixture, int id, int pageMode = 3, int percent = 100)
    {
        document = openDocument(QFileInfo(fixture).fileName(), id, fixture);
        return show(pageMode, percent, QSize(1000, 800));
    }
    // A document built at test time, saved under `name` first.
    bool open(const QString& name, int id, const QByteArray& bytes, QSize size)
    {
        document = openDocument(name, id, QString(), bytes);
        return show(3, 100, size);
    }
    bool show(int pageMode, int percent, QSize size)
    {
        if (!document)
            return false;
        scene = std::make_unique<DocumentGraphicsScene>(document.get(), nullptr);
        view = std::make_unique<DocumentGraphicsView>(document.get(), nullptr);
        view->setScene(scene.get());
        view->setupMainView();
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get(), testwait::kStateTimeout))
            return false;
        document->displayController()->setPageMode(pageMode);
        view->setPageMode(pageMode, 0, percent, 0);
        return QTest::qWaitFor([this] { return view->currentPageItem() != nullptr; }, testwait::kStateTimeout);
    }
    ~ViewFixture()
    {
        if (document)
            DocumentWorker::instance()->removeDocument(document->id());
        view.reset();
        scene.reset();
    }
    DisplayController* controller() const { return document->displayController(); }
    // Paints at once so that the visible pages are collected.
    void paint() const { view->viewport()->repaint(); }
    void wheel(QPoint angle, Qt::KeyboardModifiers modifiers) const
    {
        const QPointF at(500, 400);
        QWheelEvent event(at, view->viewport()->mapToGlobal(at.toPoint()), QPoint(), angle, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }
};

} // namespace viewtest

// The engine factory lives in the application object.
#define LEXVANE_VIEW_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        Application app(argc, argv);                                                               \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
