#pragma once

#include <QTableWidget>

class QScrollBar;

// The read-only list of the window's keyboard shortcuts (description, keys), with a styled
// scroll bar laid over its right edge in place of its own.
class ShortcutTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit ShortcutTableWidget(QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollBar* m_scrollBar = nullptr;
};
