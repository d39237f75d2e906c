/*
 * Edits the action and the look of a link through a shared LinkAnnotationCache. The constructor
 * reads the link's kind of action, which decides the first tab, builds the widgets and then fills
 * them with loadValues(). Nothing is written back until the accept button runs applyValues(),
 * which puts the values into the cache and not into the annotation itself. For a page link the
 * chosen page travels from the preview through the display controller to a label, and
 * applyValues() reads it from there.
 */
#include "dialogs/LinkAnnotEditDialog.h"

#include "annotation/LinkAnnotation.h"
#include "dialogs/LinkUrlHistory.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "tools/LinkAnnotationCache.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "view/ViewResources.h"
#include "widgets/ColorComboBox.h"
#include "widgets/ComboBoxes.h"
#include "widgets/Modal.h"
#include "widgets/PageNavigateWidget.h"
#include "widgets/WidgetAnchors.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QReadLocker>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace nsKestrum;

// Both tables turn a row of a combo box into the stored value, so their order must match the items
// added in createAppearanceWidget(). The second highlight row stores 0, and a stored 0 leads back
// to row 1 through indexOf().
const int LinkAnnotEditDialog::kHighlightModes[4] = {3, 0, 1, 2};
const int LinkAnnotEditDialog::kBorderStyles[3] = {3, 1, 4};

namespace {

QVBoxLayout* pageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->setSpacing(20);
    return layout;
}

// A title label over the control, in a group of its own.
void addItem(QVBoxLayout* layout, const QString& title, QWidget* control)
{
    auto* group = new QVBoxLayout;
    group->setSpacing(2);
    // The label becomes a sibling of the control, so the control must have its parent before it
    // comes here.
    auto* label = new QLabel(title, control->parentWidget());
    label->setObjectName(QStringLiteral("itemTitle"));
    group->addWidget(label);
    group->addWidget(control);
    layout->addLayout(group);
}

ComboBox* makeBox(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* box = new ComboBox(parent);
    box->setObjectName(name);
    box->setView(new QListView(box));
    box->setFixedHeight(32);
    box->addItems(items);
    return box;
}

