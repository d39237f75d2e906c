/*
 * Builds the context menus of a document page and a small colour picker. The annotation menu is
 * filled when it is executed, from a set of entry flags, while the text-selection and hand-mode
 * menus fill themselves in their constructors. Rights from the document's permission object decide
 * which entries are enabled. The first two menus change nothing themselves: their entries emit
 * signals. The picker is a plain widget whose exec waits in an event loop of its own, ended by a
 * loss of activation, by hiding or by deletion.
 */
#include "view/PageContextMenus.h"

#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "view/DisplayController.h"
#include "widgets/Layouts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QEventLoop>
#include <QGraphicsDropShadowEffect>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>

namespace {

// One row of the annotation menu: the bit that asks for it, the name given to createAction, the
// untranslated text and the signal to emit. QT_TR_NOOP only marks the text; tr looks it up when
// the entry is added.
struct EntryInfo {
    int flag;
    const char* stem;
    const char* text;
    void (AnnotationContextMenu::*signal)();
};

} // namespace

AnnotationContextMenu::AnnotationContextMenu(DocumentDetail* document, QWidget* parent)
    : Menu(parent), m_document(document)
{
}

// Adds the entries whose bit is set in flags, in table order rather than bit order. Without a
// document or its permission object it adds nothing and returns false, and exec then shows no
// menu.
bool AnnotationContextMenu::build(int flags)
{
    DocumentPermission* permission = m_document ? m_document->permission() : nullptr;
    if (!permission)
        return false;
    const EntryInfo first[] = {
        {PopupEntry, "popup", QT_TR_NOOP("打开弹出注释"), &AnnotationContextMenu::popupAction},
        {CopyEntry, "copy", QT_TR_NOOP("复制"), &AnnotationContextMenu::copyAction},
        {CutEntry, "cut", QT_TR_NOOP("剪切"), &AnnotationContextMenu::cutAction},
        {PasteEntry, "paste", QT_TR_NOOP("粘贴"), &AnnotationContextMenu::pasteAction},
        {DeleteEntry, "delete", QT_TR_NOOP("删除"), &AnnotationContextMenu::deleteAction},
        {OnlineVerifyEntry, "signatureOnlineVerify", QT_TR_NOOP("在线验证"), &AnnotationContextMenu::signatureOnlineVerify},
        {OfflineVerifyEntry, "signatureOfflineVerify", QT_TR_NOOP("离线验证"),
         &AnnotationContextMenu::signatureOfflineVerify},
    };
    const EntryInfo second[] = {
        {SelectAllEntry, "selectAll", QT_TR_NOOP("全选"), &AnnotationContextMenu::selectAllAction},
        {MarkDefaultEntry, "markDefault", QT_TR_NOOP("设置为默认"), &AnnotationContextMenu::markDefaultAction},
        {PropertiesEntry, "properties", QT_TR_NOOP("属性"), &AnnotationContextMenu::propertiesAction},
        {RemoveSignatureEntry, "signatureRemove", QT_TR_NOOP("移除电子签章"), &AnnotationContextMenu::signatureRemove},
        {SignatureToImageEntry, "signatureToImage", QT_TR_NOOP("转换为图像"), &AnnotationContextMenu::signatureToImange},
    };
    auto add = [this, flags](const EntryInfo& entry) {
        if (!(flags & entry.flag))
            return static_cast<QAction*>(nullptr);
        // Copied out of the row, because the tables are local to build and are gone by the time an
        // entry is triggered.
        const auto signal = entry.signal;
        return createAction(this, QString::fromLatin1(entry.stem), tr(entry.text), [this, signal] { emit(this->*signal)(); });
    };
    for (const EntryInfo& entry : first) {
        QAction* action = add(entry);
        if (action && entry.flag == OnlineVerifyEntry)
            action->setEnabled(m_onlineVerification);
    }
    // Compared as whole values, not as bits: 0xFF and 0xF00 get a separator between the tables,
    // while 0xFE gets none.
    if (flags == 0xFF || flags == 0xF00)
        addSeparator();
    // Without the signing right, the entries that remove or convert a signature stay visible but
    // disabled.
    const bool signaturable = permission->isSignaturable();
    for (const EntryInfo& entry : second) {
        QAction* action = add(entry);
        if (action && (entry.flag == RemoveSignatureEntry || entry.flag == SignatureToImageEntry))
            action->setEnabled(signaturable);
    }
    return true;
}

void AnnotationContextMenu::exec(const QPoint& screenPos, int flags)
{
    if (build(flags))
        QMenu::exec(screenPos);
}

TextSelectionContextMenu::TextSelectionContextMenu(DocumentDetail* document, QWidget* parent) : Menu(parent)
{
    // A permission object implies a document, so the code after the return uses document
    // unchecked. Without one the menu stays empty.
    DocumentPermission* permission = document ? document->permission() : nullptr;
    if (!permission)
        return;
    const bool annotable = permission->isAnnotable();
    auto add = [this](const char* stem, const QString& text, void (TextSelectionContextMenu::*signal)()) {
        return createAction(this, QString::fromLatin1(stem), text, [this, signal] { emit(this->*signal)(); });
    };
    add("copy", tr("复制"), &TextSelectionContextMenu::copyAction);
    addSeparator();
    add("selectAll", tr("全选"), &TextSelectionContextMenu::selectAllAction);
    add("deselectAll", tr("取消全选"), &TextSelectionContextMenu::deselectAllAction);
    addSeparator();
    // Collected so that the loop at the end can switch them together with the link entry by the
    // annotation right.
    const QList<QAction*> markup = {
        add("highlight", tr("高亮"), &TextSelectionContextMenu::highlightAction),
        add("underline", tr("添加下划线"), &TextSelectionContextMenu::underlineAction),
        add("strikeout", tr("删除线"), &TextSelectionContextMenu::strikeoutAction),
        add("squiggly", tr("波浪线"), &TextSelectionContextMenu::squigglyAction),
        add("caret", tr("插入文本"), &TextSelectionContextMenu::caretAction),
    };
    addSeparator();
    add("addBookmark", document->isPdf() ? tr("添加书签") : tr("添加大纲"), &TextSelectionContextMenu::addBookmarkAction);
    if (!document->isPdf()) {
        addSeparator();
        // Binding changes the document: it needs the edit right and waits for a running save.
        add("addOFDCustomTag", tr("关联到语义树"), &TextSelectionContextMenu::addOFDCustomTagAction)
            ->setEnabled(permission->isEditable() && !document->isSaving());
    }
    addSeparator();
    QAction* link = add("createLink", tr("创建链接"), &TextSelectionContextMenu::createLinkAction);
    for (QAction* action : markup + QList<QAction*>{link})
        action->setEnabled(annotable);
}

