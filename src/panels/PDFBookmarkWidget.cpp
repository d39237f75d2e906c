/*
 * Supplies the outline panel with its bookmark wording, object names and icons, and leaves the
 * tree, its model and its editing to the base class.
 */
#include "panels/PDFBookmarkWidget.h"

// texts() is static, so it can run here before the base part exists.
PDFBookmarkWidget::PDFBookmarkWidget(DocumentDetail* document, QWidget* parent)
    : OutlineTreeWidget(document, texts(), parent)
{
}

PDFBookmarkWidget::~PDFBookmarkWidget() = default;

OutlinePanelTexts PDFBookmarkWidget::texts()
{
    OutlinePanelTexts t;
    t.title = tr("书签");
    t.addButtonName = QStringLiteral("addBookmarkBtn");
    t.panelName = QStringLiteral("pdfBookmarkWidget");
    t.newTitle = tr("新建书签");
    t.noTargetTip = tr("该PDF书签目标为空！");
    t.setTargetQuestion = QStringLiteral("设置当前页为书签?");
    t.printNoTargetTip = tr("当前书签节点目标为空") + QStringLiteral("!");
    t.deleteText = tr("删除书签");
    t.renameText = tr("重命名书签");
    t.addText = tr("添加书签");
    t.addChildText = tr("添加子书签");
    t.expandAllText = tr("展开所有书签");
    t.collapseAllText = tr("收起所有书签");
    t.addIconName = QStringLiteral("addBookmarkAction");
    t.addChildIconName = QStringLiteral("addSubBookmarkAction");
    // dragAndDrop is not set and keeps its default, false.
    t.expandMenuItem = true;
    return t;
}
