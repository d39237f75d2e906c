/*
 * Registers NotifierPtr with the meta-type system, as queued connections require, and emits
 * non-null notifiers.
 */
#include "document/DocumentDetail.h"

namespace {
const int kNotifierPtrType = qRegisterMetaType<NotifierPtr>("NotifierPtr");
}

void DocumentDetail::postNotifier(NotifierPtr notifier)
{
    Q_UNUSED(kNotifierPtrType)
    if (notifier)
        emit notifierChanged(notifier);
}
