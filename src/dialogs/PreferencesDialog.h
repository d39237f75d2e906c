#pragma once

#include "app/AppPreference.h"
#include "dialogs/SettingDialogBase.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;

// The user's preferences in three tabs: general (recent files, default layout and zoom, measure
// unit), new blank documents, and the shortcut table. The controls change pending values only;
// "应用" writes them all to AppPreference.
class PreferencesDialog : public SettingDialogBase {
    Q_OBJECT
public:
    PreferencesDialog(DocumentDetail* document, QWidget* parent);
    ~PreferencesDialog() override;

    // Texts of the page-size list: "A4 21.0 x 29.7 cm" in the stored unit.
    static QString pageSizeText(const QString& name, const QPageSize& size, AppPreference::MeasureUnit unit);

protected:
    void initializeStackedWidget() override;
    void apply() override;

private:
    QWidget* createGeneralPage();
    QWidget* createBlankFilePage();
    QWidget* createShortcutPage();
    QWidget* createPage();
    QLabel* createLabel(const QString& text, const QSize& size = QSize(170, 28));
    void selectScale();
    void showPageSize(const QPageSize& size);
    void takeCustomPageSize();

    int m_maxFileHistoryCount = 20;
    int m_pageLayout = 3;
    int m_scaleMode = AppPreference::XYZ;
    float m_scale = 1.0f;
    int m_measureUnit = int(AppPreference::MeasureUnit::Centimetre);
    BlankFileSetting m_blankFile;
    // The blank-document page shows sizes in the unit stored when it opened.
    AppPreference::MeasureUnit m_shownUnit = AppPreference::MeasureUnit::Centimetre;

    QComboBox* m_scaleBox = nullptr;
    QDoubleSpinBox* m_widthBox = nullptr;
    QDoubleSpinBox* m_heightBox = nullptr;
};
