// Annotations whose type has no class of its own: selectable and copyable, with the plain
// appearance's rectangle and opacity, but they draw nothing and never regenerate their stream:
// the page shows the engine's stored appearance.
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"

class UnknownAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    AnnotationType type() const override { return AnnotationType::Unknown; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override {}
    void loadDefault() override {}
};

class UnknownAppearance : public AnnotationAppearance<nsKestrum::IPDFAP> {
public:
    using AnnotationAppearance::AnnotationAppearance;

    int kind() const override { return 24; }
    void drawContent(nsKestrum::IPDFContentBuilder*) override {}
    QPainterPath painterPath() const override { return QPainterPath(); }
    bool generatesAppearanceStream() const override { return false; }
    std::shared_ptr<UnknownAppearance> asUnknownAppearance() override;
};
