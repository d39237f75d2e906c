#pragma once

#include "document/DocumentPermission.h"
#include "widgets/MoveDialogBase.h"

#include <kestrum/security.h>

#include <QDateTime>

#include <functional>

class DocumentDetail;
class LineEdit;
class QButtonGroup;
class QCheckBox;
class QDateTimeEdit;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

// "安全": the open and permission passwords of the document, its six permissions and the period
// in which they hold. The switches and dates edit a copy; "应用" writes passwords, rights and
// dates, marks the document modified and closes, "取消" leaves the document as it was. A PDF's
// passwords and rights are only shown.
class SecuritySettingDialog : public MoveDialogBase {
    Q_OBJECT
public:
    SecuritySettingDialog(DocumentDetail* document, QWidget* parent);
    ~SecuritySettingDialog() override;

    // Builds the widgets from the document's state; once, before exec.
    void initUI();
    // The action of "应用".
    void commit();

    // Passwords typed for the document in this session (OFD only); empty when unknown.
    QString getUserPassword() const;
    QString getOwnerPassword() const;
    bool existOwnerPassword() const;
    // Whether the password authenticates as the document's owner (PDF and OFD).
    bool validateOwnerPassword(const QString& password);
    // When the document has a permission password, asks for it ("请输入权限密码") until it is
    // right; false when the user cancelled. Closing the prompt by its title bar submits it.
    bool askOwnerPassword();

private:
    using EncryptionPtr = nsKestrum::PdfAutoPtr<nsKestrum::IOFDEncryptionInfo>;
    using UserPtr = nsKestrum::PdfAutoPtr<nsKestrum::IOFDUserInfo>;

    EncryptionPtr findEncryption(const std::function<bool(const EncryptionPtr&)>& predicate) const;
    UserPtr findUser(const std::function<bool(const UserPtr&)>& predicate) const;
    QString typedPassword(bool owner) const;
    void writePassword(const EncryptionPtr& entry, QString* initial, const QString& typed, int owner);
    LineEdit* createPasswordEdit(const QString& name);
    QDateTimeEdit* createDateTimeEdit(const QString& name);
    void buildPdfSummary(QVBoxLayout* layout, QWidget* panel);
    void buildPermissions(QWidget* panel);
    void buildValidity(QWidget* panel);
    void buildEncryptionLevel(QWidget* panel);
    QString pdfEncryptionLevel() const;
    bool isPermissionEdited() const;
    void updateApplyButton();

    DocumentDetail* m_document;
    QCheckBox* m_openPasswordCheck = nullptr;
    QCheckBox* m_permissionPasswordCheck = nullptr;
    LineEdit* m_userPasswordEdit = nullptr;
    LineEdit* m_permissionPasswordEdit = nullptr;
    QRadioButton* m_longTermRadio = nullptr;
    QRadioButton* m_datedRadio = nullptr;
    QDateTimeEdit* m_startEdit = nullptr;
    QDateTimeEdit* m_endEdit = nullptr;
    QToolButton* m_applyButton = nullptr;
    QString m_initialUserPassword;
    QString m_initialOwnerPassword;
    // The rights and dates being edited, taken from the document's stored ones.
    DocumentPermission::Permissions m_permissions;
    QDateTime m_startDate;
    QDateTime m_endDate;
};
