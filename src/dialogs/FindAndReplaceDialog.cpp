/*
 * Finds text in a document and steps through its hits. A changed text, option or page sets
 * m_dirty, and the next search() rebuilds the list. A first step forward gathers the hits of just
 * the nearest page that has some, and the step after it completes the list over the whole
 * document. The chosen hit goes to the view through showHitRequested and is highlighted on its
 * page item. m_currentIndex is the position in the list; m_shownIndex is the hit last shown, or -1
 * when the current one has yet to be shown.
 */
#include "dialogs/FindAndReplaceDialog.h"

#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PageTransform.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentTextSearch.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "view/TextSearchGraphicsItem.h"
#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <functional>

using namespace nsKestrum;

// Connects both directions: the dialog asks the view to show a hit, and the view reports page
// changes, which make the hit list stale.
ViewSearchBox* FindAndReplaceDialog::createFor(DocumentGraphicsView* view)
{
    auto* dialog = new FindAndReplaceDialog(view->documentDetail(), view);
    connect(dialog, &FindAndReplaceDialog::showHitRequested, view, &DocumentGraphicsView::showRectInFreePart);
    connect(view, &DocumentGraphicsView::activeIndexChanged, dialog, &FindAndReplaceDialog::onActivePageChanged);
    return dialog;
}

FindAndReplaceDialog::FindAndReplaceDialog(DocumentDetail* document, QWidget* parent)
    : MoveDialogBase(parent, 32), m_document(document)
{
    initWidget();
    initConnections();
    // The dialog filters its own events for the bounded drag and the line edit's for the context
    // menu.
    installEventFilter(this);
    m_lineEdit->installEventFilter(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

FindAndReplaceDialog::~FindAndReplaceDialog() = default;

void FindAndReplaceDialog::initWidget()
{
    auto* layout = new VBoxLayout(this, 10, 15);

    auto* titleRow = new HBoxLayout(nullptr, 0, 0);
    titleRow->addSpacing(15);
    auto* titleLabel = new QLabel(tr("查找"), this);
    titleLabel->setFixedHeight(32);
    // Mouse presses pass through the label to the dialog, so it can be dragged by its title.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(titleLabel);
    layout->addLayout(titleRow);

    auto* fieldRow = new HBoxLayout(nullptr, 0, 0);
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setFixedSize(200, 32);
    fieldRow->addWidget(m_lineEdit);
    layout->addLayout(fieldRow, 1);

    auto* optionBlock = new VBoxLayout(nullptr, 0, 0);
    auto* wholeWordRow = new HBoxLayout(nullptr, 0, 0);
    wholeWordRow->addSpacing(15);
    m_wholeWordCheckBox = new QCheckBox(tr("全字匹配"), this);
    m_wholeWordCheckBox->setObjectName(QStringLiteral("wholeWordMatchCheckBox"));
    wholeWordRow->addWidget(m_wholeWordCheckBox);
    wholeWordRow->addStretch();
    optionBlock->addLayout(wholeWordRow);
    auto* caseRow = new HBoxLayout(nullptr, 0, 0);
    caseRow->addSpacing(15);
    m_caseSensitiveCheckBox = new QCheckBox(tr("区分大小写"), this);
    m_caseSensitiveCheckBox->setObjectName(QStringLiteral("caseSensitiveCheckBox"));
    caseRow->addWidget(m_caseSensitiveCheckBox);
    caseRow->addStretch();
    optionBlock->addLayout(caseRow);
    optionBlock->addStretch();
    layout->addLayout(optionBlock, 1);

    auto* buttonRow = new HBoxLayout(nullptr, 0, 20);
    auto* prevButton = new QToolButton(this);
    prevButton->setObjectName(QStringLiteral("prevBtn"));
    prevButton->setText(tr("上一个"));
    auto* nextButton = new QToolButton(this);
    nextButton->setObjectName(QStringLiteral("nextBtn"));
    nextButton->setText(tr("下一个"));
    buttonRow->addWidget(prevButton);
    buttonRow->addWidget(nextButton);
    layout->addLayout(buttonRow, 1);

    // Raised last, so that the widgets created above do not cover it.
    raiseCloseButton();
}

void FindAndReplaceDialog::initConnections()
{
    // The buttons are looked up by the object names given in initWidget, which therefore has to
    // run first; a name changed there must be changed here too.
    auto* prevButton = findChild<QToolButton*>(QStringLiteral("prevBtn"));
    auto* nextButton = findChild<QToolButton*>(QStringLiteral("nextBtn"));
    auto enableButtons = [prevButton, nextButton](const QString& text) {
        prevButton->setEnabled(!text.isEmpty());
        nextButton->setEnabled(!text.isEmpty());
    };
    // textChanged is not sent for the text already in the field, so the first state is set by
    // hand.
    enableButtons(m_lineEdit->text());
    connect(m_lineEdit, &QLineEdit::textChanged, this, [this, enableButtons](const QString& text) {
        enableButtons(text);
        m_dirty = true;
    });
    connect(m_wholeWordCheckBox, &QCheckBox::stateChanged, this, [this](int state) {
        m_wholeWord = state != Qt::Unchecked;
        m_dirty = true;
    });
    connect(m_caseSensitiveCheckBox, &QCheckBox::stateChanged, this, [this](int state) {
        m_caseSensitive = state != Qt::Unchecked;
        m_dirty = true;
    });
    connect(prevButton, &QToolButton::clicked, this, [this] { search(true); });
    connect(nextButton, &QToolButton::clicked, this, [this] { search(false); });
    // The base closes the dialog on the same click.
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        // With m_shownIndex at -1, the next forward step shows the current hit again instead of
        // skipping to the one after it.
        clearHighlight();
        m_shownIndex = -1;
    });
}

