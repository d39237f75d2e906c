#pragma once

#include "dialogs/SettingDialogBase.h"
#include "document/DocumentActions.h"

#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;

// "属性" of one open document: its description, the way it opens, a summary of its rights
// with the way to the security dialog and, for OFD, its custom metadata. The pages edit
// working copies; "应用" writes what differs from the document and marks it modified, unless the
// document's rights forbid editing.
class PropertiesSettingDialog : public SettingDialogBase {
    Q_OBJECT
public:
    PropertiesSettingDialog(DocumentDetail* document, QWidget* parent);
    ~PropertiesSettingDialog() override;

    // The magnification entry shown for an open action (null: none): 0 "默认", 1 "实际大小",
    // 2 to 4 the fit types, 5 to 18 the first percentage not below the zoom.
    static int magnificationIndex(const DocumentOpenAction* action);
    // The percentages of entries 5 to 18.
    static const QList<int>& magnificationPercentages();

protected:
    void apply() override;
    void initializeStackedWidget() override;

private:
    QWidget* createPage(int spacing);
    QWidget* createDescriptionPage();
    QWidget* createInitialViewPage();
    QWidget* createSecurityPage();
    QWidget* createCustomMetadataPage();
    QLabel* createFileLabel();
    QLabel* createLabel(const QString& text, Qt::Alignment alignment, const QSize& size);
    QLabel* createFieldLabel(const QString& text);
    QLabel* createValueLabel(const QString& text);
    QWidget* createLabelRow(QWidget* left, QWidget* right);
    QWidget* createWidgetRow(const QList<QWidget*>& widgets);
    QLineEdit* createLineEdit(const QString& prefix, const QString& text, const QString& placeholder,
                              std::function<void(const QString&)> onChange);
    void chooseMagnification(int index, int page);
    void modifyPermissions();

    bool mayEdit() const;
    void followEditRight();
    void fitValue(QLabel* field, QLabel* value);
    void refreshPermissionSummary();

    bool applyDescription(bool write);
    bool applyInitialView(bool write);
    bool applyCustomMetadata(bool write);

    QString m_title;
    QString m_subject;
    QString m_keywords;
    QString m_author;
    QString m_abstract;
    int m_pageMode = 1;
    int m_pageLayout = 1;
    DocumentOpenAction m_openAction;
    // Whether the user chose a magnification or page; a document without an open action
    // gets one only then.
    bool m_openActionEdited = false;
    QTableWidget* m_customTable = nullptr;
    // The values of the rights summary, in its row order.
    QList<QLabel*> m_permissionValues;
    // The boxes whose values "应用" writes, read-only while the document forbids editing.
    QList<QWidget*> m_editors;
    std::function<void()> m_updateCustomButtons;
};
