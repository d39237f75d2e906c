/*
 * Describes where a widget sits relative to a reference widget and keeps such descriptions for
 * repeated placement. A caller builds a concrete anchor, whose class fixes the kind number, and
 * hands it over; the WidgetAnchors object then owns it and reads its margins on each placement.
 * The classes between the base and the concrete anchors supply margin fields shared by several
 * kinds. Anchored widgets are not owned, and the WidgetAnchors object is itself a child of the
 * reference.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

// Pins widgets to a corner, an edge or the centre of a reference widget and keeps them there
// while the reference moves, resizes, shows or changes style. Anchored tool-tip windows are
// placed in screen coordinates.
class WidgetAnchors : public QObject {
    Q_OBJECT
public:
    // One widget and the rule for its place. A new subclass needs its own kind number and a
    // matching case in place(), which otherwise leaves the widget untouched.
    class Anchor {
    public:
        Anchor(QWidget* widget, bool showWithReference) : widget(widget), showWithReference(showWithReference) {}
        virtual ~Anchor() = default;
        virtual int kind() const = 0;

        // Turns null when the widget is destroyed, so an anchor may outlive its widget and is then
        // skipped.
        QPointer<QWidget> widget;
        // Makes each later pass over the anchors show the widget after placing it. addAnchor()
        // alone places without showing.
        bool showWithReference;
    };

    class EdgeAnchor : public Anchor {
    public:
        EdgeAnchor(QWidget* widget, bool show, int margin) : Anchor(widget, show), margin(margin) {}
        int margin;
    };

    // Two distances whose meaning depends on the kind. For the four corners the first is
    // horizontal and the second vertical.
    class CornerAnchor : public Anchor {
    public:
        CornerAnchor(QWidget* widget, bool show, int first, int second)
            : Anchor(widget, show), firstMargin(first), secondMargin(second)
        {
        }
        int firstMargin;
        int secondMargin;
    };

    // Here the first value is a shift from the centre, positive to the right or downwards, and the
    // second is the margin to the edge.
    class CenterAnchor : public CornerAnchor {
    public:
        using CornerAnchor::CornerAnchor;
    };

    // Sits at the top (y = 0), the margin away from the right edge.
    class RightAnchor : public EdgeAnchor {
    public:
        RightAnchor(QWidget* widget, bool show, int rightMargin) : EdgeAnchor(widget, show, rightMargin) {}
        int kind() const override { return 1; }
    };

    class TopLeftAnchor : public CornerAnchor {
    public:
        TopLeftAnchor(QWidget* widget, bool show, int leftMargin, int topMargin)
            : CornerAnchor(widget, show, leftMargin, topMargin)
        {
        }
        int kind() const override { return 4; }
    };

    class TopRightAnchor : public CornerAnchor {
    public:
        TopRightAnchor(QWidget* widget, bool show, int rightMargin, int topMargin)
            : CornerAnchor(widget, show, rightMargin, topMargin)
        {
        }
        int kind() const override { return 5; }
    };

    class BottomRightAnchor : public CornerAnchor {
    public:
        BottomRightAnchor(QWidget* widget, bool show, int rightMargin, int bottomMargin)
            : CornerAnchor(widget, show, rightMargin, bottomMargin)
        {
        }
        int kind() const override { return 6; }
    };

    class BottomLeftAnchor : public CornerAnchor {
    public:
        BottomLeftAnchor(QWidget* widget, bool show, int leftMargin, int bottomMargin)
            : CornerAnchor(widget, show, leftMargin, bottomMargin)
        {
        }
        int kind() const override { return 7; }
    };

    // Centred both ways. A widget larger than the reference gets a negative position: 140 in 100
    // starts at -20 and overhangs equally on both sides.
    class CenterInAnchor : public Anchor {
    public:
        CenterInAnchor(QWidget* widget, bool show) : Anchor(widget, show) {}
        int kind() const override { return 8; }
    };

    // The one kind that changes the widget's size: its width follows the reference, while its
    // height and y stay.
    class FillWidthAnchor : public Anchor {
    public:
        FillWidthAnchor(QWidget* widget, bool show, int leftMargin, int rightMargin)
            : Anchor(widget, show), leftMargin(leftMargin), rightMargin(rightMargin)
        {
        }
        int kind() const override { return 10; }
        int leftMargin;
        int rightMargin;
    };

    class BottomHorizontalCenterAnchor : public CenterAnchor {
    public:
        BottomHorizontalCenterAnchor(QWidget* widget, bool show, int horizontalOffset, int bottomMargin)
            : CenterAnchor(widget, show, horizontalOffset, bottomMargin)
        {
        }
        int kind() const override { return 13; }
    };

    class RightVerticalCenterAnchor : public CenterAnchor {
    public:
        RightVerticalCenterAnchor(QWidget* widget, bool show, int verticalOffset, int rightMargin)
            : CenterAnchor(widget, show, verticalOffset, rightMargin)
        {
        }
        int kind() const override { return 15; }
    };

    explicit WidgetAnchors(QWidget* reference);
    ~WidgetAnchors() override;

    QWidget* reference() const { return m_reference; }

    // Places the widget at once, then keeps the anchor.
    void addAnchor(std::unique_ptr<Anchor> anchor);
    // Keeps the anchor; the widget is placed by the reference's next event or updateAll().
    void appendAnchor(std::unique_ptr<Anchor> anchor);
    void removeAnchor(const QWidget* widget);
    void updateAll();
    // Takes an anchor whether or not it is kept here.
    void place(const Anchor& anchor);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void placeAndShowAll();

    // Also the parent of this object, which deletes it. With null, nothing is placed.
    QWidget* m_reference;
    // Widgets are placed and shown in the order in which their anchors were added.
    std::vector<std::unique_ptr<Anchor>> m_anchors;
};
