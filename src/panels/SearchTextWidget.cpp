/*
 * Searches the document for the typed text and shows the hits both as rows in a list and as marks
 * on the pages. A search first clears the former one, takes a new number from the shared
 * generation counter and runs through the document's async call; its result is used only while
 * that number is still current. Choosing a row scrolls the view to the hit and marks it as the
 * current one. The marked pages and the page of the current hit are remembered so that the next
 * clean can take the marks off again.
 */
#include "panels/SearchTextWidget.h"

#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "panels/SearchTextDelegate.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentTextSearch.h"
#include "view/PageGraphicsItem.h"
#include "view/TextSearchGraphicsItem.h"
#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nsKestrum;

namespace {

// Gives null without a document, or when its scene is of another type, so callers test the result
// before they use it.
PageGraphicsItem* pageItemOf(DocumentDetail* document, int pageIndex)
{
    auto* scene = document ? qobject_cast<DocumentGraphicsScene*>(document->scene()) : nullptr;
    return scene ? scene->pageItem(pageIndex) : nullptr;
}

} // namespace

// The connections need the widgets, and the selection model that comes with the proxy, so
// initWidget has to run first.
SearchTextWidget::SearchTextWidget(DocumentDetail* document, QWidget* parent)
    : NavigateBarListWidgetBase(document, parent), m_generation(std::make_shared<std::atomic<int>>(0))
{
    qRegisterMetaType<SearchListItemData>("SearchListItemData");
    setAttribute(Qt::WA_StyledBackground);
    initWidget();
    initConnections();
}

SearchTextWidget::~SearchTextWidget()
{
    // A search still queued or running stops at its next page.
    ++*m_generation;
}

void SearchTextWidget::initWidget()
{
    setTitle(tr("搜索"));
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchButton = new QToolButton(this);
    m_searchButton->setObjectName(QStringLiteral("searchBtn"));
    m_searchButton->setToolTip(tr("开始搜索"));
    m_matchCaseBox = new QCheckBox(tr("区分大小写"), this);
    m_matchCaseBox->setObjectName(QStringLiteral("matchCaseBox"));
    m_wholeWordBox = new QCheckBox(tr("全字匹配"), this);
    m_wholeWordBox->setObjectName(QStringLiteral("wholeWordBox"));
    m_informationLabel = new QLabel(this);
    m_informationLabel->setObjectName(QStringLiteral("informationLabel"));
    m_informationLabel->setContentsMargins(10, 0, 10, 0);

    // The view does not take ownership of a delegate or a model, so their parents delete them.
    m_delegate = new SearchTextDelegate(this);
    m_resultModel = new QStandardItemModel(m_listView);
    m_proxy = new QSortFilterProxyModel(m_listView);
    m_proxy->setSourceModel(m_resultModel);
    m_proxy->setFilterRole(Qt::UserRole);
    // Rows are added to the source model and reach the view through the proxy. No filter pattern
    // is set here, so none is held back.
    m_proxy->setDynamicSortFilter(true);

    m_listView->setObjectName(QStringLiteral("resultListview"));
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setItemDelegate(m_delegate);
    m_listView->setModel(m_proxy);
    m_listView->setViewMode(QListView::ListMode);
    m_listView->setDragEnabled(false);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setSpacing(2);
    m_listView->setMouseTracking(true);

    m_mainLayout->addSpacing(10);
    auto* fieldRow = new HBoxLayout(nullptr, 0, QMargins(10, 0, 10, 0));
    fieldRow->addWidget(m_searchField);
    fieldRow->addWidget(m_searchButton);
    m_mainLayout->addLayout(fieldRow);
    auto* options = new VBoxLayout(nullptr, 0, 0);
    options->addWidget(m_matchCaseBox);
    options->addWidget(m_wholeWordBox);
    options->setContentsMargins(10, 0, 10, 0);
    m_mainLayout->addLayout(options);
    m_mainLayout->addWidget(m_informationLabel);
    m_mainLayout->addWidget(m_listView);

    // Lets eventFilter replace the field's own context menu.
    m_searchField->installEventFilter(this);
}

