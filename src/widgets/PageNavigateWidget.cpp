/*
 * Keeps a current page index and a page count in step with four buttons and a field for typing a
 * page. The field is normally empty and covered by a label showing the page over the count;
 * focusing it hides the label and fills in the number for editing. Buttons and typed input change
 * the index first, then emit navigateNotify(), refresh the controls and end in finishField(). The
 * setters refresh without emitting, so a listener can call them in reply. The print variant reuses
 * all this with sheets in place of pages.
 */
#include "widgets/PageNavigateWidget.h"

#include "widgets/PageText.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetResources.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

struct PageNavigateWidget::Private {
    int pageCount = 0;
    int currentIndex = -1;
    PageNavigateWidget* owner = nullptr;
    ToolButton* firstButton = nullptr;
    ToolButton* lastButton = nullptr;
    ToolButton* prevButton = nullptr;
    ToolButton* nextButton = nullptr;
    QLineEdit* pageField = nullptr;
    QLabel* pageLabel = nullptr;
    QIntValidator* rangeValidator = nullptr;
};

namespace {
ToolButton* makeButton(QWidget* parent, const QString& name, const QString& tip)
{
    auto* button = new ToolButton(parent);
    button->setFixedSize(40, 40);
    button->setObjectName(name);
    button->setToolTip(tip);
    return button;
}
} // namespace

PageNavigateWidget::PageNavigateWidget(QWidget* parent, const QString& objectName)
    : QWidget(parent), d(std::make_unique<Private>())
{
    initWidgetResources();
    d->owner = this;
    d->firstButton = makeButton(this, QStringLiteral("firstPage"), tr("第一页"));
    d->lastButton = makeButton(this, QStringLiteral("lastPage"), tr("最后一页"));
    d->prevButton = makeButton(this, QStringLiteral("prevPage"), tr("上一页"));
    d->nextButton = makeButton(this, QStringLiteral("nextPage"), tr("下一页"));

    d->pageField = new QLineEdit;
    d->pageField->setParent(this);
    d->pageField->setAlignment(Qt::AlignCenter);
    d->pageField->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    d->pageField->setFixedWidth(80);

    // The label is a child of the field and lies over it, so it moves and hides with the field.
    d->pageLabel = new QLabel(d->pageField);
    d->pageLabel->setAlignment(Qt::AlignCenter);
    d->pageLabel->setTextFormat(Qt::RichText);
    d->pageLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->firstButton);
    layout->addWidget(d->prevButton);
    layout->addWidget(d->pageField, 0, Qt::AlignVCenter);
    layout->addWidget(d->nextButton);
    layout->addWidget(d->lastButton);

    // The label covers the field and takes its mouse events, so both are watched in eventFilter().
    d->pageLabel->installEventFilter(this);
    d->pageField->installEventFilter(this);
    if (!objectName.isEmpty())
        setObjectName(objectName);

    connect(d->firstButton, &QToolButton::clicked, this, [this] {
        // The index is stored before the signal, so listeners that ask currentPage() get the new
        // page. It is read again afterwards, so the label also shows a page that a listener has
        // set meanwhile.
        d->currentIndex = 0;
        emit navigateNotify(0);
        updateButtons();
        showPageText(QString::number(d->currentIndex + 1));
        finishField();
    });
    connect(d->prevButton, &QToolButton::clicked, this, [this] {
        if (d->currentIndex > 0) {
            --d->currentIndex;
            emit navigateNotify(d->currentIndex);
            updateButtons();
            showPageText(QString::number(d->currentIndex + 1));
        }
        finishField();
    });
    connect(d->nextButton, &QToolButton::clicked, this, [this] {
        // With 5 pages the last index is 4, so a step is taken from 3 but not from 4. pageCount()
        // is virtual, so a subclass can supply this limit.
        if (d->currentIndex < pageCount() - 1) {
            ++d->currentIndex;
            emit navigateNotify(d->currentIndex);
            updateButtons();
            showPageText(QString::number(d->currentIndex + 1));
        }
        finishField();
    });
    connect(d->lastButton, &QToolButton::clicked, this, [this] {
        d->currentIndex = pageCount() - 1;
        emit navigateNotify(d->currentIndex);
        updateButtons();
        showPageText(QString::number(d->currentIndex + 1));
        finishField();
    });
    connect(d->pageField, &QLineEdit::editingFinished, this, &PageNavigateWidget::onEditingFinished);

    // No page is current yet: index -1 is shown as 0.
    showPageText(QStringLiteral("0"));
}

