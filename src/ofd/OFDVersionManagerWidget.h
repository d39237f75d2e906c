#pragma once

#include "panels/NavigateBarBase.h"

class QTableWidget;

// The side panel "版本管理器": the versions of the OFD document body the document shows. A
// double-click on a row makes that version current: the document is saved, then shows the
// version's document. Built on its first show.
class OFDVersionManagerWidget : public NavigatePanelFrame {
    Q_OBJECT
public:
    OFDVersionManagerWidget(DocumentDetail* document, QWidget* parent);
    ~OFDVersionManagerWidget() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Fits the columns to the table's visible width whenever it changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initWidget();
    void initTableWidget();
    void loadVersions();
    void activateVersion(int row);
    void followEditRight();
    void showActivation();

    bool m_initialised = false;
    // Made with the panel, filled on its first show.
    QTableWidget* m_table = nullptr;
    QMetaObject::Connection m_rightLink;
};
