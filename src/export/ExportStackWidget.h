// The export dialog's content: converting, converted and image-option pages.
#pragma once

#include "export/ExportInterface.h"

#include <QWidget>

class PhotoDpiComboBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class ToolButton;

class ExportStackWidget : public QWidget {
    Q_OBJECT
public:
    enum Page { ConvertingPage, ConvertedPage, ImageOptionsPage };

    explicit ExportStackWidget(QWidget* parent);
    ~ExportStackWidget() override;

    void setFileName(const QString& name);
    // What the export makes, named in the success text.
    void setExportType(ExportInterface::ExportType type);
    void setOutputFolder(const QString& folder);
    // The success text up to the folder: what was made and where it is.
    static QString successLead(ExportInterface::ExportType type);
    void setMaximum(int maximum);
    // Shows the value; the maximum shows the converted page.
    void setProgress(int value);
    // The converted page telling that the conversion failed, and why.
    void showFailure(const QString& reason);
    int dpi() const { return m_dpi; }
    void setCurrentPage(int page);
    int currentPage() const;

signals:
    void sigCancelConvert();
    void sigOpenConvertFile();
    void sigStartConvert();

public slots:
    void onCancelButtonClicked();
    void onOpenButtonClicked();
    void onStartButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* createConvertingPage();
    QWidget* createConvertedPage();
    QWidget* createImageOptionsPage();

    QStackedWidget* m_stackedWidget = nullptr;
    QLabel* m_dpiLabel = nullptr;
    PhotoDpiComboBox* m_dpiComboBox = nullptr;
    ToolButton* m_startButton = nullptr;
    QLabel* m_convertingTitle = nullptr;
    QLabel* m_convertingRate = nullptr;
    ToolButton* m_cancelButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_convertedTips = nullptr;
    QLabel* m_convertedLogo = nullptr;
    QLabel* m_convertedInfo = nullptr;
    ToolButton* m_openButton = nullptr;
    int m_maximum = 1000;
    QString m_fileName;
    QString m_outputFolder;
    int m_dpi = 96;
    ExportInterface::ExportType m_type = ExportInterface::Photo;
};
