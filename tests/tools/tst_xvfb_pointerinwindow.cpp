// The pointer in a real main window, on documents from other producers: a copied text box
// pasted where the pointer is (Ctrl+V and the page menu) and stepped aside when pasted there
// again, a text box dragged past the page's edge, and a text drag that starts in the margin
// beside a line. Mouse and keys go through the window system, as a user's do.
#include "../window/MainWindowTestSupport.h"
#include "PageAnnotationTestSupport.h"
#include "PointerTestSupport.h"
#include "TextAnnotTestSupport.h"

#include "app/Application.h"
#include "document/PageTransform.h"
#include "items/TextAnnotGraphicsItem.h"
#include "tools/MultiPageTextSelection.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "tools/TextAnnotCursorHandler.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "window/CommentToolBar.h"
#include "window/ToolBars.h"

#include <QClipboard>
#include <QCursor>
#include <QReadLocker>

#include <algorithm>
#include <QtTest>

using namespace annotationtest;
using namespace pointertest;
using namespace windowtest;
using namespace nsKestrum;

namespace {

DocumentGraphicsView* viewOf(DocumentDetail* document)
{
    return qobject_cast<DocumentGraphicsView*>(document->view());
}

// The viewport point in the coordinates of the view's top-level window.
QPoint inWindow(QGraphicsView* view, QPoint viewportPoint)
{
    QWidget* window = view->window();
    return window->mapFromGlobal(view->viewport()->mapToGlobal(viewportPoint));
}

void press(QGraphicsView* view, QPoint at)
{
    QTest::mousePress(view->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow(view, at));
}

void moveTo(QGraphicsView* view, QPoint at)
{
    QTest::mouseMove(view->window()->windowHandle(), inWindow(view, at));
}

void release(QGraphicsView* view, QPoint at)
{
    QTest::mouseRelease(view->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow(view, at));
}

void drag(QGraphicsView* view, QPoint from, QPoint to)
{
    press(view, from);
    moveTo(view, (from + to) / 2);
    moveTo(view, to);
    release(view, to);
}

void click(QGraphicsView* view, QPoint at)
{
    press(view, at);
    release(view, at);
}

// Keys to the window, through its shortcuts to the widget with the focus.
void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window->windowHandle(), k, modifiers);
}

void typeText(QWidget* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

QPoint viewPointOf(QGraphicsView* view, PageGraphicsItem* page, const QPointF& pagePoint)
{
    return view->mapFromScene(page->mapToScene(page->pageContext()->mapPointFromPage(pagePoint)));
}

// The page-space point under the viewport point.
QPointF pagePointAt(QGraphicsView* view, PageGraphicsItem* page, QPoint at)
{
    return page->pageContext()->mapPointFToPage(page->mapFromScene(view->mapToScene(at)));
}

// The page's area in page space.
QRectF pageArea(PageGraphicsItem* page)
{
    return page->pageContext()->mapRectToPage(QRectF(QPointF(0, 0), page->pageSize())).normalized();
}

QList<PageAnnotation::Ptr> textBoxesOf(PageGraphicsItem* page)
{
    QList<PageAnnotation::Ptr> boxes;
    for (const PageAnnotation::Ptr& annotation : annotationsOf(page)) {
        if (annotation->type() == AnnotationType::TextBox)
            boxes << annotation;
    }
    return boxes;
}

// The page's text box whose rectangle is none of the earlier ones, which it then joins; null
// when there is none.
PageAnnotation::Ptr newest(PageGraphicsItem* page, QList<QRectF>* earlier)
{
    for (const PageAnnotation::Ptr& box : textBoxesOf(page)) {
        const QRectF r = rectOf(box).normalized();
        const bool known = std::any_of(earlier->begin(), earlier->end(), [&r](const QRectF& e) {
            return qAbs(e.x() - r.x()) < 0.01 && qAbs(e.y() - r.y()) < 0.01;
        });
        if (!known) {
            earlier->append(r);
            return box;
        }
    }
    return nullptr;
}

QString contentsOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    return annotation->createAnnotation()->contents();
}

QString pageText(PageGraphicsItem* page, int first, int last)
{
    const PdfAutoPtr<IPDFTextSelector> selector = page->pdfTextSelector(true);
    return toQString(PdfAutoPtr<IPDFWideString>(selector->GetText(first, last - first + 1)));
}

QString near(const QPointF& a, const QPointF& b)
{
    return QStringLiteral("(%1, %2) against (%3, %4)").arg(a.x()).arg(a.y()).arg(b.x()).arg(b.y());
}

bool isNear(const QPointF& a, const QPointF& b)
{
    return qAbs(a.x() - b.x()) < 1 && qAbs(a.y() - b.y()) < 1;
}

} // namespace

class TestPointerInWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void pastedTextBoxesFollowThePointer();
    void textBoxDraggedPastTheEdge_data();
    void textBoxDraggedPastTheEdge();
    void dragFromTheMarginSelectsText_data();
    void dragFromTheMarginSelectsText();

private:
    // Opens a copy of the fixture and waits for its first page's image.
    DocumentDetail* open(const char* fixture, const QString& name);

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
};

