/*
 * Builds a strip of page commands on its first show and keeps it in step with the active document.
 * Clicks leave as toolBarButtonClicked with a command index, while a page set chosen in the combo
 * box goes straight to the document's display controller. In the other direction,
 * pageSelectFinished brings a selection back, and selectionText turns it into the text shown in
 * the combo box. Enabled states start from the document's edit permission and are narrowed by the
 * window's selection and zoom signals.
 */
#include "window/PageToolBar.h"

#include "app/PageRange.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "view/DisplayController.h"
#include "widgets/Menu.h"
#include "widgets/PageComboBox.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetAnchors.h"
#include "window/RibbonKit.h"
#include "window/WindowContext.h"

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace {

const QSize kIconSize(24, 24);

QString normalIcon(const QString& glyph)
{
    return QStringLiteral(":/ToolBars/Page/%1_Normal.png").arg(glyph);
}

QString disabledIcon(const QString& glyph)
{
    return QStringLiteral("://ToolBars/Page/%1_Disable.png").arg(glyph);
}

} // namespace

PageToolBar::PageToolBar(WindowContext* window) : RibbonScrollControl(window), m_window(window)
{
    if (m_window)
        connect(this, &PageToolBar::toolBarButtonClicked, m_window, &WindowContext::toolBarButtonClicked);
}

PageToolBar::~PageToolBar() = default;

// Later shows must not build again, since build appends to m_buttons and m_strip and would double
// every widget and connection.
void PageToolBar::showEvent(QShowEvent*)
{
    if (m_built)
        return;
    build();
    m_built = true;
}

// An empty text gives an icon-only button, any other text a button with icon and caption. A
// negative command leaves the click unconnected, for a button that opens a menu instead. The
// button joins both m_buttons, which button() searches by name, and m_strip, whose order
// setButtons receives, so the order of calls matters.
QToolButton* PageToolBar::addButton(const QString& name, const QString& text, const QString& tip,
                                    const QString& glyph, int command)
{
    QToolButton* button = nullptr;
    if (text.isEmpty()) {
        button = ribbon::iconButton(m_container, name, tip, false);
        ribbon::setIcons(button, normalIcon(glyph), disabledIcon(glyph), kIconSize);
    } else {
        button = ribbon::textButton(m_container, name, text, tip, normalIcon(glyph), disabledIcon(glyph), kIconSize);
    }
    if (command >= 0)
        connect(button, &QToolButton::clicked, this, [this, command] { emit toolBarButtonClicked(kMenuRole, command); });
    m_buttons << button;
    m_strip << button;
    return button;
}