void SearchTextWidget::initConnections()
{
    connect(m_searchButton, &QToolButton::clicked, this, &SearchTextWidget::onSearchText);
    connect(m_searchField, &QLineEdit::returnPressed, this, &SearchTextWidget::onSearchText);
    // Emptying the field clears the results at once. Other edits leave the old results in place
    // until a new search starts.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.trimmed().isEmpty())
            onSearchClean();
    });
    // Page scripts of any open document reach every search panel: an empty keyword is ignored,
    // and the search itself runs on the worker.
    connect(JavaScriptWorker::instance(), &JavaScriptWorker::search, this, [this](const QString& keyword) {
        if (keyword.trimmed().isEmpty())
            return;
        m_searchField->setText(keyword);
        // onSearchText reads the field when the timer fires, so it searches for whatever the field
        // holds then. With this panel as the receiver, the call is dropped if the panel is deleted
        // first.
        QTimer::singleShot(20, this, &SearchTextWidget::onSearchText);
    });
    // setModel gives the view a new selection model, so this connection would be lost if the model
    // were set after it.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { goToHit(current); });
}

void SearchTextWidget::onSearchText()
{
    const QString text = m_searchField->text().trimmed();
    if (text.isEmpty()) {
        // exec runs an event loop in which the panel, and the box as its child, can be deleted.
        // The pointer is then null and deleting it does nothing; no member is touched afterwards.
        QPointer<TipMessageBox> box = new TipMessageBox(tr("搜索文本不能为空。"), this);
        box->exec();
        delete box.data();
        return;
    }
    // This comes before the new number is taken, because it raises the counter itself. If the last
    // search had number 4, the clean makes it 5 and the new search gets 6.
    onSearchClean();
    if (!m_document || !m_document->pdfPages())
        return;

    const TextSearchQuery query{text, m_matchCaseBox->isChecked(), m_wholeWordBox->isChecked()};
    const int generation = ++*m_generation;
    const std::shared_ptr<std::atomic<int>> current = m_generation;
    const PdfAutoPtr<IPDFDocPages> pages = m_document->pdfPages();
    // The callback can come after the panel is deleted; this pointer is null by then.
    QPointer<SearchTextWidget> self(this);
    m_searching = true;
    // Pages whose text a bound of what the engine parses, or a part the package holds more than
    // one entry of, left in part; and that part.
    const auto incomplete = std::make_shared<QList<int>>();
    // The search fills both lists before it returns its hits, and the callback reads them only
    // after that, so they need no lock.
    const auto ambiguous = std::make_shared<QString>();
    const PdfAutoPtr<IPDFDocument> document = m_document->pdfDocument();
    // The first function uses only captured values and no member of the panel, which may be
    // deleted while it runs. The second one receives the hits.
    m_document->async<QList<TextSearchHit>>(
        [pages, query, current, generation, incomplete, ambiguous, document] {
            QList<TextSearchHit> hits =
                searchDocumentText(pages, query, [&] { return current->load() != generation; }, incomplete.get());
            if (!incomplete->isEmpty() && document)
                *ambiguous = toQString(document->GetAmbiguousPart());
            return hits;
        },
        [self, query, current, generation, incomplete, ambiguous](const QList<TextSearchHit>& hits) {
            // The panel is tested first, since nothing of it may be used once it is gone. An
            // outdated search must also leave m_searching alone, because it may already belong to
            // a newer one.
            if (!self || current->load() != generation)
                return;
            self->m_searching = false;
            self->showResults(hits, query);
            if (incomplete->isEmpty())
                return;
            // Said once the hits show; nothing follows the box.
            const QString text = ambiguous->isEmpty()
                ? tr("文档过大，有%1页未能完整搜索").arg(incomplete->size())
                : tr("文档包中有多个条目都可读作“%1”，无法确定应使用哪一个，有%2页未能完整搜索")
                      .arg(*ambiguous)
                      .arg(incomplete->size());
            Modal<TipMessageBox> box(text, self);
            box->exec();
        });
}

