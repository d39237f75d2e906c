/*
 * Lets the user choose all pages or a typed range, narrowed to even or odd pages, and turns the
 * choice into a page list. PageLineEdit holds the last accepted text and its parsed pages; out of
 * focus it is empty under a label that shows the range. Typed text is parsed when the focus
 * leaves, not at each key. PageRangeWidget joins the field with the radio buttons and the subset
 * box and reports changes by signals. Callers should ask isValid() before pageList(), as this
 * brings a pending edit to its end.
 */
#include "widgets/PageRangeWidget.h"

#include "app/PageRange.h"
#include "widgets/PageText.h"
#include "widgets/WidgetResources.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegExpValidator>
#include <QStyledItemDelegate>
#include <QToolButton>

PageLineEdit::PageLineEdit(QWidget* parent) : QLineEdit(parent)
{
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::RichText);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_label->setFixedSize(160, 30);

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(160, 30);
    QFont f = font();
    f.setPointSizeF(10.0);
    setFont(f);
    // Limits typing to digits, commas and hyphens. Whether they form a usable range is decided
    // later by parseRange().
    setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9,-]+$"), Qt::CaseSensitive, QRegExp::RegExp), this));
    // Return gives up the focus, and focusOutEvent() then checks and takes over the text.
    connect(this, &QLineEdit::returnPressed, this, &QWidget::clearFocus);
}

PageLineEdit::~PageLineEdit() = default;

// Replaces the page list only on success. A refused text, or one that yields no pages at all,
// restores the previous list but marks the field invalid, so pages() may still hold an older
// result.
bool PageLineEdit::parseRange(const QString& text, int pageCount)
{
    const QList<int> previous = m_pages;
    m_pages.clear();
    if (!parsePageRangeWithSubset(text, m_pages, pageCount, m_subset) || m_pages.isEmpty()) {
        m_pages = previous;
        m_valid = false;
        return false;
    }
    m_valid = true;
    return true;
}

void PageLineEdit::setRangeText(const QString& text, int pageCount)
{
    // The count belongs to the document, not to the text: keep it even when the text is
    // refused, so that a range typed later is checked against the right count.
    m_pageCount = pageCount;
    if (parseRange(text, pageCount)) {
        m_acceptedText = text;
        m_label->setText(pageOverCountText(text, QString::number(pageCount)));
    }
}

void PageLineEdit::setSubset(int subset)
{
    m_subset = subset;
    // The pages were filtered by the old subset, so the accepted text is parsed again from the
    // start.
    parseRange(m_acceptedText, m_pageCount);
}

void PageLineEdit::focusInEvent(QFocusEvent* event)
{
    m_label->hide();
    // The field is kept empty while unfocused, so the accepted text is put back for editing.
    setText(m_acceptedText);
    QLineEdit::focusInEvent(event);
}

void PageLineEdit::focusOutEvent(QFocusEvent* event)
{
    const QString typed = text();
    if (parseRange(typed, m_pageCount)) {
        m_acceptedText = typed;
        m_label->setText(pageOverCountText(typed, QString::number(m_pageCount)));
    } else {
        // The refused text is dropped and the last accepted one shown without a page count. It is
        // escaped because the label renders rich text.
        m_label->setText(m_acceptedText.toHtmlEscaped());
    }
    // Clearing emits textChanged. It has to follow parseRange(), so that listeners told through
    // pageRangeChange find the new pages.
    clear();
    m_label->show();
    QLineEdit::focusOutEvent(event);
}

