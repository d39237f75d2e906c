#pragma once

#include "widgets/Menu.h"
#include "widgets/StampWidgets.h"

class QGridLayout;
class QVBoxLayout;

// The stamp picker under the comment ribbon's stamp button: the user's own stamps ("自定义",
// only when there are any), the twelve standard business stamps and the four dynamic stamps, as
// tiles in a scrolling panel. A tile click hides the menu and announces the tile's stamp.
// Built anew for every use.
class StampSelectMenu : public Menu {
    Q_OBJECT
public:
    explicit StampSelectMenu(QWidget* parent);
    ~StampSelectMenu() override;

    // Runs the menu with its top-left corner at the anchor's bottom-left corner, moved left as
    // far as keeping it clear of the screen's edge needs.
    void execBelow(QWidget* anchor);

signals:
    void stampSelected(IStampDataBase::Ptr ptr);

private:
    QGridLayout* addSection(QVBoxLayout* layout, const QString& heading, int rowHeight, int rows);
    void addTile(QGridLayout* grid, int index, StampWidgetBase* tile, const IStampDataBase::Ptr& data);
};
