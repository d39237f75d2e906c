/*
 * Connects the controls of the print window to one PrintSettings object that the preview shares,
 * and starts the print jobs. Changes to the pages or the mode end in refreshPages, which takes the
 * resulting page list from the settings to the navigator and then updates the preview. The data of
 * the three modes stay in members of the dialog, and updateModeData passes on those of the open
 * tab. Printing itself is left to the preview widget, which reports back through callbacks that
 * may outlive the dialog.
 */
#include "print/PrintMainDialog.h"

#include "app/AppPreference.h"
#include "app/Units.h"
#include "dialogs/IconTextListModel.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "print/PrintPreviewWidget.h"
#include "tools/CursorHandler.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/PageNavigateWidget.h"
#include "widgets/ProgressDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

// Keeps the width the base class works out and fixes the row height, whatever the item's icon or
// font would ask for.
QSize PopupItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(32);
    return size;
}

namespace {

// "A4   209.9 x 297.0 mm" in the user's unit.
QString paperText(const QString& name, QPageSize::PageSizeId id)
{
    // At 72 dpi a pixel is a point, in whole numbers: A4 is 595 points wide, which is why it reads
    // 209.9 mm and not 210.
    const QSize points = QPageSize(id).sizePixels(72);
    const auto unit = AppPreference::instance()->measureUnit();
    const int code = convertUnitOfMeasureUnit(int(unit));
    // Without a matching unit both values stay at -1 and the text ends without an abbreviation.
    double w = -1, h = -1;
    if (code >= 0) {
        w = pointsToUnit(code, float(points.width()));
        h = pointsToUnit(code, float(points.height()));
    }
    return name + QStringLiteral("   ") + QString::number(w, 'f', 1) + QStringLiteral(" x ") +
           QString::number(h, 'f', 1) + QLatin1Char(' ') + (code >= 0 ? AppPreference::unitAbbreviation(unit) : QString());
}

} // namespace

// All three columns are built before any of them is initialised, because initLeft already reaches
// the navigator and the preview through refreshPages.
PrintMainDialog::PrintMainDialog(DocumentDetail* document, QWidget* parent)
    : PrintHorizontalDialog(true, parent, QSize(550, 624), QSize(850, 624)), m_document(document),
      m_settings(QSharedPointer<PrintSettings>::create(document))
{
    setAttribute(Qt::WA_StyledBackground);
    auto* left = new QWidget(this);
    auto* middle = new QWidget(this);
    auto* right = new QWidget(this);
    buildLeft(left);
    buildMiddle(middle);
    buildRight(right);
    m_leftLayout->addWidget(left);
    m_middleLayout->addWidget(middle);
    m_rightLayout->addWidget(right);
    initLeft();
    initMiddle();
    initRight();
}

PrintMainDialog::~PrintMainDialog() = default;

// A missing document or a missing permission object counts as not printable.
bool PrintMainDialog::mayPrint(DocumentDetail* document)
{
    DocumentPermission* permission = document ? document->permission() : nullptr;
    return permission && permission->isPrintable();
}

void PrintMainDialog::run(DocumentDetail* document, const QList<int>& pages, QWidget* parent)
{
    if (!document)
        return;
    if (!mayPrint(document)) {
        TipMessageBox::information(tr("该文档不允许打印"));
        return;
    }
    // Goes with the window, should that end while it is open.
    Modal<PrintMainDialog> dialog(document, parent);
    dialog.endWith(document);
    // Without given pages the dialog keeps its own default, the whole document.
    if (!pages.isEmpty())
        dialog->setPrintPages(pages);
    dialog->exec();
}

