// Build-time tool: writes the one-page PDF the watermark thumbnails are drawn on, an A4 page
// with grey bars in place of text lines.
//
//   make-preview-page <output.pdf>
#include <QByteArray>
#include <QSaveFile>
#include <QVector>

#include <cstdio>

// Builds the whole PDF in memory before touching the disk: drawing commands first, then the
// objects around them, then a cross-reference table from byte offsets noted while appending.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-preview-page <output.pdf>\n");
        return 2;
    }
    QByteArray content = "0.85 g\n";
    content += "72 740 300 14 re f\n";
    for (int line = 0; line < 30; ++line) {
        const int width = line % 6 == 5 ? 260 : 451;
        content += QByteArray::number(72) + ' ' + QByteArray::number(700 - line * 20) + ' '
                   + QByteArray::number(width) + " 8 re f\n";
    }
    // Order matters: entry i becomes object i + 1, and references such as "4 0 R" rely on it.
    const QVector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QVector<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Readers seek by entry number, so each entry must be exactly 20 bytes, including the zero
    // padding and the space before the newline.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";

    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    // Until commit() succeeds, an existing output file keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        std::fprintf(stderr, "make-preview-page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
