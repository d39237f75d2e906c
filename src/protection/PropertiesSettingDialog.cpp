/*
 * Builds the pages of document properties, keeps the user's changes in members and writes them to
 * the document only in apply(). The page builders fill the members from the document, and the
 * widgets' change handlers update them; the custom metadata table holds its own entries. Widgets
 * that need the right to edit are collected in m_editors, which followEditRight() locks or
 * unlocks. apply() runs the three apply steps first without writing, to see whether something
 * differs, and then once more to write.
 */
#include "protection/PropertiesSettingDialog.h"

#include "app/FileUtils.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/PdfConversions.h"
#include "protection/SecuritySettingDialog.h"
#include "widgets/Modal.h"

#include <QComboBox>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Two fields and the indent, 230 + 230 + 25 = 485, fit into a row of 500.
const QSize kFieldSize(230, 24);
// A row of the pages, and the space before its first widget.
constexpr int kRowWidth = 500;
constexpr int kRowIndent = 25;
// Given back to the custom metadata table when followEditRight() finds editing allowed.
const QAbstractItemView::EditTriggers kTableEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;

// A usage that is not listed gives an empty text, so the row is shown with no value.
QString usageText(const QString& usage)
{
    if (usage == QLatin1String("Normal"))
        return PropertiesSettingDialog::tr("普通文档");
    if (usage == QLatin1String("EBook"))
        return PropertiesSettingDialog::tr("电子书");
    if (usage == QLatin1String("ENewsPaper"))
        return PropertiesSettingDialog::tr("电子报纸");
    if (usage == QLatin1String("EMagziine"))
        return PropertiesSettingDialog::tr("电子期刊杂志");
    return QString();
}

// A PDF's file version as the engine gives it (15) written as the version it is (1.5).
QString pdfVersionText(const QString& version)
{
    bool number = false;
    // Only two-digit numbers are converted: 17 becomes 1.7 and 20 becomes 2.0. A text such as 1.7
    // is no integer and is returned unchanged, like numbers outside 10 to 99.
    const int value = version.toInt(&number);
    if (!number || value < 10 || value > 99)
        return version;
    return QStringLiteral("%1.%2").arg(value / 10).arg(value % 10);
}

QComboBox* createComboBox(QWidget* parent, const QString& name, const QStringList& items, int index)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFixedSize(310, 32);
    // With this delegate the list entries follow style sheet rules, which the combo box's default
    // delegate may ignore.
    box->setItemDelegate(new QStyledItemDelegate(box));
    box->addItems(items);
    // The index is set before callers connect their handlers, so the initial choice does not count
    // as an edit.
    box->setCurrentIndex(index);
    return box;
}

} // namespace

PropertiesSettingDialog::PropertiesSettingDialog(DocumentDetail* document, QWidget* parent)
    : SettingDialogBase(document, parent)
{
    // The names have to stand in the order in which initializeStackedWidget() adds the pages, with
    // the same condition for the fourth.
    QStringList names{tr("描述"), tr("初始视图"), tr("安全")};
    if (m_document->documentType() == DocumentDetail::OfdDocument)
        names << tr("自定义元数据");
    addTab(tr("属性"), names);
    initializeStackedWidget();
    // Works on m_editors, so it has to come after the pages are built.
    followEditRight();
    // "安全" may grant or withdraw the right while the dialog is open.
    if (DocumentPermission* permission = m_document->permission())
        connect(permission, &DocumentPermission::editableChanged, this, &PropertiesSettingDialog::followEditRight);
    raiseCloseButton();
}

PropertiesSettingDialog::~PropertiesSettingDialog() = default;

