// The watermark manager reached through the ribbon's 编辑 → 水印 menu, for window tests.
#pragma once

#include "WindowTestSupport.h"
#include "../widgets/WidgetTestSupport.h"

#include "dialogs/StandardMessageBox.h"
#include "document/WatermarkInfo.h"
#include "protection/ConfigViewBtn.h"
#include "protection/ConfigViewWidget.h"
#include "protection/WatermarkLibrary.h"
#include "protection/WatermarkViewDialog.h"
#include "window/EditToolBar.h"
#include "window/MainWindow.h"
#include "window/MenuBar.h"
#include "window/MiddleMenuBar.h"
#include "window/ToolBars.h"

#include <QButtonGroup>
#include <QMenu>
#include <QToolButton>

#include <functional>

namespace windowtest {

// Runs the watermark menu entry (0 add, 1 edit) with the manager answered by answer; false when
// the manager did not show.
inline bool runWatermarkEntry(MainWindow* window, int entry, const std::function<void(WatermarkViewDialog*)>& answer)
{
    window->showMainWidget();
    // Ctrl+F1 of an earlier case may have folded the ribbon away.
    window->toolBars()->show();
    window->menuBar()->middleMenuBar()->buttonGroup()->button(EditRole)->click();
    EditToolBar* edit = window->toolBars()->editToolBar();
    if (!edit || !edit->isBuilt())
        return false;
    bool shown = false;
    whenModalShown<WatermarkViewDialog>([&](WatermarkViewDialog* dialog) {
        shown = true;
        answer(dialog);
    }, 20000);
    edit->watermarkButton()->menu()->actions().at(entry)->trigger();
    return shown;
}

// The watermark library holding one text template, "样本".
inline void sampleWatermarkLibrary()
{
    QFile::remove(WatermarkLibrary::defaultPath());
    WatermarkLibrary library;
    library.load();
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[WatermarkInfo::Text] = QStringLiteral("样本");
    library.append(info);
}

// In the manager: applies the first template.
inline void applyFirstTemplate(WatermarkViewDialog* dialog)
{
    dialog->strip()->buttons().first()->click();
    dialog->applyButton()->click();
}

// In the manager: deletes the first watermark, answering 是 to the question, and applies.
inline void deleteFirstWatermark(WatermarkViewDialog* dialog)
{
    ButtonPresser<StandardMessageBox> yes(QStringLiteral("是"));
    dialog->strip()->buttons().first()->findChild<QToolButton*>(QStringLiteral("WatermarkViewDeleteBtn"))->click();
    dialog->applyButton()->click();
}

} // namespace windowtest
