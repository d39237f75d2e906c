// Prints every include of src/ that breaks a floor, then their count; exits 1 when there is any.
// Usage: lexvane_floors <src folder> [allowances file]
#include "Floors.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() < 2) {
        out << "usage: lexvane_floors <src folder> [allowances file]\n";
        return 2;
    }
    QList<floors::Allowance> allowed;
    if (args.size() > 2) {
        QFile file(args.at(2));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            out << "cannot read " << args.at(2) << "\n";
            return 2;
        }
        allowed = floors::parseAllowances(QString::fromUtf8(file.readAll()));
    }
    const QList<floors::Breach> breaches = floors::scan(args.at(1), allowed);
    for (const floors::Breach& b : breaches)
        out << b.file << ": " << b.include << " (" << b.rule << ")\n";
    out << breaches.size() << " includes break a floor\n";
    return breaches.isEmpty() ? 0 : 1;
}
