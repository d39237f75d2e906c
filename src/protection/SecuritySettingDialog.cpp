/*
 * Shows the passwords, rights and validity period of an open document and, for OFD, writes back
 * what the user changes. initUI builds the page: a PDF gets the read-only summary, an OFD gets
 * fields whose signals feed the working copies (m_permissions, m_startDate, m_endDate) and then
 * updateApplyButton. The document stays untouched until commit, which checks the dates, writes the
 * passwords to the engine, then the rights, and closes the dialog. The password queries at the top
 * need none of these widgets; askOwnerPassword builds on them to prompt until the password is
 * right or the user cancels.
 */
#include "protection/SecuritySettingDialog.h"

#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/StyledControls.h"
#include "widgets/TextInputDialog.h"
#include "widgets/WidgetAnchors.h"

#include <kestrum/document.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using nsKestrum::IOFDEncryptionInfo;
using nsKestrum::IOFDSecurity;
using nsKestrum::IOFDUserInfo;
using nsKestrum::IPDFByteString;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::IPDFSecurity;
using nsKestrum::PdfAutoPtr;

namespace {

// The eye button carries one of these object names at a time, so a style sheet can tell the two
// states apart.
const char* const kVisibilityOff = "PasswordVisibilityOffBtn";
const char* const kVisibilityOn = "PasswordVisibilityOnBtn";

// An eye, struck through while the password is hidden.
QIcon eyeIcon(bool shown)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x66, 0x66, 0x66), 1.6));
    QPainterPath eye;
    // Two mirrored curves between the corners (7, 16) and (25, 16). A quadratic curve reaches only
    // halfway to its control point, so the controls at y 6 and 26 put the lids at y 11 and 21.
    eye.moveTo(7, 16);
    eye.quadTo(16, 6, 25, 16);
    eye.quadTo(16, 26, 7, 16);
    painter.drawPath(eye);
    painter.setBrush(QColor(0x66, 0x66, 0x66));
    painter.drawEllipse(QPointF(16, 16), 2.6, 2.6);
    if (!shown)
        painter.drawLine(QPointF(9, 24), QPointF(23, 8));
    // Ended before the pixmap is handed to the icon, so that nothing is still painting on it when
    // it is copied.
    painter.end();
    return QIcon(pixmap);
}

// The trailing stretch keeps a fixed-width field at the left, after an indent of 2. The row has no
// parent yet; the layout it is added to takes ownership.
QHBoxLayout* fieldRow(QWidget* field)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(2);
    row->addWidget(field);
    row->addStretch();
    return row;
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// Byte strings passed to the engine: the user name and passwords as UTF-8.
PdfAutoPtr<IPDFByteString> engineBytes(const QByteArray& bytes)
{
    // The bytes are decoded to text again on the way, so input that is not valid UTF-8 would
    // arrive altered.
    return PdfAutoPtr<IPDFByteString>(toPdfByteString(QString::fromUtf8(bytes)));
}

// The same name goes with a password when it is added, changed and checked, so
// validateOwnerPassword looks under the name that writePassword used.
PdfAutoPtr<IPDFByteString> userName()
{
    return engineBytes(DocumentDetail::ofdDecryptionUserName());
}

} // namespace

SecuritySettingDialog::SecuritySettingDialog(DocumentDetail* document, QWidget* parent)
    : MoveDialogBase(parent, 32), m_document(document)
{
}

SecuritySettingDialog::~SecuritySettingDialog() = default;