// Sorts its own copy of the list and joins runs of consecutive numbers: 5, 1, 2, 3, 7 becomes
// "1-3,5,7". A repeated number ends a run, so 1, 1, 2 becomes "1,1-2"; an empty list gives an
// empty text.
QString PrintMainDialog::rangeText(QList<int> pages)
{
    std::sort(pages.begin(), pages.end());
    QStringList items;
    for (int i = 0; i < pages.size();) {
        int j = i;
        while (j + 1 < pages.size() && pages.at(j + 1) - pages.at(j) == 1)
            ++j;
        items << (j > i ? QStringLiteral("%1-%2").arg(pages.at(i)).arg(pages.at(j)) : QString::number(pages.at(i)));
        i = j + 1;
    }
    return items.join(QLatin1Char(','));
}

// Most defaults are written to the settings by hand next to the control, because handlers
// connected after the control is set do not hear of its first value. A changed default has to be
// changed in both places.
void PrintMainDialog::initLeft()
{
    auto* printers = new IconTextListModel(this);
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
        printers->appendItem(IconTextItem(QPixmap(), info.printerName(), 16, 8, 20));
    m_printerBox->setModel(printers);
    m_printerBox->setItemDelegate(new PopupItemDelegate(m_printerBox));
    // The default where there is one, else the first listed: the job goes to the printer shown.
    const int defaultRow = m_printerBox->findText(QPrinterInfo::defaultPrinterName());
    // With no printers installed the box stays without a current row, and the printer name passed
    // on is empty.
    m_printerBox->setCurrentIndex(defaultRow >= 0 ? defaultRow : 0);
    m_settings->setPrinterName(m_printerBox->currentText());
    connect(m_printerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { m_settings->setPrinterName(m_printerBox->currentText()); });
    // The printer's own settings are not offered: the button shows as unavailable.
    m_printerSettingButton->setEnabled(false);

    m_copies->setRange(1, 99999);
    m_copies->setValue(1);
    m_settings->setCopies(1);
    connect(m_copies, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int n) { m_settings->setCopies(n); });

    // Id 0 stands for portrait and any other id counts as landscape, so the portrait button must
    // carry id 0.
    connect(m_orientation, QOverload<int>::of(&QButtonGroup::buttonClicked), this, [this](int id) {
        m_settings->setOrientation(id == 0 ? PrintSettings::Portrait : PrintSettings::Landscape);
    });

    auto* papers = new IconTextListModel(this);
    papers->setTexts(QPixmap(), {paperText(QStringLiteral("A4"), QPageSize::A4),
                                 paperText(QStringLiteral("A3"), QPageSize::A3),
                                 paperText(QStringLiteral("A5"), QPageSize::A5)});
    m_paperBox->setItemDelegate(new PopupItemDelegate(m_paperBox));
    m_paperBox->setModel(papers);
    m_paperBox->setMaxVisibleItems(8);
    // The paper is recognised by the name at the head of its text, as the measures vary with the
    // user's unit. A paper added to the list needs an entry here too; otherwise choosing it leaves
    // the former size in the settings.
    connect(m_paperBox, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        const QList<QPair<QString, QPageSize::PageSizeId>> sizes = {
            {QStringLiteral("A4"), QPageSize::A4}, {QStringLiteral("A3"), QPageSize::A3}, {QStringLiteral("A5"), QPageSize::A5}};
        for (const auto& size : sizes) {
            if (text.contains(size.first)) {
                m_settings->setPaperSize(QPageSize(size.second));
                return;
            }
        }
    });
    m_paperBox->setCurrentIndex(0);
    m_settings->setPaperSize(QPageSize(QPageSize::A4));
    connect(m_pdfPageSize, &QCheckBox::clicked, this, [this](bool on) { m_paperBox->setEnabled(!on); });
    m_pdfPageSize->hide();

    auto* ranges = new IconTextListModel(this);
    const auto icon = [this](QStyle::StandardPixmap which) { return style()->standardIcon(which).pixmap(16, 16); };
    // updatePageRange casts the row number to PrintSettings::PageRangeMode, so the rows must keep
    // the order of that enum.
    ranges->appendItem(IconTextItem(icon(QStyle::SP_FileDialogListView), tr("打印全部页面"), 16, 8, 20));
    ranges->appendItem(IconTextItem(icon(QStyle::SP_FileIcon), tr("打印当前页面"), 16, 8, 20));
    ranges->appendItem(IconTextItem(icon(QStyle::SP_FileDialogDetailedView), tr("打印自定义页面范围"), 16, 8, 20));
    m_rangeBox->setItemDelegate(new PopupItemDelegate(m_rangeBox));
    m_rangeBox->setModel(ranges);
    m_rangeBox->setCurrentIndex(0);
    m_settings->setPageRangeMode(PrintSettings::AllPages);
    connect(m_rangeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { updatePageRange(m_document); });

    // Filters characters only: a text such as "4-,-" passes and reaches the settings as typed.
    m_rangeField->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9\\,\\-]+")), m_rangeField));
    m_rangeField->setToolTip(tr("某些页面，如：1,3,4-8,9,11-19"));
    // textChanged also fires when the program sets a different text, so updatePageRange and
    // setPrintPages pass through here as well; setting the same text again does not fire it.
    connect(m_rangeField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_settings->setPageRangeText(text);
        refreshPages();
    });

    m_subsetBox->setItemDelegate(new QStyledItemDelegate(m_subsetBox));
    m_subsetBox->addItems({QStringLiteral("范围中的所有页面"), QStringLiteral("仅奇数页"), QStringLiteral("仅偶数页")});
    m_subsetBox->setCurrentIndex(0);
    m_settings->setPageRangeSubsetMode(PrintSettings::AllPagesInRange);
    // The row is cast straight to the subset mode, so the items must stay in the enum's order. The
    // check keeps out -1, which the box reports when nothing is selected.
    connect(m_subsetBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0 && index <= 2)
            m_settings->setPageRangeSubsetMode(PrintSettings::PageRangeSubsetMode(index));
        refreshPages();
    });

    m_gray->setChecked(false);
    m_settings->setColorMode(PrintSettings::Color);
    connect(m_gray, &QCheckBox::stateChanged, this, [this](int state) {
        m_settings->setColorMode(state == Qt::Checked ? PrintSettings::GrayScale : PrintSettings::Color);
    });
    connect(m_printButton, &QPushButton::clicked, this, &PrintMainDialog::startPrint);

    // Comes last, since it reads the range box set up above and writes the page count, mode and
    // text derived from it into the settings.
    if (m_document)
        updatePageRange(m_document);
    else
        m_settings->setPageCount(0);
}

