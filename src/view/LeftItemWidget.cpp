/*
 * Builds a column of five buttons and ties them to the view actions inherited from ViewToolStrip.
 * The constructor creates the buttons in initWidget before it calls followActiveDocument, so they
 * exist once a document is followed. Clicks on the two checkable tools reach switchTool through
 * the group's ids, while the last button only raises sigAnimationStart.
 */
#include "view/LeftItemWidget.h"

#include "view/ViewResources.h"
#include "widgets/Layouts.h"
#include "widgets/StyledControls.h"

#include <QButtonGroup>

LeftItemWidget::LeftItemWidget(QWidget* parent, DocumentWindow* context) : ViewToolStrip(parent, context)
{
    initViewResources();
    // Five buttons of 50 by 40 fill this height exactly, so another button needs a taller strip
    // here and in LeftToolBars.
    setFixedSize(50, 200);
    initWidget();
    followActiveDocument();
}

LeftItemWidget::~LeftItemWidget() = default;

void LeftItemWidget::initWidget()
{
    m_layout = new VBoxLayout(this, 0, 0);
    m_toolGroup = new QButtonGroup(this);
    m_toolGroup->setExclusive(true);

    const auto makeButton = [this](const QString& name, const QString& tip) {
        ToolButton* button = makeIconToolButton(this, name, tip, QSize(50, 40));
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
    connect(m_zoomOutButton, &QToolButton::clicked, this, &LeftItemWidget::zoomOut);
    m_zoomInButton = makeButton(QStringLiteral("ZoomInButton"), tr("放大"));
    connect(m_zoomInButton, &QToolButton::clicked, this, &LeftItemWidget::zoomIn);
    m_animationButton = makeButton(QStringLiteral("AnimationButton"), tr("显示在文件中"));
    connect(m_animationButton, &QToolButton::clicked, this, &LeftItemWidget::sigAnimationStart);
}

void LeftItemWidget::switchTool(int id)
{
    // After a click the group has already checked the button; this matters for calls made from
    // code. An id without a button changes no check mark, and any id but 0 turns the hand tool
    // off.
    if (QAbstractButton* button = m_toolGroup->button(id))
        button->setChecked(true);
    useHandTool(id == 0);
}
