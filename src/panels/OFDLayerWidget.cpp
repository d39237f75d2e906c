/*
 * Fills the tree with an OFDLayerModel on the first show and replaces that model when the document
 * is reopened. showEvent runs initWidget once to wire the view; from then on, expanding an item
 * makes the current model load the layers of that item.
 */
#include "panels/OFDLayerWidget.h"

#include "document/DocumentDetail.h"
#include "panels/OFDLayerModel.h"

#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

OFDLayerWidget::OFDLayerWidget(DocumentDetail* document, QWidget* parent) : NavigateBarTreeWidgetBase(document, parent)
{
    setAttribute(Qt::WA_StyledBackground);
}

OFDLayerWidget::~OFDLayerWidget() = default;

void OFDLayerWidget::showEvent(QShowEvent* event)
{
    if (!m_built) {
        initWidget();
        m_built = true;
    }
    NavigateBarTreeWidgetBase::showEvent(event);
}

void OFDLayerWidget::initWidget()
{
    setTitle(tr("图层"));
    m_treeView->setWordWrap(true);
    m_treeView->header()->hide();
    m_mainLayout->addSpacing(10);
    m_mainLayout->addWidget(m_treeView, 1);
    setModel(new OFDLayerModel(m_document, this));
    connect(m_document, &DocumentDetail::documentReopened, this,
            [this] { setModel(new OFDLayerModel(m_document, this)); });
    connect(m_treeView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (m_model && index.model() == m_model)
            m_model->loadLayers(m_model->itemFromIndex(index), index.row());
    });
}

void OFDLayerWidget::setModel(OFDLayerModel* model)
{
    // The view is given the new model before the old one is deleted, so it does not point at a
    // deleted model in between.
    OFDLayerModel* previous = m_model;
    m_model = model;
    m_treeView->setModel(model);
    delete previous;
}