void PrintMainDialog::initMiddle()
{
    // The tab number also picks the stacked page and the case in updateModeData, so tabs, pages
    // and cases must share one order: size, poster, multiple pages.
    connect(m_modeTabs, &QTabBar::currentChanged, this, [this](int index) {
        m_modeIndex = index;
        m_modePages->setCurrentIndex(index);
        updateModeData();
    });

    m_settings->setPrintContents(PrintSettings::MainBody);
    m_body->setChecked(true);
    // The page body is part of every job started here: its box is checked and cannot be changed by
    // the user.
    m_body->setEnabled(false);
    // Opened while the overlap-print tool is active, the dialog starts with overlap areas
    // included. The flag is set by hand because the boxes are connected only further down.
    const CursorHandler::Ptr tool = m_document ? m_document->cursorHandler() : CursorHandler::Ptr();
    const bool overlap = tool && tool->kind() == CursorHandler::OverlapPrintKind;
    m_overlap->setChecked(overlap);
    m_settings->setPrintContentFlag(PrintSettings::OverlapPrint, overlap);
    m_annotations->setChecked(false);
    const QList<QPair<QCheckBox*, PrintSettings::PrintContent>> contents = {
        {m_body, PrintSettings::MainBody}, {m_annotations, PrintSettings::Annotation}, {m_overlap, PrintSettings::OverlapPrint}};
    for (const auto& content : contents) {
        const PrintSettings::PrintContent flag = content.second;
        connect(content.first, &QCheckBox::stateChanged, this,
                [this, flag](int state) { m_settings->setPrintContentFlag(flag, state == Qt::Checked); });
    }

    connect(m_reverse, &QCheckBox::stateChanged, this, [this](int state) {
        m_settings->setPageOrder(state == Qt::Checked ? PrintSettings::LastPageFirst : PrintSettings::FirstPageFirst);
        refreshPages();
    });
    connect(m_asImage, &QCheckBox::stateChanged, this,
            [this](int state) { m_settings->setPrintAsImage(state == Qt::Checked); });
    connect(m_autoRotate, &QCheckBox::stateChanged, this,
            [this](int state) { m_settings->setAutoRotation(state == Qt::Checked); });
    connect(m_autoCentre, &QCheckBox::stateChanged, this,
            [this](int state) { m_settings->setAutoAlignCenter(state == Qt::Checked); });
    m_settings->setAutoRotation(false);
    m_settings->setAutoAlignCenter(false);

    // The button id becomes the scale type that placeOnSheet reads: 2 applies the ratio, 1 leaves
    // the page's size and anything else fits it to the sheet. The ratio box is therefore enabled
    // for id 2 alone.
    connect(m_sizeType, QOverload<int>::of(&QButtonGroup::buttonClicked), this, [this](int id) {
        m_sizeRatio->setEnabled(id == 2);
        m_sizeData.scaleType = id;
        updateModeData();
    });
    m_sizeRatio->setSingleStep(1);
    m_sizeRatio->setRange(1, 800);
    m_sizeRatio->setValue(100);
    m_sizeRatio->setEnabled(false);
    // The box counts in percent and the settings in factors: 150 becomes 1.5. Being connected
    // after setValue, it leaves m_sizeData at its initial scale until the value changes, so that
    // initial scale should agree with the 100 shown. The poster and grid boxes below work alike.
    connect(m_sizeRatio, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        m_sizeData.scale = value / 100.0;
        updateModeData();
    });

    m_tileScale->setRange(0, 800);
    m_tileScale->setValue(100);
    connect(m_tileScale, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        m_posterData.tileScale = value / 100.f;
        updateModeData();
    });
    m_overlapWidth->setRange(0, 5);
    connect(m_overlapWidth, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        m_posterData.overlap = float(value);
        updateModeData();
    });
    connect(m_cropMark, &QCheckBox::stateChanged, this, [this](int state) {
        m_posterData.cropMark = state == Qt::Checked;
        updateModeData();
    });
    connect(m_tag, &QCheckBox::stateChanged, this, [this](int state) {
        m_posterData.tag = state == Qt::Checked;
        updateModeData();
    });

    // Rows and columns are locked until applyPagesPerSheet meets the custom entry; the presets
    // fill them in the meantime.
    for (QSpinBox* box : {m_columns, m_rows}) {
        box->setRange(1, 99);
        box->setAlignment(Qt::AlignCenter);
        box->setEnabled(false);
    }
    m_columns->setValue(2);
    m_rows->setValue(1);
    connect(m_columns, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        m_multiData.columns = value;
        updateModeData();
    });
    connect(m_rows, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        m_multiData.rows = value;
        updateModeData();
    });
    m_pageOrder->setItemDelegate(new PopupItemDelegate(m_pageOrder));
    // The row number is the page order that multipageCellRect switches on: across, across
    // reversed, down, down reversed. Reordering these items would change the layout they select.
    m_pageOrder->addItems({tr("横向"), tr("横向反序"), tr("纵向"), tr("纵向反序")});
    m_pageOrder->setCurrentIndex(0);
    connect(m_pageOrder, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_multiData.pageOrder = index;
        updateModeData();
    });
    m_perSheet->setItemDelegate(new PopupItemDelegate(m_perSheet));
    m_perSheet->addItems({QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("9"),
                          QStringLiteral("16"), tr("自定义")});
    // Connected after the items are added, so the first entry does not trigger a preset; the 1 x 2
    // grid for two pages is set by hand above.
    connect(m_perSheet, &QComboBox::currentTextChanged, this, &PrintMainDialog::applyPagesPerSheet);
}