// No page has index -1, so the next page notice counts as a change even when the page is the same
// as before.
void FindAndReplaceDialog::showAndReset()
{
    m_lineEdit->clear();
    m_lineEdit->setFocus();
    m_shownIndex = -1;
    m_watchedPage = -1;
    show();
}

// The rectangle limits dragging; while it is invalid, the dialog moves freely.
void FindAndReplaceDialog::setBoundingRect(const QRect& rect)
{
    m_boundingRect = rect;
}

// A jump to a hit can change the page too. While m_navigating is set, the new page is noted but
// the list stays valid; otherwise stepping across pages would start the search afresh.
void FindAndReplaceDialog::onActivePageChanged(int index)
{
    if (index == m_watchedPage)
        return;
    m_watchedPage = index;
    if (!m_navigating)
        m_dirty = true;
}

// Null when there is no document or its scene is not a DocumentGraphicsScene.
PageGraphicsItem* FindAndReplaceDialog::pageItem(int pageIndex) const
{
    auto* scene = m_document ? qobject_cast<DocumentGraphicsScene*>(m_document->scene()) : nullptr;
    return scene ? scene->pageItem(pageIndex) : nullptr;
}

int FindAndReplaceDialog::currentPageIndex() const
{
    DisplayController* controller = m_document ? m_document->displayController() : nullptr;
    return controller ? controller->pageIndex() : -1;
}

// The page is forgotten even if its item no longer exists.
void FindAndReplaceDialog::clearHighlight()
{
    if (m_highlightedPage < 0)
        return;
    if (PageGraphicsItem* item = pageItem(m_highlightedPage)) {
        item->setSearchResults({});
        item->textSearchItem()->setCurrentHitRect(QRectF());
    }
    m_highlightedPage = -1;
}

namespace {

// Waiting for the worker from its own thread would block forever, so there the work is run
// directly.
void runOnWorker(const std::function<void()>& work)
{
    DocumentWorker* worker = DocumentWorker::instance();
    if (QThread::currentThread() == worker->thread())
        work();
    else
        worker->sync<void>(work);
}

} // namespace