// A zoom button of the preview with the view's own zoom picture.
QToolButton* makeZoomButton(QWidget* parent, const QString& name, const QString& picture, const QString& tip)
{
    initViewResources();
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFixedSize(28, 30);
    button->setToolTip(tip);
    QIcon icon(QStringLiteral(":/FloatToolBars/%1.png").arg(picture));
    // With a picture of its own for the disabled state, the icon is not greyed by the style.
    icon.addFile(QStringLiteral(":/FloatToolBars/%1_disabled.png").arg(picture), QSize(), QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

// Gives the row that stands for a stored value. A value missing from the table gives row 0, so
// accepting the dialog then stores the first row's value: an unknown highlight mode becomes 3.
template <int N>
int indexOf(const int (&values)[N], int value)
{
    for (int i = 0; i < N; ++i) {
        if (values[i] == value)
            return i;
    }
    return 0;
}

} // namespace

LinkAnnotEditDialog::LinkAnnotEditDialog(const std::shared_ptr<DocumentDetail>& document,
                                         const std::shared_ptr<LinkAnnotationCache>& cache, QWidget* parent)
    : DialogBase(630, 692, parent, true), m_document(document), m_cache(cache)
{
    if (m_cache && m_cache->link) {
        const PageAnnotation::Ptr page = m_cache->link->pageAnnotation();
        // The link is read under its page's lock. A locker made with a null pointer does nothing,
        // which covers a link without a page. The block ends the lock before any widget is built.
        QReadLocker locker(page ? page->lock() : nullptr);
        m_kind = m_cache->link->actionKind();
    }
    m_contentLayout->setDirection(QBoxLayout::TopToBottom);
    m_contentLayout->setContentsMargins(0, titleBarHeight(), 0, 0);
    // The order matters: loadValues() ends in updateAcceptButton(), which needs the input fields
    // of the tabs as well as the accept button of the bottom row.
    m_contentLayout->addWidget(createTabWidget(), 1);
    m_contentLayout->addWidget(createBottomWidget());
    loadValues();
}

LinkAnnotEditDialog::~LinkAnnotEditDialog()
{
    // The preview refers to the document object, which the members release before the
    // children go.
    delete m_previewView;
    // Second, so that the view does not outlive the scene it shows.
    delete m_previewScene;
}

QTabWidget* LinkAnnotEditDialog::createTabWidget()
{
    auto* tabs = new QTabWidget(m_mainWidget);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    tabs->setFixedHeight(580);
    tabs->setContentsMargins(0, 0, 0, 0);
    // Just the field for this kind of action is created; the input pointers of the other kinds
    // stay unset, which is why later code tests them or m_kind first. Any other kind gets the
    // appearance tab alone and no title from here.
    switch (m_kind) {
    case LinkAnnotation::OpenFile:
        setTitleText(tr("文件链接"), Qt::AlignCenter);
        tabs->addTab(createOpenFileWidget(), tr("行动"));
        break;
    case LinkAnnotation::OpenWebPage:
        setTitleText(tr("网页链接"), Qt::AlignCenter);
        tabs->addTab(createOpenUrlWidget(), tr("行动"));
        break;
    case LinkAnnotation::GoToPage:
        setTitleText(tr("页面链接"), Qt::AlignCenter);
        tabs->addTab(createNavigationWidget(), tr("行动"));
        break;
    default:
        break;
    }
    tabs->addTab(createAppearanceWidget(), tr("外观"));
    return tabs;
}

QWidget* LinkAnnotEditDialog::createBottomWidget()
{
    auto* bottom = new QWidget(m_mainWidget);
    bottom->setObjectName(QStringLiteral("bottom"));
    bottom->setFixedHeight(65);
    auto* layout = new QHBoxLayout(bottom);
    layout->setContentsMargins(30, 0, 30, 0);
    layout->setSpacing(10);
    if (m_kind == LinkAnnotation::GoToPage) {
        auto* title = new QLabel(tr("链接到页面"), bottom);
        title->setObjectName(QStringLiteral("pageIndexTitle"));
        // This label is more than display: applyValues() takes the target page from its text. It
        // counts pages from 1, as the destination does, and stays empty without a destination
        // until the preview reports a page.
        m_pageIndexLabel = new QLabel(bottom);
        m_pageIndexLabel->setObjectName(QStringLiteral("pageIndex"));
        if (m_cache && m_cache->destination)
            m_pageIndexLabel->setText(QString::number(m_cache->destination->GetPageIndex()));
        layout->addWidget(title, 0, Qt::AlignVCenter);
        layout->addWidget(m_pageIndexLabel, 0, Qt::AlignVCenter);
    }
    layout->addStretch();
    m_cancelButton = new QPushButton(tr("取消"), bottom);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    // Without this, a focused cancel button would take the Enter key from the accept button.
    m_cancelButton->setAutoDefault(false);
    m_acceptButton = new QPushButton(tr("确定"), bottom);
    m_acceptButton->setObjectName(QStringLiteral("accept"));
    m_acceptButton->setDefault(true);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_acceptButton);
    // Cancelling needs no undo, as the cache has not been touched so far.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { done(No, true); });
    connect(m_acceptButton, &QPushButton::clicked, this, [this] {
        // The cache must be filled before done() reports the result.
        applyValues();
        done(Apply, true);
    });
    return bottom;
}

QWidget* LinkAnnotEditDialog::createOpenFileWidget()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("openFile"));
    QVBoxLayout* layout = pageLayout(page);
    auto* row = new QWidget(page);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);
    m_filePathEdit = new QLineEdit(row);
    m_filePathEdit->setObjectName(QStringLiteral("lineEdit"));
    m_filePathEdit->setToolTip(tr("添加文件"));
    m_filePathEdit->setPlaceholderText(tr("文件路径"));
    // The field, the gap and the button take 520 + 2 + 32 = 554 pixels, or 614 with the side
    // margins of 30 from pageLayout().
    m_filePathEdit->setFixedSize(520, 32);
    auto* button = new QToolButton(row);
    button->setObjectName(QStringLiteral("fileButton"));
    button->setFixedSize(32, 32);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    rowLayout->addWidget(m_filePathEdit);
    rowLayout->addWidget(button);
    rowLayout->addStretch();
    addItem(layout, tr("选择文件"), row);
    layout->addStretch();
    connect(button, &QToolButton::clicked, this, &LinkAnnotEditDialog::chooseFile);
    connect(m_filePathEdit, &QLineEdit::textChanged, this, &LinkAnnotEditDialog::updateAcceptButton);
    return page;
}