// Returns the first encryption entry the predicate accepts, or null. A missing document, security
// object or list simply leaves the iterator null, so callers need not tell these cases from "no
// match". The walk stops at the first accepted entry, which findUser relies on.
SecuritySettingDialog::EncryptionPtr
SecuritySettingDialog::findEncryption(const std::function<bool(const EncryptionPtr&)>& predicate) const
{
    const PdfAutoPtr<nsKestrum::IPDFDocument> document = m_document ? m_document->pdfDocument() : nullptr;
    const PdfAutoPtr<IOFDSecurity> security(document ? document->GetOfdSecurity() : nullptr);
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDEncryptionInfo*>> entries(security ? security->GetEncryptions()
                                                                                     : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDEncryptionInfo*>> it(entries ? entries->Begin() : nullptr);
    // MoveNext comes before the first Current: the iterator has to be advanced once to reach the
    // first entry.
    while (it && it->MoveNext()) {
        EncryptionPtr entry(it->Current());
        if (entry && predicate(entry))
            return entry;
    }
    return nullptr;
}

// Searches the users of all entries by running inside findEncryption's predicate. Returning true
// there ends the outer walk too, and the match travels out through the captured `found`, because
// findEncryption itself can only hand back the entry.
SecuritySettingDialog::UserPtr SecuritySettingDialog::findUser(const std::function<bool(const UserPtr&)>& predicate) const
{
    UserPtr found;
    findEncryption([&](const EncryptionPtr& entry) {
        const PdfAutoPtr<IPDFReadOnlyCollection<IOFDUserInfo*>> users(entry->GetUserInfos());
        const PdfAutoPtr<IPDFIterator<IOFDUserInfo*>> it(users ? users->Begin() : nullptr);
        while (it && it->MoveNext()) {
            UserPtr user(it->Current());
            if (user && predicate(user)) {
                found = user;
                return true;
            }
        }
        return false;
    });
    return found;
}

// The password of the first user whose owner flag matches. An empty result stands for a PDF, for
// no such user and for an empty password alike; initUI reads it as "no password set".
QString SecuritySettingDialog::typedPassword(bool owner) const
{
    if (!m_document || !m_document->isOfd())
        return QString();
    const UserPtr user = findUser([owner](const UserPtr& candidate) { return candidate->IsOwner() == owner; });
    return user ? toQString(PdfAutoPtr<IPDFByteString>(user->GetPassword())) : QString();
}

QString SecuritySettingDialog::getUserPassword() const
{
    return typedPassword(false);
}

QString SecuritySettingDialog::getOwnerPassword() const
{
    return typedPassword(true);
}

// OFD lists its users, so an owner among them answers the question. A PDF has no such list here
// and is probed with CheckPassword instead.
bool SecuritySettingDialog::existOwnerPassword() const
{
    if (!m_document)
        return false;
    if (m_document->isOfd())
        return bool(findUser([](const UserPtr& user) { return user->IsOwner(); }));
    const PdfAutoPtr<nsKestrum::IPDFDocument> document = m_document->pdfDocument();
    const PdfAutoPtr<IPDFSecurity> security(document ? document->GetPdfSecurity() : nullptr);
    // If the check succeeds without any password, there is none to ask for; only a failing check
    // means that an owner password exists. No security object counts as no password.
    return security && !security->CheckPassword(nullptr, nullptr, false);
}

// A PDF has a single security object to check against, while an OFD may hold several encryption
// entries, and the password is right as soon as one of them accepts it.
bool SecuritySettingDialog::validateOwnerPassword(const QString& password)
{
    if (!m_document)
        return false;
    if (!m_document->isOfd()) {
        const PdfAutoPtr<nsKestrum::IPDFDocument> document = m_document->pdfDocument();
        const PdfAutoPtr<IPDFSecurity> security(document ? document->GetPdfSecurity() : nullptr);
        return security && security->CheckPassword(engineBytes(utf8(password)).get(), nullptr, false);
    }
    // Decrypt serves as the test and runs on one entry after another until it succeeds. Without
    // entries the result is false.
    return bool(findEncryption([&](const EncryptionPtr& entry) {
        return entry->Decrypt(userName().get(), engineBytes(utf8(password)).get(), 1);
    }));
}

// Returns true without a prompt when existOwnerPassword finds nothing to ask for. Otherwise the
// same prompt is shown again after each wrong password, and only a right one gives true;
// cancelling gives false.
bool SecuritySettingDialog::askOwnerPassword()
{
    if (!existOwnerPassword())
        return true;
    // Goes with this dialog, which goes with the window.
    Modal<TextInputDialog> prompt(tr("请输入权限密码"), nullptr);
    prompt.endWith(this);
    prompt->lineEdit()->setEchoMode(QLineEdit::Password);
    for (;;) {
        const int answer = prompt->exec();
        // exec runs its own event loop, in which this dialog and the prompt with it can go away.
        // The prompt is therefore tested for null before anything else is used, and the method
        // leaves without touching a member.
        if (!prompt || answer == DialogBase::Cancel)
            return false;
        if (validateOwnerPassword(prompt->text()))
            return true;
        prompt->showError(QStringLiteral("该文档有权限密码，请输入权限密码"));
        prompt->lineEdit()->clear();
    }
}

// A password field with an eye button at its right end that switches between hidden and plain
// text. The field starts hidden, matching the struck-through icon and the "off" object name.
LineEdit* SecuritySettingDialog::createPasswordEdit(const QString& name)
{
    auto* edit = new LineEdit(this);
    edit->setObjectName(name);
    edit->setFixedSize(437, 32);
    edit->setEchoMode(QLineEdit::Password);

    auto* eye = new QToolButton(edit);
    eye->setFixedSize(32, 32);
    eye->setObjectName(QLatin1String(kVisibilityOff));
    eye->setIcon(eyeIcon(false));
    eye->setIconSize(QSize(24, 24));
    eye->setAutoRaise(true);
    // A child widget without a cursor of its own shows its parent's, which would be the text beam
    // of the line edit.
    eye->setCursor(Qt::ArrowCursor);
    auto* anchors = new WidgetAnchors(edit);
    anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(eye, true, 0, 0));
    connect(eye, &QToolButton::clicked, edit, [edit, eye] {
        // The echo mode itself is the state, so no separate flag can disagree with what the field
        // shows. Hidden now means show next, and the name and icon follow that new value.
        const bool show = edit->echoMode() == QLineEdit::Password;
        edit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
        eye->setObjectName(QLatin1String(show ? kVisibilityOn : kVisibilityOff));
        eye->setIcon(eyeIcon(show));
        // Style rules that select by object name are matched when a widget is polished. Without
        // this pair the button would keep the look of its former name.
        eye->style()->unpolish(eye);
        eye->style()->polish(eye);
    });
    return edit;
}

