#pragma once

#include "panels/NavigateBarBase.h"

class OFDLayerModel;

// The layer panel of an OFD document: its pages as a tree, each page's layers with check boxes
// that show and hide them. Built on its first show.
class OFDLayerWidget : public NavigateBarTreeWidgetBase {
    Q_OBJECT
public:
    OFDLayerWidget(DocumentDetail* document, QWidget* parent);
    ~OFDLayerWidget() override;

    OFDLayerModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initWidget();
    void setModel(OFDLayerModel* model);

    bool m_built = false;
    OFDLayerModel* m_model = nullptr;
};