void LinkAnnotEditDialog::chooseFile()
{
    // The chooser starts in the document's folder.
    const QString folder = m_document ? QFileInfo(m_document->filePath()).absolutePath() : QString();
    Modal<QFileDialog> chooser(this, tr("选中文件"), folder, QStringLiteral("File(*.*)"));
    // Several files can be marked here, but the link takes just the first.
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setViewMode(QFileDialog::Detail);
    const int answer = chooser->exec();
    // Gone with this dialog, should that end meanwhile.
    if (!chooser)
        return;
    const QStringList chosen = answer == QDialog::Accepted ? chooser->selectedFiles() : QStringList();
    m_filePathEdit->setText(chosen.isEmpty() ? QString() : chosen.first());
}

QWidget* LinkAnnotEditDialog::createOpenUrlWidget()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("openUrl"));
    QVBoxLayout* layout = pageLayout(page);
    m_urlHistory = LinkUrlHistory::read();
    m_urlBox = makeBox(page, QStringLiteral("linkUrlComboBox"), m_urlHistory);
    m_urlBox->setEditable(true);
    addItem(layout, tr("输入网址"), m_urlBox);
    layout->addStretch();
    // Connected after the history is filled in: the accept button does not exist yet while the
    // tabs are built, and updateAcceptButton() uses it without a test.
    connect(m_urlBox, &QComboBox::editTextChanged, this, &LinkAnnotEditDialog::updateAcceptButton);
    return page;
}

// Builds the page link's tab: a preview of the document with zoom buttons and a page navigator.
// Page mode and scale are set on the document's own display controller, and that controller's
// signal brings page changes back to the label and the navigator. Without a document the tab stays
// empty.
QWidget* LinkAnnotEditDialog::createNavigationWidget()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("navigation"));
    DocumentDetail* document = m_document.get();
    if (!document)
        return page;
    DisplayController* display = document->displayController();
    auto* scene = new DocumentGraphicsScene(document, this);
    auto* view = new DocumentGraphicsView(document, page);
    m_previewScene = scene;
    m_previewView = view;
    view->setGeometry(70, 20, 475, 455);
    view->setScene(scene);
    view->setupNavigationView();

    int pageIndex = 0;
    if (m_cache && m_cache->destination) {
        const auto& target = m_cache->destination;
        // The destination counts pages from 1 and the view from 0: 5 becomes 4, and a 0 is held at
        // the first page instead of giving -1.
        pageIndex = std::max<int>(int(target->GetPageIndex()) - 1, 0);
        display->setPageMode(3);
        view->setPageMode(3, 0, 100, pageIndex);
        // The stored fit type and zoom apply when there is a target; without one the preview
        // starts on the first page, fitted to the width.
        display->setScale(target->GetFitType(), int(target->GetZoom()));
    } else {
        display->setPageMode(3);
        view->setPageMode(3, 0, 100, 0);
        view->fitWidth();
    }

    auto* zoomGroup = new QFrame(page);
    zoomGroup->setObjectName(QStringLiteral("scaleGroup"));
    auto* zoomLayout = new QVBoxLayout(zoomGroup);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    QToolButton* zoomIn = makeZoomButton(zoomGroup, QStringLiteral("zoomIn"), QStringLiteral("ZoomIn"), tr("放大"));
    QToolButton* zoomOut =
        makeZoomButton(zoomGroup, QStringLiteral("zoomOut"), QStringLiteral("ZoomOut"), tr("缩小"));
    zoomLayout->addWidget(zoomIn);
    zoomLayout->addWidget(zoomOut);
    connect(zoomIn, &QToolButton::clicked, display, &DisplayController::zoomIn);
    connect(zoomOut, &QToolButton::clicked, display, &DisplayController::zoomOut);

    auto* navigator = new PageNavigateWidget(page, QStringLiteral("smallSizePageNavigateWidget"));
    // As wide as its four buttons and the page field: narrower, the last button hides the next.
    navigator->setFixedSize(navigator->sizeHint().width(), 40);
    navigator->setPageRange(document->pageCount(), pageIndex);

    auto* anchors = new WidgetAnchors(page);
    anchors->appendAnchor(std::make_unique<WidgetAnchors::RightVerticalCenterAnchor>(zoomGroup, true, -30, 30));
    // In the band under the preview (a negative margin would put it below the page, out of sight).
    anchors->appendAnchor(std::make_unique<WidgetAnchors::BottomHorizontalCenterAnchor>(navigator, true, 0, 20));

    connect(navigator, &PageNavigateWidget::navigateNotify, view, &DocumentGraphicsView::setCurrentPage);
    // A click on a page makes it the target, wherever the preview is scrolled.
    view->viewport()->installEventFilter(this);
    connect(display, &DisplayController::pageIndexChanged, this, [this, navigator](int index) {
        // The tabs are built before the bottom row, so the label can still be missing when a page
        // change arrives. Index 4 shows as 5 in the label, while the navigator takes the index as
        // it is.
        if (m_pageIndexLabel)
            m_pageIndexLabel->setText(QString::number(index + 1));
        navigator->setCurrentPage(index);
    });
    return page;
}

