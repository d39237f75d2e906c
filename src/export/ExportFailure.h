// The reason an export failed, as the user reads it.
#pragma once

#include <QString>

// The engine's reason in the program's words; a reason it does not know is shown as an unknown
// error, and an empty one says the output could not be written.
QString exportFailureText(const QString& reason);