const QList<int>& PropertiesSettingDialog::magnificationPercentages()
{
    // Has to stay in ascending order, because magnificationIndex() takes the first entry that is
    // large enough. The list also supplies the combo box entries from index 5 on, so its positions
    // are shared with chooseMagnification().
    static const QList<int> percentages{10, 25, 50, 75, 100, 125, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
    return percentages;
}

// Turns an open action into an index of the zoom combo box: 0 is the default, 1 the actual size, 2
// to 4 the fit types of the same number, and from 5 on the percentages. A missing action counts as
// the default.
int PropertiesSettingDialog::magnificationIndex(const DocumentOpenAction* action)
{
    if (!action)
        return 0;
    if (action->fitType == 1 && action->zoom == 0.0f)
        return 0;
    // This comes before the percentages, so a zoom of 1.0 shows as the actual size and not as
    // 100%; both entries store the same action.
    if (action->fitType == 1 && DocumentActions::fuzzyEqual(action->zoom, 1.0f))
        return 1;
    if (action->fitType >= 2 && action->fitType <= 4)
        return action->fitType;
    const QList<int>& percentages = magnificationPercentages();
    for (int i = 0; i < percentages.size(); ++i) {
        // A zoom between two entries takes the larger: 0.6 passes 10, 25 and 50 and stops at 75,
        // which is i = 3 and index 8. A zoom above 64 finds no entry and falls back to the
        // default.
        if (percentages.at(i) / 100.0 >= double(action->zoom))
            return 5 + i;
    }
    return 0;
}

void PropertiesSettingDialog::initializeStackedWidget()
{
    m_stackedWidget->addWidget(createDescriptionPage());
    m_stackedWidget->addWidget(createInitialViewPage());
    m_stackedWidget->addWidget(createSecurityPage());
    // Only an OFD document has this page, so m_customTable and m_updateCustomButtons are set for
    // that type alone.
    if (m_document->documentType() == DocumentDetail::OfdDocument)
        m_stackedWidget->addWidget(createCustomMetadataPage());
    SettingDialogBase::initializeStackedWidget();
}

QWidget* PropertiesSettingDialog::createPage(int spacing)
{
    auto* page = new QWidget(this);
    page->setFixedSize(560, 560);
    // Callers cast page->layout() to QVBoxLayout without a check, so the type must not change here
    // alone.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addSpacing(50);
    return page;
}

QLabel* PropertiesSettingDialog::createLabel(const QString& text, Qt::Alignment alignment, const QSize& size)
{
    auto* label = new QLabel(this);
    if (!text.isEmpty())
        label->setText(text);
    label->setAlignment(alignment);
    label->setFixedSize(size);
    // Mouse events go to the widget below, so a label made here cannot carry a link;
    // createFileLabel() makes its own for that reason.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* PropertiesSettingDialog::createFieldLabel(const QString& text)
{
    return createLabel(text + QLatin1Char(':'), Qt::AlignLeft, kFieldSize);
}

QLabel* PropertiesSettingDialog::createValueLabel(const QString& text)
{
    return createLabel(text, Qt::AlignRight, kFieldSize);
}

// A value wider than its place takes the room its field's label leaves in the row; what still
// does not fit is shortened in the middle, the whole text in its tooltip.
void PropertiesSettingDialog::fitValue(QLabel* field, QLabel* value)
{
    // A style sheet font takes effect with polishing, so measuring earlier could use another font.
    field->ensurePolished();
    value->ensurePolished();
    const QString text = value->text();
    const int needed = value->fontMetrics().horizontalAdvance(text) + 4;
    if (needed <= value->width())
        return;
    // The room is 500 - 25 = 475. With 300 needed and a field text of 100, the field shrinks to
    // 175 and the value gets its full 300. With 450 needed, the field stops at 100, the value gets
    // 375 and its text is shortened to 371.
    const int room = kRowWidth - kRowIndent;
    const int fieldNeeded = field->fontMetrics().horizontalAdvance(field->text()) + 8;
    field->setFixedWidth(qMin(field->width(), qMax(fieldNeeded, room - needed)));
    value->setFixedWidth(qMin(needed, room - field->width()));
    if (needed > value->width()) {
        value->setText(value->fontMetrics().elidedText(text, Qt::ElideMiddle, value->width() - 4));
        value->setToolTip(text);
    }
}

// The stretch pushes the right widget to the row's end. Without a right widget the left one stands
// alone after the indent.
QWidget* PropertiesSettingDialog::createLabelRow(QWidget* left, QWidget* right)
{
    auto* row = new QWidget(this);
    row->setFixedSize(kRowWidth, 24);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(kRowIndent);
    if (left) {
        layout->addWidget(left);
        layout->addStretch();
    }
    if (right)
        layout->addWidget(right);
    return row;
}

// Unlike createLabelRow(), packs all widgets to the left, 2 pixels apart, and leaves the rest of
// the row empty.
QWidget* PropertiesSettingDialog::createWidgetRow(const QList<QWidget*>& widgets)
{
    auto* row = new QWidget(this);
    row->setFixedSize(500, 32);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(25);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return row;
}

QLineEdit* PropertiesSettingDialog::createLineEdit(const QString& prefix, const QString& text,
                                                   const QString& placeholder,
                                                   std::function<void(const QString&)> onChange)
{
    auto* edit = new QLineEdit(text, this);
    edit->setPlaceholderText(placeholder);
    edit->setObjectName(prefix + QStringLiteral("LineEdit"));
    edit->setFixedSize(180, 24);
    edit->setAlignment(Qt::AlignRight);
    // Connected after the text is set, so onChange hears only later changes.
    connect(edit, &QLineEdit::textChanged, this, std::move(onChange));
    // Lets followEditRight() make the field read-only.
    m_editors << edit;
    return edit;
}

// The file's name linking to its folder; plain text for a document never saved.
QLabel* PropertiesSettingDialog::createFileLabel()
{
    const QFileInfo file(m_document->filePath());
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("fileLabel"));
    label->setAlignment(Qt::AlignLeft);
    label->setFixedSize(500, 24);
    if (m_document->isNewDocument()) {
        // Plain text keeps a name that contains markup from being interpreted.
        label->setTextFormat(Qt::PlainText);
        label->setText(file.fileName());
        return label;
    }
    const QString folder = file.absolutePath();
    // The folder is encoded as a URL and then escaped for HTML, so spaces, quotes and ampersands
    // in a path cannot end the attribute early.
    const QString target = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    label->setTextFormat(Qt::RichText);
    // Both values go into one arg() call, which replaces them in a single pass. In two calls, an
    // encoded space (%20) in the first value could be taken for a placeholder by the second.
    label->setText(QStringLiteral("<a style='text-decoration: none;' href=\"%1\">%2</a>")
                       .arg(target.toHtmlEscaped(), file.fileName().toHtmlEscaped()));
    label->setToolTip(folder);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The link is already fully encoded, so it is parsed strictly and not corrected.
    connect(label, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode)); });
    return label;
}

