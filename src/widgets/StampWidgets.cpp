/*
 * Draws the picker's tiles and keeps the stamp record each one hands out. The text tiles measure
 * themselves while painting and write the fitted font and the frame into that record, so those
 * values are current only after a paint. The custom tile asks StampTileCache for its picture on
 * paint and on release, shows nothing while the answer is null, and repaints on pictureReady. A
 * press followed by a release on the base class becomes clicked.
 */
#include "widgets/StampWidgets.h"

#include "annotation/StampProvider.h"
#include "app/CustomStampSettings.h"
#include "app/Units.h"
#include "widgets/StampTileCache.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

// No size is set, as the paint code fits it to the tile's height.
StampTextData::StampTextData()
{
    font.setWeight(75);
    font.setStyle(QFont::StyleItalic);
    font.setFamily(QStringLiteral("黑体"));
}

StampWidgetBase::StampWidgetBase(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

StampWidgetBase::~StampWidgetBase() = default;

// The event is not passed on to QWidget, which would ignore it and let it travel to the parent.
// Any mouse button counts.
void StampWidgetBase::mousePressEvent(QMouseEvent*)
{
    m_pressed = true;
}

// A release without a press on this tile emits nothing.
void StampWidgetBase::mouseReleaseEvent(QMouseEvent*)
{
    if (m_pressed)
        emit clicked();
    m_pressed = false;
}

void StampWidgetBase::enterEvent(QEvent*)
{
    m_hovered = true;
    update();
}

void StampWidgetBase::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void StampWidgetBase::paintHoverFrame(QPainter& painter) const
{
    if (!m_hovered)
        return;
    painter.setPen(QColor(QStringLiteral("#CCCCCC")));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the rectangle's width, hence the - 2: on a tile
    // 170 wide it runs from 1 to 169, the last pixel.
    painter.drawRect(QRect(1, 1, width() - 2, height() - 2));
}

StampStandardWidget::StampStandardWidget(const QString& name, const QString& caption, const QColor& color,
                                         QWidget* parent)
    : StampWidgetBase(parent)
{
    // Made from the concrete type, so that the shared pointer deletes it as such; the interface's
    // destructor is protected and not virtual.
    QSharedPointer<StampStandardData> data(new StampStandardData);
    data->setName(name);
    data->caption = caption;
    data->color = color;
    m_data = data;
    setAttribute(Qt::WA_TranslucentBackground);
}

StampStandardWidget::~StampStandardWidget() = default;

void StampStandardWidget::paintEvent(QPaintEvent*)
{
    auto* data = static_cast<StampStandardData*>(m_data.data());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHoverFrame(painter);

    const int h = height();
    const int m = data->margin;
    const int p = data->inset;
    // The text gets what margin and inset leave on both sides: a tile 50 high gives 50 - 16 - 16 =
    // 18 pixels.
    fitFontPixelSize(data->font, h - 2 * m - 2 * p, 10);
    const QFontMetrics metrics(data->font);
    const int tw = metrics.horizontalAdvance(data->caption);
    // The text starts 8 pixels inside the frame, so the extra 40 leave 32 to its right. A caption
    // 60 wide gives a frame from 8 to 108.
    data->frame = QRectF(m, m, tw + 40, h - 2 * m);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(data->color, 4));
    painter.drawRoundedRect(data->frame, data->cornerRadius, data->cornerRadius);
    painter.setPen(QPen(data->color, 1));
    painter.setFont(data->font);
    // drawText takes the baseline, so the ascent is added to bring the top of the text to m + p.
    painter.drawText(QPointF(m + p, m + p + metrics.ascent()), data->caption);
}