QDateTimeEdit* SecuritySettingDialog::createDateTimeEdit(const QString& name)
{
    auto* edit = new QDateTimeEdit(this);
    edit->setObjectName(name);
    // Wide enough for the whole "yyyy年MM月dd日 hh:mm:ss".
    edit->setFixedSize(240, 32);
    edit->setDisplayFormat(QStringLiteral("yyyy年MM月dd日 hh:mm:ss"));
    return edit;
}

// m_document must be set before this runs. Fields are filled before their signals are connected,
// so building the page does not count as an edit, and the working copies are loaded before the
// sections that display them.
void SecuritySettingDialog::initUI()
{
    setFixedSize(540, 620);
    setTitle(tr("安全"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(40, 60, 2, 2);

    auto* anchors = new WidgetAnchors(this);
    auto* cancel = new QToolButton(this);
    cancel->setText(tr("取消"));
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    // Cancelling needs no rollback: edits live in the widgets and the working copies until commit
    // writes them.
    connect(cancel, &QToolButton::clicked, this, &QWidget::close);
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(cancel, true, 130, 16));

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("securityContentPanel"));
    panel->setFixedHeight(380);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(6);

    // The PDF page ends here, without password fields or an apply button; updateApplyButton allows
    // for that.
    if (!m_document->isOfd()) {
        buildPdfSummary(layout, panel);
        return;
    }

    m_applyButton = new QToolButton(this);
    m_applyButton->setText(tr("应用"));
    m_applyButton->setObjectName(QStringLiteral("applyBtn"));
    connect(m_applyButton, &QToolButton::clicked, this, &SecuritySettingDialog::commit);
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(m_applyButton, true, 32, 16));

    m_openPasswordCheck = new QCheckBox(tr("打开密码"), this);
    layout->addWidget(m_openPasswordCheck);
    // Kept for two uses: updateApplyButton compares the field with it, and writePassword passes it
    // to the engine as the old password. The same holds for m_initialOwnerPassword.
    m_initialUserPassword = getUserPassword();
    m_openPasswordCheck->setChecked(!m_initialUserPassword.isEmpty());
    m_userPasswordEdit = createPasswordEdit(QStringLiteral("userPasswordEdit_"));
    m_userPasswordEdit->setEnabled(m_openPasswordCheck->isChecked());
    m_userPasswordEdit->setText(m_initialUserPassword);
    layout->addLayout(fieldRow(m_userPasswordEdit));
    layout->addSpacing(15);

    m_permissionPasswordCheck = new QCheckBox(tr("权限密码"), this);
    layout->addWidget(m_permissionPasswordCheck);
    m_initialOwnerPassword = getOwnerPassword();
    m_permissionPasswordCheck->setChecked(!m_initialOwnerPassword.isEmpty());
    // The panel holds the permission password, the rights, the dates and the level, so all of them
    // can be edited only while the box is checked.
    panel->setEnabled(m_permissionPasswordCheck->isChecked());
    m_permissionPasswordEdit = createPasswordEdit(QStringLiteral("permissionPasswordInput"));
    m_permissionPasswordEdit->setText(m_initialOwnerPassword);
    panelLayout->addLayout(fieldRow(m_permissionPasswordEdit));
    panelLayout->addSpacing(15);

    // Unchecking empties the field, and an empty text in place of a known password is what makes
    // writePassword remove that user on commit.
    connect(m_openPasswordCheck, &QCheckBox::stateChanged, this, [this](int state) {
        if (state != Qt::Checked)
            m_userPasswordEdit->clear();
        m_userPasswordEdit->setEnabled(state == Qt::Checked);
        updateApplyButton();
    });
    connect(m_permissionPasswordCheck, &QCheckBox::stateChanged, this, [this, panel](int state) {
        if (state != Qt::Checked)
            m_permissionPasswordEdit->clear();
        panel->setEnabled(state != Qt::Unchecked);
        updateApplyButton();
    });
    connect(m_userPasswordEdit, &QLineEdit::textChanged, this, &SecuritySettingDialog::updateApplyButton);
    connect(m_permissionPasswordEdit, &QLineEdit::textChanged, this, &SecuritySettingDialog::updateApplyButton);

    // The sections read their starting state from these copies, so the copies come first. Without
    // a permission object the sections are left out, and commit returns without writing.
    if (DocumentPermission* permission = m_document->permission()) {
        m_permissions = permission->storedPermissions();
        m_startDate = permission->startDate();
        m_endDate = permission->endDate();
        buildPermissions(panel);
        buildValidity(panel);
        buildEncryptionLevel(panel);
    }
    panelLayout->addStretch();
    layout->addWidget(panel);
    layout->addStretch();
    // No signal has set the button's state so far. It starts disabled unless the permission object
    // already reports a change.
    updateApplyButton();
}