// Tells a click in the preview from a drag. The press position is kept, and a release counts as a
// click if the pointer moved less than the drag distance. With a distance of 10, a move of 3
// across and 4 down (7) picks the page, and 6 and 5 (11) does not.
bool LinkAnnotEditDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_previewView && watched == m_previewView->viewport()) {
        // The pointer is used only after the type check in each condition, since the filter also
        // receives events that are not mouse events.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_pressPosition = mouse->pos();
        } else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton
                   && (mouse->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
            // items() lists the topmost item first, so whatever lies above the page is passed over
            // until the page itself is found.
            for (QGraphicsItem* item : m_previewView->items(mouse->pos())) {
                if (item->type() == PageGraphicsItem::Type) {
                    // Current in the preview without a scroll; the label and the navigator follow.
                    m_previewView->setCurrentPageItem(static_cast<PageGraphicsItem*>(item));
                    break;
                }
            }
        }
    }
    // The click is not swallowed here; the base class decides whether the event goes on to the
    // preview.
    return DialogBase::eventFilter(watched, event);
}

QWidget* LinkAnnotEditDialog::createAppearanceWidget()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("appearance"));
    QVBoxLayout* layout = pageLayout(page);
    // Row 0 is visible and row 1 hidden; loadValues() and applyValues() rely on this order.
    m_linkTypeBox = makeBox(page, QStringLiteral("linkTypeComboBox"), {tr("可见矩形"), tr("不可见矩形")});
    addItem(layout, tr("链接类型"), m_linkTypeBox);
    m_colorBox = new ColorComboBox(page);
    m_colorBox->setObjectName(QStringLiteral("colorComboBox"));
    m_colorBox->setFixedHeight(32);
    // Gray stays chosen when the cache holds no valid colour.
    m_colorBox->setCurrentColor(QColor(Qt::gray));
    addItem(layout, tr("颜色"), m_colorBox);
    m_highlightBox = makeBox(page, QStringLiteral("highlightComboBox"), {tr("无"), tr("反色"), tr("凹陷"), tr("边框")});
    addItem(layout, tr("高亮样式"), m_highlightBox);
    m_lineStyleBox = makeBox(page, QStringLiteral("lineStyleComboBox"), {tr("实线"), tr("虚线"), tr("下划线")});
    addItem(layout, tr("线型"), m_lineStyleBox);
    QStringList widths;
    // Widths start at 1, so row i stands for width i + 1.
    for (int i = 1; i <= 10; ++i)
        widths << QString::number(i);
    m_lineWidthBox = makeBox(page, QStringLiteral("lineWidthComboBox"), widths);
    addItem(layout, tr("线的粗细"), m_lineWidthBox);
    layout->addStretch();
    return page;
}