HandModePageMenu::HandModePageMenu(DocumentDetail* document, QWidget* parent) : Menu(parent)
{
    // May be null. The actions capture the pointer and test it when triggered, so without a
    // document they do nothing.
    DisplayController* display = document ? document->displayController() : nullptr;
    QAction* zoomIn = createAction(this, QStringLiteral("zoomIn"), tr("放大"), [display] {
        if (display)
            display->zoomIn();
    });
    // Read once, at construction: the menu does not follow later zoom changes.
    zoomIn->setEnabled(display && display->canZoomIn());
    QAction* zoomOut = createAction(this, QStringLiteral("zoomOut"), tr("缩小"), [display] {
        if (display)
            display->zoomOut();
    });
    zoomOut->setEnabled(display && display->canZoomOut());
    addSeparator();
    createAction(this, QStringLiteral("nextPage"), tr("下个视图"), [display] {
        if (display)
            display->nextPage();
    });
    createAction(this, QStringLiteral("prevPage"), tr("上个视图"), [display] {
        if (display)
            display->previousPage();
    });
    addSeparator();
    createAction(this, QStringLiteral("addBookmark"), tr("添加书签"), [document] {
        if (document)
            emit document->addBookmarkRequested();
    });
    QAction* print = createAction(this, QStringLiteral("print"), tr("打印"), [document] {
        if (document)
            emit document->printRequested({});
    });
    DocumentPermission* permission = document ? document->permission() : nullptr;
    print->setEnabled(permission && permission->isPrintable());
}

TextMarkupAnnotationColorMenu::TextMarkupAnnotationColorMenu(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint), m_group(new QButtonGroup(this))
{
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new HBoxLayout(this, 10, 0);
    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("mainWidget"));
    auto* shadow = new QGraphicsDropShadowEffect(main);
    shadow->setBlurRadius(20);
    shadow->setColor(QColor(QStringLiteral("#c8c9d1")));
    shadow->setOffset(0, 0);
    main->setGraphicsEffect(shadow);
    outer->addWidget(main);
    auto* row = new HBoxLayout(main, 8, 6);
    m_group->setExclusive(true);
    const QMetaEnum colors = QMetaEnum::fromType<StandardColor>();
    for (int i = 0; i < colors.keyCount(); ++i) {
        // The enum value is both the colour and the button's id, so idClicked hands the colour
        // straight back without a lookup. QColor(QRgb) ignores the alpha byte: 0xFFFF0000 and
        // 0x00FF0000 both give #ff0000.
        const int value = colors.value(i);
        auto* button = new QPushButton(main);
        button->setObjectName(QStringLiteral("colorButton"));
        button->setFixedSize(20, 20);
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral("QPushButton{ background: %1; border-radius: 10px;border: none; padding: 3px; "
                                             "background-clip: border;} QPushButton:hover{border: 2px solid #6c7085;}")
                                  .arg(QColor(QRgb(value)).name()));
        m_group->addButton(button, value);
        row->addWidget(button);
    }
    connect(m_group, &QButtonGroup::idClicked, this,
            [this](int id) { emit colorSelected(QColor(QRgb(id))); });
    // Already visible when exec is called, which only moves, focuses and activates the window.
    show();
}

// Deletion during exec must end the wait: the loop lives on exec's stack and would otherwise go on
// without its window.
TextMarkupAnnotationColorMenu::~TextMarkupAnnotationColorMenu()
{
    if (m_loop)
        m_loop->quit();
}

QSize TextMarkupAnnotationColorMenu::sizeHint() const
{
    return QSize(210, 60);
}

void TextMarkupAnnotationColorMenu::exec(const QPoint& pos)
{
    move(pos);
    setFocus();
    activateWindow();
    // Blocks the caller while events still run, so colorSelected is emitted during the wait.
    // Choosing a colour does not end it by itself.
    QEventLoop loop;
    m_loop = &loop;
    // Its end quits the loop: the window it belongs to can take it along meanwhile.
    const QPointer<TextMarkupAnnotationColorMenu> self(this);
    loop.exec();
    // The widget may have been deleted during the wait, so the member is touched only if it still
    // lives. Clearing it keeps later events from quitting a loop that is gone.
    if (self)
        m_loop = nullptr;
}

void TextMarkupAnnotationColorMenu::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The first change is the window becoming active after it is shown, which must not end the
    // wait. The next one is the loss of activation, as when the user clicks elsewhere, and quits
    // the loop; the window is not hidden here.
    if (!m_activatedOnce) {
        m_activatedOnce = true;
        return;
    }
    if (m_loop)
        m_loop->quit();
}

// Closed or hidden before it was ever active (no focus given, or taken along with its window):
// nothing else would end the wait.
void TextMarkupAnnotationColorMenu::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_loop)
        m_loop->quit();
}
