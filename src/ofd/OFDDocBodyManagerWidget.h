#pragma once

#include "panels/NavigateBarBase.h"

#include <kestrum/docbody.h>

#include <QList>
#include <QMetaType>
#include <QStringList>

class QTableWidget;
class QTableWidgetItem;
class ToolButton;

using IOFDDocBodyPtr = nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>;
Q_DECLARE_METATYPE(IOFDDocBodyPtr)

// The side panel "多文档管理器": the document bodies of one OFD document's package with where
// each is shown and whether it has unsaved changes. Bodies are opened in tabs of their own,
// added from other OFD files and removed from the package. Built on its first show.
class OFDDocBodyManagerWidget : public NavigatePanelFrame {
    Q_OBJECT
public:
    OFDDocBodyManagerWidget(DocumentDetail* document, QWidget* parent);
    ~OFDDocBodyManagerWidget() override;

    // Asks, then takes the bodies out of the package and closes the tabs that show them; runs
    // after the current event.
    void deleteDocBodies(const QList<IOFDDocBodyPtr>& bodies);
    // Adds the bodies of the OFD files at paths to the package; a file that cannot be read is
    // reported with the reason and the others are still added.
    void importDocBodies(const QStringList& paths);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initWidget();
    void initTableWidget();
    void loadDocBodies();
    void showContextMenu();
    void addOFDFiles();
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>* importFile(nsKestrum::IOFDDocBodyManager* manager,
                                                                         const QString& path);
    void openDocBodies(const QList<IOFDDocBodyPtr>& bodies);
    QList<IOFDDocBodyPtr> docBodiesOfItems(const QList<QTableWidgetItem*>& items) const;
    void onDocBodyRemoved(const QString& id);
    // Sets the text of a column in the row of the body with this id.
    void setCellText(const QString& id, int column, const QString& text);
    void updateButtons();
    void followEditRight();

    bool m_initialised = false;
    // Made with the panel, filled on its first show.
    QTableWidget* m_table = nullptr;
    ToolButton* m_addButton = nullptr;
    ToolButton* m_deleteButton = nullptr;
    // The rows' links to their bodies' states, broken when the rows are read again.
    QList<QMetaObject::Connection> m_stateLinks;
    QMetaObject::Connection m_rightLink;
};
