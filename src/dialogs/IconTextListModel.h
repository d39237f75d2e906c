#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>

// One row of an icon-and-text list: the icon, the text and how a delegate may draw them.
struct IconTextItem {
    IconTextItem(const QPixmap& pixmap, const QString& text, int iconSize, int spacing, int height);

    QPixmap pixmap;
    QString text;
    int iconSize;
    int spacing;
    int height;
    QFont font;
    QColor colour1;
    QColor colour2;
    QColor colour3;
    QColor colour4;
    QColor colour5;
    QColor colour6;
};

// Read-only list of icon-and-text rows for combo boxes. Besides the display and decoration
// roles, Qt::UserRole gives the pixmap, UserRole + 1 the text, + 2 to + 4 the icon size,
// spacing and height, + 5 the font and + 6 to + 11 the six colours.
class IconTextListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PixmapRole = Qt::UserRole,
        TextRole,
        IconSizeRole,
        SpacingRole,
        HeightRole,
        FontRole,
        Colour1Role,
        Colour6Role = Colour1Role + 5,
    };

    explicit IconTextListModel(QObject* parent);
    ~IconTextListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setItems(const QList<IconTextItem>& items);
    void appendItem(const IconTextItem& item);
    // One row per text, each with the same icon and the usual sizes.
    void setTexts(const QPixmap& pixmap, const QStringList& texts);

private:
    QList<IconTextItem> m_items;
};
