// The insert caret: an upward wedge of two curves filling the annotation rectangle, in one
// colour. Its stored default style holds only the header, so new carets keep the built-in
// colour.
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"

#include <QColor>

class InsertCaretAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    AnnotationType type() const override { return AnnotationType::InsertCaret; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override;
    void loadDefault() override;
};

class InsertCaretAppearance : public AnnotationAppearance<nsKestrum::IPDFAPCaret> {
public:
    using AnnotationAppearance::AnnotationAppearance;

    int kind() const override { return 10; }
    void drawContent(nsKestrum::IPDFContentBuilder* builder) override;
    QPainterPath painterPath() const override;
    // The rectangle itself: a click anywhere in it hits the caret.
    QPainterPath hitPath() const override;
    std::shared_ptr<InsertCaretAppearance> asInsertCaretAppearance() override;

    QColor color() const;
    void setColor(const QColor& color);
};
