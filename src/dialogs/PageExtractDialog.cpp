/*
 * Turns the user's choice of pages into a list of 0-based indexes and passes it to the document
 * window. The mode buttons decide whether the list comes from the page count or from the typed
 * text, and the subset box narrows it either way. Both calculations are static and depend on their
 * arguments alone. An empty result keeps the dialog open with a warning; otherwise the dialog
 * closes before the extraction starts.
 */
#include "dialogs/PageExtractDialog.h"

#include "dialogs/DialogButtons.h"
#include "dialogs/DialogResources.h"

#include "document/DocumentDetail.h"
#include "view/DocumentWindow.h"
#include "widgets/ExtractPageLineEdit.h"
#include "widgets/MessageBoxes.h"
#include "widgets/StyledControls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These values are the button ids in m_modeGroup, compared in onModeChanged and extract.
enum Mode { AllMode = 0, RangeMode = 1 };

// Filters by page number while working on indexes, keeping order and duplicates. For the indexes
// 0, 1, 2, 3, subset 1 keeps 1 and 3, which are pages 2 and 4.
QList<int> narrowed(const QList<int>& indexes, int subset)
{
    QList<int> result;
    for (int index : indexes) {
        // Even page numbers are the odd indexes.
        if (subset == 0 || (subset == 1 && index % 2 == 1) || (subset == 2 && index % 2 == 0))
            result << index;
    }
    return result;
}

} // namespace

