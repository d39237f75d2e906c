#pragma once

#include "dialogs/VerticalDialog.h"
#include "document/WatermarkInfo.h"

#include <kestrum/watermarks.h>

#include <memory>

class ConfigViewWidget;
class DocumentDetail;
class PageNavigateWidget;
class QLabel;
class QToolButton;
class WatermarkCreate;
class WatermarkLibrary;
class WatermarkTypeDialog;
class WatermarkViewWidget;

// The watermark manager: in the add view the user's templates, to check and apply to the
// document; in the edit view the document's own watermarks, to edit or delete. One apply is one
// undo step.
class WatermarkViewDialog : public VerticalDialog {
    Q_OBJECT
public:
    enum WatermarkViewType { kAddWatermark = 1, kEditWatermark = 2 };

    explicit WatermarkViewDialog(QWidget* parent);
    ~WatermarkViewDialog() override;

    // Fills the view for the document; false when there is nothing to show (no document, or
    // the edit view of a document without watermarks, which is told in a tip box).
    bool prepare(WatermarkViewType type, DocumentDetail* document);
    void initDataAndExec(WatermarkViewType type, DocumentDetail* document);

    ConfigViewWidget* strip() const { return m_strip; }
    WatermarkViewWidget* preview() const { return m_preview; }
    QToolButton* applyButton() const { return m_applyButton; }

    void apply();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using WatermarkPtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark>;

    void onConfigBtnClicked(bool anyChecked, int id, bool checked);
    void onConfigAddBtnClicked();
    void onTypeSelected(int id);
    void onConfigBtnChicked(bool edit, const WatermarkInfo& info);
    void onConfigBtnChickedForUpdate(bool edit, const WatermarkInfo& info, int position);
    void onTemplateSaved(const WatermarkInfo& info, bool edit);
    void showEditDialog(const WatermarkInfo& info, bool edit, WatermarkPtr watermark, int position);
    bool confirmDelete();
    WatermarkPtr documentWatermark(int position) const;

    WatermarkViewType m_type = WatermarkViewType(0);
    WatermarkTypeDialog* m_typeDialog = nullptr;
    QLabel* m_title = nullptr;
    WatermarkViewWidget* m_preview = nullptr;
    PageNavigateWidget* m_navigator = nullptr;
    ConfigViewWidget* m_strip = nullptr;
    QToolButton* m_applyButton = nullptr;
    DocumentDetail* m_document = nullptr;
    std::shared_ptr<WatermarkCreate> m_create;
    std::unique_ptr<WatermarkLibrary> m_library;
};