void TestPointerInWindow::initTestCase()
{
    m_worker.start();
    m_window = showActiveMainWindow();
    QVERIFY(m_window);
}

void TestPointerInWindow::cleanupTestCase()
{
    delete m_window;
    m_worker.stop();
}

void TestPointerInWindow::cleanup()
{
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

DocumentDetail* TestPointerInWindow::open(const char* fixture, const QString& name)
{
    const QString path = copyFixture(fixture, name);
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    DocumentDetail* document = opened.value(0);
    if (!document || !QTest::qWaitFor([document] { return viewOf(document) && viewOf(document)->isVisible(); },
                                      testwait::kStateTimeout))
        return nullptr;
    PageGraphicsItem* page = viewOf(document)->currentPageItem();
    return page && QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout) ? document
                                                                                                   : nullptr;
}

// A text box copied in one document goes into another where the pointer is: Ctrl+V three times
// without moving puts it centred at the pointer, then (8, −8) and (16, −16) aside; the page
// menu's paste puts it centred at the right click, and Ctrl+V there next (8, −8) aside.
void TestPointerInWindow::pastedTextBoxesFollowThePointer()
{
    DocumentDetail* source = open("pdf/pdflatex-4-pages.pdf", QStringLiteral("source.pdf"));
    QVERIFY(source);
    DocumentGraphicsView* sourceView = viewOf(source);
    PageGraphicsItem* from = sourceView->currentPageItem();
    const QRectF area = pageArea(from);
    // Near the top left of its page, away from where the pointer will be.
    const QRectF boxRect(area.left() + 60, area.bottom() - 160, 150, 40);
    QVERIFY(texttest::addTextAnnotation(source, from, 2, boxRect, QStringLiteral("Copied words")));
    QTRY_VERIFY(from->isImageReady());
    click(sourceView, viewPointOf(sourceView, from, boxRect.center()));
    QTRY_VERIFY(!from->annotationLayerMissing() && from->annotationLayerItem()->hasSelection());
    QGuiApplication::clipboard()->clear();
    key(m_window, Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("Lexvane/Annots")));

    DocumentDetail* target = open("ofd/helloworld.ofd", QStringLiteral("target.ofd"));
    QVERIFY(target);
    QCOMPARE(m_window->activeDocument(), target);
    DocumentGraphicsView* view = viewOf(target);
    PageGraphicsItem* page = view->currentPageItem();
    const QRect pageOnView = view->mapFromScene(page->sceneBoundingRect()).boundingRect();
    const QRect seen = pageOnView.intersected(view->viewport()->rect());
    QVERIFY(seen.width() > 300 && seen.height() > 300);

    const QPoint pointer = seen.center() + QPoint(-60, 40);
    QCursor::setPos(view->viewport()->mapToGlobal(pointer));
    QTRY_COMPARE(view->viewport()->mapFromGlobal(QCursor::pos()), pointer);
    const QPointF at = pagePointAt(view, page, pointer);
    QVERIFY(!isNear(at, boxRect.center()));
    QList<QRectF> earlier;
    for (int n = 0; n < 3; ++n) {
        key(m_window, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(textBoxesOf(page).size(), n + 1);
        const PageAnnotation::Ptr pasted = newest(page, &earlier);
        QVERIFY(pasted);
        QCOMPARE(contentsOf(pasted), QStringLiteral("Copied words"));
        const QRectF r = rectOf(pasted).normalized();
        QVERIFY2(qAbs(r.width() - boxRect.width()) < 1 && qAbs(r.height() - boxRect.height()) < 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(r.width()).arg(r.height())));
        const QPointF expected = at + QPointF(8, -8) * n;
        QVERIFY2(isNear(r.center(), expected), qPrintable(QStringLiteral("paste %1: ").arg(n + 1) + near(r.center(), expected)));
    }

    // The page menu's paste goes where the menu was opened; Ctrl+V there next steps aside.
    const QPoint menuPoint = seen.center() + QPoint(80, -70);
    const QPointF menuAt = pagePointAt(view, page, menuPoint);
    QCursor::setPos(view->viewport()->mapToGlobal(menuPoint));
    QTRY_COMPARE(view->viewport()->mapFromGlobal(QCursor::pos()), menuPoint);
    bool chosen = false;
    rightClick(view, menuPoint, [&chosen](QMenu* menu) {
        QAction* paste = menu && menu->objectName() == QLatin1String("nullSelectMenu")
            ? entryNamed(menu, QStringLiteral("粘贴"))
            : nullptr;
        if (paste && paste->isEnabled()) {
            chosen = true;
            paste->trigger();
        }
    });
    QVERIFY(chosen);
    QTRY_COMPARE(textBoxesOf(page).size(), 4);
    key(m_window, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(textBoxesOf(page).size(), 5);
    QList<QPointF> centres;
    for (const PageAnnotation::Ptr& box : textBoxesOf(page))
        centres << rectOf(box).normalized().center();
    for (int n = 0; n < 2; ++n) {
        const QPointF expected = menuAt + QPointF(8, -8) * n;
        QVERIFY2(std::any_of(centres.begin(), centres.end(), [&expected](const QPointF& c) { return isNear(c, expected); }),
                 qPrintable(QStringLiteral("no paste %1 at (%2, %3)").arg(n + 1).arg(expected.x()).arg(expected.y())));
    }
}

