/*
 * Asks where pages go and hands either one blank page or an opened source document to the
 * document's view. One of the init methods has to run before the dialog is shown: it sets the
 * mode, the source and the page count. While the user edits, the page field is held within that
 * count. On apply, insertIndex turns the position, the page number and the side into one insertion
 * index, and insert picks the view call by mode. The dialog can be prepared again for another
 * insertion.
 */
#include "dialogs/PageInsertDialog.h"

#include "dialogs/DialogButtons.h"
#include "document/DocumentDetail.h"
#include "history/PageEdits.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Choosers.h"
#include "widgets/MessageBoxes.h"
#include "widgets/StyledControls.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QRegExpValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Button ids of the position and side groups; insertIndex compares checkedId() with them.
enum Position { FirstPage = 0, LastPage = 1, NumberedPage = 2 };
enum Side { After = 0, Before = 1 };

QLabel* subTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("subTitleLabel"));
    return label;
}

} // namespace

PageInsertDialog::PageInsertDialog(DocumentDetail* document, QWidget* parent)
    : MoveDialogBase(parent, 32), m_document(document)
{
    setFixedSize(500, 410);
    setTitle(tr("插入"));
    m_sourceLabel = new QLabel(this);

    m_positionGroup = new QButtonGroup(this);
    auto* first = new QRadioButton(tr("第一页"), this);
    auto* last = new QRadioButton(tr("尾页"), this);
    auto* numbered = new QRadioButton(tr("页面"), this);
    m_positionGroup->addButton(first, FirstPage);
    m_positionGroup->addButton(last, LastPage);
    m_positionGroup->addButton(numbered, NumberedPage);
    numbered->setChecked(true);

    m_pageField = new LineEdit(this);
    m_pageField->setFixedSize(60, 30);
    m_pageField->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9%]+$")), m_pageField));
    m_pageCountLabel = new QLabel(this);
    m_pageCountLabel->setFixedHeight(30);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addSpacing(15);
    fieldRow->addWidget(m_pageField);
    fieldRow->addWidget(m_pageCountLabel);
    fieldRow->addStretch();

    m_beforeAfterGroup = new QButtonGroup(this);
    auto* after = new QRadioButton(tr("之后"), this);
    auto* before = new QRadioButton(tr("之前"), this);
    m_beforeAfterGroup->addButton(after, After);
    m_beforeAfterGroup->addButton(before, Before);
    after->setChecked(true);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(subTitle(tr("插入"), this));
    inner->addWidget(m_sourceLabel);
    inner->addSpacing(20);
    inner->addWidget(subTitle(tr("放置在"), this));
    inner->addWidget(first);
    inner->addWidget(last);
    inner->addWidget(numbered);
    inner->addLayout(fieldRow);
    inner->addSpacing(20);
    inner->addWidget(subTitle(tr("位置："), this));
    inner->addWidget(after);
    inner->addWidget(before);
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(38, 10, 38, 40);
    m_mainLayout->addSpacing(40);
    m_mainLayout->addLayout(inner, 1);
    m_mainLayout->addSpacing(40);

    const DialogButtons buttons = addCancelApplyButtons(this);
    m_cancelButton = buttons.cancel;
    m_applyButton = buttons.apply;

    connect(m_pageField, &QLineEdit::textChanged, this, &PageInsertDialog::onPageTextChanged);
    connect(m_pageField, &QLineEdit::editingFinished, this, &PageInsertDialog::onPageEditingFinished);
    connect(m_cancelButton, &QToolButton::clicked, this, &QWidget::close);
    connect(m_applyButton, &QToolButton::clicked, this, &PageInsertDialog::insert);
}

PageInsertDialog::~PageInsertDialog() = default;

// Setting the field's text runs onPageTextChanged, which clamps against m_pageCount, so callers
// store the new count first. With an old count of 3, page index 9 would show as 3 instead of 10. A
// negative index proposes page 1.
void PageInsertDialog::prepare(const QString& source, const int& pageIndex, const int& pageCount)
{
    m_sourceLabel->setText(source);
    // Each opening proposes the given page; the position and side stay as the user left them.
    m_pageField->setText(QString::number(pageIndex < 0 ? 1 : pageIndex + 1));
    m_pageCountLabel->setText(QStringLiteral("/ %1").arg(pageCount));
    m_pageCount = pageCount;
}

bool PageInsertDialog::initForBlankPages(const int& pageIndex, const int& pageCount, const int&)
{
    // The count first: the page field is clamped to it.
    m_pageCount = pageCount;
    prepare(tr("空白页面"), pageIndex, pageCount);
    // Resetting the mode matters when the dialog was used for a file before: m_sourceDocument may
    // still be set, and insert() goes by this flag.
    m_fileMode = false;
    m_sourcePageCount = 1;
    return true;
}

