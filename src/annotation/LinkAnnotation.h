// Link annotations: a page area that goes to a page, opens a document or opens a web page.
// Only the first of the link's actions counts; without actions the link's own destination
// does.
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationBorder.h"

class LinkAnnotation : public Annotation {
public:
    enum ActionKind { GoToPage = 0, OpenFile = 1, OpenWebPage = 2, OtherAction = 3 };

    using Annotation::Annotation;

    static std::shared_ptr<LinkAnnotation> create(const PageAnnotation::Ptr& pageAnnotation);

    AnnotationType type() const override { return AnnotationType::Link; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    // Both take the annotation's lock themselves (read to save, write to apply).
    void saveAsDefault() override;
    void loadDefault() override;
    bool isCopyable() const override { return false; }

    // The engine's list of the link's actions; null without one.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> actions() const;
    // Null when the first action is not a go-to, or without actions and own destination.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> destination() const;
    // The engine's answer (1 stored, 0 not).
    int setDestination(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination);
    void setActionList(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList>& actions);
    // What the link does: the actions when there are any (the engine drops the own destination
    // then); without actions, none and the destination when given.
    void setTarget(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList>& actions,
                   const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination);
    // 0-based; -1 without a destination or its page.
    int destinationPageIndex() const;
    QString filePath() const;
    QString uri() const;
    // The first action's type limited to 3; without actions, what was cached before (0 for a
    // new object, or what setActionKind stored).
    int actionKind();
    void setActionKind(int kind) { m_actionKind = kind; }
    // The text shown for the link under the pointer.
    QString actionDescription();

private:
    // The first action when the list exists and is not empty.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction> firstAction() const;

    int m_actionKind = GoToPage;
};

class LinkAppearance : public AnnotationAppearance<nsKestrum::IPDFAPLink> {
public:
    using AnnotationAppearance::AnnotationAppearance;

    int kind() const override { return 1; }
    void drawContent(nsKestrum::IPDFContentBuilder* builder) override;
    QPainterPath painterPath() const override;
    QPainterPath hitPath() const override;
    // The whole rectangle hits.
    bool contains(const QPointF& point) const override;
    std::shared_ptr<LinkAppearance> asLinkAppearance() override;

    int highlightMode() const;
    void setHighlightMode(int mode);
    // Stored quads; without any, four points of the rectangle inset by the border width at
    // the left and right.
    QVector<QPointF> points() const;
    void setPoints(const QVector<QPointF>& points);
    std::shared_ptr<AnnotationBorder> border() const;
};
