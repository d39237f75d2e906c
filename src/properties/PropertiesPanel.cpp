#include "properties/PropertiesPanel.h"

#include "widgets/Layouts.h"
#include "widgets/WidgetAnchors.h"

#include <QLabel>
#include <QListWidget>
#include <QToolButton>

PropertiesPanel::PropertiesPanel(DocumentDetail* document, QWidget* parent) : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("PropertiesPanel"));
    setAttribute(Qt::WA_StyledBackground);
    m_sectionList = new QListWidget(this);
    m_sectionList->setSelectionMode(QAbstractItemView::NoSelection);
    auto* layout = new VBoxLayout(this, 0, 0);
    layout->addWidget(createHeaderWidget());
    layout->addWidget(m_sectionList);
}

PropertiesPanel::~PropertiesPanel() = default;

QWidget* PropertiesPanel::createHeaderWidget()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(50);
    auto* title = new QLabel(tr("属性"), header);
    title->setObjectName(QStringLiteral("title"));
    title->move(24, 20);
    m_closeButton = new QToolButton(header);
    m_closeButton->setObjectName(QStringLiteral("close"));
    auto* anchors = new WidgetAnchors(header);
    anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(m_closeButton, false, 10, 10));
    connect(m_closeButton, &QToolButton::clicked, this, &PropertiesPanel::signalClose);
    return header;
}

void PropertiesPanel::updatePanel(const std::shared_ptr<PageAnnotation>& annotation)
{
    m_sectionList->clear();
    if (!annotation)
        return;
    m_annotation = annotation;
}

PropertiesPanelController::PropertiesPanelController(PropertiesPanel* panel, QWidget* parent)
    : QPushButton(parent), m_panel(panel)
{
    setObjectName(QStringLiteral("PropertiesPanelController"));
    setCheckable(true);
    setChecked(false);
    if (m_panel) {
        m_panel->hide();
        connect(this, &QPushButton::toggled, m_panel, &QWidget::setVisible);
        connect(m_panel, &PropertiesPanel::signalClose, this, &QPushButton::click);
    }
}

PropertiesPanelController::~PropertiesPanelController() = default;