void PageToolBar::build()
{
    m_container = new QWidget(this);

    m_pageSet = new PageComboBox(m_container);
    // Without this, pressing Enter on a typed range such as "1,3" would add it to the list below
    // the three fixed entries.
    m_pageSet->setInsertPolicy(QComboBox::NoInsert);
    m_pageSet->setItemDelegate(new QStyledItemDelegate(m_pageSet));
    auto* edit = new QLineEdit(m_pageSet);
    edit->setStyleSheet(QStringLiteral("QLineEdit{border-width:0;border-style:outset}"));
    edit->setPlaceholderText(tr("输入页码"));
    m_pageSet->setLineEdit(edit);
    QFont font = m_pageSet->font();
    font.setPointSize(9);
    m_pageSet->setFont(font);
    edit->setFont(font);
    m_pageSet->addItems({tr("偶数页面"), tr("奇数页面"), tr("所有页面")});
    // Adding items to an empty combo box selects the first one, so the edit would open with the
    // even-pages entry; clearing it lets the placeholder show.
    m_pageSet->setEditText(QString());
    m_pageSet->setToolTip(tr("例如：1,3,5,7-10"));
    m_pageSet->setFixedSize(120, 28);
    // activated fires for the user's own choice, also when the same entry is picked again, and not
    // when code changes the index.
    connect(m_pageSet, QOverload<int>::of(&QComboBox::activated), m_pageSet, &PageComboBox::onCurrentIndexChanged);
    connect(m_pageSet, &PageComboBox::pageSetChanged, this, &PageToolBar::onPageSetChanged);
    if (m_window)
        connect(m_window, &WindowContext::pageSelectFinished, this, &PageToolBar::onPageSelectFinished);

    QToolButton* zoomIn = addButton(QStringLiteral("PageBarZoomIn"), QString(), tr("放大缩略图"),
                                    QStringLiteral("PageZoomInGlyph"), ZoomInThumbnails);
    QToolButton* zoomOut = addButton(QStringLiteral("PageBarZoomOut"), QString(), tr("缩小缩略图"),
                                     QStringLiteral("PageZoomOutGlyph"), ZoomOutThumbnails);
    // The combo box goes into the strip alone, between the zoom and rotate buttons; button() does
    // not find it.
    m_strip << m_pageSet;
    QToolButton* left = addButton(QStringLiteral("PageRotateLeft"), QString(), tr("逆时针旋转页面"),
                                  QStringLiteral("PageLeftGlyph"), RotateLeft);
    QToolButton* right = addButton(QStringLiteral("PageRotateRight"), QString(), tr("顺时针旋转页面"),
                                   QStringLiteral("PageRightGlyph"), RotateRight);
    QToolButton* remove = addButton(QStringLiteral("PageDeletePage"), QString(), tr("从文档中删除页面"),
                                    QStringLiteral("PageDeleteGlyph"), DeletePages);
    m_strip << ribbon::separator(m_container);
    addButton(QStringLiteral("PageExtractPage"), tr(" 提取"), tr("将页面提取到新的OFD或PDF文档"),
              QStringLiteral("PageExtractGlyph"), ExtractPages);
    QToolButton* insert = addButton(QStringLiteral("PageInsertPage"), tr(" 插入"), tr("将空白页或OFD/PDF文档插入当前文档"),
                                    QStringLiteral("PageInsertGlyph"), -1);
    auto* insertMenu = new Menu(this);
    // The document is looked up when the entry is triggered, not when the menu is built, so the
    // entries do nothing if none is open by then.
    auto emitIfDocument = [this](int command) {
        if (m_window && m_window->activeDocument())
            emit toolBarButtonClicked(kMenuRole, command);
    };
    ribbon::addMenuEntry(insertMenu, this, QStringLiteral("insertNewPage"), tr("空白页面"),
                         [emitIfDocument] { emitIfDocument(InsertBlankPage); });
    ribbon::addMenuEntry(insertMenu, this, QStringLiteral("insertOFDPage"), tr("插入PDF或OFD文件"),
                         [emitIfDocument] { emitIfDocument(InsertFilePages); });
    ribbon::makeMenuButton(insert, insertMenu);
    insert->setFixedWidth(ribbon::textWidth(insert, 45));

    if (m_window) {
        // The organiser's selection and zoom narrow what the document's permission allows.
        connect(m_window, &WindowContext::toolBarChanged, this, [this, left, right, remove](bool selectedRowsEmpty) {
            // Permission is read again on each signal, so an empty selection or a zoom limit can
            // switch a button off but never switch one on in a document that may not be edited.
            const bool allowed = editable(m_window->activeDocument());
            for (QToolButton* button : {left, right, remove})
                button->setEnabled(allowed && !selectedRowsEmpty);
        });
        connect(m_window, &WindowContext::toolBarZoomInOutChanged, this,
                [this, zoomIn, zoomOut](bool maxScale, bool minScale) {
                    const bool allowed = editable(m_window->activeDocument());
                    zoomIn->setEnabled(allowed && !maxScale);
                    zoomOut->setEnabled(allowed && !minScale);
                });
    }

    setButtons(m_strip, 0);
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::CenterInAnchor>(m_container, true));
    // build runs inside showEvent, after Qt has already shown the existing children, so a
    // container made here stays hidden unless shown explicitly.
    m_container->show();
    // Waits for the event loop, so that the layout is computed after the current show has been
    // handled.
    QTimer::singleShot(0, this, [this] { relayoutButtons(); });

    // A change reported for a document that is no longer active is ignored. The callback uses
    // m_window unchecked, which holds because watch is called below only when there is a window.
    m_permissionHook = new PermissionHook(this, {&DocumentPermission::editableChanged}, [this](DocumentDetail* document) {
        if (document == m_window->activeDocument())
            applyEnabled(document);
    });
    if (m_window) {
        applyEnabled(m_window->activeDocument());
        m_permissionHook->watch(m_window->activeDocument());
        connect(m_window, &WindowContext::activeDocumentChanged, this, [this](DocumentDetail* document) {
            applyEnabled(document);
            m_permissionHook->watch(document);
        });
    } else {
        applyEnabled(nullptr);
    }
}

