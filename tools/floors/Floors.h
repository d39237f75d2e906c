// The floors of the program's folders: which folder of src/ may include which. A file may include
// headers of its own folder and of the floors below its own; what lies above reaches it only
// through a signal or an interface it declares itself.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace floors {

// One include that breaks a floor: the including file (relative to src/), the included header
// (as written) and the rule it breaks.
struct Breach {
    QString file;
    QString include;
    QString rule;
};

// An include that may stay although it breaks a floor, with the reason: "file include # reason".
struct Allowance {
    QString file;
    QString include;
    QString reason;
};

// The rule that `include` breaks when `file` (relative to src/, e.g. "view/PageView.cpp")
// includes it; empty when allowed. Includes outside src/'s folders (Qt, the engine) are allowed.
QString breach(const QString& file, const QString& include);

// Reads allowances, one a line; blank lines and lines starting with '#' are skipped.
QList<Allowance> parseAllowances(const QString& text);

// Every breaking include of the .h and .cpp files below srcDir, less the allowed ones, in file
// order.
QList<Breach> scan(const QString& srcDir, const QList<Allowance>& allowed);

} // namespace floors