void TestPointerInWindow::textBoxDraggedPastTheEdge_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("edge");
    QTest::newRow("past the right edge, LaTeX") << "pdf/pdflatex-4-pages.pdf" << int(Qt::RightEdge);
    QTest::newRow("past the left edge, LibreOffice") << "pdf/libre-office-link.pdf" << int(Qt::LeftEdge);
    QTest::newRow("past the right edge, OFD") << "ofd/helloworld.ofd" << int(Qt::RightEdge);
}

// A text box dragged from inside the page to beside it is made, inside the page, and keeps the
// text typed next.
void TestPointerInWindow::textBoxDraggedPastTheEdge()
{
    QFETCH(QString, fixture);
    QFETCH(int, edge);
    const QString name = QStringLiteral("edge.") + QFileInfo(fixture).suffix();
    DocumentDetail* document = open(fixture.toUtf8().constData(), name);
    QVERIFY(document);
    // Small enough for the view to show space beside the page.
    document->displayController()->setScale(0, 50);
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = view->currentPageItem();
    QTRY_VERIFY(view->mapFromScene(page->sceneBoundingRect()).boundingRect().width() < view->viewport()->width() - 100);
    const QRect onView = view->mapFromScene(page->sceneBoundingRect()).boundingRect();
    const int y = onView.top() + qMin(onView.height(), view->viewport()->height()) / 3;
    const bool right = edge == Qt::RightEdge;
    const QPoint from(right ? onView.right() - 40 : onView.left() + 40, y);
    const QPoint to(right ? onView.right() + 40 : onView.left() - 40, y + 50);
    QVERIFY(view->viewport()->rect().contains(to));
    QVERIFY(!view->itemAt(to) || view->itemAt(to)->type() != PageGraphicsItem::Type);

    QVERIFY(bringForward(m_window));
    CommentToolBar* comment = m_window->toolBars()->commentToolBar();
    comment->button(QStringLiteral("textBox"))->click();
    QTRY_VERIFY(qobject_cast<TextAnnotCursorHandler*>(document->cursorHandler().data()));
    const int before = textBoxesOf(page).size();
    drag(view, from, to);
    auto* tool = qobject_cast<TextAnnotCursorHandler*>(document->cursorHandler().data());
    QVERIFY(tool);
    QVERIFY(tool->pendingItem());
    typeText(m_window, QStringLiteral("edge"));
    QTRY_COMPARE(tool->pendingItem()->toPlainText(), QStringLiteral("edge"));
    // The next press commits it.
    click(view, onView.center());
    QTRY_COMPARE(textBoxesOf(page).size(), before + 1);
    const PageAnnotation::Ptr made = textBoxesOf(page).last();
    QCOMPARE(contentsOf(made), QStringLiteral("edge"));
    const QRectF r = rectOf(made).normalized();
    const QRectF area = pageArea(page);
    QVERIFY2(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r),
             qPrintable(QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    // Against the edge it was dragged past, as wide as the part of the drag across the page.
    QVERIFY(qAbs((right ? area.right() - r.right() : r.left() - area.left())) < 1);
    QVERIFY(r.width() > 60);
}

void TestPointerInWindow::dragFromTheMarginSelectsText_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("LaTeX") << "pdf/pdflatex-4-pages.pdf";
    QTest::newRow("OFD") << "ofd/helloworld.ofd";
}

// A drag from the margin left of a line selects from the line's first character; a click there
// selects nothing.
void TestPointerInWindow::dragFromTheMarginSelectsText()
{
    QFETCH(QString, fixture);
    const QString name = QStringLiteral("margin.") + QFileInfo(fixture).suffix();
    DocumentDetail* document = open(fixture.toUtf8().constData(), name);
    QVERIFY(document);
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = view->currentPageItem();
    const PdfAutoPtr<IPDFTextSelector> selector = page->pdfTextSelector(true);
    QVERIFY(selector && selector->GetCharCount() > 6);
    const QPoint first = view->mapFromScene(page->mapToScene(charCentre(page, 0)));
    const QPoint last = view->mapFromScene(page->mapToScene(charCentre(page, 5)));
    const QRect firstBox = view->mapFromScene(page->mapToScene(page->pageContext()->mapRectFromPage(
                                                  toQRectF(selector->GetCharBox(0)).normalized())))
                               .boundingRect();
    const QPoint margin(firstBox.left() - 12, first.y());
    QVERIFY(!PageTextSelection(page).isOverText(page->mapFromScene(view->mapToScene(margin))));
    QVERIFY(page->sceneBoundingRect().contains(view->mapToScene(margin)));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    drag(view, margin, last);
    key(m_window, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), pageText(page, 0, 5));

    click(view, margin);
    QGuiApplication::clipboard()->setText(QStringLiteral("after"));
    key(m_window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("after"));
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    TestPointerInWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_pointerinwindow.moc"