StampDynamicWidget::StampDynamicWidget(const QString& name, const QString& caption, const QString& text,
                                       const QColor& color, QWidget* parent)
    : StampWidgetBase(parent)
{
    QSharedPointer<StampDynamicData> data(new StampDynamicData);
    data->setName(name);
    data->caption = caption;
    data->color = color;
    // Half the default inset, which leaves more height for the two lines.
    data->inset = 4;
    data->dateText = text;
    if (text.isEmpty()) {
        // Both values go in with one call, so a name that itself contains "%2" is left as it is.
        data->dateText = QStringLiteral("%1 %2").arg(
            CustomStampSettings::instance()->sealIdentity().name,
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    m_data = data;
}

StampDynamicWidget::~StampDynamicWidget() = default;

void StampDynamicWidget::paintEvent(QPaintEvent*)
{
    auto* data = static_cast<StampDynamicData*>(m_data.data());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHoverFrame(painter);

    const int h = height();
    const int m = data->margin;
    const int p = data->inset;
    // Height shared by the two lines. A tile 55 high gives 55 - 16 - 8 - 4 = 27, of which the
    // caption gets int(16.2) = 16 and the date line int(10.8) = 10.
    const int b = h - 2 * m - 2 * p - m / 2;

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(data->color, 1));

    fitFontPixelSize(data->font, int(b * data->captionRatio), 10);
    const QFontMetrics captionMetrics(data->font);
    const int tw1 = captionMetrics.horizontalAdvance(data->caption);
    painter.setFont(data->font);
    painter.drawText(QPointF(m + p, m + p + captionMetrics.ascent()), data->caption);

    // One font serves both lines, so the caption has to be measured and drawn before this. After
    // the paint the record's font has the date line's size.
    fitFontPixelSize(data->font, int(b * data->dateRatio), 10);
    const QFontMetrics dateMetrics(data->font);
    const int tw2 = dateMetrics.horizontalAdvance(data->dateText);
    painter.setFont(data->font);
    painter.drawText(QPointF(m + p, int(dateMetrics.ascent() + b * data->captionRatio + p + m + data->lineGap)),
                     data->dateText);

    // Drawn last, since its width follows the wider of the two lines.
    data->frame = QRectF(m, m, std::max(tw1, tw2) + 40, h - 2 * m);
    painter.setPen(QPen(data->color, 4));
    painter.drawRoundedRect(data->frame, 4.0, 4.0);
}

StampCustomizeWidget::StampCustomizeWidget(const QString& name, const QPixmap& pixmap, QWidget* parent)
    : StampWidgetBase(parent)
{
    QSharedPointer<StampCustomizeData> data(new StampCustomizeData);
    data->setName(name);
    data->pixmap = pixmap;
    m_data = data;
    // A picture file's tile is painted again once its picture is decoded.
    connect(&StampTileCache::instance(), &StampTileCache::pictureReady, this,
            [this](const QString& file, const QSize& room) {
                // The signal reaches every custom tile, so each picks out its own file and size. A
                // result for a size the tile no longer has is passed over.
                if (m_pictureFile.isEmpty() || file != m_pictureFile || room != pictureRoom())
                    return;
                // Forgetting the size gets decodePicture past its early return; it then finds the
                // finished picture in the cache.
                m_decodedFor = QSize();
                decodePicture();
                update();
            });
}

StampCustomizeWidget::~StampCustomizeWidget() = default;

// Drops the old picture at once and only notes the path; the decode is asked for by the next paint
// or release.
void StampCustomizeWidget::setPictureFile(const QString& path)
{
    m_pictureFile = path;
    m_decodedFor = QSize();
    static_cast<StampCustomizeData*>(m_data.data())->pixmap = QPixmap();
    update();
}

void StampCustomizeWidget::decodePicture()
{
    const QSize room = pictureRoom();
    // With no file set, a pixmap given to the constructor stays in place. A tile too small to hold
    // a picture asks for none.
    if (m_pictureFile.isEmpty() || room == m_decodedFor || room.isEmpty())
        return;
    // Null while the picture is decoded elsewhere; the tile is painted again once it is.
    const QPixmap picture = StampTileCache::instance().picture(m_pictureFile, room);
    static_cast<StampCustomizeData*>(m_data.data())->pixmap = picture;
    // Only a picture that arrived is noted. Until then each paint asks the cache again, which is
    // cheap and also picks up an unreadable file once it has been replaced.
    if (!picture.isNull())
        m_decodedFor = room;
}

void StampCustomizeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // The chosen stamp carries the tile's picture when it is decoded already, and asks for it
    // from a tile never shown; the stamp placed takes its picture from the catalogue.
    decodePicture();
    StampWidgetBase::mouseReleaseEvent(event);
}

void StampCustomizeWidget::paintEvent(QPaintEvent*)
{
    decodePicture();
    const QPixmap& picture = static_cast<const StampCustomizeData*>(m_data.data())->pixmap;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize room = pictureRoom();
    if (!picture.isNull() && !room.isEmpty()) {
        // Brings the picture to the tile's current room: on a 170 by 50 tile a square one becomes
        // 48 by 48 and is drawn at 62, 2.
        const QPixmap scaled = picture.scaled(room, Qt::KeepAspectRatio, Qt::FastTransformation);
        painter.drawPixmap((width() - scaled.width()) / 2 + 1, (height() - scaled.height()) / 2 + 1, scaled);
    }
    paintHoverFrame(painter);
}
