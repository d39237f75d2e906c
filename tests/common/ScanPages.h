// Scanned pages and dense drawings made at test time, small in bytes: JPEG pictures of any size
// (flat colour compresses to a few bits a block), PDF pages showing one over the whole page, and
// a one-page scatter plot drawn as a plotting program writes it.
#pragma once

#include "HostileAnnots.h"
#include "PdfBytes.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QVector>

#include <cstdio>
#include <jpeglib.h>

namespace scanpages {

// A baseline JPEG of w x h pixels; rows(y, out) fills each row of w RGB pixels (quality 75).
template <class Rows>
QByteArray jpeg(int w, int h, Rows rows)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    QVector<unsigned char> row(w * 3);
    while (info.next_scanline < info.image_height) {
        rows(int(info.next_scanline), row.data());
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray result(reinterpret_cast<const char*>(data), int(size));
    free(data);
    return result;
}

// A JPEG of one colour.
inline QByteArray flatJpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    return jpeg(w, h, [&](int, unsigned char* row) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    });
}

// A PDF of pages of width x height points, each showing its JPEG (of w x h pixels) over the
// whole page, as a scanner's PDF writer makes them.
inline QByteArray scanPdf(const QVector<QByteArray>& jpegs, int w, int h, double width, double height)
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};
    QByteArray kids;
    for (const QByteArray& picture : jpegs) {
        const int page = objects.size() + 1;
        const QByteArray content = "q " + QByteArray::number(width) + " 0 0 " + QByteArray::number(height)
            + " 0 0 cm /Im0 Do Q";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " "
                + QByteArray::number(height) + "] /Contents " + QByteArray::number(page + 1)
                + " 0 R /Resources << /XObject << /Im0 " + QByteArray::number(page + 2) + " 0 R >> >> >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        objects << "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height "
                + QByteArray::number(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "
                + QByteArray::number(picture.size()) + " >>\nstream\n" + picture + "\nendstream";
        kids += QByteArray::number(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(jpegs.size()) + " >>";
    return pdfFromObjects(objects);
}

// A 600 x 790 point page of `markers` round markers at random places (a fixed seed), each the
// one marker form drawn at its place, as plotting programs write scatter plots; the content
// compressed. inAnnotation: the plot is the appearance of a stamp over the whole page instead.
inline QByteArray scatterPdf(int markers, bool inAnnotation = false)
{
    QRandomGenerator random(1);
    QByteArray content = "0.12 0.47 0.71 rg 0.12 0.47 0.71 RG 0.5 w\n";
    content.reserve(markers * 36);
    char line[64];
    for (int i = 0; i < markers; ++i) {
        const double x = 50 + random.bounded(500.0), y = 50 + random.bounded(690.0);
        content.append(line, std::snprintf(line, sizeof line, "q 1 0 0 1 %.4f %.4f cm /M0 Do Q\n", x, y));
    }
    const QByteArray marker = "0 -3 m 1.65 -3 3 -1.65 3 0 c 3 1.65 1.65 3 0 3 c -1.65 3 -3 1.65 -3 0 c "
                              "-3 -1.65 -1.65 -3 0 -3 c h B";
    const QByteArray markerForm = "<< /Type /XObject /Subtype /Form /BBox [-3.5 -3.5 3.5 3.5] /Length "
        + QByteArray::number(marker.size()) + " >>\nstream\n" + marker + "\nendstream";
    if (inAnnotation)
        return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 790] /Annots [6 0 R] >>",
                               hostileannots::flateStream("/Type /XObject /Subtype /Form /BBox [0 0 600 790] "
                                                          "/Resources << /XObject << /M0 5 0 R >> >>",
                                                          content),
                               markerForm,
                               "<< /Type /Annot /Subtype /Stamp /Rect [0 0 600 790] /F 4 /AP << /N 4 0 R >> >>"});
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 790] /Contents 4 0 R "
                           "/Resources << /XObject << /M0 5 0 R >> >> >>",
                           hostileannots::flateStream(QByteArray(), content), markerForm});
}

} // namespace scanpages