PageNavigateWidget::~PageNavigateWidget() = default;

void PageNavigateWidget::showPageText(const QString& page)
{
    d->pageLabel->setText(pageOverCountText(page, QString::number(d->pageCount)));
}

// Returns the field to its resting state. The text must be cleared before the focus goes, because
// the FocusOut branch of eventFilter() copies any text left in the field to the label and would
// overwrite the page just shown.
void PageNavigateWidget::finishField()
{
    d->pageField->clear();
    d->pageField->clearFocus();
    d->pageField->update();
}

// Sets count and index together and limits the index to the range: with 10 pages, 12 becomes 9 and
// -3 becomes 0. With no pages, index 0 becomes -1, which is shown as 0.
void PageNavigateWidget::setPageRange(int pageCount, int pageIndex)
{
    d->pageCount = pageCount;
    if (pageIndex >= pageCount)
        d->currentIndex = pageCount - 1;
    else
        d->currentIndex = pageIndex < 0 ? 0 : pageIndex;
    QIntValidator* previous = d->rangeValidator;
    d->rangeValidator = new QIntValidator(0, pageCount, this);
    d->pageField->setValidator(d->rangeValidator);
    // The old validator goes only after the field has its replacement. Just the validators created
    // here are tracked and deleted.
    delete previous;
    showPageText(QString::number(d->currentIndex + 1));
    updateButtons();
}

// Takes the index as given, without the limiting that setPageRange() does.
void PageNavigateWidget::setCurrentPage(int pageIndex)
{
    d->currentIndex = pageIndex;
    showPageText(QString::number(d->currentIndex + 1));
    updateButtons();
}

// Only stores the count. Label, buttons and validator keep their state until another call
// refreshes them.
void PageNavigateWidget::setPageCount(int pageCount)
{
    d->pageCount = pageCount;
}

// Changes the label alone; the current index and the buttons stay as they are.
void PageNavigateWidget::showPageNumber(int pageIndex)
{
    showPageText(QString::number(pageIndex + 1));
}

// The validator remains the caller's to manage, and the next setPageRange() replaces it in the
// field.
void PageNavigateWidget::setPageValidator(QValidator* validator)
{
    d->pageField->setValidator(validator);
}

int PageNavigateWidget::currentPage() const
{
    return d->currentIndex;
}

int PageNavigateWidget::pageCount() const
{
    return d->pageCount;
}

// Switches off the buttons that lead nowhere: of 5 pages, index 0 disables first and previous,
// index 4 next and last. With a single page index 0 is both ends, so all four go off. An index
// outside the pages leaves the pair on that side unchanged.
void PageNavigateWidget::updateButtons()
{
    d->pageField->setEnabled(d->pageCount != 0);
    if (d->currentIndex == 0) {
        d->firstButton->setEnabled(false);
        d->prevButton->setEnabled(false);
    } else if (d->currentIndex > 0) {
        d->firstButton->setEnabled(true);
        d->prevButton->setEnabled(true);
    }
    const int last = d->pageCount - 1;
    if (d->currentIndex == last) {
        d->nextButton->setEnabled(false);
        d->lastButton->setEnabled(false);
    } else if (d->currentIndex < last) {
        d->nextButton->setEnabled(true);
        d->lastButton->setEnabled(true);
    }
}

void PageNavigateWidget::onEditingFinished()
{
    d->pageLabel->show();
    bool ok = false;
    const QString text = d->pageField->text();
    const int n = text.toInt(&ok, 10);
    // A typed 7 becomes index 6. Empty or non-numeric text keeps the current index and puts its
    // number back in the label. The signal below is emitted in both cases, even if the page is the
    // same.
    if (!text.isEmpty() && ok) {
        d->currentIndex = n - 1;
        showPageText(QString::number(n));
    } else {
        showPageText(QString::number(d->currentIndex + 1));
    }
    updateButtons();
    emit navigateNotify(d->currentIndex);
    finishField();
}

