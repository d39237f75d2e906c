/*
 * Builds the option pages for conversion to Word, Excel and PowerPoint from a few shared blocks.
 * The constructor sets up the tab and then calls initializeStackedWidget, which has each page made
 * in turn. Every page starts in createPage, which puts it into the stack and hands back its
 * layout; the OCR choice, the options of that format and the language list are then added from top
 * to bottom.
 */
#include "export/ExportSettingDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel* makeTitleLabel(QWidget* parent, const QString& title)
{
    auto* label = new QLabel(parent);
    if (!title.isEmpty())
        label->setText(title);
    QFont font = label->font();
    font.setWeight(QFont::Normal);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFixedSize(170, 28);
    // Clicks pass through the label to the widget beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

ExportSettingDialog::ExportSettingDialog(DocumentDetail* document, QWidget* parent)
    : SettingDialogBase(document, parent)
{
    setTitle(tr(""));
    addTab(tr("设置"), {tr("PDF转Word"), tr("PDF转Excel"), tr("PDF转PPT"), tr("PDF转图像"), tr("PDF转文字"),
                        tr("PDF转RTF"), tr("PDF转Epub"), tr("PDF转HTML")});
    initializeStackedWidget();
    raiseCloseButton();
}

ExportSettingDialog::~ExportSettingDialog() = default;

void ExportSettingDialog::apply() {}

// The order of these calls is the order of the pages in the stack; the base's own step runs once
// all three are in it.
void ExportSettingDialog::initializeStackedWidget()
{
    createPDF2WordWidget();
    createPDF2ExcelWidget();
    createPDF2PPTWidget();
    SettingDialogBase::initializeStackedWidget();
}

// Returns the page and, through layout, the vertical layout its rows are appended to. The left
// margin of 30 leaves 530 pixels, enough for the 500 wide rows.
QWidget* ExportSettingDialog::createPage(QVBoxLayout** layout)
{
    auto* page = new QWidget(this);
    page->setFixedSize(560, 560);
    *layout = new QVBoxLayout(page);
    (*layout)->setSpacing(0);
    (*layout)->setContentsMargins(30, 0, 0, 0);
    (*layout)->addSpacing(30);
    // The stack becomes the parent of the page and deletes it.
    m_stackedWidget->addWidget(page);
    return page;
}

// Spacings, titles and the list take 374 of the page's 560 pixels, which leaves 186 for the five
// radio buttons; a further row has to fit into that.
QWidget* ExportSettingDialog::createPDF2WordWidget()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = createPage(&layout);
    createOCRModuleWidget(page, layout);
    layout->addSpacing(20);
    createRadioGroup(page, tr("优先"), layout, {tr("文本识别优先"), tr("文本布局优先")}, [](int) {});
    layout->addSpacing(20);
    createLangMoudleWidget(page, layout);
    layout->addSpacing(50);
    return page;
}

QWidget* ExportSettingDialog::createPDF2ExcelWidget()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = createPage(&layout);
    createOCRModuleWidget(page, layout);
    auto* singleSheet = new QCheckBox(tr("将所有的页面到一个单一的Excel工作表"), page);
    singleSheet->setObjectName(QStringLiteral("singleSheetCheckBox"));
    singleSheet->setFixedSize(500, 28);
    layout->addWidget(singleSheet);
    layout->addSpacing(20);
    createLangMoudleWidget(page, layout);
    layout->addSpacing(50);
    return page;
}

QWidget* ExportSettingDialog::createPDF2PPTWidget()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = createPage(&layout);
    createOCRModuleWidget(page, layout);
    layout->addSpacing(20);
    createLangMoudleWidget(page, layout);
    layout->addSpacing(50);
    return page;
}

// The button ids are 0 for all files, 1 for scanned PDFs only and 2 for no OCR; 0 is checked at
// first.
void ExportSettingDialog::createOCRModuleWidget(QWidget* page, QVBoxLayout* layout)
{
    createRadioGroup(page, tr("OCR识别"), layout, {tr("所有文件"), tr("仅针对扫描 PDF"), tr("OCR 识别关闭")},
                     [](int) {});
}

void ExportSettingDialog::createLangMoudleWidget(QWidget* page, QVBoxLayout* layout)
{
    layout->addWidget(makeTitleLabel(page, tr("识别语言")));
    m_languageList = new QListWidget(this);
    m_languageList->setObjectName(QStringLiteral("languageList"));
    m_languageList->setFixedSize(500, 170);
    const QStringList languages = {QStringLiteral("English"),  QStringLiteral("日本語"),
                                   QStringLiteral("中文简体"), QStringLiteral("France"),
                                   QStringLiteral("繁体中文"), QStringLiteral("Spanish"),
                                   QStringLiteral("한국어 공부 해 요"), QStringLiteral("Deutsch"),
                                   QStringLiteral("русский язык"), QStringLiteral("Тайский язык")};
    for (const QString& language : languages) {
        // Giving the list to the constructor inserts the item at once, which setItemWidget needs.
        auto* item = new QListWidgetItem(m_languageList);
        item->setSizeHint(QSize(item->sizeHint().width(), 20));
        // Name and check mark are in the check box, not in the item, so a choice is read through
        // itemWidget. tr takes a char pointer, hence the UTF-8 bytes.
        m_languageList->setItemWidget(item, new QCheckBox(tr(language.toUtf8().constData()), m_languageList));
    }
    // The list was made as a child of the dialog; adding it to the layout moves it onto the page.
    layout->addWidget(m_languageList);
}

QLabel* ExportSettingDialog::createRadioGroup(QWidget* parent, const QString& title, QVBoxLayout* layout,
                                              const QStringList& items, const std::function<void(int)>& onClicked)
{
    QLabel* label = makeTitleLabel(parent, title);
    layout->addWidget(label);
    // Radio buttons with the same parent exclude each other unless grouped. A group for each call
    // keeps the OCR choice and the priority choice on the Word page independent.
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), parent);
        button->setObjectName(QStringLiteral("RadioButton"));
        button->setCheckable(true);
        // The id is the position in items, and it is what onClicked receives.
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // With no items there is no button 0 and nothing is checked. Checking it here does not call
    // onClicked, as buttonClicked comes only from a click.
    if (QAbstractButton* first = group->button(0))
        first->setChecked(true);
    connect(group, QOverload<int>::of(&QButtonGroup::buttonClicked), this, onClicked);
    return label;
}
