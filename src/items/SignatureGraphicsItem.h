#pragma once

#include "items/PageAnnotationGraphicsItem.h"
#include "widgets/SignatureInfo.h"

#include <QPixmap>
#include <QPointF>
#include <QRectF>

// An electronic seal on a page. For a seal of the document it frames the seal's rectangle (the
// seal is in the page image) and is neither moved nor resized. Without an annotation it is the
// signature tool's preview: the seal's picture, slightly transparent, centred on a point.
class SignatureGraphicsItem : public PageAnnotationGraphicsItem {
public:
    // Pixels keep at most this alpha in a preview.
    static constexpr int PreviewAlpha = 230;

    SignatureGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    SignatureGraphicsItem(const SignatureInfo::Ptr& seal, QGraphicsItem* parent);
    ~SignatureGraphicsItem() override;

    QRectF boundingRect() const override;
    // Empty: the pointer never takes the item.
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The preview's centre in its page item's coordinates.
    void setPreviewPos(const QPointF& point);
    QPointF previewPos() const { return m_previewPos; }
    void setStateFlags(bool framed);

    SignatureInfo::Ptr seal() const { return m_seal; }
    QPixmap sealPixmap() const { return m_sealPixmap; }

    // The picture with every pixel's alpha capped; the file is only read.
    static QPixmap previewPixmap(const QString& imagePath);

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QPointF m_previewPos;
    QPixmap m_sealPixmap;
    SignatureInfo::Ptr m_seal;
    bool m_framed = false;
    QRectF m_annotationRect;
};