// Searches the whole document and keeps the page and rectangle of each hit. The lambda may capture
// locals by reference because the call returns only when the search is done.
QList<FindAndReplaceDialog::Hit> FindAndReplaceDialog::searchWhole()
{
    QList<Hit> hits;
    if (!m_document)
        return hits;
    // The searches run on the worker while the window waits.
    const PdfAutoPtr<IPDFDocPages> pages = m_document->pdfPages();
    const TextSearchQuery query{m_lineEdit->text(), m_caseSensitive, m_wholeWord};
    QList<TextSearchHit> found;
    QList<int> incomplete;
    runOnWorker([&] { found = searchDocumentText(pages, query, {}, &incomplete); });
    // An incomplete search is reported to the document, but the hits it did find are still used.
    if (!incomplete.isEmpty())
        m_document->tellIncomplete();
    for (const TextSearchHit& hit : qAsConst(found))
        hits.append({hit.pageIndex, hit.rect});
    return hits;
}

void FindAndReplaceDialog::onReflushFinder()
{
    m_partial = false;
    m_hits = searchWhole();
    // The first hit at or after the current page comes first.
    const int startPage = currentPageIndex();
    m_currentIndex = -1;
    // With hits on pages 1, 4 and 7 and page 5 current, the index becomes 2. From page 8 it stays
    // -1, and a forward step then starts at the first hit.
    for (int i = 0; i < m_hits.size() && m_currentIndex == -1; ++i) {
        if (m_hits.at(i).pageIndex >= startPage)
            m_currentIndex = i;
    }
}

// Searches page by page from the current one and stops at the first page with hits, so the user
// need not wait for the whole document. m_partial records that the list covers that page alone.
void FindAndReplaceDialog::findFirstFromCurrentPage()
{
    m_hits.clear();
    m_currentIndex = -1;
    m_partial = false;
    if (!m_document)
        return;
    const PdfAutoPtr<IPDFDocPages> pages = m_document->pdfPages();
    const TextSearchQuery query{m_lineEdit->text(), m_caseSensitive, m_wholeWord};
    QList<TextSearchHit> found;
    bool incomplete = false;
    runOnWorker([&] {
        // A page index of -1, given when there is no controller, starts at the first page; a null
        // page list ends the loop at once.
        for (int i = qMax(0, currentPageIndex()); pages && i < pages->GetCount() && found.isEmpty(); ++i) {
            bool left = false;
            found = searchPageText(pages, i, query, &left);
            incomplete = incomplete || left;
        }
    });
    if (incomplete)
        m_document->tellIncomplete();
    if (found.isEmpty()) {
        // The first hit lies before the current page, or there is none.
        onReflushFinder();
        return;
    }
    for (const TextSearchHit& hit : qAsConst(found))
        m_hits.append({hit.pageIndex, hit.rect});
    m_currentIndex = 0;
    m_partial = true;
}

// Replaces the one-page list by the full one and moves both indices to match. If three hits lie
// before the page, index 0 becomes 3.
void FindAndReplaceDialog::completeHits()
{
    if (!m_partial)
        return;
    m_partial = false;
    const int page = m_hits.isEmpty() ? -1 : m_hits.first().pageIndex;
    const QList<Hit> whole = searchWhole();
    int offset = 0;
    // Counts the hits before the page. If the page no longer has any, the offset runs to the end
    // and qMin below keeps the indices on the last hit.
    while (offset < whole.size() && whole.at(offset).pageIndex != page)
        ++offset;
    m_hits = whole;
    if (m_currentIndex >= 0)
        m_currentIndex = qMin(m_currentIndex + offset, m_hits.size() - 1);
    if (m_shownIndex >= 0)
        m_shownIndex = qMin(m_shownIndex + offset, m_hits.size() - 1);
}

// Completes the list first, so that a caller does not get the hits of one page as the full result.
QList<FindAndReplaceDialog::Hit> FindAndReplaceDialog::hits()
{
    completeHits();
    return m_hits;
}

