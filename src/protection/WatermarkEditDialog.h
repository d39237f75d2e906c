#pragma once

#include "dialogs/HorizontalDialog.h"
#include "document/WatermarkInfo.h"

#include <kestrum/watermarks.h>

#include <memory>

class ColorBox;
class DelTailZeroDoubleSpinBox;
class PageNavigateWidget;
class PageRangeWidget;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabBar;
class QTextEdit;
class QToolButton;
class WatermarkCreate;
class WatermarkViewWidget;

// Creates or edits one watermark description beside a live preview of the current page. It
// touches no document: "保存" hands the description back through addInfo.
class WatermarkEditDialog : public HorizontalDialog {
    Q_OBJECT
public:
    WatermarkEditDialog(std::shared_ptr<WatermarkCreate> create, QWidget* parent);
    ~WatermarkEditDialog() override;

    void setUpdateWatermark(nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark> watermark);
    // Fills the dialog from info, then runs it modally.
    void initDataAndExec(const WatermarkInfo& info, bool edit, int currentPage, int pageCount);
    // Fills the dialog from info without running it.
    void loadInfo(const WatermarkInfo& info, bool edit, int currentPage, int pageCount);

    // Takes a chosen picture file; a file that is unreadable, no picture or too large is refused
    // with a message and the description keeps its picture.
    bool setImageFile(const QString& path);
    // Why a picture file cannot be a watermark; empty when it can.
    static QString pictureProblem(const QString& path);

    const WatermarkInfo& info() const { return m_info; }
    WatermarkViewWidget* preview() const { return m_preview; }

signals:
    void addInfo(WatermarkInfo info, bool edit);

private:
    void initUI();
    void initData();
    void initConnect();
    void placeKindRows(const QString& kind);
    void fillKindRows(const QString& kind);
    void fillCommon(int currentPage, int pageCount);
    void refresh();
    void setRelative(bool relative);
    void chooseImage();
    // Runs change unless the dialog is filling its controls, then refreshes the preview.
    void edit(const std::function<void()>& change);

    WatermarkInfo m_info;
    bool m_edit = false;
    bool m_loading = false;
    int m_pageCount = 0;
    std::shared_ptr<WatermarkCreate> m_create;

    QLabel* m_title = nullptr;
    QLabel* m_textLabel = nullptr;
    QTextEdit* m_textEdit = nullptr;
    QLabel* m_fontLabel = nullptr;
    QComboBox* m_fontCombo = nullptr;
    QComboBox* m_sizeCombo = nullptr;
    ColorBox* m_colorBox = nullptr;
    QToolButton* m_boldButton = nullptr;
    QToolButton* m_italicButton = nullptr;
    QToolButton* m_underlineButton = nullptr;
    QLabel* m_imageLabel = nullptr;
    QLabel* m_pdfLabel = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QToolButton* m_fileButton = nullptr;
    QLabel* m_pageLabel = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QRadioButton* m_absoluteRadio = nullptr;
    DelTailZeroDoubleSpinBox* m_absoluteBox = nullptr;
    QRadioButton* m_relativeRadio = nullptr;
    DelTailZeroDoubleSpinBox* m_relativeBox = nullptr;
    QLabel* m_positionLabel = nullptr;
    QWidget* m_positionGrid = nullptr;
    QButtonGroup* m_positionGroup = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QToolButton* m_saveButton = nullptr;

    QTabBar* m_tabBar = nullptr;
    QButtonGroup* m_rotationGroup = nullptr;
    DelTailZeroDoubleSpinBox* m_rotationBox = nullptr;
    QSlider* m_opacitySlider = nullptr;
    DelTailZeroDoubleSpinBox* m_opacityBox = nullptr;
    DelTailZeroDoubleSpinBox* m_verticalBox = nullptr;
    DelTailZeroDoubleSpinBox* m_horizontalBox = nullptr;
    QRadioButton* m_aboveRadio = nullptr;
    QRadioButton* m_behindRadio = nullptr;
    PageRangeWidget* m_pageRange = nullptr;

    WatermarkViewWidget* m_preview = nullptr;
    PageNavigateWidget* m_navigator = nullptr;
};
