#include "document/DocumentWorker.h"

#include <QApplication>
#include <QThread>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QThread workerThread;
    DocumentWorker* worker = DocumentWorker::instance();
    worker->moveToThread(&workerThread);
    workerThread.start(QThread::InheritPriority);
    workerThread.setPriority(QThread::TimeCriticalPriority);

    worker->stop(true);
    workerThread.quit();
    workerThread.wait();
    return 0;
}
