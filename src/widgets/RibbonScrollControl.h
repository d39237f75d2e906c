#pragma once

#include <QList>
#include <QWidget>

class QToolButton;

// Horizontal strip that lays its widgets side by side and shows "prev" and "next" arrows
// with a 30-pixel scroll step while the content is wider than the strip.
class RibbonScrollControl : public QWidget {
    Q_OBJECT
public:
    explicit RibbonScrollControl(QWidget* parent);
    ~RibbonScrollControl() override;

    void setButtons(const QList<QWidget*>& widgets, int offset);
    QList<QWidget*> buttons() const { return m_buttons; }
    int offset() const { return m_offset; }
    QToolButton* previousArrow() const { return m_prev; }
    QToolButton* nextArrow() const { return m_next; }

    virtual void addButton(QWidget* widget);
    virtual void buttonInserted(QWidget* widget);
    virtual int scrollStep() const;
    virtual void scrollPrevious();
    virtual void scrollNext();
    virtual void relayoutButtons();
    virtual int contentWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

    QList<QWidget*> m_buttons;
    int m_offset = 0;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
};