// The custom entry only unlocks the two boxes and keeps the grid as it is, so there is nothing to
// pass on. It is found by comparing translated texts, which needs the same source text here and in
// initMiddle.
void PrintMainDialog::applyPagesPerSheet(const QString& text)
{
    if (text == tr("自定义")) {
        m_rows->setEnabled(true);
        m_columns->setEnabled(true);
        return;
    }
    m_rows->setEnabled(false);
    m_columns->setEnabled(false);
    // Each pair is rows, then columns: 6 pages make 2 rows of 3. A text without a preset falls
    // back to 1 row of 2.
    static const QMap<int, QPair<int, int>> presets = {{2, {1, 2}}, {4, {2, 2}}, {6, {2, 3}}, {9, {3, 3}}, {16, {4, 4}}};
    const QPair<int, int> grid = presets.value(text.toInt(), {1, 2});
    {
        // Without the blockers each setValue would push a half-changed grid: going from 1 x 2 to 3
        // x 3 would pass through 3 x 2. As the handlers stay silent, the data are written directly
        // below.
        const QSignalBlocker rows(m_rows);
        const QSignalBlocker columns(m_columns);
        m_rows->setValue(grid.first);
        m_columns->setValue(grid.second);
    }
    m_multiData.rows = grid.first;
    m_multiData.columns = grid.second;
    updateModeData();
}