// Gives null for an unknown name, and for every name before the first show, when m_buttons is
// still empty.
QToolButton* PageToolBar::button(const QString& name) const
{
    for (QToolButton* button : m_buttons) {
        if (button->objectName() == name)
            return button;
    }
    return nullptr;
}

// No document, or a document without a permission object, counts as not editable.
bool PageToolBar::editable(DocumentDetail* document)
{
    DocumentPermission* permission = document ? document->permission() : nullptr;
    return permission && permission->isEditable();
}

void PageToolBar::applyEnabled(DocumentDetail* document)
{
    ribbon::setChildrenEnabled(m_container, editable(document));
}

// The current text travels along with the type, because a custom set is described by what was
// typed and not by the type alone.
void PageToolBar::onPageSetChanged(PageSetType pageSetType)
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    DisplayController* display = document ? document->displayController() : nullptr;
    if (display)
        emit display->pageSetTypeSelectChanged(pageSetType, m_pageSet->currentText());
}

// Indexes are 0-based but the names speak of page numbers from 1, so odd indexes are even pages.
// With pageNum 5, {1,3} has 5 / 2 = 2 entries and gives the even-pages name, {0,2,4} has (5 + 1) /
// 2 = 3 and gives the odd-pages name, while {0,2} stays a range. Comparing counts is enough only
// if the list holds distinct indexes inside the document.
QString PageToolBar::selectionText(PageSetType type, const QList<int>& list, int pageNum, bool* changes)
{
    *changes = true;
    switch (type) {
    case EvenPages: return tr("偶数页面");
    case OddPages: return tr("奇数页面");
    case AllPages: return tr("所有页面");
    case CustomPages: break;
    // An unknown type clears the flag, which tells the caller to leave the selector's text alone.
    default: *changes = false; return QString();
    }

    QString range;
    // One more than the largest index, so {0,2,4} gives 5; the empty list is handled first because
    // max_element would return end() there, which must not be read.
    const int bound = list.isEmpty() ? 1 : *std::max_element(list.begin(), list.end()) + 1;
    formatPageRange(list, range, bound, 0);
    const int n = list.size();
    const bool allOdd = std::all_of(list.begin(), list.end(), [](int index) { return index % 2 != 0; });
    if (allOdd)
        return n == pageNum / 2 ? tr("偶数页面") : range;
    const bool allEven = std::all_of(list.begin(), list.end(), [](int index) { return index % 2 == 0; });
    if (allEven)
        return n == (pageNum + 1) / 2 ? tr("奇数页面") : range;
    return range;
}

void PageToolBar::onPageSelectFinished(PageSetType type, QList<int> list, int pageNum)
{
    // The slot is public and may be called before the first show, when no combo box exists.
    if (!m_pageSet)
        return;
    bool changes = false;
    const QString text = selectionText(type, list, pageNum, &changes);
    if (changes)
        m_pageSet->setEditText(text);
}

void PageToolBar::relayoutButtons()
{
    // Before build there is no container to size, so a relayout requested that early does nothing.
    if (!m_container)
        return;
    m_container->resize(contentWidth(), ribbon::kButtonHeight);
    RibbonScrollControl::relayoutButtons();
}