// A PDF's passwords and rights as they are: nothing here writes them, so nothing can be typed
// or switched, and there is no "应用".
void SecuritySettingDialog::buildPdfSummary(QVBoxLayout* layout, QWidget* panel)
{
    auto* note = new QLabel(tr("PDF文档的密码和权限不能在此处更改。"), this);
    note->setObjectName(QStringLiteral("pdfSecurityNote"));
    layout->addWidget(note);
    layout->addSpacing(5);
    m_openPasswordCheck = new QCheckBox(tr("打开密码"), this);
    // The password itself is not at hand for a PDF, so the box tells whether this session needed
    // one to open the file. Without a session it stays off.
    m_openPasswordCheck->setChecked(m_document->session() && m_document->session()->openedWithPassword());
    m_openPasswordCheck->setEnabled(false);
    layout->addWidget(m_openPasswordCheck);
    layout->addSpacing(15);
    m_permissionPasswordCheck = new QCheckBox(tr("权限密码"), this);
    m_permissionPasswordCheck->setChecked(existOwnerPassword());
    m_permissionPasswordCheck->setEnabled(false);
    layout->addWidget(m_permissionPasswordCheck);
    if (DocumentPermission* permission = m_document->permission()) {
        m_permissions = permission->storedPermissions();
        buildPermissions(panel);
        buildEncryptionLevel(panel);
        // Runs after both builders, since it switches off the radio buttons that exist at this
        // point, the rights as well as the level.
        for (QRadioButton* button : findChildren<QRadioButton*>())
            button->setEnabled(false);
    }
    // The cast holds because initUI gives the panel a QVBoxLayout; the other builders depend on
    // the same.
    static_cast<QVBoxLayout*>(panel->layout())->addStretch();
    layout->addWidget(panel);
    layout->addStretch();
}

