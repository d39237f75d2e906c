// The annotation made from a finished new text: a typewriter text or a text box over the
// text's rectangle, with the text, the font the text was typed in and the type's stored
// default style.
#pragma once

#include "annotation/PageAnnotation.h"
#include "items/TextAnnotStyle.h"

#include <kestrum/document.h>

#include <QRectF>
#include <QString>

class AnnotationCreator;

namespace TextAnnotCreation {

struct Request {
    int kind = 1; // 1 typewriter, 2 text box
    QRectF pageRect;  // bottom-left to top-right in page space
    QString text;
    TextAnnotStyle style;
};

// The typewriter's text area whose display matrix the appearance lays its text out with.
constexpr int TypingAreaWidth = 100;
constexpr int TypingAreaHeight = 30;

// Runs on the document worker; null when the engine makes nothing.
PageAnnotation::Ptr create(AnnotationCreator& creator, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>& page,
                           const Request& request);

} // namespace TextAnnotCreation
