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

// A PDF of 612 x 792 point pages, one per entry, each line of an entry in 24-point Helvetica,
// the first at (72, 700) and each further one 100 points lower.
inline QByteArray pdfWithTextPages(const QList<QList<QByteArray>>& pages)
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (const QList<QByteArray>& lines : pages) {
        const int pageObject = objects.size() + 1;
        QByteArray content;
        for (int i = 0; i < lines.size(); ++i)
            content += "BT /F1 24 Tf 72 " + QByteArray::number(700 - 100 * i) + " Td (" + lines[i] + ") Tj ET\n";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                + QByteArray::number(pageObject + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    return pdfFromObjects(objects);
}

// The same with one line per page.
inline QByteArray pdfWithLines(const QList<QByteArray>& lines)
{
    QList<QList<QByteArray>> pages;
    for (const QByteArray& line : lines)
        pages.append({line});
    return pdfWithTextPages(pages);
}
