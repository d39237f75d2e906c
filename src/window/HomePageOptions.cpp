/*
 * Shows the home page's options as fixed-size buttons inside a list widget in icon mode, so the
 * list takes care of placing and spacing while each button handles its own click. The constructor
 * sets up the list before it adds the options. A click goes from the button straight to one of the
 * view's signals; nothing here opens or creates a document.
 */
#include "window/HomePageOptions.h"

#include "widgets/PortalItemDelegate.h"

#include <QHBoxLayout>
#include <QListWidget>

namespace {

// Shared by the button's fixed size and its item's size hint, so that the button fills its cell
// exactly.
const QSize kTileSize(104, 104);

} // namespace

HomeOptionButton::HomeOptionButton(QWidget* parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setFixedSize(kTileSize);
}

HomeOptionsListView::HomeOptionsListView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeOptionsListView"));
    resize(920, 106);
    setMinimumSize(550, 106);
    setMaximumWidth(920);
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("listWidget"));
    m_list->setMinimumWidth(550);
    m_list->setMaximumWidth(920);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setLayoutMode(QListView::SinglePass);
    layout->addWidget(m_list);

    m_list->setResizeMode(QListView::Adjust);
    m_list->setSpacing(10);
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    // The tiles stay where they are.
    m_list->setMovement(QListView::Static);
    m_list->setItemDelegate(new PortalItemDelegate(this));

    addOption(QStringLiteral("OpenFile"), tr("打开文件"), &HomeOptionsListView::openFileClicked);
    addOption(QStringLiteral("CreateFile"), tr("创建文件"), &HomeOptionsListView::createFileClicked);
}

HomeOptionsListView::~HomeOptionsListView() = default;

void HomeOptionsListView::addOption(const QString& name, const QString& text,
                                    void (HomeOptionsListView::*signal)())
{
    // Constructing the item with the list appends it, so the options stand in the order of the
    // calls. The list owns the item, and setItemWidget() hands it the button as well.
    auto* item = new QListWidgetItem(m_list);
    item->setSizeHint(kTileSize);
    auto* button = new HomeOptionButton(m_list);
    button->setObjectName(name);
    button->setText(text);
    connect(button, &QToolButton::clicked, this, signal);
    m_list->setItemWidget(item, button);
}