PageExtractDialog::PageExtractDialog(DocumentDetail* document, DocumentWindow* context, QWidget* parent)
    : MoveDialogBase(parent, 32), m_document(document), m_context(context)
{
    initDialogResources();
    setFixedSize(450, 260);
    setTitle(tr("页面范围"));
    auto* subTitle = new QLabel(tr("页面范围"), this);
    subTitle->setObjectName(QStringLiteral("subTitleLabel"));

    m_modeGroup = new QButtonGroup(this);
    auto* all = new QRadioButton(tr("全部"), this);
    auto* range = new QRadioButton(tr("范围"), this);
    m_modeGroup->addButton(all, AllMode);
    m_modeGroup->addButton(range, RangeMode);
    // Checking a button from code does not emit idClicked, so onModeChanged does not run here. The
    // enabled field and the range wording of the subset label below already fit this mode.
    range->setChecked(true);
    auto* radioRow = new QHBoxLayout;
    radioRow->setContentsMargins(0, 0, 0, 0);
    radioRow->addWidget(all);
    radioRow->addWidget(range);
    radioRow->addStretch();

    const int pageCount = document ? document->pageCount() : 0;
    m_rangeField = new ExtractPageLineEdit(this);
    m_rangeField->setFixedSize(260, 30);
    m_rangeField->setAlignment(Qt::AlignCenter);
    m_rangeField->setFocusPolicy(Qt::ClickFocus);
    m_rangeField->pageCount = pageCount;
    // The part from the slash on only shows the page count; rangeIndexes cuts it off. With 12
    // pages, "1/12" selects page 1.
    m_rangeField->setText(tr("1/%1").arg(pageCount));

    m_tipButton = new ToolButton(this);
    m_tipButton->setObjectName(QStringLiteral("tipToolButton"));
    m_tipButton->setFixedSize(16, 16);
    m_tipButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_tipButton->setToolTip(tr("请输入页面范围，例如：1、3、5、7-10"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/MessageBoxes/WarningIcon/warning_Normal.png"), QSize(16, 16), QIcon::Normal, QIcon::On);
    icon.addFile(QStringLiteral(":/MessageBoxes/WarningIcon/warning_Disable.png"), QSize(16, 16), QIcon::Disabled, QIcon::On);
    m_tipButton->setIcon(icon);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addSpacing(88);
    fieldRow->addWidget(m_rangeField);
    fieldRow->addWidget(m_tipButton);
    fieldRow->addStretch();

    m_subsetLabel = new QLabel(tr("范围中的子集"), this);
    m_subsetBox = new QComboBox(this);
    m_subsetBox->setFixedSize(387, 32);
    // The order matters: the box's current index is used directly as the subset value 0, 1 or 2.
    m_subsetBox->addItems({tr("所有页面"), tr("偶数页面"), tr("奇数页面")});

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(subTitle);
    inner->addLayout(radioRow);
    inner->addLayout(fieldRow);
    inner->addSpacing(8);
    inner->addWidget(m_subsetLabel);
    inner->addWidget(m_subsetBox);
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(38, 10, 38, 40);
    m_mainLayout->addSpacing(40);
    m_mainLayout->addLayout(inner, 1);
    m_mainLayout->addSpacing(20);

    const DialogButtons buttons = addCancelApplyButtons(this);
    m_cancelButton = buttons.cancel;
    m_applyButton = buttons.apply;

    connect(m_modeGroup, &QButtonGroup::idClicked, this, &PageExtractDialog::onModeChanged);
    connect(m_cancelButton, &QToolButton::clicked, this, &QWidget::close);
    connect(m_applyButton, &QToolButton::clicked, this, &PageExtractDialog::extract);
}

PageExtractDialog::~PageExtractDialog() = default;

void PageExtractDialog::showModal()
{
    setFocus(Qt::OtherFocusReason);
    exec();
}

void PageExtractDialog::onModeChanged(int id)
{
    const bool range = id == RangeMode;
    m_rangeField->setEnabled(range);
    m_tipButton->setEnabled(range);
    m_subsetLabel->setText(range ? tr("范围中的子集") : tr("全部的子集"));
}

// Steps straight through the wanted indexes instead of filtering. With 5 pages, subset 0 gives 0
// to 4, subset 1 gives 1, 3 and subset 2 gives 0, 2, 4. A count of 0 gives an empty list.
QList<int> PageExtractDialog::allIndexes(int subset, int pageCount)
{
    QList<int> indexes;
    const int first = subset == 1 ? 1 : 0;
    const int step = subset == 0 ? 1 : 2;
    for (int index = first; index < pageCount; index += step)
        indexes << index;
    return indexes;
}

// Parts that cannot be read are skipped without rejecting the rest, and repeated pages stay
// repeated. With 6 pages and subset 0, "5,2-4,9/6" is cut to "5,2-4,9", collects the indexes 4, 1,
// 2, 3, 8 and returns 4, 1, 2, 3.
QList<int> PageExtractDialog::rangeIndexes(const QString& text, int subset, int pageCount)
{
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    const QString range = slash < 0 ? text : text.left(slash);
    QList<int> indexes;
    for (const QString& part : range.split(QLatin1Char(','))) {
        if (!part.contains(QLatin1Char('-'))) {
            // toInt gives 0 for text that is no number or does not fit an int, so the test below
            // drops such parts.
            const int n = part.trimmed().toInt();
            if (n > 0)
                indexes << n - 1;
            continue;
        }
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() != 2)
            continue;
        // A missing end reads as 0: "3-" fails because 3 is above 0, and "-3" fails because its
        // start is below 1. Reversed ranges such as "7-5" are dropped too.
        const int a = ends[0].trimmed().toInt();
        const int b = ends[1].trimmed().toInt();
        if (a < 1 || a > b)
            continue;
        // Stopping at the page count keeps a range like "1-999999999" from filling the list with
        // indexes that would be thrown away later.
        for (int n = a; n <= b && n <= pageCount; ++n)
            indexes << n - 1;
    }
    // Never a page the document does not have.
    QList<int> kept;
    // Single numbers were not checked against the page count above, so this is where they are
    // limited.
    for (int index : narrowed(indexes, subset)) {
        if (index < pageCount)
            kept << index;
    }
    return kept;
}

void PageExtractDialog::extract()
{
    const int pageCount = m_document ? m_document->pageCount() : 0;
    const int subset = m_subsetBox->currentIndex();
    const QList<int> indexes = m_modeGroup->checkedId() == AllMode
                                   ? allIndexes(subset, pageCount)
                                   : rangeIndexes(m_rangeField->text(), subset, pageCount);
    // Also reached when the subset removes everything, for example page 3 with even pages chosen.
    if (indexes.isEmpty()) {
        WarningMessageBox::warning(tr("错误"), tr("请输入正确的页面范围"), tr("确定"), this);
        return;
    }
    close();
    if (m_context)
        m_context->extractPagesToNewDocument(indexes);
}