QWidget* PropertiesSettingDialog::createDescriptionPage()
{
    // The members start out equal to the document. A field without an editor, such as the abstract
    // of a PDF, therefore never counts as changed in applyDescription().
    m_title = m_document->title();
    m_subject = m_document->subject();
    m_keywords = m_document->keywords();
    m_author = m_document->author();
    m_abstract = m_document->abstract();
    const bool ofd = m_document->documentType() == DocumentDetail::OfdDocument;

    QWidget* page = createPage(2);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    // Adds a label and a value as one row. Only values that are labels are fitted; for a line edit
    // the cast gives null and both widgets keep their fixed widths.
    const auto addRow = [&](const QString& field, QWidget* value) {
        QLabel* label = createFieldLabel(field);
        if (auto* shown = qobject_cast<QLabel*>(value))
            fitValue(label, shown);
        layout->addWidget(createLabelRow(label, value));
    };
    layout->addWidget(createLabelRow(createFileLabel(), nullptr));
    layout->addSpacing(10);
    if (ofd)
        addRow(tr("文档ID"), createValueLabel(m_document->docId()));
    addRow(tr("文件大小"), createValueLabel(formatFileSize(QFileInfo(m_document->filePath()).size())));
    addRow(tr("页数"), createValueLabel(QString::number(m_document->pageCount())));
    addRow(tr("标题"), createLineEdit(QStringLiteral("addTitle"), m_title, tr("添加标题"),
                                      [this](const QString& text) { m_title = text; }));
    addRow(tr("主题"), createLineEdit(QStringLiteral("addSubject"), m_subject, tr("添加主题"),
                                      [this](const QString& text) { m_subject = text; }));
    if (ofd)
        addRow(tr("摘要"), createLineEdit(QStringLiteral("addSubject"), m_abstract, tr("添加摘要"),
                                          [this](const QString& text) { m_abstract = text; }));
    addRow(tr("作者"), createLineEdit(QStringLiteral("addAuthor"), m_author, tr("添加作者"),
                                      [this](const QString& text) { m_author = text; }));
    if (ofd) {
        addRow(tr("文档类型"), createValueLabel(usageText(m_document->docUsage())));
        addRow(tr("文档封面"), createValueLabel(m_document->cover()));
    }

    layout->addSpacing(10);
    const QString prefix = m_document->documentType() == DocumentDetail::PdfDocument ? QStringLiteral("PDF")
                                                                                      : QStringLiteral("OFD");
    addRow(tr("创建时间"), createValueLabel(pdfDateToDisplayString(m_document->creationDate())));
    addRow(tr("修改时间"), createValueLabel(pdfDateToDisplayString(m_document->modDate())));
    addRow(prefix + tr("创建程序"), createValueLabel(m_document->creator()));
    addRow(prefix + tr("版本"), createValueLabel(m_document->documentType() == DocumentDetail::PdfDocument
                                                     ? pdfVersionText(m_document->creatorVersion())
                                                     : m_document->ofdCreatorVersion()));

    layout->addSpacing(10);
    addRow(tr("关键词（以 , 分割）"), createLineEdit(QStringLiteral("addKeyword"), m_keywords, tr("添加关键词"),
                                                 [this](const QString& text) { m_keywords = text; }));
    layout->addStretch();
    return page;
}

