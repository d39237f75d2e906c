/*
 * A direct delete covers the threads whose event loop could not run a deferred one.
 */
#include "document/ThreadAffineDeletion.h"

#include <QObject>
#include <QThread>

void deleteOnOwnThread(QObject* object)
{
    if (!object)
        return;
    QThread* owner = object->thread();
    if (!owner || owner == QThread::currentThread() || !owner->isRunning()) {
        delete object;
        return;
    }
    object->deleteLater();
}