void PrintMainDialog::initRight()
{
    // A change in the settings that has no refresh of its own, such as grey or auto-rotation,
    // reaches the preview as a repaint through this signal.
    connect(m_settings.data(), &PrintSettings::settingsChanged, m_preview, QOverload<>::of(&QWidget::update));
    m_preview->setDocument(m_document);
    m_navigator->setObjectName(QStringLiteral("smallSizePageNavigateWidget"));
    m_navigator->setPageRange(m_document ? m_document->pageCount() : 0, 0);
    m_preview->setPageNavigator(m_navigator);
    const QString name = m_document ? m_document->fileName() : QString();
    // Shortened in the middle, so the start of the name and its extension stay readable.
    m_fileName->setText(m_fileName->fontMetrics().elidedText(name, Qt::ElideMiddle, m_preview->width()));
    connect(m_navigator, &PageNavigateWidget::navigateNotify, m_preview, &PrintPreviewWidget::updatePreview);
    m_preview->setPrintSettings(m_settings);
}

// Rewrites the range field for the chosen row: the current page for 1, the whole document as
// "1-count" for 0 and 2, where 2 leaves it open for editing. An odd or even subset makes no sense
// for one page, so that box is locked for row 1.
void PrintMainDialog::updatePageRange(DocumentDetail* document)
{
    const int count = document ? document->pageCount() : 0;
    m_settings->setPageCount(count);
    const int index = m_rangeBox->currentIndex();
    m_rangeField->setEnabled(index == 2);
    m_subsetBox->setEnabled(index != 1);
    if (index == 1) {
        // Page indexes start at 0 and the field counts from 1, so index 4 gives "5"; the lower
        // bound covers a document without a current page.
        const int current = document ? document->currentPageIndex() + 1 : 1;
        m_rangeField->setText(QString::number(qMax(1, current)));
        m_navigator->setPageSequence(1, 0);
    } else {
        m_rangeField->setText(QStringLiteral("1-%1").arg(count));
    }
    // Setting the field above may already have refreshed the pages under the former mode, or done
    // nothing if the text was the same. Mode and text are therefore both written here, before the
    // final refresh.
    m_settings->setPageRangeMode(PrintSettings::PageRangeMode(qBound(0, index, 2)));
    m_settings->setPageRangeText(m_rangeField->text());
    refreshPages();
}

// The navigator gets the new list first, because the preview was handed that navigator to work
// with. Pages per sheet go along, as they decide how many pages one step covers.
void PrintMainDialog::refreshPages()
{
    m_navigator->setPages(m_settings->pageIndexList(), m_settings->pagesPerSheet(), 0);
    m_preview->updatePreview();
    m_navigator->updateButtons();
}