// The reverse of magnificationIndex(): the table covers indexes 0 to 4 and the percentages follow,
// so index 8 takes entry 3, which is 75, and stores fit type 1 with zoom 0.75. An index outside
// both ranges, such as -1, leaves the fit type and zoom alone.
void PropertiesSettingDialog::chooseMagnification(int index, int page)
{
    static const struct {
        int fitType;
        float zoom;
    } kFixed[] = {{1, 0.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}};
    m_openAction.pageNumber = page;
    if (index >= 0 && index < 5) {
        m_openAction.fitType = kFixed[index].fitType;
        m_openAction.zoom = kFixed[index].zoom;
    } else if (index >= 5 && index - 5 < magnificationPercentages().size()) {
        m_openAction.fitType = 1;
        m_openAction.zoom = float(magnificationPercentages().at(index - 5) / 100.0);
    }
    // The new view starts at the page's origin; an offset stored for the old one is dropped.
    m_openAction.top = m_openAction.left = 0;
    // Needed for a document without a stored action, where applyInitialView() has nothing to
    // compare with.
    m_openActionEdited = true;
}

QWidget* PropertiesSettingDialog::createInitialViewPage()
{
    const DocumentOpenAction::Ptr stored = m_document->documentOpenAction();
    // Works on a copy, so the document's action stays untouched until apply(). Without one, the
    // member's initial values remain and are written only after an edit.
    if (stored)
        m_openAction = *stored;
    else
        qWarning("Get Open Action Failed");
    // Kept as read, even when the value has no entry in the combo box. The box then shows its
    // first entry, yet the document counts as unchanged until the user chooses another.
    m_pageMode = m_document->pageMode();
    m_pageLayout = m_document->pageLayout();
    const bool pdf = m_document->documentType() == DocumentDetail::PdfDocument;

    QWidget* page = createPage(0);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());

    const QStringList navigationItems{tr("页面"), pdf ? tr("页面和书签") : tr("页面和大纲"), tr("页面和缩略图")};
    // Modes 1 to 3 are entries 0 to 2; the handler below adds the 1 again.
    const int navigationIndex = m_pageMode >= 1 && m_pageMode <= 3 ? m_pageMode - 1 : 0;
    QComboBox* navigation =
        createComboBox(this, QStringLiteral("navigationComboBox"), navigationItems, navigationIndex);
    connect(navigation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { m_pageMode = index + 1; });

    const QStringList layoutItems{tr("默认"), tr("单页"), tr("单页连续"), tr("双联"),
                                  tr("双联连续"), tr("双联（封面）"), tr("双联连续（封面）")};
    const int layoutIndex = m_pageLayout >= 1 && m_pageLayout <= 7 ? m_pageLayout - 1 : 0;
    QComboBox* layoutBox = createComboBox(this, QStringLiteral("layoutComboBox"), layoutItems, layoutIndex);
    // A combo box without a selection reports -1, which is stored as layout 1.
    connect(layoutBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { m_pageLayout = index < 0 ? 1 : index + 1; });

    // These five entries have to keep the order of the table in chooseMagnification(), and the
    // percentages have to follow directly.
    QStringList zoomItems{tr("默认"), tr("实际大小"), tr("适合页面"), tr("适合宽度"), tr("适合高度")};
    for (int percentage : magnificationPercentages())
        zoomItems << QStringLiteral("%1%").arg(percentage);
    QComboBox* zoom = createComboBox(this, QStringLiteral("ViewSizeComboBox"), zoomItems,
                                     magnificationIndex(m_document->documentOpenAction().data()));

    const int pageCount = m_document->pageCount();
    auto* pageBox = new QSpinBox(this);
    pageBox->setObjectName(QStringLiteral("pageSpinBox"));
    pageBox->setFixedSize(52, 30);
    // The upper end is at least 1, so the range stays valid for a document without pages.
    pageBox->setRange(1, qMax(1, pageCount));
    // The box limits the number to its range. As its handler is connected afterwards, such a
    // correction does not count as an edit.
    pageBox->setValue(m_openAction.pageNumber);
    connect(pageBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        m_openAction.pageNumber = value;
        m_openActionEdited = true;
    });
    // Passes the page shown in the box, because chooseMagnification() sets the page number along
    // with the zoom.
    connect(zoom, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, pageBox](int index) { chooseMagnification(index, pageBox->value()); });
    m_editors << navigation << layoutBox << zoom << pageBox;

    const Qt::Alignment pageAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    layout->addWidget(createWidgetRow({createFieldLabel(tr("导航栏")), navigation}));
    layout->addSpacing(15);
    layout->addWidget(createWidgetRow({createFieldLabel(tr("布局")), layoutBox}));
    layout->addSpacing(15);
    layout->addWidget(createWidgetRow({createFieldLabel(tr("视图")), zoom}));
    layout->addSpacing(5);
    layout->addWidget(createWidgetRow({createLabel(tr("打开到页面") + QLatin1Char(':'), pageAlignment, QSize(100, 32)),
                                       pageBox,
                                       createLabel(QStringLiteral("  / %1").arg(pageCount), pageAlignment,
                                                   QSize(120, 32))}));
    layout->addStretch();
    return page;
}