// Performs one step: rebuild or complete the list, choose the target index, then show and
// highlight that hit.
void FindAndReplaceDialog::search(bool backwards)
{
    const QString text = m_lineEdit->text();
    if (text.isEmpty()) {
        TipMessageBox::information(tr("搜索文本不能为空。"));
        return;
    }
    // Text of spaces alone is cleared without a message.
    if (text.trimmed().isEmpty()) {
        m_lineEdit->clear();
        return;
    }
    if (m_dirty) {
        clearHighlight();
        m_shownIndex = -1;
        // A first step forward shows the first hit as soon as its page is searched.
        if (backwards)
            onReflushFinder();
        else
            findFirstFromCurrentPage();
        m_dirty = false;
    } else {
        // From the second step on, the full list is needed to go back or to wrap around correctly.
        completeHits();
    }
    const int n = m_hits.size();
    if (n == 0) {
        // The box is a child of the dialog and may be destroyed with it while exec() runs; the
        // pointer is then null and the delete does nothing.
        QPointer<TipMessageBox> box = new TipMessageBox(tr("无法找到你的搜索数据，请更换搜索关键字."), this);
        box->setTitleText(tr("搜索"), Qt::AlignCenter);
        box->exec();
        delete box.data();
        return;
    }

    const int c = m_currentIndex;
    const int s = m_shownIndex;
    int t;
    // Going back from index 0 or -1 wraps to the last hit. With five hits, 2 already shown leads
    // to 1, 2 not yet shown to 2 itself, and 0 to 4.
    if (backwards) {
        if (c > 0)
            t = s == -1 ? c : c - 1;
        else
            t = n - 1;
    } else {
        // The first step after a rebuild shows the current hit itself, the last one too.
        if (c == -1)
            t = 0;
        else if (s == -1)
            t = c;
        else
            t = c + 1 == n ? 0 : c + 1;
    }
    m_currentIndex = t;

    const Hit hit = m_hits.at(t);
    // On the same page the old highlight is left alone, since the new one replaces it below.
    if (m_highlightedPage != hit.pageIndex)
        clearHighlight();

    // Covers the signal below, so that a page change it causes does not mark the list stale in
    // onActivePageChanged.
    m_navigating = true;
    PageGraphicsItem* item = pageItem(hit.pageIndex);
    QRectF shown = hit.rect;
    if (item) {
        // The hit is in page coordinates while the view gets the mapped rectangle; without an item
        // or its transform the rectangle is passed unmapped. The highlight below uses page
        // coordinates.
        if (QSharedPointer<PageTransform> context = item->pageContext())
            shown = context->mapRectFromPageNormalized(hit.rect);
    }
    emit showHitRequested(hit.pageIndex, shown);
    if (item) {
        // Just the current hit is handed over, so other matches on the page are not highlighted.
        item->setSearchResults({hit.rect});
        item->textSearchItem()->setCurrentHitRect(hit.rect);
        m_highlightedPage = hit.pageIndex;
    }
    m_navigating = false;
    m_shownIndex = t;
}

bool FindAndReplaceDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseMove && m_dragging) {
        // The drag stays inside the bounding rectangle, 10 pixels from its right and bottom.
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moves by the cursor's travel since the last event, which keeps the grabbed point under
        // the cursor.
        QPoint target = pos() + (mouse->globalPos() - m_lastCursorPos);
        m_lastCursorPos = mouse->globalPos();
        if (m_boundingRect.isValid()) {
            const QRect& r = m_boundingRect;
            // QRect::right() is left + width - 1, hence the width() - 1. With right at 999 and a
            // dialog 260 wide, x goes up to 730 and the dialog's last column is at 989. std::max
            // keeps the limit from falling below the left edge in a small area, as std::clamp
            // requires ordered bounds.
            const int maxX = std::max(r.left(), r.right() - (width() - 1) - 10);
            const int maxY = std::max(r.top(), r.bottom() - (height() - 1) - 10);
            target.setX(std::clamp(target.x(), r.left(), maxX));
            target.setY(std::clamp(target.y(), r.top(), maxY));
        }
        move(target);
        // Stops the event here, so the base does not move the dialog a second time without the
        // limits.
        return true;
    }
    if (watched == m_lineEdit && event->type() == QEvent::ContextMenu) {
        showTextContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Keeps QLineEdit from opening its own menu as well.
        return true;
    }
    return MoveDialogBase::eventFilter(watched, event);
}

void FindAndReplaceDialog::showTextContextMenu(const QPoint& globalPos)
{
    execLineEditMenu(m_lineEdit, globalPos);
}

// QLineEdit passes Return on to its parent, so Enter pressed in the field arrives here too and
// steps forward.
void FindAndReplaceDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        search(false);
    MoveDialogBase::keyPressEvent(event);
}