// Only the open tab's data go into the settings; the other two stay in their members, so going
// back to a tab finds its former values.
void PrintMainDialog::updateModeData()
{
    switch (m_modeIndex) {
    case 0: m_settings->setPrintMode(PrintSettings::Size, QVariant::fromValue(m_sizeData)); break;
    case 1: m_settings->setPrintMode(PrintSettings::Poster, QVariant::fromValue(m_posterData)); break;
    case 2: m_settings->setPrintMode(PrintSettings::MultiPages, QVariant::fromValue(m_multiData)); break;
    default: break;
    }
    refreshPages();
    m_preview->updatePreview();
}

// Takes page numbers counted from 1, as the range field does.
void PrintMainDialog::setPrintPages(QList<int> pages)
{
    std::sort(pages.begin(), pages.end());
    // Switching to the custom row runs updatePageRange, which fills the field with the whole
    // document. The given pages must therefore be written after it.
    m_rangeBox->setCurrentIndex(2);
    // A leftover odd or even choice would drop some of the given pages.
    m_subsetBox->setCurrentIndex(0);
    m_rangeField->setText(rangeText(pages));
    m_navigator->setPages(pages, 1, 0);
    m_settings->setPageRangeText(m_rangeField->text());
    refreshPages();
    emit m_settings->settingsChanged();
}

void PrintMainDialog::setGrayPrint(bool gray)
{
    // The box shows what will be printed.
    m_gray->setChecked(gray);
    // Set directly as well, since the box emits nothing when it already had this state.
    m_settings->setColorMode(gray ? PrintSettings::GrayScale : PrintSettings::Color);
}

PrintSettings::ColorMode PrintMainDialog::colorMode() const
{
    return m_settings->colorMode();
}

// Each call makes its own cancel flag and progress window, so several jobs can run side by side;
// m_runningJobs goes up here and down in onJobFinished. The flag is shared and atomic because the
// job reads it on the worker and may still do so after this dialog is gone.
void PrintMainDialog::startPrint()
{
    auto cancel = std::make_shared<std::atomic_bool>(false);
    QPointer<ProgressDialog> progress =
        new ProgressDialog(tr("打印"), m_document ? m_document->fileName() : QString(), this);
    connect(progress.data(), &ProgressDialog::canceled, this, [cancel] { cancel->store(true); });
    progress->setRange(0, 1);
    // Over the middle of this dialog, not in the corner of the screen.
    progress->move(mapToGlobal(rect().center()) - progress->rect().center());
    progress->show();
    ++m_runningJobs;
    // The progress window is a child of the dialog and goes with it, while the job may still be
    // running. Both callbacks therefore hold guarded pointers and test them before use.
    QPointer<PrintMainDialog> self(this);
    m_preview->print(
        [progress](int total, int done) {
            // Progress already queued when the user cancels must not bring the window back.
            if (!progress || progress->isCanceled())
                return;
            progress->setRange(0, total);
            progress->setValue(done);
            progress->show();
        },
        [self, progress](const PrintOutcome& outcome) {
            if (progress) {
                progress->setCanceled(false);
                progress->hide();
                progress->deleteLater();
            }
            // With the dialog gone there is no one to take the outcome, so only a failure is still
            // shown.
            if (self)
                self->onJobFinished(outcome);
            else if (outcome.kind == PrintOutcome::Failed)
                TipMessageBox::information(outcome.message);
        },
        cancel);
}

// Runs for each outcome while the dialog exists. Listeners of printFinished hear of it before a
// message appears, and a cancelled job ends without one.
void PrintMainDialog::onJobFinished(const PrintOutcome& outcome)
{
    --m_runningJobs;
    setEnabled(true);
    emit printFinished(outcome);
    if (outcome.kind == PrintOutcome::Failed)
        TipMessageBox::information(outcome.message.isEmpty() ? tr("打印未完成") : outcome.message);
}
