#include "view/LeftItemWidget.h"

#include "document/DocumentDetail.h"
#include "tools/HandModeCursorHandler.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DisplayController.h"
#include "view/ViewResources.h"
#include "widgets/Layouts.h"
#include "widgets/StyledControls.h"
#include "window/WindowContext.h"

#include <QButtonGroup>

LeftItemWidget::LeftItemWidget(QWidget* parent, WindowContext* context) : QWidget(parent), m_context(context)
{
    initViewResources();
    setFixedSize(50, 200);
    initWidget();
    initConnections();
}

LeftItemWidget::~LeftItemWidget() = default;

void LeftItemWidget::initWidget()
{
    m_layout = new VBoxLayout(this, 0, 0);
    m_toolGroup = new QButtonGroup(this);
    m_toolGroup->setExclusive(true);

    const auto makeButton = [this](const QString& name, const QString& tip) {
        auto* button = new ToolButton(this);
        button->setObjectName(name);
        button->setToolTip(tip);
        button->setFixedSize(50, 40);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_layout->addWidget(button);
        return button;
    };
    m_handCursorButton = makeButton(QStringLiteral("HandCursorButton"), tr("拖拽鼠标移动页面"));
    m_handCursorButton->setCheckable(true);
    m_toolGroup->addButton(m_handCursorButton, 0);
    m_arrowCursorButton = makeButton(QStringLiteral("ArrowCursorButton"), tr("使用鼠标选择文本和图像"));
    m_arrowCursorButton->setCheckable(true);
    m_toolGroup->addButton(m_arrowCursorButton, 1);
    connect(m_toolGroup, &QButtonGroup::idClicked, this, &LeftItemWidget::switchTool);

    m_zoomOutButton = makeButton(QStringLiteral("ZoomOutButton"), tr("缩小"));
    connect(m_zoomOutButton, &QToolButton::clicked, this, &LeftItemWidget::onZoomOut);
    m_zoomInButton = makeButton(QStringLiteral("ZoomInButton"), tr("放大"));
    connect(m_zoomInButton, &QToolButton::clicked, this, &LeftItemWidget::onZoomIn);
    m_animationButton = makeButton(QStringLiteral("AnimationButton"), tr("显示在文件中"));
    connect(m_animationButton, &QToolButton::clicked, this, &LeftItemWidget::sigAnimationStart);
}

void LeftItemWidget::initConnections()
{
    if (DocumentDetail* document = activeDocument())
        bindDocument(document);
    else
        setEnabled(false);
    if (!m_context)
        return;
    connect(m_context, &WindowContext::activeDocumentChanged, this, [this](DocumentDetail* detail) {
        if (detail) {
            setEnabled(true);
            bindDocument(detail);
        } else {
            setEnabled(false);
        }
    });
}

void LeftItemWidget::bindDocument(DocumentDetail* document)
{
    disconnect(m_cursorHandlerConnection);
    onHandleModeChanged(document->cursorHandler());
    m_cursorHandlerConnection =
        connect(document, &DocumentDetail::cursorHandlerChanged, this, &LeftItemWidget::onHandleModeChanged);
}

DocumentDetail* LeftItemWidget::activeDocument() const
{
    return m_context ? m_context->activeDocument() : nullptr;
}

void LeftItemWidget::switchTool(int id)
{
    if (QAbstractButton* button = m_toolGroup->button(id))
        button->setChecked(true);
    DocumentDetail* document = activeDocument();
    if (!document)
        return;
    if (id == 0)
        document->setCursorHandler(CursorHandler::Ptr(new HandModeCursorHandler(document->view())));
    else
        document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(document->view())));
}

void LeftItemWidget::onZoomIn()
{
    if (DocumentDetail* document = activeDocument())
        document->displayController()->zoomIn();
}

void LeftItemWidget::onZoomOut()
{
    if (DocumentDetail* document = activeDocument())
        document->displayController()->zoomOut();
}

void LeftItemWidget::onHandleModeChanged(CursorHandler::Ptr handler)
{
    if (!handler)
        return;
    if (handler->kind() == CursorHandler::HandKind)
        m_handCursorButton->setChecked(true);
    else if (handler->kind() == CursorHandler::SelectKind)
        m_arrowCursorButton->setChecked(true);
}
