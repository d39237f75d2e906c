// The print dialog: printer, copies, paper, pages and orientation on the left; contents,
// options and the print mode in the sliding middle column; the sheet preview on the right.
#pragma once

#include "dialogs/HorizontalDialog.h"
#include "print/PrintJob.h"
#include "print/PrintSettings.h"

#include <QPointer>
#include <QSharedPointer>
#include <QStyledItemDelegate>

class DocumentDetail;
class PrintPageNavigateWidget;
class PrintPreviewWidget;
class ProgressDialog;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;

// Popup rows 32 pixels high.
class PopupItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PrintMainDialog : public PrintHorizontalDialog {
    Q_OBJECT
public:
    PrintMainDialog(DocumentDetail* document, QWidget* parent);
    ~PrintMainDialog() override;

    // Whether the document may be printed at all.
    static bool mayPrint(DocumentDetail* document);
    // Runs the dialog for the document with pages preselected (1-based; none: all pages);
    // tells the user and shows nothing when the document may not be printed.
    static void run(DocumentDetail* document, const QList<int>& pages, QWidget* parent);
    // Range text of sorted page numbers: runs of neighbours as "a-b", joined with ",".
    static QString rangeText(QList<int> pages);

    void setPrintPages(QList<int> pages);
    void setGrayPrint(bool gray);
    PrintSettings::ColorMode colorMode() const;
    QSharedPointer<PrintSettings> settings() const { return m_settings; }
    PrintPreviewWidget* preview() const { return m_preview; }
    PrintPageNavigateWidget* navigator() const { return m_navigator; }
    // Whether a job of this dialog is still running.
    bool isPrinting() const { return m_runningJobs > 0; }

public slots:
    void startPrint();

signals:
    // A job of this dialog has ended.
    void printFinished(const PrintOutcome& outcome);

private:
    void buildLeft(QWidget* form);
    void buildMiddle(QWidget* form);
    void buildRight(QWidget* form);
    void initLeft();
    void initMiddle();
    void initRight();
    void updateModeData();
    void refreshPages();
    void updatePageRange(DocumentDetail* document);
    void applyPagesPerSheet(const QString& text);
    void onJobFinished(const PrintOutcome& outcome);

    QPointer<DocumentDetail> m_document;
    QSharedPointer<PrintSettings> m_settings;
    int m_modeIndex = 0;
    PrintSettings::SizeModeData m_sizeData;
    PrintSettings::PosterModeData m_posterData;
    PrintSettings::MultiPagesModeData m_multiData;
    int m_runningJobs = 0;

    QComboBox* m_printerBox = nullptr;
    QPushButton* m_printerSettingButton = nullptr;
    QSpinBox* m_copies = nullptr;
    QComboBox* m_paperBox = nullptr;
    QCheckBox* m_pdfPageSize = nullptr;
    QComboBox* m_rangeBox = nullptr;
    QLineEdit* m_rangeField = nullptr;
    QComboBox* m_subsetBox = nullptr;
    QButtonGroup* m_orientation = nullptr;
    QCheckBox* m_gray = nullptr;
    QPushButton* m_printButton = nullptr;
    QCheckBox* m_body = nullptr;
    QCheckBox* m_annotations = nullptr;
    QCheckBox* m_overlap = nullptr;
    QCheckBox* m_reverse = nullptr;
    QCheckBox* m_asImage = nullptr;
    QTabBar* m_modeTabs = nullptr;
    QStackedWidget* m_modePages = nullptr;
    QButtonGroup* m_sizeType = nullptr;
    QSpinBox* m_sizeRatio = nullptr;
    QSpinBox* m_tileScale = nullptr;
    QSpinBox* m_overlapWidth = nullptr;
    QCheckBox* m_cropMark = nullptr;
    QCheckBox* m_tag = nullptr;
    QComboBox* m_perSheet = nullptr;
    QSpinBox* m_columns = nullptr;
    QSpinBox* m_rows = nullptr;
    QComboBox* m_pageOrder = nullptr;
    QCheckBox* m_autoRotate = nullptr;
    QCheckBox* m_autoCentre = nullptr;
    QLabel* m_fileName = nullptr;
    PrintPreviewWidget* m_preview = nullptr;
    PrintPageNavigateWidget* m_navigator = nullptr;
};