// Loads first and changes the fields only after success, so a failed file leaves the earlier page
// count, mode and path as they were.
bool PageInsertDialog::initForFile(const int& pageIndex, const int& pageCount, const int&, const QString& path)
{
    if (!loadSourceDocument(path))
        return false;
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pages(m_sourceDocument->GetPages());
    m_sourcePageCount = pages ? pages->GetCount() : 0;
    m_pageCount = pageCount;
    prepare(QFileInfo(path).fileName(), pageIndex, pageCount);
    m_fileMode = true;
    m_sourcePath = path;
    return true;
}

QString PageInsertDialog::chooseSourceFile(QWidget* parent, const QString& folder)
{
    const QString filters = tr("OFD或PDF文件(*.ofd *.pdf)") + QStringLiteral(";;") + tr("OFD文件(*.ofd)")
                            + QStringLiteral(";;") + tr("PDF文件(*.pdf)");
    return Choosers::openFileName(parent, tr("打开"), folder, filters);
}

// Stores the source only when it opened without error. A path equal to the document's own is
// refused before opening, and the dialog stays as it is. Open failures and damaged files show a
// warning and close the dialog.
bool PageInsertDialog::loadSourceDocument(const QString& path)
{
    auto warn = [this](const QString& text) { WarningMessageBox::warning(tr("错误"), text, tr("知道了"), this); };
    if (m_document && path == m_document->filePath()) {
        warn(tr("文档不能被插入到本身，请选择另外不同的文档"));
        return false;
    }
    const pageedits::Source source = pageedits::openSource(path);
    switch (source.error) {
    case pageedits::SourceError::None:
        break;
    case pageedits::SourceError::CannotOpen:
    case pageedits::SourceError::OpenFailed:
        warn(tr("文件%1打开失败").arg(path));
        close();
        return false;
    case pageedits::SourceError::DamagedPdf:
        warn(tr("PDF文件已损坏！"));
        close();
        return false;
    case pageedits::SourceError::DamagedOfd:
        warn(tr("OFD文件已损坏！"));
        close();
        return false;
    case pageedits::SourceError::NoDocument:
    // These two cases return false with no warning here and without closing the dialog.
    case pageedits::SourceError::TooShort:
        return false;
    }
    m_sourceDocument = source.document;
    m_sourceIsOfd = source.isOfd;
    return true;
}

void PageInsertDialog::showModal()
{
    setFocus(Qt::OtherFocusReason);
    exec();
}

// Corrects the field during typing. An empty field reads as 0 and is left alone, so the user can
// clear it and type a new number. A number above the count is replaced at once: with 10 pages,
// "12" becomes "10". That setText calls this slot again, now with a value in range, so it ends
// there.
void PageInsertDialog::onPageTextChanged()
{
    const int n = m_pageField->text().toInt();
    if (n < 0)
        m_pageField->setText(QStringLiteral("1"));
    else if (n > m_pageCount)
        m_pageField->setText(QString::number(m_pageCount));
}

// Stricter than the check during typing: once editing is finished, a 0 becomes 1 as well.
void PageInsertDialog::onPageEditingFinished()
{
    const int n = m_pageField->text().toInt();
    if (n < 1)
        m_pageField->setText(QStringLiteral("1"));
    else if (n > m_pageCount)
        m_pageField->setText(QString::number(m_pageCount));
}

// The result counts the pages that stay in front of the inserted ones. With 10 pages, after page 3
// gives 3 and before page 3 gives 2; before the first page gives 0 and after the last gives 10.
int PageInsertDialog::insertIndex() const
{
    int index = m_pageField->text().toInt();
    if (m_positionGroup->checkedId() == FirstPage)
        index = 1;
    else if (m_positionGroup->checkedId() == LastPage)
        index = m_pageCount;
    // An empty field gives 0, which must not drop to -1.
    if (m_beforeAfterGroup->checkedId() == Before && index > 0)
        --index;
    // In a document without pages the first-page choice would give 1; the bound brings it to 0.
    return qBound(0, index, m_pageCount);
}

void PageInsertDialog::insert()
{
    const int index = insertIndex();
    auto* view = m_document ? qobject_cast<DocumentGraphicsView*>(m_document->view()) : nullptr;
    if (view) {
        // File mode without a loaded source inserts nothing, and it must not fall through to the
        // blank page either, hence the explicit test in the second branch.
        if (m_fileMode && m_sourceDocument) {
            view->onInsertPageFromFile(qMakePair(m_sourcePath, m_sourceDocument), index,
                                       m_sourceIsOfd ? OfdFileType : PdfFileType);
        } else if (!m_fileMode) {
            view->onInsertPageFromNew(index, 1);
        }
    }
    // Closes even when there was no view to insert into.
    close();
}
