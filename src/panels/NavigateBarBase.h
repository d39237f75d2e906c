#pragma once

#include <QList>
#include <QModelIndex>
#include <QWidget>

class DocumentDetail;
class QAbstractItemView;
class QLabel;
class QListView;
class QToolButton;
class QTreeView;
class QVBoxLayout;

// The first selected row of the view, else its current row, else fallback.
int firstSelectedRow(const QAbstractItemView* view, int fallback);
// The rows of the indexes, in list order.
QList<int> rowsOf(const QList<QModelIndex>& indexes);
// Turns the pages of the indexes' rows through the document's view, as one undoable step:
// direction 0 to the left, 1 to the right. Nothing without a view or rows.
void rotatePages(DocumentDetail* document, const QList<QModelIndex>& indexes, int direction);

// The frame every side panel shares: a header row with the title ("title") and a close button
// ("closeBtn") in a vertical layout. The panel adds its own rows and its view to the layout; a
// click on the close button comes out as hideNotify().
class NavigatePanelFrame : public QWidget {
    Q_OBJECT
public:
    NavigatePanelFrame(DocumentDetail* document, QWidget* parent);
    ~NavigatePanelFrame() override;

    DocumentDetail* documentDetail() const { return m_document; }
    QString title() const;
    void setTitle(const QString& title);

signals:
    void hideNotify();

protected:
    // Custom context menus for the view, none for its vertical scroll bar.
    static void prepareView(QAbstractItemView* view);

    DocumentDetail* m_document; // not owned
    QLabel* m_titleLabel = nullptr;
    QToolButton* m_closeButton = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
};

// The frame over a list view.
class NavigateBarListWidgetBase : public NavigatePanelFrame {
    Q_OBJECT
public:
    NavigateBarListWidgetBase(DocumentDetail* document, QWidget* parent);
    ~NavigateBarListWidgetBase() override;

    QListView* listView() const { return m_listView; }

protected:
    QListView* m_listView = nullptr;
};

// The frame over a tree view.
class NavigateBarTreeWidgetBase : public NavigatePanelFrame {
    Q_OBJECT
public:
    NavigateBarTreeWidgetBase(DocumentDetail* document, QWidget* parent);
    ~NavigateBarTreeWidgetBase() override;

    QTreeView* treeView() const { return m_treeView; }

protected:
    QTreeView* m_treeView = nullptr;
};
