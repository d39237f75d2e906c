/*
 * Shows one watermark as a thumbnail that is rendered in the background and painted when it
 * arrives. setInfo() stores the description and starts updatePixmap(), which queues
 * renderThumbnail() with copies; the result comes back through onUpdatePixmap() and is drawn by
 * paintEvent(). The child buttons and the select mark are moved in and out of view by the enter
 * and leave events, and report through configBtnChicked() with the description held at the time of
 * the click.
 */
#include "protection/ConfigViewBtn.h"

#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PdfCollections.h"
#include "document/PdfImageBuilder.h"
#include "protection/WatermarkCreate.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QStyle>

#include <vector>

using nsKestrum::PdfAutoPtr;

namespace {

// The first page of the preview document with the watermark drawn over it.
QImage renderThumbnail(DocumentDetail* document, const std::shared_ptr<WatermarkCreate>& create,
                       const WatermarkInfo& info)
{
    // Runs as a worker job, so it uses only its arguments and touches no widget. Each step that
    // yields nothing ends in a null image, which paintEvent() later takes as nothing to draw.
    PdfAutoPtr<nsKestrum::IPDFDocPage> page = document->page(0);
    const auto pages = document->pdfPages();
    if (!page || !pages || !create || !create->watermarks())
        return QImage();
    const PdfAutoPtr<nsKestrum::IPDFWatermark> watermark = create->createWatermark(info, pages->GetCount());
    if (!watermark)
        return QImage();
    // RenderPreview() also takes a collection of watermarks; an empty one is passed, so the
    // watermark made from info is the only one handed over.
    PdfAutoPtr<nsKestrum::IPDFWatermarkCollection> none(
        new (std::nothrow) nsPdfProtocol::CPdfWatermarkCollection(std::vector<nsKestrum::IPDFWatermark*>()));
    // The identity matrix: no scaling, rotation or shift.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    PdfAutoPtr<nsKestrum::IPDFBitmap> bitmap(
        create->watermarks()->RenderPreview(page.get(), identity, watermark.get(), none.get()));
    if (!bitmap)
        return QImage();
    return imageFromPdfBitmap(bitmap->GetFormat(), bitmap);
}

// The pictures of the edit and delete buttons: a pencil and a waste bin, drawn in grey.
QIcon buttonIcon(bool pencil)
{
    // Drawn in a 20 x 20 grid, which all coordinates below refer to; childButton() shows the icon
    // at 16 x 16.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (pencil) {
        painter.drawPolygon(QPolygonF({QPointF(4, 16), QPointF(5, 12), QPointF(13, 4), QPointF(16, 7),
                                       QPointF(8, 15)}));
        painter.drawLine(QPointF(11.5, 5.5), QPointF(14.5, 8.5));
        painter.drawLine(QPointF(3, 18), QPointF(17, 18));
    } else {
        painter.drawLine(QPointF(4, 5), QPointF(16, 5));
        painter.drawLine(QPointF(8, 5), QPointF(8, 3));
        painter.drawLine(QPointF(8, 3), QPointF(12, 3));
        painter.drawLine(QPointF(12, 3), QPointF(12, 5));
        painter.drawPolygon(QPolygonF({QPointF(5.5, 7), QPointF(14.5, 7), QPointF(13.5, 17), QPointF(6.5, 17)}));
        painter.drawLine(QPointF(8.5, 9.5), QPointF(8.8, 14.5));
        painter.drawLine(QPointF(11.5, 9.5), QPointF(11.2, 14.5));
    }
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QToolButton* childButton(QWidget* parent, const QString& name, const QString& tip, bool pencil)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setIcon(buttonIcon(pencil));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ConfigViewBtn::ConfigViewBtn(DocumentDetail* previewDocument, std::shared_ptr<WatermarkCreate> create,
                             QWidget* parent)
    : QToolButton(parent)
    , m_previewDocument(previewDocument)
    , m_create(std::move(create))
{
    setFixedSize(70, 80);
    m_editButton = childButton(this, QStringLiteral("WatermarkViewEditBtn"), tr("编辑"), true);
    m_deleteButton = childButton(this, QStringLiteral("WatermarkViewDeleteBtn"), tr("删除"), false);
    m_selectMark = new QLabel(this);
    m_selectMark->setObjectName(QStringLiteral("WatermarkSelectLab_Normal"));
    // Starts in the state without the pointer, with the children out of view.
    placeChildren(false);

    connect(m_editButton, &QToolButton::clicked, this, [this] { emit configBtnChicked(true, m_info); });
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { emit configBtnChicked(false, m_info); });
    // The mark's look depends on its object name, and a style sheet is matched against the name
    // only when the widget is polished, hence the unpolish and polish. A button that is not
    // checkable reports false here and keeps the normal mark.
    connect(this, &QToolButton::clicked, this, [this](bool checked) {
        m_selectMark->setObjectName(checked ? QStringLiteral("WatermarkSelectLab_Checked")
                                            : QStringLiteral("WatermarkSelectLab_Normal"));
        style()->unpolish(m_selectMark);
        style()->polish(m_selectMark);
    });
}

