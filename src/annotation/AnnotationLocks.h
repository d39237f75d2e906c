// One recursive read-write lock per engine annotation, shared by every wrapper of it while
// any of them lives.
#pragma once

#include <QReadWriteLock>

#include <memory>

namespace AnnotationLocks {

// The lock of the annotation `id` of `document`; a wrapper without an engine annotation
// passes a null document and gets a lock of its own.
std::shared_ptr<QReadWriteLock> lockFor(const void* document, int id);

} // namespace AnnotationLocks