QWidget* PropertiesSettingDialog::createSecurityPage()
{
    QWidget* page = createPage(2);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    const auto leftLabel = [this](const QString& text) { return createLabel(text, Qt::AlignLeft, kFieldSize); };
    layout->addWidget(createWidgetRow({leftLabel(tr("权限"))}));
    layout->addSpacing(15);
    layout->addWidget(createWidgetRow({leftLabel(tr("文件限制摘要："))}));

    auto* summary = new QVBoxLayout;
    summary->setSpacing(2);
    summary->setContentsMargins(0, 0, 0, 0);
    // Without a permission object no rows are made and m_permissionValues stays empty, but the
    // button below is still there.
    if (DocumentPermission* permission = m_document->permission()) {
        // The order has to match the array in refreshPermissionSummary(), which pairs the two by
        // position.
        const QStringList rows{tr("打印权限"), tr("导出文档中的图片或文本"), tr("编辑文档"),
                               tr("编辑注释"),  tr("编辑水印"),               tr("编辑签章")};
        for (const QString& row : rows) {
            QLabel* value = createLabel(QString(), Qt::AlignLeft, kFieldSize);
            value->setObjectName(QStringLiteral("permissionValueLabel"));
            m_permissionValues << value;
            summary->addWidget(createWidgetRow({leftLabel(row), value}));
        }
        summary->addStretch();
        // The summary follows the rights while the dialog is open ("安全" may change them).
        for (auto changed : {&DocumentPermission::printableChanged, &DocumentPermission::exportableChanged,
                             &DocumentPermission::editableChanged, &DocumentPermission::annotableChanged,
                             &DocumentPermission::watermarkableChanged, &DocumentPermission::signaturableChanged})
            connect(permission, changed, this, &PropertiesSettingDialog::refreshPermissionSummary);
        // The labels were created empty; this first call fills them, and later ones follow the
        // signals.
        refreshPermissionSummary();
    }
    layout->addLayout(summary);

    layout->addSpacing(30);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addSpacing(25);
    // Not added to m_editors, so it stays usable while editing is forbidden and the right can be
    // changed from here.
    auto* modify = new QToolButton(this);
    modify->setObjectName(QStringLiteral("modifyPermissionsBtn"));
    modify->setFixedSize(88, 26);
    modify->setText(tr("权限"));
    connect(modify, &QToolButton::clicked, this, &PropertiesSettingDialog::modifyPermissions);
    buttonRow->addWidget(modify);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    layout->addStretch();
    return page;
}

