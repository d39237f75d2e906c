// The conversion settings: recognition, languages, Word layout priority, Excel single sheet.
#pragma once

#include "dialogs/SettingDialogBase.h"

#include <functional>

class QLabel;
class QListWidget;
class QVBoxLayout;

// Every opening shows the defaults; nothing is kept and the converters use fixed options.
class ExportSettingDialog : public SettingDialogBase {
    Q_OBJECT
public:
    ExportSettingDialog(DocumentDetail* document, QWidget* parent);
    ~ExportSettingDialog() override;

    // The language list of the last page built.
    QListWidget* languageList() const { return m_languageList; }

protected:
    void apply() override;
    void initializeStackedWidget() override;

private:
    QWidget* createPDF2WordWidget();
    QWidget* createPDF2ExcelWidget();
    QWidget* createPDF2PPTWidget();
    // A page of the dialog with its layout, the first spacing made.
    QWidget* createPage(QVBoxLayout** layout);
    void createOCRModuleWidget(QWidget* page, QVBoxLayout* layout);
    void createLangMoudleWidget(QWidget* page, QVBoxLayout* layout);
    QLabel* createRadioGroup(QWidget* parent, const QString& title, QVBoxLayout* layout, const QStringList& items,
                             const std::function<void(int)>& onClicked);

    QListWidget* m_languageList = nullptr;
};
