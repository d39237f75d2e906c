#pragma once

#include <QFont>
#include <QStringList>
#include <QStyledItemDelegate>

// Delegate of the watermark font list: each family is drawn in its own font, symbol fonts in a
// readable one; rows are 35 high.
class WatermarkFontDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit WatermarkFontDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The font a family name is drawn in.
    QFont displayFont(const QString& family) const;

private:
    QStringList m_symbolFonts;
};
