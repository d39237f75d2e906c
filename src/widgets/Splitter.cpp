#include "widgets/Splitter.h"

#include <QEvent>
#include <QSplitterHandle>

#include <algorithm>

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
    QList<int> current = sizes();
    if (current.size() < 2)
        return;
    // QSplitter scales sizes that overrun its room: a restored side panel takes its 221
    // pixels and the document the rest.
    if (current[0] < 100) {
        current[0] = 221;
        current[1] = std::max(0, room() - 221);
    } else if (current[1] == 0) {
        current[1] = width();
    }
    setSizes(current);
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
                    setSizes({221, std::max(0, room() - 221)});
                    m_collapsed = false;
                }
                m_moved = false;
            }
        }
    }
    return QSplitter::eventFilter(object, event);
}
