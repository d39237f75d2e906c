// Text boxes and typewriter texts made for a test as the text tool makes them.
#pragma once

#include "TestWaits.h"
#include "../view/ViewTestSupport.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationTypes.h"
#include "document/DocumentDetail.h"
#include "tools/AnnotationCreation.h"
#include "tools/TextAnnotCreation.h"
#include "view/PageSpace.h"

#include <QReadLocker>

namespace texttest {

inline int typeOfKind(int kind)
{
    return kind == 1 ? AnnotationType::TypeWriter : AnnotationType::TextBox;
}

// Opens the fixture at the zoom percent in an active window, its first page drawn.
inline bool openShown(viewtest::ViewFixture& f, const QString& fixture, int id, int percent = 100)
{
    if (!f.open(fixture, id, 3, percent))
        return false;
    f.document->setView(f.view.get());
    f.view->activateWindow();
    PageGraphicsItem* page = f.scene->pageItem(0);
    return QTest::qWaitForWindowActive(f.view.get(), testwait::kStateTimeout)
        && QTest::qWaitFor([page] { return annotatedPageOf(page)->isImageReady(); }, testwait::kStateTimeout);
}

// A typewriter (kind 1) or text box (kind 2) over pageRect (bottom-left to top-right in page
// space) in the type's default font, added as one step; null when nothing was made.
inline PageAnnotation::Ptr addTextAnnotation(DocumentDetail* document, PageGraphicsItem* page, int kind,
                                             const QRectF& pageRect, const QString& text)
{
    TextAnnotCreation::Request request;
    request.kind = kind;
    request.pageRect = pageRect;
    request.text = text;
    request.style = TextAnnotStyle::load(kind == 1 ? AnnotationType::TypeWriter : AnnotationType::TextBox);
    AnnotatedPage* annotated = annotatedPageOf(page);
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> engine = annotated->pdfDocPage(true);
    const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
        document, annotated,
        [engine, request](AnnotationCreator& c) { return TextAnnotCreation::create(c, engine, request); });
    return AnnotationCreation::add(document, created, false) ? created : nullptr;
}

inline bool isHidden(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const std::shared_ptr<Annotation> typed = annotation->createAnnotation();
    return typed && typed->isHidden();
}

} // namespace texttest