void PropertiesSettingDialog::refreshPermissionSummary()
{
    const DocumentPermission* permission = m_document->permission();
    // Six is the number of rights read below, so a missing or incomplete set of labels is left
    // alone and no index goes past the array.
    if (!permission || m_permissionValues.size() != 6)
        return;
    const bool granted[] = {permission->isPrintable(),     permission->isExportable(),
                            permission->isEditable(),      permission->isAnnotable(),
                            permission->isWatermarkable(), permission->isSignaturable()};
    for (int i = 0; i < m_permissionValues.size(); ++i)
        m_permissionValues.at(i)->setText(granted[i] ? tr("允许") : tr("不允许"));
}

void PropertiesSettingDialog::modifyPermissions()
{
    Modal<SecuritySettingDialog> dialog(m_document, this);
    // Asking for the password may outlast the window, so the dialog is tested again before it is
    // used. Its content is built only after the password was accepted.
    if (!dialog->askOwnerPassword() || !dialog)
        return;
    dialog->initUI();
    dialog->exec();
    // Gone with the window, should that end meanwhile.
    if (dialog)
        refreshPermissionSummary();
}

QWidget* PropertiesSettingDialog::createCustomMetadataPage()
{
    QWidget* page = createPage(2);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());

    m_customTable = new QTableWidget(0, 2, this);
    m_customTable->setObjectName(QStringLiteral("customTable"));
    m_customTable->setFixedWidth(540);
    m_customTable->setHorizontalHeaderLabels({tr("名称"), tr("内容")});
    m_customTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Row i shows entry i of the document; applyCustomMetadata() relies on this pairing.
    for (int i = 0; i < m_document->customDataCount(); ++i) {
        const QPair<QString, QString> entry = m_document->customData(i);
        m_customTable->insertRow(i);
        m_customTable->setItem(i, 0, new QTableWidgetItem(entry.first));
        m_customTable->setItem(i, 1, new QTableWidgetItem(entry.second));
    }
    layout->addWidget(m_customTable);

    const auto fieldLabel = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        label->setFixedHeight(26);
        return label;
    };
    const auto fieldEdit = [this] {
        auto* edit = new QLineEdit(this);
        edit->setFixedHeight(26);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return edit;
    };
    const auto button = [this](const QString& name, const QString& text, const QString& tip) {
        auto* tool = new QToolButton(this);
        tool->setObjectName(name);
        tool->setText(text);
        tool->setToolTip(tip);
        tool->setFixedSize(88, 26);
        // Both buttons start disabled and are released by m_updateCustomButtons.
        tool->setEnabled(false);
        return tool;
    };
    QLineEdit* name = fieldEdit();
    name->setObjectName(QStringLiteral("customNameEdit"));
    QLineEdit* content = fieldEdit();
    content->setObjectName(QStringLiteral("customContentEdit"));
    QToolButton* add = button(QStringLiteral("customAddDatas"), tr("添加"), QStringLiteral("请先输入名称和内容"));
    QToolButton* remove = button(QStringLiteral("customDeleteDatas"), tr("删除"), QString());

    auto* row = new QHBoxLayout;
    row->addWidget(fieldLabel(tr("名称：")));
    row->addWidget(name);
    row->addWidget(fieldLabel(tr("内容：")));
    row->addWidget(content);
    row->addWidget(add);
    row->addWidget(remove);
    row->addSpacing(20);
    layout->addLayout(row);
    layout->addStretch();

    // The add and remove buttons are left out, because their state depends on the input and the
    // selection as well as on the right to edit.
    m_editors << m_customTable << name << content;
    // Kept in a member so that followEditRight() can run it too when the right changes. Adding
    // needs both texts; removing needs a selection.
    m_updateCustomButtons = [this, name, content, add, remove] {
        add->setEnabled(mayEdit() && !name->text().isEmpty() && !content->text().isEmpty());
        remove->setEnabled(mayEdit() && !m_customTable->selectedItems().isEmpty());
    };
    connect(name, &QLineEdit::textChanged, this, m_updateCustomButtons);
    connect(content, &QLineEdit::textChanged, this, m_updateCustomButtons);
    // Changes only the table; the document follows in apply(). The new row goes to the end, so the
    // rows before it keep their pairing with the stored entries.
    connect(add, &QToolButton::clicked, this, [this, name, content] {
        const int row = m_customTable->rowCount();
        m_customTable->insertRow(row);
        m_customTable->setItem(row, 0, new QTableWidgetItem(name->text()));
        m_customTable->setItem(row, 1, new QTableWidgetItem(content->text()));
    });
    connect(m_customTable, &QTableWidget::itemSelectionChanged, this, m_updateCustomButtons);
    connect(remove, &QToolButton::clicked, this, [this] {
        // currentRow() is -1 when the table has no current cell.
        if (m_customTable->currentRow() >= 0)
            m_customTable->removeRow(m_customTable->currentRow());
    });
    return page;
}

