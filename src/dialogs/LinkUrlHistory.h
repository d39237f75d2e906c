// The web addresses entered for links: plain text, one address a line, in the user's
// settings folder, readable by the user alone.
#pragma once

#include <QString>
#include <QStringList>

namespace LinkUrlHistory {

// The stored addresses in order; empty when the file is missing or unreadable.
QStringList read();
// Stores the address last, dropping an earlier copy of it; line feeds inside an address are
// removed. A file that cannot be written is skipped silently.
void append(const QString& address);

} // namespace LinkUrlHistory
