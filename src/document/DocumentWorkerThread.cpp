#include "document/DocumentWorkerThread.h"

#include "app/Application.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"

#include <QThread>

void startDocumentWorker(QThread* thread)
{
    // The first factory request creates the engine factory on this thread.
    if (AppServices* services = AppServices::current())
        services->pdfFactory();
    DocumentRenderer::instance();

    DocumentWorker* worker = DocumentWorker::instance();
    worker->moveToThread(thread);
    thread->start(QThread::InheritPriority);
    thread->setPriority(QThread::TimeCriticalPriority);
}

void stopDocumentWorker(QThread* thread)
{
    DocumentWorker::instance()->stop(true);
    thread->quit();
    thread->wait();
    // No render can run any more.
    DocumentRenderer::destroyInstance();
}