bool PropertiesSettingDialog::mayEdit() const
{
    const DocumentPermission* permission = m_document->permission();
    // A document without a permission object counts as editable.
    return !permission || permission->isEditable();
}

// What "应用" would write can be read but not changed while the document forbids editing.
void PropertiesSettingDialog::followEditRight()
{
    const bool editable = mayEdit();
    // Line edits become read-only and the table loses its edit triggers, so their text can still
    // be selected and copied. Combo boxes and the spin box have no such mode in use here and are
    // disabled.
    for (QWidget* editor : qAsConst(m_editors)) {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setReadOnly(!editable);
        else if (auto* table = qobject_cast<QTableWidget*>(editor))
            table->setEditTriggers(editable ? kTableEditTriggers : QAbstractItemView::NoEditTriggers);
        else
            editor->setEnabled(editable);
    }
    // Empty when the custom metadata page was not built; calling an empty std::function would
    // throw.
    if (m_updateCustomButtons)
        m_updateCustomButtons();
}

void PropertiesSettingDialog::apply()
{
    // The trial run writes nothing, so it may stop at the first difference. With no difference,
    // the document is neither asked for permission nor marked as modified.
    if (!applyDescription(false) && !applyInitialView(false) && !applyCustomMetadata(false))
        return;
    // Written into the document like any edit: refused, with the document's own message, when
    // its rights forbid editing.
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    // Three separate calls, because joining them with || would skip the later steps once one
    // reports a difference.
    applyDescription(true);
    applyInitialView(true);
    applyCustomMetadata(true);
    // The writes lie outside the undo history; the document still has to be saved.
    m_document->markModifiedOutside();
}

