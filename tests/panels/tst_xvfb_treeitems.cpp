// The node template of the panel trees and the in-place rename delegate, in a real tree view.
#include "panels/TreeItemDelegate.h"
#include "panels/TreeNode.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Counts its live instances in alive, raised in the constructor and lowered in the destructor, so
// a test can tell a node that was deleted from one that was only taken out of the tree.
struct Node : TreeNode<Node> {
    explicit Node(const QString& name, Node* parent = nullptr) : TreeNode<Node>(parent), name(name) { ++alive; }
    ~Node() override { --alive; }
    QString name;
    static int alive;
};
int Node::alive = 0;

// Lists direct children only, in their stored order, so one comparison checks both membership and
// position.
QStringList names(const Node& node)
{
    QStringList list;
    for (Node* child : node.children())
        list << child->name;
    return list;
}

} // namespace

class TreeItemsTest : public QObject {
    Q_OBJECT
private slots:
    void nodesKeepOrderAndParents();
    void rowsAre26PixelsTall();
    void renamingCommitsThroughTheEditRole_data();
    void renamingCommitsThroughTheEditRole();
    void editorSitsRightOfTheIcon();
    void dropLineSpansTheView();
};

// The inner scope destroys root before the last check, so a count of zero there shows that a
// parent deletes the children still in its list.
void TreeItemsTest::nodesKeepOrderAndParents()
{
    {
        Node root(QStringLiteral("root"));
        auto* a = new Node(QStringLiteral("a"), &root);
        auto* b = new Node(QStringLiteral("b"), &root);
        auto* c = new Node(QStringLiteral("c"));
        QCOMPARE(names(root), QStringList({"a", "b"}));
        QCOMPARE(b->row(), 1);
        // Without a parent there is no list to hold a place in, hence -1.
        QCOMPARE(c->row(), -1);

        root.insertChild(0, c);
        QCOMPARE(names(root), QStringList({"c", "a", "b"}));
        QCOMPARE(c->parent(), &root);
        root.appendChild(a); // listed already: stays where it is
        QCOMPARE(names(root), QStringList({"c", "a", "b"}));
        // The index counts in the list as it is once the node has been taken out: c, a, b without
        // c is a, b, and 2 is then the end.
        root.insertChild(2, c); // listed: moved
        QCOMPARE(names(root), QStringList({"a", "b", "c"}));
        root.moveChild(2, 0);
        QCOMPARE(names(root), QStringList({"c", "a", "b"}));

        // A node moved under another parent leaves its old list.
        new Node(QStringLiteral("a1"), a);
        b->appendChild(a->child(0));
        QCOMPARE(a->childCount(), 0);
        QCOMPARE(names(*b), QStringList({"a1"}));

        // Removal passes the node to the caller: a loses its parent but stays alive until it is
        // deleted below. An index past the end, such as 5 with two children left, gives null.
        Node* taken = root.removeChild(1);
        QCOMPARE(taken, a);
        QCOMPARE(taken->parent(), nullptr);
        QCOMPARE(taken->row(), -1);
        QCOMPARE(root.removeChild(5), nullptr);
        // These are root, a, b, c and a1; the removed a still counts.
        QCOMPARE(Node::alive, 5);
        delete taken;
        QCOMPARE(root.nodeKind(), 1);
    }
    QCOMPARE(Node::alive, 0);
}

// A 40 point font would make the first row far taller than the second if the height came from the
// item. Both must measure 26, so the delegate's height has to win over the font.
void TreeItemsTest::rowsAre26PixelsTall()
{
    QStandardItemModel model;
    auto* big = new QStandardItem(QStringLiteral("大字"));
    QFont font;
    font.setPointSize(40);
    big->setFont(font);
    model.appendRow(big);
    model.appendRow(new QStandardItem(QStringLiteral("small")));
    QTreeView view;
    view.setItemDelegate(new TreeItemDelegate(&view));
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, testwait::kStateTimeout));
    QCOMPARE(view.visualRect(model.index(0, 0)).height(), 26);
    QCOMPARE(view.visualRect(model.index(1, 0)).height(), 26);
}

