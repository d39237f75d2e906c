#pragma once

#include <QSplitter>

class QSplitterHandle;

// Splitter between the side panel and the document: a click on the handle without a drag
// collapses the first pane or restores it to 221 pixels.
class Splitter : public QSplitter {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent);
    ~Splitter() override;

    void watchHandle();
    void normalizeSizes();
    bool isCollapsed() const { return m_collapsed; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    int room() const;

    bool m_moved = false;
    bool m_collapseOnRelease = false;
    bool m_collapsed = false;
    QSplitterHandle* m_handle = nullptr;
};
