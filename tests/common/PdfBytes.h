// Hand-made PDF files for tests and benchmarks.
#pragma once

#include <QByteArray>
#include <QList>

// A PDF file of numbered objects (object i + 1 is objects[i]; the first is the catalog).
inline QByteArray pdfFromObjects(const QList<QByteArray>& objects, const QByteArray& header = "%PDF-1.4\n")
{
    QByteArray pdf = header;
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