void TreeItemsTest::renamingCommitsThroughTheEditRole_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("enter") << true;
    QTest::newRow("focus out") << false;
}

void TreeItemsTest::renamingCommitsThroughTheEditRole()
{
    QFETCH(bool, byEnter);
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("旧名")));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QTreeView(&window);
    auto* delegate = new TreeItemDelegate(view);
    view->setItemDelegate(delegate);
    view->setModel(&model);
    // Gives the focus somewhere to go in the "focus out" case. It is a child of the window and not
    // of the view, so the searches for an editor below the view cannot find it by mistake.
    auto* other = new QLineEdit(&window);
    layout->addWidget(view);
    layout->addWidget(other);
    window.show();
    // Keyboard focus belongs to the active window, so without this wait neither the editor nor the
    // other field could be relied on to gain or lose it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, testwait::kStateTimeout));

    const QModelIndex index = model.index(0, 0);
    view->edit(index);
    auto* editor = view->findChild<QLineEdit*>(QString(), Qt::FindChildrenRecursively);
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("旧名"));
    QCOMPARE(editor->contextMenuPolicy(), Qt::NoContextMenu);
    // The delegate holds one editor at a time.
    QStyleOptionViewItem option;
    QCOMPARE(delegate->createEditor(view->viewport(), option, index), editor);

    editor->setText(QStringLiteral("新名"));
    if (byEnter)
        QTest::keyClick(editor, Qt::Key_Return);
    else
        other->setFocus();
    QTRY_COMPARE(model.item(0)->text(), QStringLiteral("新名"));
    // A closed editor is normally released with deleteLater(), so it can still be found until the
    // event loop has run; hence the polling.
    QTRY_VERIFY(!view->findChild<QLineEdit*>());
}

// The editor starts after the icon and a gap of 2: 30 + 16 + 2 = 48. Its width shrinks by the same
// 18, from 150 to 132, so the right edge stays that of the cell. Top and height are taken over
// unchanged.
void TreeItemsTest::editorSitsRightOfTheIcon()
{
    EditableItemDelegate delegate(nullptr);
    QStyleOptionViewItem option;
    option.rect = QRect(30, 52, 150, 26);
    option.decorationSize = QSize(16, 16);
    QLineEdit editor;
    delegate.updateEditorGeometry(&editor, option, QModelIndex());
    QCOMPARE(editor.geometry(), QRect(48, 52, 132, 26));
}

void TreeItemsTest::dropLineSpansTheView()
{
    // The indicator the base style draws is recorded by the rectangle it is given.
    class Recorder : public QProxyStyle {
    public:
        using QProxyStyle::QProxyStyle;
        void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const override
        {
            if (element == PE_IndicatorItemViewItemDrop)
                rects << option->rect;
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
        // Mutable because drawPrimitive() is const in the style interface.
        mutable QList<QRect> rects;
    };
    // Recorder, being a QProxyStyle, takes ownership of the Fusion style. The pointer is kept to
    // read the recorded rectangles after drawing.
    auto* recorder = new Recorder(QStyleFactory::create(QStringLiteral("Fusion")));
    IndicatorItemDropStyle style(recorder);
    QWidget widget;
    widget.resize(300, 200);
    QImage image(300, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    QStyleOption option;
    option.rect = QRect(40, 60, 100, 0);
    style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, &widget);
    option.rect = QRect();
    style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, &widget);
    // value() gives a null rectangle if nothing was recorded, whose right() is -1, so the next
    // check fails instead of reading past the list.
    QCOMPARE(recorder->rects.value(0).left(), 0);
    // right() is left + width - 1, so 300 from a left of 0 means a width of 301, one more than the
    // widget's.
    QCOMPARE(recorder->rects.value(0).right(), 300);
    // A null rectangle is expected to stay null and not be widened to the view.
    QCOMPARE(recorder->rects.value(1), QRect());
}

QTEST_MAIN(TreeItemsTest)
#include "tst_xvfb_treeitems.moc"
