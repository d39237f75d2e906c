/*
 * Keeps a combo box's pop-up inside its window, and offers a combo box that draws pictures where
 * text would be. setPixmaps fills a model whose items carry only a pixmap, under one private role.
 * The delegate reads that role to paint the open list, and paintEvent reads it again to paint the
 * closed box. Both start the picture 8 pixels from the left and centre it vertically.
 */
#include "widgets/ComboBoxes.h"

#include <QFrame>
#include <QItemDelegate>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTransform>

namespace {

constexpr int kPixmapRole = Qt::UserRole + 1;

class PixmapItemDelegate : public QItemDelegate {
public:
    using QItemDelegate::QItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(-1, 30); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
            painter->fillRect(option.rect, QColor(QStringLiteral("#E0E0E0")));
        const QPixmap pixmap = index.data(kPixmapRole).value<QPixmap>();
        // A picture 10 pixels high in a 30 pixel row starts (30 - 10) / 2 = 10 pixels below the
        // row's top.
        painter->drawPixmap(option.rect.left() + 8,
                            option.rect.top() + (option.rect.height() - pixmap.height()) / 2, pixmap);
    }
};

} // namespace

void placeComboPopup(QComboBox* box, int drop)
{
    // Only direct children are searched, so a frame deeper inside the box cannot match. The
    // isWindow() test then rejects a frame that is embedded in the box rather than open as a
    // pop-up.
    QFrame* popup = box ? box->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!popup || !popup->isWindow())
        return;
    QRect g = popup->geometry().translated(0, drop);
    const QRect window = box->window()->geometry();
    if (g.right() > window.right())
        g.moveRight(window.right());
    // Tested after the right edge, so the left edge wins when the pop-up is wider than the window.
    if (g.left() < window.left())
        g.moveLeft(window.left());
    popup->move(g.topLeft());
}

void ComboBox::showPopup()
{
    QComboBox::showPopup();
    // Has to follow the base call, which creates and places the pop-up that is moved here.
    placeComboPopup(this, 2);
}

void PixmapComboBox::setPixmaps(const QStringList& pixmapPaths, int rotation)
{
    setAttribute(Qt::WA_StyledBackground);
    setItemDelegate(new PixmapItemDelegate(this));

    auto* model = new QStandardItemModel(this);
    for (const QString& path : pixmapPaths) {
        QPixmap pixmap(path);
        if (rotation != 0)
            pixmap = pixmap.transformed(QTransform().rotate(rotation, Qt::ZAxis), Qt::FastTransformation);
        auto* item = new QStandardItem;
        item->setData(pixmap, kPixmapRole);
        model->appendRow(item);
    }
    setModel(model);

    const int count = pixmapPaths.size();
    // Connected after setModel, so the first item that QComboBox selects by itself there sends no
    // indexSelected. The range test also drops the -1 that stands for no selection.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, count](int index) {
        if (index >= 0 && index < count)
            emit indexSelected(index);
    });
}

void PixmapComboBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (model() && currentIndex() >= 0 && currentIndex() < model()->rowCount(rootModelIndex())) {
        const QVariant data = model()->index(currentIndex(), modelColumn(), rootModelIndex()).data(kPixmapRole);
        const QPixmap pixmap = data.value<QPixmap>();
        painter.drawPixmap(8, (height() - pixmap.height()) / 2, pixmap);
    }
    const int w = width();
    const int h2 = height() / 2;
    QPainterPath mark;
    // The arrow hangs off the right edge: a box 100 wide and 30 high gets (84, 14), (87, 17), (90,
    // 14).
    mark.moveTo(w - 16, h2 - 1);
    mark.lineTo(w - 13, h2 + 2);
    mark.lineTo(w - 10, h2 - 1);
    painter.setPen(QPen(QColor(QStringLiteral("#868686")), 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
}
