/*
 * Keeps a zero-based page index and a page count, shows them one-based, and turns typing and
 * clicks into navigateNotify, which carries a zero-based index. setPageInfo and setPageIndex feed
 * the numbers in and end in updatePageText, which also enables or disables the two buttons. A
 * valid number or a usable click changes the index here before the signal goes out.
 */
#include "view/PageControlWidget.h"

#include "widgets/Layouts.h"
#include "widgets/StyledControls.h"

#include <QIntValidator>
#include <QLabel>

PageControlWidget::PageControlWidget(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(200);

    m_pageEdit = new LineEdit(this);
    m_pageEdit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_pageEdit->setFixedSize(40, 26);

    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("CurrentPageLabel"));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setFixedSize(80, 26);

    m_layout = new HBoxLayout(this, 0, 0);
    m_layout->addStretch();
    m_layout->addWidget(m_pageEdit);
    m_layout->addStretch();
    m_layout->addWidget(m_pageLabel);
    m_layout->addStretch();

    const auto makeButton = [this](const QString& name, const QString& tip) {
        ToolButton* button = makeIconToolButton(this, name, tip, QSize(40, 46));
        m_layout->addWidget(button);
        return button;
    };
    m_prevButton = makeButton(QStringLiteral("PrevPageButton"), tr("上一页"));
    connect(m_prevButton, &QToolButton::clicked, this, &PageControlWidget::onPrevButtonClicked);
    m_nextButton = makeButton(QStringLiteral("NextPageButton"), tr("下一页"));
    connect(m_nextButton, &QToolButton::clicked, this, &PageControlWidget::onNextButtonClicked);

    connect(m_pageEdit, &QLineEdit::editingFinished, this, &PageControlWidget::onFinishEdit);
}

PageControlWidget::~PageControlWidget() = default;

void PageControlWidget::setPageInfo(int pageCount, int pageIndex)
{
    m_pageCount = pageCount;
    // With 5 pages an index of 7 becomes 4. With no pages an index of 0 becomes -1, which the edit
    // then shows as 0.
    m_currentIndex = pageIndex < pageCount ? pageIndex : pageCount - 1;
    auto* validator = new QIntValidator(0, pageCount, this);
    // The edit gets the new validator before the old one is deleted, so it never points at a
    // deleted object.
    m_pageEdit->setValidator(validator);
    delete m_validator;
    m_validator = validator;
    updatePageText();
}

void PageControlWidget::setPageIndex(int pageIndex)
{
    m_currentIndex = pageIndex;
    updatePageText();
}

void PageControlWidget::updatePageText()
{
    m_prevButton->setEnabled(true);
    m_nextButton->setEnabled(true);
    // With no pages and index -1 both tests hold (-1 >= -1 and -1 < 1), so both buttons end up
    // disabled.
    if (m_currentIndex >= m_pageCount - 1)
        m_nextButton->setEnabled(false);
    if (m_currentIndex < 1)
        m_prevButton->setEnabled(false);

    m_pageEdit->clear();
    m_pageEdit->setText(QString::number(m_currentIndex + 1));
    m_pageLabel->setText(QStringLiteral("(%1 / %2)").arg(m_currentIndex + 1).arg(m_pageCount));
}

void PageControlWidget::onFinishEdit()
{
    const QString text = m_pageEdit->text();
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!text.isEmpty() && ok) {
        m_currentIndex = number - 1;
        emit navigateNotify(number - 1);
    } else {
        // Text that is not a number leaves the index alone and asks for the current page again.
        emit navigateNotify(m_currentIndex);
    }
}

void PageControlWidget::onPrevButtonClicked()
{
    if (m_currentIndex > 0) {
        --m_currentIndex;
        emit navigateNotify(m_currentIndex);
    }
}

void PageControlWidget::onNextButtonClicked()
{
    if (m_currentIndex < m_pageCount - 1) {
        ++m_currentIndex;
        emit navigateNotify(m_currentIndex);
        updatePageText();
    }
}