bool PageNavigateWidget::eventFilter(QObject* object, QEvent* event)
{
    if (object == d->pageLabel && d->pageLabel->isEnabled()) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            d->pageField->setText(QString::number(d->currentIndex + 1));
            d->pageLabel->hide();
        }
    } else if (object == d->pageField && d->pageField->isEnabled()) {
        switch (event->type()) {
        case QEvent::FocusIn:
            d->pageLabel->hide();
            d->pageField->setText(QString::number(d->currentIndex + 1));
            break;
        // The filter runs before the field's own focus handling, so this text is provisional: if
        // editingFinished follows, onEditingFinished() writes the label again.
        case QEvent::FocusOut:
            d->pageLabel->show();
            if (!d->pageField->text().isEmpty())
                showPageText(d->pageField->text());
            break;
        case QEvent::Resize:
            // Keeps the label 4 pixels smaller than the field each way, so an 80 pixel field gets
            // a 76 pixel label.
            d->pageLabel->resize(d->pageField->width() - 4, d->pageField->height() - 4);
            break;
        default:
            break;
        }
    }
    // The base returns false, so watched events still reach the label and the field.
    return QWidget::eventFilter(object, event);
}

void PageNavigateWidget::changeEvent(QEvent* event)
{
    // The field and the label are set too, since eventFilter() tests their enabled state before
    // reacting to clicks and focus.
    if (event->type() == QEvent::EnabledChange) {
        const bool enabled = isEnabled();
        for (QWidget* child : {static_cast<QWidget*>(d->firstButton), static_cast<QWidget*>(d->prevButton),
                               static_cast<QWidget*>(d->nextButton), static_cast<QWidget*>(d->lastButton),
                               static_cast<QWidget*>(d->pageField), static_cast<QWidget*>(d->pageLabel)})
            child->setEnabled(enabled);
    }
    QWidget::changeEvent(event);
}

PrintPageNavigateWidget::PrintPageNavigateWidget(QWidget* parent)
    : PageNavigateWidget(parent, QStringLiteral("smallSizePageNavigateWidget"))
{
}

PrintPageNavigateWidget::~PrintPageNavigateWidget() = default;

// Rounds up so that a partly filled sheet counts: 10 pages at 4 a sheet give (10 + 3) / 4 = 3. The
// divisor is at least 1, by its initial value and by setPages().
int PrintPageNavigateWidget::sheetCount() const
{
    return (m_pages.size() + m_pagesPerSheet - 1) / m_pagesPerSheet;
}

void PrintPageNavigateWidget::setPages(const QList<int>& pages, int pagesPerSheet, int currentSheet)
{
    if (pages != m_pages)
        m_pages = pages;
    m_pagesPerSheet = qMax(1, pagesPerSheet);
    // Both members must be set by now, because sheetCount() is computed from them.
    setPageRange(sheetCount(), currentSheet);
}

void PrintPageNavigateWidget::setPageSequence(int count, int currentSheet)
{
    QList<int> pages;
    for (int page = 1; page <= count; ++page)
        pages.append(page);
    setPages(pages, 1, currentSheet);
}

QList<int> PrintPageNavigateWidget::pagesOfSheet(int sheet) const
{
    if (sheet < 0 || sheet >= sheetCount())
        return {};
    // mid() stops at the end of the list: for 10 pages at 4 a sheet, sheet 2 starts at position 8
    // and holds just two pages.
    return m_pages.mid(sheet * m_pagesPerSheet, m_pagesPerSheet);
}

QList<int> PrintPageNavigateWidget::currentSheetPages() const
{
    return pagesOfSheet(currentPage());
}

int PrintPageNavigateWidget::currentPageNumber() const
{
    return pageNumberAt(currentPage());
}

// Looks up a position in print order, not a page number: in the list 3, 5, 9 position 1 gives 5.
int PrintPageNavigateWidget::pageNumberAt(int position) const
{
    return position >= 0 && position < m_pages.size() ? m_pages.at(position) : -1;
}

// Passes on the count only; the shown text and the buttons wait for the next refresh.
void PrintPageNavigateWidget::updateSheetCount()
{
    setPageCount(sheetCount());
}
