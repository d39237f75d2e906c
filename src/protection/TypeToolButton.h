#pragma once

#include <QString>
#include <QToolButton>

// Large tool button of the watermark type dialog: shows its hover icon under the pointer and
// draws icon and text in a 90 x 90 square centred in the button.
class TypeToolButton : public QToolButton {
    Q_OBJECT
public:
    TypeToolButton(const QString& normalIcon, const QString& hoverIcon);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_normalIcon;
    QString m_hoverIcon;
};