PageRangeWidget::PageRangeWidget(QWidget* parent) : QWidget(parent)
{
    initWidgetResources();
    setFixedHeight(150);

    m_titleLabel = new QLabel(tr("页面范围"), this);
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(75);
    titleFont.setFamily(QStringLiteral("Tahoma"));
    titleFont.setPixelSize(13);
    m_titleLabel->setFont(titleFont);

    m_subsetLabel = new QLabel(this);
    m_allButton = new QRadioButton(tr("全部"), this);
    m_rangeButton = new QRadioButton(tr("范围"), this);
    m_rangeField = new PageLineEdit(this);
    m_rangeField->setFixedHeight(30);

    m_subsetBox = new QComboBox(this);
    // The order is relied on elsewhere: the index goes to setSubset() as it is, and pageList()
    // reads 1 as even and 2 as odd.
    m_subsetBox->addItems({tr("所有页面"), tr("偶数页面"), tr("奇数页面")});
    m_subsetBox->setItemDelegate(new QStyledItemDelegate(m_subsetBox));
    m_subsetBox->setFixedHeight(30);
    m_subsetBox->setCurrentIndex(0);

    m_tipsButton = new QToolButton(this);
    m_tipsButton->setFixedSize(16, 16);
    m_tipsButton->setToolTip(tr("请输入页面范围，例如： 1,3,5,7-10"));

    for (QWidget* w : {static_cast<QWidget*>(m_subsetLabel), static_cast<QWidget*>(m_allButton),
                       static_cast<QWidget*>(m_rangeButton), static_cast<QWidget*>(m_subsetBox)}) {
        QFont f = w->font();
        f.setPointSizeF(9.0);
        w->setFont(f);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(m_titleLabel);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(m_allButton, 1);
    row2->addWidget(m_rangeButton, 1);
    row2->addStretch(1);
    auto* row3 = new QHBoxLayout;
    row3->addStretch(1);
    row3->addWidget(m_rangeField);
    row3->addWidget(m_tipsButton);
    auto* row4 = new QHBoxLayout;
    row4->addWidget(m_subsetLabel);
    auto* row5 = new QHBoxLayout;
    row5->addWidget(m_subsetBox);
    for (QHBoxLayout* row : {row1, row2, row3, row4, row5})
        layout->addLayout(row);

    connect(m_allButton, &QRadioButton::clicked, this, [this] {
        // Field and caption are updated before the signals, so listeners see the new state. The
        // clicked signal also follows click(), which setRange() and setPages() use, but not
        // setChecked().
        m_rangeField->setEnabled(false);
        m_subsetLabel->setText(tr("全部的子集"));
        emit pageRadioChange(true);
        emit pageRangeChange();
    });
    connect(m_rangeButton, &QRadioButton::clicked, this, [this] {
        m_rangeField->setEnabled(true);
        m_subsetLabel->setText(tr("范围中的子集"));
        emit pageRadioChange(false);
        emit pageRangeChange();
    });
    connect(m_subsetBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // The field filters its pages first, so a listener reading the list gets the new subset.
        m_rangeField->setSubset(index);
        emit pageTypeChange(index);
        emit pageRangeChange();
    });
    // This also fires when the field fills or empties itself on a focus change, so listeners must
    // expect the signal without an edit.
    connect(m_rangeField, &QLineEdit::textChanged, this, &PageRangeWidget::pageRangeChange);

    m_rangeField->setSubset(0);
    m_rangeField->parseRange(m_rangeField->text(), m_rangeField->pageCount());
    m_subsetBox->setCurrentIndex(0);
    m_tipsButton->setStyleSheet(QStringLiteral(
        "QToolButton{background-color: transparent;border-image: url(:/DialogBase/TipsInfo.png) 0 32 0 0;}"
        "QToolButton:hover{background-color: transparent;border-image: url(:/DialogBase/TipsInfo.png) 0 16 0 16;}"
        "QToolButton:pressed{background-color: transparent;border-image: url(:/DialogBase/TipsInfo.png) 0 0 0 32;}"));
}

PageRangeWidget::~PageRangeWidget() = default;

void PageRangeWidget::setRange(const QString& text, int pageCount, bool allPages)
{
    m_pageCount = pageCount;
    // The text goes in before the click, because the click emits the change signals and listeners
    // may read the range at once.
    m_rangeField->setRangeText(text, pageCount);
    if (allPages)
        m_allButton->click();
    else
        m_rangeButton->click();
}

// Writes the list as range text and selects the range button, even if the list covers the whole
// document.
void PageRangeWidget::setPages(const QList<int>& pages, int pageCount)
{
    m_pageCount = pageCount;
    QString text;
    formatPageRange(pages, text, pageCount, 0);
    m_rangeField->setRangeText(text, pageCount);
    m_rangeButton->click();
}

bool PageRangeWidget::isValid()
{
    if (m_allButton->isChecked())
        return true;
    if (m_rangeField->hasFocus())
        m_rangeField->clearFocus();
    return m_rangeField->isRangeValid();
}

QList<int> PageRangeWidget::pageList() const
{
    // The field's pages are already filtered by the subset, so they are returned unchanged.
    if (!m_allButton->isChecked())
        return m_rangeField->pages();
    QList<int> result;
    int first = 0;
    int step = 1;
    switch (m_subsetBox->currentIndex()) {
    // Indexes are 0-based, so even page numbers start at index 1. With 5 pages this gives 1 and 3
    // (pages 2 and 4), while the odd case gives 0, 2 and 4.
    case 1:
        first = 1;
        step = 2;
        break;
    case 2:
        first = 0;
        step = 2;
        break;
    default:
        break;
    }
    for (int i = first; i < m_pageCount; i += step)
        result.append(i);
    return result;
}
