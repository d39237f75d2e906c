#pragma once

class QObject;

// Deletes object at once when called on the object's own thread (or when that thread no longer
// runs); otherwise hands the deletion to the object's thread. For QObjects whose last reference
// may be dropped on any thread.
void deleteOnOwnThread(QObject* object);