void SecuritySettingDialog::buildPermissions(QWidget* panel)
{
    struct Switch {
        const char* text;
        int id;
        DocumentPermission::Permission flag;
        int row;
        int column;
    };
    // One table ties each button to its flag and its place in the grid. The ids do not follow the
    // grid order, so a button must be looked up by id and not by position. Being static, the table
    // outlives this method and the toggle handler can use it without capturing it.
    static const Switch kSwitches[] = {
        {QT_TR_NOOP("打印权限"), 2, DocumentPermission::kPrint, 0, 0},
        {QT_TR_NOOP("导出权限"), 1, DocumentPermission::kExport, 0, 1},
        {QT_TR_NOOP("编辑文档"), 0, DocumentPermission::kEdit, 0, 2},
        {QT_TR_NOOP("添加注释"), 3, DocumentPermission::kAnnot, 1, 0},
        {QT_TR_NOOP("添加签章"), 4, DocumentPermission::kSignature, 1, 1},
        {QT_TR_NOOP("添加水印"), 5, DocumentPermission::kWatermark, 1, 2},
    };
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(this);
    // Rights are independent switches. Both the group's exclusiveness and the radio buttons' own
    // are turned off, so that switching one right on does not switch another off.
    group->setExclusive(false);
    for (const Switch& entry : kSwitches) {
        // QT_TR_NOOP only marks the texts of the table for translation; the lookup happens here.
        auto* button = new QRadioButton(tr(entry.text), this);
        button->setAutoExclusive(false);
        grid->addWidget(button, entry.row, entry.column);
        group->addButton(button, entry.id);
        button->setChecked(m_permissions.testFlag(entry.flag));
    }
    // Toggling id 2, for example, sets or clears only kPrint in m_permissions. The connection is
    // made after the buttons got their starting state, so that state triggers nothing.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        for (const Switch& entry : kSwitches) {
            if (entry.id == id)
                m_permissions.setFlag(entry.flag, on);
        }
        updateApplyButton();
    });
    auto* panelLayout = static_cast<QVBoxLayout*>(panel->layout());
    // The buttons were created as children of the dialog. Adding the grid to the panel's layout
    // moves them under the panel, which is why disabling the panel disables them too.
    panelLayout->addLayout(grid);
    panelLayout->addSpacing(15);
}

