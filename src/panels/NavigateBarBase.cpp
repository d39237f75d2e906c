/*
 * Supplies what the side panels have in common: a frame with title and close button, a list or
 * tree view prepared for custom menus, and helpers that turn selected rows into page numbers. A
 * derived panel places the view in the layout itself.
 */
#include "panels/NavigateBarBase.h"

#include "document/DocumentDetail.h"
#include "view/DocumentGraphicsView.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

int firstSelectedRow(const QAbstractItemView* view, int fallback)
{
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return fallback;
    // Selected indexes come in no guaranteed order, so the smallest row is searched for: rows 5, 2
    // and 7 give 2.
    int first = -1;
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (first < 0 || index.row() < first)
            first = index.row();
    }
    if (first >= 0)
        return first;
    // A row can be current without being selected, for instance after it was deselected.
    return selection->currentIndex().isValid() ? selection->currentIndex().row() : fallback;
}

QList<int> rowsOf(const QList<QModelIndex>& indexes)
{
    QList<int> rows;
    for (const QModelIndex& index : indexes)
        rows << index.row();
    return rows;
}

void rotatePages(DocumentDetail* document, const QList<QModelIndex>& indexes, int direction)
{
    // A null document, or a view that is not a DocumentGraphicsView, makes this a no-op.
    if (auto* view = document ? qobject_cast<DocumentGraphicsView*>(document->view()) : nullptr)
        view->onRotatePage(rowsOf(indexes), direction);
}

NavigatePanelFrame::NavigatePanelFrame(DocumentDetail* document, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("title"));
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("closeBtn"));
    // The frame does not hide itself; it passes the click on, and whoever holds the panel decides.
    connect(m_closeButton, &QToolButton::clicked, this, &NavigatePanelFrame::hideNotify);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(m_titleLabel);
    header->addStretch();
    header->addWidget(m_closeButton);
    header->setContentsMargins(10, 10, 5, 0);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setSpacing(8);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->addLayout(header);
}

NavigatePanelFrame::~NavigatePanelFrame() = default;

QString NavigatePanelFrame::title() const
{
    return m_titleLabel->text();
}

void NavigatePanelFrame::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

void NavigatePanelFrame::prepareView(QAbstractItemView* view)
{
    // The view now emits customContextMenuRequested instead of handling the menu itself; a panel
    // has to connect to that signal to show one.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
}

// The view is a child of the panel but not yet in m_mainLayout, so a derived class must add it
// below the header.
NavigateBarListWidgetBase::NavigateBarListWidgetBase(DocumentDetail* document, QWidget* parent)
    : NavigatePanelFrame(document, parent), m_listView(new QListView(this))
{
    prepareView(m_listView);
}

NavigateBarListWidgetBase::~NavigateBarListWidgetBase() = default;

NavigateBarTreeWidgetBase::NavigateBarTreeWidgetBase(DocumentDetail* document, QWidget* parent)
    : NavigatePanelFrame(document, parent), m_treeView(new QTreeView(this))
{
    prepareView(m_treeView);
}

NavigateBarTreeWidgetBase::~NavigateBarTreeWidgetBase() = default;
