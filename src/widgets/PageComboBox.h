#pragma once

#include "widgets/PageSetType.h"

#include <QComboBox>

// Editable page-set chooser: even, odd or all pages, or a typed page list.
class PageComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PageComboBox(QWidget* parent);
    ~PageComboBox() override;

    // 0 for "偶数页面", 1 for "奇数页面", 2 for "所有页面", 3 for any other text.
    static PageSetType pageSetTypeOf(const QString& text);

signals:
    void pageSetChanged(PageSetType pageSetType);

public slots:
    void onCurrentIndexChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