// Two null dates stand for long-term validity, two valid ones for a period. The radio buttons
// switch between these states, while the date fields keep showing their values in both.
void SecuritySettingDialog::buildValidity(QWidget* panel)
{
    auto* panelLayout = static_cast<QVBoxLayout*>(panel->layout());
    panelLayout->addWidget(new QLabel(tr("设置加密日期"), this));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(this);
    m_longTermRadio = new QRadioButton(tr("长期有效"), this);
    m_datedRadio = new QRadioButton(tr("指定日期有效"), this);
    group->addButton(m_longTermRadio, 0);
    group->addButton(m_datedRadio, 1);
    grid->addWidget(m_longTermRadio, 0, 0);
    grid->addWidget(m_datedRadio, 1, 0);
    m_longTermRadio->setChecked(true);
    panelLayout->addLayout(grid);

    m_startEdit = createDateTimeEdit(QStringLiteral("startValidDateEdit"));
    m_endEdit = createDateTimeEdit(QStringLiteral("endValidDateEdit"));
    const auto addDateRow = [&](const QString& label, QDateTimeEdit* edit) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addSpacing(2);
        row->addWidget(new QLabel(label, this));
        row->addWidget(edit);
        row->addStretch();
        panelLayout->addLayout(row);
    };
    addDateRow(tr("有效期起始时间："), m_startEdit);
    addDateRow(tr("有效期截至时间："), m_endEdit);
    panelLayout->addSpacing(15);

    // A null date shows as now, the field's nearest meaningful value.
    const QDateTime now = QDateTime::currentDateTime();
    m_startEdit->setDateTime(m_startDate.isValid() ? m_startDate : now);
    m_endEdit->setDateTime(m_endDate.isValid() ? m_endDate : now);
    // Connected only after the fields were filled. Otherwise the current time shown for a null
    // date would land in m_startDate or m_endDate, and an untouched dialog would count as edited.
    connect(m_startEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        m_startDate = date;
        updateApplyButton();
    });
    connect(m_endEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        m_endDate = date;
        updateApplyButton();
    });
    // buttonClicked reports clicks of the user and not setChecked, so choosing the starting button
    // below leaves the dates alone. Long-term validity nulls both dates; going back takes what the
    // fields show. For a document without dates both fields hold the same current time, so commit
    // refuses the period until the end is moved later.
    connect(group, QOverload<int>::of(&QButtonGroup::buttonClicked), this, [this](int id) {
        const bool dated = id == 1;
        m_startEdit->setEnabled(dated);
        m_endEdit->setEnabled(dated);
        m_startDate = dated ? m_startEdit->dateTime() : QDateTime();
        m_endDate = dated ? m_endEdit->dateTime() : QDateTime();
        updateApplyButton();
    });

    const bool dated = m_startDate.isValid();
    m_datedRadio->setChecked(dated);
    m_startEdit->setEnabled(dated && m_endDate.isValid());
    m_endEdit->setEnabled(dated && m_endDate.isValid());
}

// The method the file uses, as "256位 AES"; empty for a file that is not encrypted.
QString SecuritySettingDialog::pdfEncryptionLevel() const
{
    const PdfAutoPtr<nsKestrum::IPDFDocument> document = m_document->pdfDocument();
    const PdfAutoPtr<IPDFSecurity> security(document ? document->GetPdfSecurity() : nullptr);
    if (!security)
        return QString();
    const QString method = toQString(PdfAutoPtr<IPDFByteString>(security->GetEncryptionMethod()));
    const int bits = security->GetEncryptionKeyLength();
    if (method.isEmpty())
        return QString();
    // A length of 128 with the method "AES" gives "128位 AES"; without a positive length the method
    // stands alone.
    return bits > 0 ? tr("%1位 %2").arg(bits).arg(method) : method;
}

void SecuritySettingDialog::buildEncryptionLevel(QWidget* panel)
{
    // OFD passwords are always written with SM4; a PDF shows the method it was read with.
    const QString text = m_document->isPdf() ? pdfEncryptionLevel() : QStringLiteral("SM4");
    if (text.isEmpty())
        return;
    auto* panelLayout = static_cast<QVBoxLayout*>(panel->layout());
    panelLayout->addWidget(new QLabel(tr("加密等级"), this));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    // A lone button in an exclusive group cannot be unchecked by clicking it, so the level is
    // shown rather than chosen.
    auto* group = new QButtonGroup(this);
    auto* level = new QRadioButton(text, this);
    level->setObjectName(QStringLiteral("encryptionLevelRadio"));
    group->addButton(level, 0);
    level->setChecked(true);
    grid->addWidget(level, 0, 0);
    panelLayout->addLayout(grid);
}