// Fills the widgets from the link and the cache. Path, address and visibility come from the link
// itself, read under its page's lock; colour, highlight, line style and width come from the cache.
void LinkAnnotEditDialog::loadValues()
{
    if (!m_cache)
        return;
    // The copy of the shared pointer keeps the link alive while it is read.
    const std::shared_ptr<LinkAnnotation> link = m_cache->link;
    const PageAnnotation::Ptr page = link ? link->pageAnnotation() : nullptr;
    {
        QReadLocker locker(page ? page->lock() : nullptr);
        if (m_filePathEdit && link)
            m_filePathEdit->setText(link->filePath());
        if (m_urlBox && link)
            m_urlBox->setCurrentText(link->uri());
        m_linkTypeBox->setCurrentIndex(link && link->isHidden() ? 1 : 0);
    }
    if (m_cache->color.isValid())
        m_colorBox->setCurrentColor(m_cache->color);
    m_highlightBox->setCurrentIndex(indexOf(kHighlightModes, m_cache->highlightMode));
    m_lineStyleBox->setCurrentIndex(indexOf(kBorderStyles, m_cache->borderStyle));
    // Width 3 gives row 2. A width of 0 is held at row 0 and one of 15 at the last row, so
    // accepting the dialog then stores 1 or 10.
    m_lineWidthBox->setCurrentIndex(qBound(0, m_cache->borderWidth - 1, m_lineWidthBox->count() - 1));
    // Needed even after the texts are set: setting an empty path on an empty field sends no
    // textChanged, and the button would stay enabled.
    updateAcceptButton();
}

// A file or web link needs a text that is not empty, and blanks count as text. The other kinds can
// be accepted at any time.
void LinkAnnotEditDialog::updateAcceptButton()
{
    bool enabled = true;
    if (m_kind == LinkAnnotation::OpenFile)
        enabled = !m_filePathEdit->text().isEmpty();
    else if (m_kind == LinkAnnotation::OpenWebPage)
        enabled = !m_urlBox->currentText().isEmpty();
    m_acceptButton->setEnabled(enabled);
}

// Moves the widgets' values into the cache: first a new action for the kind of link, then the
// lists made from it, then the look. If the engine gives no object factory, no action is made, yet
// the look is still stored.
void LinkAnnotEditDialog::applyValues()
{
    if (!m_cache)
        return;
    const PdfAutoPtr<IPDFDocument> engine = m_document ? m_document->pdfDocument() : nullptr;
    const PdfAutoPtr<IPDFObjectFactory> factory(engine ? engine->GetObjectFactory() : nullptr);
    auto actions = std::make_shared<LinkAnnotationCache::Actions>();
    PdfAutoPtr<IPDFAction> action;
    switch (m_kind) {
    case LinkAnnotation::GoToPage:
        if (m_cache->destination && m_pageIndexLabel)
            m_cache->destination->setPageIndex(m_pageIndexLabel->text().toInt());
        if (factory) {
            action.reset(factory->CreateAction(0));
            if (action)
                action->SetDestination(m_cache->destination.get());
        }
        break;
    case LinkAnnotation::OpenFile:
        if (factory) {
            action.reset(factory->CreateAction(1));
            if (action)
                action->SetLaunchFile(toPdfWideString(m_filePathEdit->text()).get());
        }
        break;
    case LinkAnnotation::OpenWebPage: {
        const QString address = m_urlBox->currentText();
        // The address joins the history even when no action can be made for it.
        LinkUrlHistory::append(address);
        if (factory) {
            action.reset(factory->CreateAction(2));
            if (action)
                action->SetWebAddress(toPdfByteString(address).get());
        }
        break;
    }
    default:
        // The editor shows no action of this kind: the link keeps its own.
        if (m_cache->link) {
            const PageAnnotation::Ptr page = m_cache->link->pageAnnotation();
            QReadLocker locker(page ? page->lock() : nullptr);
            *actions = LinkAnnotationCache::actionsOf(m_cache->link->actions());
        }
        break;
    }
    // In the default case there is no new action, so the list copied from the link stays as it is.
    if (action)
        actions->append(action);
    m_cache->action = action;
    m_cache->actions = actions;
    // Made from the finished list, so it must come after the append above.
    m_cache->actionList = LinkAnnotationCache::actionListOf(*actions);
    m_cache->visible = m_linkTypeBox->currentIndex() == 0;
    // A box without a current row reports -1, which the bound turns into row 0. The upper limits,
    // 3 here and 2 for the line style, are the last places of the tables and must change with
    // them.
    m_cache->highlightMode = kHighlightModes[qBound(0, m_highlightBox->currentIndex(), 3)];
    m_cache->color = m_colorBox->currentColor();
    m_cache->borderStyle = kBorderStyles[qBound(0, m_lineStyleBox->currentIndex(), 2)];
    // The reverse of loadValues(): row 2 stores width 3.
    m_cache->borderWidth = m_lineWidthBox->currentIndex() + 1;
}
