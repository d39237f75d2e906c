// Pictures of pages and appearance forms, made through the engine's renderer on the document
// worker. The images share the engine bitmap's memory.
#pragma once

#include "app/MixinSingleton.h"

#include <kestrum/document.h>

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>

#include <functional>

class DocumentRenderer : public MixinSingleton<DocumentRenderer> {
public:
    // One page render.
    struct RenderRequest {
        explicit RenderRequest(nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page);

        nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page;
        // The zoom, carried for the caller.
        double scale = 1.0;
        // The area in pixels of the full render; a size that is not positive in both directions
        // means the page's size in points.
        QRectF rect = QRectF(0, 0, -1, -1);
        // The whole page in pixels at the render's zoom.
        QSizeF fullSize = QSizeF(0, 0);
        // Engine bitmap format: 8 gray, 32 RGB, 544 ARGB.
        int bitmapFormat = 32;
        int flags = 7;
        int flags2 = 0;
        // Degrees.
        int rotation = 0;
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFRenderPause> renderOption;
    };

    // The image of one appearance form.
    struct AnnotRenderRequest {
        explicit AnnotRenderRequest(nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPForm> form);

        nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPForm> form;
        double scale = 1.0;
        // The annotation's rectangle in points.
        QRectF rect = QRectF(0, 0, 0, 0);
    };

    // The renderer is not kept: every render fetches the engine's renderer anew.
    explicit DocumentRenderer(nsKestrum::PdfAutoPtr<nsKestrum::IPDFRenderer> renderer = nullptr);
    virtual ~DocumentRenderer();

    // An area of a page at a zoom; white where nothing was drawn (also after a pause).
    QImage renderImage(const RenderRequest& request) const;
    QPixmap renderPixmap(const RenderRequest& request) const;
    void renderImageTo(const RenderRequest& request,
                       const std::function<void(const RenderRequest&, const QImage&)>& receiver) const;
    // The whole page at scale 1 in the request's rotation (its scale, rect and full size unused).
    QImage renderPageImage(const RenderRequest& request) const;
    void renderPageImageTo(const RenderRequest& request, const std::function<void(const QImage&)>& receiver) const;
    // One appearance form on a transparent background (ARGB).
    QImage renderAnnotationImage(const AnnotRenderRequest& request) const;

    // Pixels of the page-area images made by renderImage since the process started; read by
    // the benchmarks.
    static quint64 renderedPixelCount();
};
