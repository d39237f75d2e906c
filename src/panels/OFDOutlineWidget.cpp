/*
 * Supplies the shared outline panel with the wording, object names and icon names of this kind of
 * outline; the behaviour itself is in OutlineTreeWidget.
 */
#include "panels/OFDOutlineWidget.h"

OFDOutlineWidget::OFDOutlineWidget(DocumentDetail* document, QWidget* parent)
    : OutlineTreeWidget(document, texts(), parent)
{
}

OFDOutlineWidget::~OFDOutlineWidget() = default;

OutlinePanelTexts OFDOutlineWidget::texts()
{
    OutlinePanelTexts t;
    t.title = tr("大纲");
    t.addButtonName = QStringLiteral("addOutlineBtn");
    t.newTitle = tr("新建大纲");
    t.setTargetQuestion = tr("设置当前页为大纲？");
    t.printNoTargetTip = tr("当前大纲节点目标为空") + QStringLiteral("!");
    t.deleteText = tr("删除大纲");
    t.renameText = tr("重命名大纲");
    t.addText = tr("添加大纲");
    t.addChildText = tr("添加子大纲");
    t.expandAllText = tr("展开所有大纲");
    t.collapseAllText = tr("收起所有大纲");
    t.addIconName = QStringLiteral("addOutlineAction");
    t.addChildIconName = QStringLiteral("addSubOutlineAction");
    // Turns on dragging in the shared panel, along with its filter on where drops come from.
    t.dragAndDrop = true;
    return t;
}
