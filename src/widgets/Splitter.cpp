#include "widgets/Splitter.h"

#include <QEvent>
#include <QResizeEvent>
#include <QSplitterHandle>

#include <algorithm>

namespace {

constexpr int kPanelWidth = 221;

} // namespace

Splitter::Splitter(QWidget* parent) : QSplitter(parent) {}

Splitter::~Splitter() = default;

void Splitter::watchHandle()
{
    connect(this, &QSplitter::splitterMoved, this, [this] { m_moved = true; });
    if (count() < 2)
        return;
    m_handle = handle(1);
    if (m_handle)
        m_handle->installEventFilter(this);
}

int Splitter::room() const
{
    int total = 0;
    for (int size : sizes())
        total += size;
    return total;
}

void Splitter::normalizeSizes()
{
    // Sizes set before the splitter is shown are scaled as a whole on its first layout, which
    // would give the panel everything: they wait for that layout.
    m_normalizePending = !isVisible() || room() <= kPanelWidth;
    if (!m_normalizePending)
        applyPanelWidth(false);
}

// The first layout's sizes say nothing of the panel: a pending request gives it its width.
void Splitter::applyPanelWidth(bool always)
{
    QList<int> current = sizes();
    if (current.size() < 2)
        return;
    if (always || current[0] < 100) {
        current[0] = kPanelWidth;
        current[1] = std::max(0, room() - kPanelWidth);
    } else if (current[1] == 0) {
        current[1] = width();
    }
    setSizes(current);
}

void Splitter::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    if (m_normalizePending && room() > kPanelWidth) {
        m_normalizePending = false;
        applyPanelWidth(true);
    }
}

bool Splitter::eventFilter(QObject* object, QEvent* event)
{
    if (m_handle && object == m_handle) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_collapseOnRelease = !m_collapsed;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (m_moved) {
                m_moved = false;
            } else {
                if (m_collapseOnRelease) {
                    setSizes({0, width()});
                    m_collapsed = true;
                } else {
                    setSizes({kPanelWidth, std::max(0, room() - kPanelWidth)});
                    m_collapsed = false;
                }
                m_moved = false;
            }
        }
    }
    return QSplitter::eventFilter(object, event);
}