// Counts on onSearchClean having emptied the model and the marks, as onSearchText does before a
// search, so the row count equals the number of hits.
void SearchTextWidget::showResults(const QList<TextSearchHit>& hits, const TextSearchQuery& query)
{
    m_listView->setUpdatesEnabled(false);
    // Hits are gathered by page because setSearchResults gets a page's rectangles in one call.
    QHash<int, QList<QRectF>> pageHits;
    for (const TextSearchHit& hit : hits) {
        pageHits[hit.pageIndex].append(hit.rect);
        auto* item = new QStandardItem;
        item->setData(QVariant::fromValue(SearchListItemData{hit.context.trimmed(), hit.rect, hit.pageIndex}),
                      Qt::UserRole);
        m_resultModel->appendRow(item);
    }
    for (auto it = pageHits.cbegin(); it != pageHits.cend(); ++it) {
        if (PageGraphicsItem* item = pageItemOf(m_document, it.key())) {
            item->setSearchResults(it.value());
            // Only pages that have an item, and so got marks, are remembered for the clean.
            m_markedPages.insert(it.key());
        }
    }
    m_informationLabel->setText(tr("共%1个结果").arg(m_resultModel->rowCount()));
    // Keyword and width decide how a snippet wraps, so both are set before the reset below makes
    // the view measure the rows anew.
    m_delegate->setKeyword(query.text, query.matchCase);
    updateDelegateWidth();
    m_listView->setUpdatesEnabled(true);
    m_listView->reset();
    emit searchFinished(m_resultModel->rowCount());
}

void SearchTextWidget::onSearchClean()
{
    // A search still under way is outdated from here on. Its callback will return early and not
    // reset m_searching, so that is done here.
    ++*m_generation;
    m_searching = false;
    // The current-hit mark goes too, or it would come back with the next hits on its page.
    if (PageGraphicsItem* item = pageItemOf(m_document, m_currentHitPage)) {
        item->textSearchItem()->setCurrentHitRect(QRectF());
        item->textSearchItem()->update();
    }
    m_currentHitPage = -1;
    m_informationLabel->clear();
    m_resultModel->clear();
    m_listView->reset();
    for (int page : qAsConst(m_markedPages)) {
        if (PageGraphicsItem* item = pageItemOf(m_document, page))
            item->setSearchResults({});
    }
    m_markedPages.clear();
}

// Runs whenever the current row changes, also with an invalid index when there is no current row.
// The mark on the former page is removed only if the page differs; on the same page the new
// rectangle replaces the old one.
void SearchTextWidget::goToHit(const QModelIndex& index)
{
    if (!index.isValid() || !index.model())
        return;
    const SearchListItemData data = index.data(Qt::UserRole).value<SearchListItemData>();
    if (m_currentHitPage != -1 && m_currentHitPage != data.pageIndex) {
        if (PageGraphicsItem* previous = pageItemOf(m_document, m_currentHitPage)) {
            previous->textSearchItem()->setCurrentHitRect(QRectF());
            previous->textSearchItem()->update();
        }
    }
    m_currentHitPage = data.pageIndex;
    PageGraphicsItem* item = pageItemOf(m_document, data.pageIndex);
    if (!item)
        return;
    QPointF point = data.rect.topLeft();
    // The view is given a point mapped by the page's context, while the mark below keeps the
    // rectangle in page space, like those handed to setSearchResults.
    if (QSharedPointer<PageTransform> context = item->pageContext())
        point = context->mapFromPage(point);
    // m_document is not null here, since pageItemOf found an item through it.
    if (auto* view = qobject_cast<DocumentGraphicsView*>(m_document->view()))
        view->gotoPage(data.pageIndex, point);
    item->textSearchItem()->setCurrentHitRect(data.rect);
    item->textSearchItem()->update();
}

bool SearchTextWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchField && event->type() == QEvent::ContextMenu) {
        execLineEditMenu(m_searchField, static_cast<QContextMenuEvent*>(event)->globalPos());
        // Returning true stops the event, so the field's standard menu does not open as well.
        return true;
    }
    return NavigateBarListWidgetBase::eventFilter(watched, event);
}

void SearchTextWidget::updateDelegateWidth()
{
    // The scroll bar's width is taken off even while the bar is hidden, so the wrapping stays the
    // same when it appears. A list 260 wide with a bar of 17 gives 243.
    m_delegate->setWidth(m_listView->width() - m_listView->verticalScrollBar()->sizeHint().width());
}

void SearchTextWidget::resizeEvent(QResizeEvent* event)
{
    // A resize that comes before initWidget has created the delegate must not use it. Otherwise
    // the new width changes the wrapping and so the row heights, and the reset has them measured
    // again.
    if (m_delegate && m_listView) {
        updateDelegateWidth();
        m_listView->reset();
    }
    NavigateBarListWidgetBase::resizeEvent(event);
}