// Besides differences between the working copies and the permission object, a change the object
// already reports counts as well, so apply can be enabled although nothing was touched here.
// Without a permission object nothing counts as edited.
bool SecuritySettingDialog::isPermissionEdited() const
{
    const DocumentPermission* permission = m_document ? m_document->permission() : nullptr;
    return permission
        && (permission->isChanged() || m_permissions != permission->storedPermissions()
            || m_startDate != permission->startDate() || m_endDate != permission->endDate());
}

// Compares values instead of remembering that something was touched: adding a letter to a password
// enables the button, deleting it again disables it.
void SecuritySettingDialog::updateApplyButton()
{
    // The rights buttons of the PDF page are connected to this method too, but that page has
    // neither the button nor the password fields.
    if (!m_applyButton || !m_userPasswordEdit)
        return;
    const bool unchanged = m_userPasswordEdit->text() == m_initialUserPassword
        && m_permissionPasswordEdit->text() == m_initialOwnerPassword && !isPermissionEdited();
    m_applyButton->setEnabled(!unchanged);
}

// Writes one password into the entry if it differs from *initial, so an untouched one is never
// rewritten. With "" known and "a" typed the user is added; with "a" known, "b" changes it and ""
// removes it. *initial then takes the typed text, so a repeated call with the same text does
// nothing.
void SecuritySettingDialog::writePassword(const EncryptionPtr& entry, QString* initial, const QString& typed, int owner)
{
    if (!entry || typed == *initial)
        return;
    // A known password is changed (an empty new one removes the user), so the old one stops
    // working; without one the user is added.
    if (initial->isEmpty())
        entry->AddUser(userName().get(), engineBytes(utf8(typed)).get(), owner);
    else
        entry->ChangePassword(userName().get(), engineBytes(utf8(*initial)).get(), engineBytes(utf8(typed)).get(),
                              owner);
    *initial = typed;
}

// The checks that can refuse come before the first write, so a refused apply leaves the document
// as it was and the dialog open. After them the passwords go to the engine, then the rights and
// dates to the permission object.
void SecuritySettingDialog::commit()
{
    DocumentPermission* permission = m_document ? m_document->permission() : nullptr;
    // Nothing of a PDF's security is written here.
    if (!permission || !m_document->isOfd())
        return;
    if (m_permissionPasswordCheck->isChecked()) {
        // Long-term validity is stored as two null dates. For a period the end must be strictly
        // later, so two equal times are refused as well.
        if (!m_datedRadio->isChecked()) {
            m_startDate = m_endDate = QDateTime();
        } else if (!(m_startDate < m_endDate)) {
            TipMessageBox::information(tr("有效截止时间必须大于起始时间!"));
            return;
        }
    }

    // The dialog stays open with what was typed: a save under way would count the change as
    // saved.
    if (!m_document->acceptsChanges())
        return;

    if (m_document->isOfd()) {
        const PdfAutoPtr<nsKestrum::IPDFDocument> document = m_document->pdfDocument();
        const PdfAutoPtr<IOFDSecurity> security(document ? document->GetOfdSecurity() : nullptr);
        if (security) {
            // The predicate accepts whatever comes first, so the first existing entry is reused
            // and one is created only when there is none. Both passwords go into this same entry.
            EncryptionPtr entry = findEncryption([](const EncryptionPtr&) { return true; });
            if (!entry)
                entry = EncryptionPtr(security->CreateEncryption(0));
            // The open password belongs to the plain user, 0, and the permission password to the
            // owner, 1, matching the IsOwner flag by which they were read.
            writePassword(entry, &m_initialUserPassword, m_userPasswordEdit->text(), 0);
            writePassword(entry, &m_initialOwnerPassword, m_permissionPasswordEdit->text(), 1);
        }
    }

    // apply is called last, once the rights and both dates are in place, so it works on the
    // complete new state.
    permission->setStoredPermissions(m_permissions);
    permission->setStartDate(m_startDate);
    permission->setEndDate(m_endDate);
    permission->apply();
    // The security is no undo step: an undo cannot take it back, so the document stays modified
    // until it is saved.
    m_document->markModifiedOutside();
    close();
}