void ConfigViewBtn::setSelectable(bool selectable)
{
    m_selectable = selectable;
    if (selectable)
        setCheckable(true);
}

void ConfigViewBtn::setInfo(const WatermarkInfo& info, int index)
{
    m_info = info;
    m_index = index;
    updatePixmap();
}

void ConfigViewBtn::updatePixmap()
{
    // Without a preview document there is nothing to render on, and the thumbnail stays as it is.
    if (!m_previewDocument)
        return;
    // The job gets copies of the members and never the button, which may be deleted while the job
    // waits. The document is a plain pointer, so its owner has to keep it alive until the jobs are
    // gone.
    DocumentDetail* document = m_previewDocument;
    const std::shared_ptr<WatermarkCreate> create = m_create;
    const WatermarkInfo info = m_info;
    const QPointer<ConfigViewBtn> self(this);
    // The -1 is the id that ConfigViewWidget gives its preview document and passes to
    // removeDocument() when it is destroyed; the three have to agree.
    DocumentWorker::instance()->async<QImage>(
        -1, [document, create, info] { return renderThumbnail(document, create, info); },
        QCoreApplication::instance(),
        [self](QImage image) {
            if (self)
                self->onUpdatePixmap(image);
        },
        DocumentWorker::Low, false, DocumentWorker::GeneralRequest);
}

void ConfigViewBtn::onUpdatePixmap(QImage image)
{
    // A failed rendering arrives as a null image and replaces the old thumbnail, and
    // thumbnailUpdated() is sent in that case too.
    m_thumbnail = QPixmap::fromImage(image);
    update();
    emit thumbnailUpdated();
}

void ConfigViewBtn::placeChildren(bool hovered)
{
    // The children are shifted 1000 pixels to the right, where the parent clips them, instead of
    // being hidden. Under the pointer the two buttons fill the lower 24 of the 80 pixels side by
    // side, 0 to 34 and 35 to 69.
    const int away = hovered ? 0 : 1000;
    m_editButton->setGeometry(away, 56, 35, 24);
    m_deleteButton->setGeometry(away + 35, 56, 35, 24);
    // The mark needs both the pointer and m_selectable to come into view.
    m_selectMark->setGeometry((hovered && m_selectable) ? 53 : 1053, 1, 16, 16);
}

void ConfigViewBtn::enterEvent(QEvent* event)
{
    QToolButton::enterEvent(event);
    placeChildren(true);
    update();
}

void ConfigViewBtn::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    placeChildren(false);
    update();
}

void ConfigViewBtn::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (m_thumbnail.isNull())
        return;
    QPainter painter(this);
    // The picture is stretched to 66 x 76, which leaves 2 pixels of the button's own frame on each
    // side. Child widgets are painted after their parent and so stay on top of it.
    painter.drawPixmap(QRect(2, 2, width() - 4, height() - 4), m_thumbnail, m_thumbnail.rect());
}
