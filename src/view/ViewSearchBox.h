#pragma once

#include <functional>

class DocumentGraphicsView;
class QRect;
class QWidget;

// The find box a page view shows over itself. The view declares what it needs of the box and
// asks a maker for one on first use; the dialogs supply both.
class ViewSearchBox {
public:
    // Makes the box for the view, with the view as its Qt parent, joined to the view's
    // announcements; null when none can be made.
    using Maker = std::function<ViewSearchBox*(DocumentGraphicsView* view)>;

    virtual ~ViewSearchBox() = default;

    virtual QWidget* widget() = 0;
    virtual void showAndReset() = 0;
    // The global rectangle the box stays inside while dragged.
    virtual void setBoundingRect(const QRect& rect) = 0;
};
