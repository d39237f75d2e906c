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
    // Gives a collapsed or narrow first pane 221 pixels. Before the splitter has its room (a
    // panel chosen while its page is being built) this happens on its first layout.
    void normalizeSizes();
    bool isCollapsed() const { return m_collapsed; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int room() const;
    void applyPanelWidth(bool always);

    bool m_moved = false;
    bool m_collapseOnRelease = false;
    bool m_collapsed = false;
    bool m_normalizePending = false;
    QSplitterHandle* m_handle = nullptr;
};
