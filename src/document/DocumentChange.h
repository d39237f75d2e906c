#pragma once

#include "document/DocumentPermission.h"

// What DocumentDetail::pushCommand asks of an undo command before it takes it: the rights the
// change needs, and a way to take back work done before the push when the push is refused.
class DocumentChange {
public:
    virtual ~DocumentChange() = default;

    virtual DocumentPermission::Permissions requiredPermissions() const = 0;
    // The document refused the command (it is deleted after this); undoes whatever the command's
    // maker did to the document ahead of the push.
    virtual void refused() {}
};
