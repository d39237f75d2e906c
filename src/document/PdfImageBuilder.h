// Pictures handed to the engine as images of a document, and engine bitmaps seen as QImages.
#pragma once

#include <kestrum/document.h>

#include <QImage>
#include <QString>

class DocumentDetail;

class PdfImageBuilder {
public:
    explicit PdfImageBuilder(DocumentDetail* document);

    // Null without a document or for a null image. An alpha channel becomes a soft mask.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage> toPdfImage(const QImage& image) const;
    // JPEG files (by suffix, any case) go to the engine undecoded; other files are decoded by Qt.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage> createPdfImageFromFile(const QString& path) const;
    // Places the image on the page filling the rectangle (page units, top above bottom); the
    // image's reference goes to the engine and image is left empty.
    bool insertImageObject(nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>& page,
                           nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage>& image, const nsKestrum::PdfRectF& rect) const;

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImageSource> imageSource() const;

    DocumentDetail* m_document;
};

// The bitmap as a QImage over its memory, without copying. The bitmap's reference moves into
// the image (bitmap is left empty) and is released when Qt frees the image data. A null image
// for a null bitmap or an unknown format.
QImage imageFromPdfBitmap(nsKestrum::PdfAutoPtr<nsKestrum::IPDFBitmap>& bitmap);
QImage imageFromPdfBitmap(int formatCode, nsKestrum::PdfAutoPtr<nsKestrum::IPDFBitmap>& bitmap);
// QImage clean-up function: releases the bitmap when not null.
void releasePdfBitmap(void* bitmap);
// 8 Grayscale8, 32 RGB32, 544 ARGB32, anything else Invalid.
QImage::Format bitmapFormatToImageFormat(int code);