// Each step tells whether the document differs from the dialog and, with write, writes what
// differs.
bool PropertiesSettingDialog::applyDescription(bool write)
{
    // Ties each edited value to its getter and setter, so one loop compares and writes all fields.
    // A new field needs one more line in the array below.
    struct Field {
        QString value;
        QString (DocumentInfoFields::*get)() const;
        void (DocumentInfoFields::*set)(const QString&);
    };
    const Field fields[] = {
        {m_title, &DocumentInfoFields::title, &DocumentInfoFields::setTitle},
        {m_subject, &DocumentInfoFields::subject, &DocumentInfoFields::setSubject},
        {m_keywords, &DocumentInfoFields::keywords, &DocumentInfoFields::setKeywords},
        {m_author, &DocumentInfoFields::author, &DocumentInfoFields::setAuthor},
        {m_abstract, &DocumentInfoFields::abstract, &DocumentInfoFields::setAbstract},
    };
    bool differs = false;
    for (const Field& field : fields) {
        // Only fields that differ are written; the others are not set again.
        if (field.value != (m_document->*field.get)()) {
            if (write)
                (m_document->*field.set)(field.value);
            differs = true;
        }
    }
    return differs;
}

bool PropertiesSettingDialog::applyInitialView(bool write)
{
    bool differs = false;
    const DocumentOpenAction::Ptr stored = m_document->documentOpenAction();
    // A stored action is compared by content, so a choice that was changed back needs no writing.
    // Without a stored one, the edit flag decides, which keeps untouched initial values out of the
    // document.
    if (stored ? !stored->sameAs(m_openAction) : m_openActionEdited) {
        if (write)
            m_document->setDocumentOpenAction(m_openAction);
        differs = true;
    }
    // Layout and mode are compared as raw numbers, independent of what the combo boxes could show.
    if (m_pageLayout != m_document->pageLayout()) {
        if (write)
            m_document->setPageLayout(m_pageLayout);
        differs = true;
    }
    if (m_pageMode != m_document->pageMode()) {
        if (write)
            m_document->setPageMode(m_pageMode);
        differs = true;
    }
    return differs;
}

bool PropertiesSettingDialog::applyCustomMetadata(bool write)
{
    // No table means the page was not built, so there is nothing to compare.
    if (!m_customTable)
        return false;
    const auto cellText = [this](int row, int column) {
        const QTableWidgetItem* item = m_customTable->item(row, column);
        // A cell without an item counts as empty text.
        return item ? item->text() : QString();
    };
    bool differs = false;
    const int stored = m_document->customDataCount();
    const int rows = m_customTable->rowCount();
    // Compares by position and not by name. If B is removed from A, B, C, row 1 now holds C and
    // overwrites B, and the loop below then drops the surplus entry 2. Rows past the stored count
    // are always written, in ascending order.
    for (int i = 0; i < rows; ++i) {
        const QPair<QString, QString> entry(cellText(i, 0), cellText(i, 1));
        if (i < stored && m_document->customData(i) == entry)
            continue;
        if (write)
            m_document->setCustomData(i, entry);
        differs = true;
    }
    // Goes from the end, so a removal does not shift the entries still to be removed: with five
    // stored and three rows, entry 4 goes first and then entry 3.
    for (int i = stored - 1; i >= rows; --i) {
        if (write)
            m_document->removeCustomData(i);
        differs = true;
    }
    return differs;
}
