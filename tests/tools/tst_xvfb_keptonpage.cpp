// Annotations stay on their page: a text box, a stamp or a rectangle dragged past an edge, one
// of their handles dragged past it, and a stamp clicked near an edge all end inside the page's
// box, in the document and in the file saved from it. Real pointer events on the view, on PDF
// and OFD pages.
#include "../items/ShapeTestSupport.h"
#include "StampChoiceSupport.h"
#include "TextAnnotTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/StampProvider.h"
#include "document/PageTransform.h"
#include "history/UndoStack.h"
#include "document/PdfConversions.h"
#include "items/RectangleGraphicsItem.h"
#include "items/ShapeVertexHandleItem.h"
#include "items/StampGraphicsItem.h"
#include "items/TextAnnotGraphicsItem.h"
#include "tools/SelectModeCursorHandler.h"
#include "tools/ShapeCursorHandler.h"
#include "tools/StampCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace viewtest;
using namespace shapetest;
using namespace texttest;
using namespace stamptest;

namespace {

enum Action { TextBoxDragged, TextBoxResized, StampClicked, StampDragged, StampResized, RectangleDragged,
              RectangleResized, RectangleDrawn };

void press(QGraphicsView* view, QPoint at)
{
    viewMouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

// A left drag on the viewport in small steps, as a hand moves.
void drag(QGraphicsView* view, QPoint from, QPoint to)
{
    QWidget* viewport = view->viewport();
    viewMouse(viewport, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    viewMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i)
        viewMouse(viewport, QEvent::MouseMove, from + (to - from) * i / 8, Qt::NoButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The viewport point beyond the page's edge, level with from: close to the viewport's border.
QPoint beyond(QGraphicsView* view, QPoint from, Qt::Edge edge)
{
    const QRect r = view->viewport()->rect().adjusted(3, 3, -3, -3);
    switch (edge) {
    case Qt::LeftEdge:
        return QPoint(r.left(), from.y());
    case Qt::RightEdge:
        return QPoint(r.right(), from.y());
    case Qt::TopEdge:
        return QPoint(from.x(), r.top());
    default:
        return QPoint(from.x(), r.bottom());
    }
}

// A page item point 4 units inside the edge, half way along it.
QPointF nearEdge(const QSizeF& page, Qt::Edge edge)
{
    switch (edge) {
    case Qt::LeftEdge:
        return QPointF(4, page.height() / 2);
    case Qt::RightEdge:
        return QPointF(page.width() - 4, page.height() / 2);
    case Qt::TopEdge:
        return QPointF(page.width() / 2, 4);
    default:
        return QPointF(page.width() / 2, page.height() - 4);
    }
}

double sideOf(const QRectF& r, Qt::Edge edge)
{
    switch (edge) {
    case Qt::LeftEdge:
        return r.left();
    case Qt::RightEdge:
        return r.right();
    case Qt::TopEdge:
        return r.top();
    default:
        return r.bottom();
    }
}

QString text(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool inside(const QRectF& box, const QRectF& r)
{
    constexpr double e = 0.01;
    return r.left() >= box.left() - e && r.top() >= box.top() - e && r.right() <= box.right() + e
        && r.bottom() <= box.bottom() + e;
}

// The single annotation item the page's layer shows.
QGraphicsItem* shownItem(PageGraphicsItem* page)
{
    const QList<QGraphicsItem*> items = page->annotationLayerItem()->annotationItems();
    return items.size() == 1 ? items.first() : nullptr;
}

QPoint handleAt(QGraphicsView* view, const RectangleVertexGroup* group, int index)
{
    const ShapeVertexHandleItem* handle = group->handle(index);
    return view->mapFromScene(handle->mapToScene(handle->boundingRect().center()));
}

} // namespace

class TestKeptOnPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
        QVERIFY(m_folder.isValid());
        // A wide picture, and one taller than a landscape page.
        for (const auto& [name, size] : {std::pair<QString, QSize>{QStringLiteral("宽图"), QSize(500, 200)},
                                         std::pair<QString, QSize>{QStringLiteral("高图"), QSize(300, 700)}}) {
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(QColor(180, 40, 40));
            const QString path = m_folder.filePath(name + QStringLiteral(".png"));
            QVERIFY(picture.save(path));
            StampProvider::instance()->addImageStampFile(name, path);
        }
    }
    void cleanupTestCase() { m_worker.stop(); }

    void annotationEndsInsideThePage_data();
    void annotationEndsInsideThePage();

private:
    opentest::WorkerThread m_worker;
    QTemporaryDir m_folder;
    int m_id = 900;
};

void TestKeptOnPage::annotationEndsInsideThePage_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("edge");
    QTest::addColumn<QString>("stamp"); // of the stamp rows
    const QString pdf = QStringLiteral("pdf/minimal-document.pdf");
    const QString ofd = QStringLiteral("ofd/helloworld.ofd");
    const QList<std::pair<const char*, Qt::Edge>> edges{
        {"left", Qt::LeftEdge}, {"right", Qt::RightEdge}, {"top", Qt::TopEdge}, {"bottom", Qt::BottomEdge}};
    for (const auto& [name, edge] : edges) {
        QTest::addRow("pdf text box dragged past the %s edge", name) << pdf << int(TextBoxDragged) << int(edge) << "";
        QTest::addRow("pdf picture stamp clicked at the %s edge", name) << pdf << int(StampClicked) << int(edge) << "宽图";
        QTest::addRow("ofd text stamp clicked at the %s edge", name) << ofd << int(StampClicked) << int(edge) << "草稿";
    }
    QTest::newRow("ofd text box dragged past the right edge") << ofd << int(TextBoxDragged) << int(Qt::RightEdge) << "";
    QTest::newRow("ofd text box dragged past the bottom edge") << ofd << int(TextBoxDragged) << int(Qt::BottomEdge) << "";
    // Taller than the page: scaled down to its height.
    QTest::newRow("ofd picture stamp taller than the page")
        << QStringLiteral("ofd/1.ofd") << int(StampClicked) << int(Qt::TopEdge) << "高图";
    QTest::newRow("pdf text box's corner dragged past the right edge") << pdf << int(TextBoxResized) << int(Qt::RightEdge) << "";
    QTest::newRow("ofd text box's corner dragged past the bottom edge") << ofd << int(TextBoxResized) << int(Qt::BottomEdge) << "";
    QTest::newRow("pdf stamp dragged past the left edge") << pdf << int(StampDragged) << int(Qt::LeftEdge) << "草稿";
    QTest::newRow("ofd stamp dragged past the top edge") << ofd << int(StampDragged) << int(Qt::TopEdge) << "草稿";
    QTest::newRow("pdf stamp's corner dragged past the bottom edge") << pdf << int(StampResized) << int(Qt::BottomEdge) << "草稿";
    QTest::newRow("pdf rectangle dragged past the right edge") << pdf << int(RectangleDragged) << int(Qt::RightEdge) << "";
    QTest::newRow("ofd rectangle dragged past the left edge") << ofd << int(RectangleDragged) << int(Qt::LeftEdge) << "";
    QTest::newRow("pdf rectangle's corner dragged past the bottom edge") << pdf << int(RectangleResized) << int(Qt::BottomEdge) << "";
    QTest::newRow("ofd rectangle drawn past the right edge") << ofd << int(RectangleDrawn) << int(Qt::RightEdge) << "";
}

void TestKeptOnPage::annotationEndsInsideThePage()
{
    QFETCH(QString, fixture);
    QFETCH(int, action);
    QFETCH(int, edge);
    QFETCH(QString, stamp);
    const auto side = Qt::Edge(edge);
    ViewFixture f;
    // Small enough that the view shows room round the whole page.
    QVERIFY(openShown(f, fixture, ++m_id, 40));
    PageGraphicsItem* page = f.scene->pageItem(0);
    QGraphicsView* view = f.view.get();
    const QSharedPointer<PageTransform> context = page->pageContext();
    const QSizeF size = page->pageSize();
    // The page's own box, as the engine gives it.
    const QRectF box(QPointF(0, 0), toQSizeF(annotatedPageOf(page)->pdfDocPage(true)->GetSize()));
    CommandSteps steps(f.document.get());
    const QPointF middle(size.width() / 2, size.height() / 2);
    const QRectF region(middle - QPointF(size.width() / 6, size.height() / 12), QSizeF(size.width() / 3, size.height() / 6));

    PageAnnotation::Ptr annotation;
    if (action == RectangleDrawn) {
        f.document->setCursorHandler(
            CursorHandler::Ptr(new ShapeCursorHandler(ShapeGraphicsItem::RectangleShape, view)));
        const QPoint from = viewPoint(view, page, middle);
        // Across the page's corner.
        drag(view, from, beyond(view, from, side) + QPoint(0, 40));
        QVERIFY(steps.wait());
        const QList<PageAnnotation::Ptr> drawn = annotationsOf(page, AnnotationType::Rectangle);
        QVERIFY(!drawn.isEmpty());
        annotation = drawn.last();
    } else if (action == TextBoxDragged || action == TextBoxResized) {
        const QPointF a = toQPointF(context->mapPointToPage(region.bottomLeft()));
        const QPointF b = toQPointF(context->mapPointToPage(region.topRight()));
        annotation = addTextAnnotation(f.document.get(), page, 2, QRectF(a, b), QStringLiteral("页边"));
        QVERIFY(annotation);
        QVERIFY(steps.wait());
        f.document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(view)));
        viewClick(view->viewport(), viewPoint(view, page, middle));
        QTRY_VERIFY(shownItem(page) && shownItem(page)->type() == int(TextAnnotGraphicsItem::Type));
    } else if (action == RectangleDragged || action == RectangleResized) {
        const QRectF onPage = context->mapRectToPage(region).normalized();
        annotation = AnnotationCreation::createOnWorker(f.document.get(), page,
                                                        [onPage](AnnotationCreator& c) { return c.createRectangle(onPage); });
        QVERIFY(AnnotationCreation::add(f.document.get(), annotation, true));
        QVERIFY(steps.wait());
        f.document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(view)));
        QTRY_VERIFY(shownItem(page));
    } else {
        const IStampDataBase::Ptr chosen =
            StampProvider::instance()->isImageStamp(stamp) ? IStampDataBase::Ptr(new PictureStamp(stamp)) : standardStamp(stamp);
        f.document->setCursorHandler(CursorHandler::Ptr(new StampCursorHandler(chosen, view)));
        QSet<int> existing;
        for (const PageAnnotation::Ptr& other : annotationsOf(page, AnnotationType::Stamp))
            existing << other->annotId();
        const QPoint at = viewPoint(view, page, action == StampClicked ? nearEdge(size, side) : middle);
        viewMouse(view->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        viewClick(view->viewport(), at);
        QVERIFY(steps.wait());
        for (const PageAnnotation::Ptr& stampAnnotation : annotationsOf(page, AnnotationType::Stamp)) {
            if (!existing.contains(stampAnnotation->annotId()))
                annotation = stampAnnotation;
        }
        QVERIFY(annotation);
        QTRY_VERIFY(shownItem(page));
    }
    // The page drawn again after the change rebuilds its annotation items: let that land first.
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), 20000);
    const QRectF before = pageRectOf(annotation);
    QGraphicsItem* item = shownItem(page);
    QVERIFY(item || action == RectangleDrawn || action == StampClicked);

    if (action == TextBoxDragged || action == StampDragged || action == RectangleDragged) {
        QPoint from = view->mapFromScene(item->sceneBoundingRect().center());
        // A text is taken by its text, a rectangle by its border.
        if (action == TextBoxDragged)
            from = view->mapFromScene(item->mapToScene(QPointF(6, 6)));
        else if (action == RectangleDragged) {
            const QRectF r = static_cast<RectangleGraphicsItem*>(item)->rect();
            from = view->mapFromScene(item->mapToScene(QPointF(r.left() + r.width() / 4, r.top())));
        }
        drag(view, from, beyond(view, from, side));
        QVERIFY(steps.wait());
    } else if (action != StampClicked && action != RectangleDrawn) {
        RectangleVertexGroup* group = nullptr;
        if (action == TextBoxResized)
            group = static_cast<TextAnnotGraphicsItem*>(item)->vertexGroup();
        else if (action == StampResized)
            group = static_cast<StampGraphicsItem*>(item)->vertexGroup();
        else
            group = dynamic_cast<RectangleGraphicsItem*>(item)->vertexGroup();
        QVERIFY(group);
        // The bottom-right corner.
        const QPoint from = handleAt(view, group, 4);
        drag(view, from, beyond(view, from, side));
        QVERIFY(steps.wait());
    }

    // In the document: inside the box and at the edge it was pushed to.
    const QRectF after = pageRectOf(annotation);
    QVERIFY2(inside(box, after), qPrintable(text(after) + " in " + text(box) + ", before " + text(before)));
    const QRectF shown = context->mapRectFromPage(after).normalized();
    const QRectF shownBox = context->mapRectFromPage(box).normalized();
    QVERIFY2(std::abs(sideOf(shown, side) - sideOf(shownBox, side)) < 0.5,
             qPrintable(text(shown) + " on a page shown at " + text(shownBox)));
    if (stamp == QStringLiteral("高图")) {
        // Scaled down to the page's height, in its proportions.
        QVERIFY2(std::abs(after.height() - box.height()) < 0.01, qPrintable(text(after) + " in " + text(box)));
        QVERIFY(std::abs(after.width() / after.height() - 3.0 / 7.0) < 0.01);
    }

    // In the file saved from it.
    f.document->save(false);
    QVERIFY(!f.document->needsSave());
    QFile file(f.document->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    ViewFixture again;
    QVERIFY(again.open(QStringLiteral("reopened-") + QFileInfo(fixture).fileName(), ++m_id, file.readAll(),
                       QSize(1000, 800)));
    PageGraphicsItem* reopenedPage = again.scene->pageItem(0);
    const int type = annotation->type();
    PageAnnotation::Ptr kept;
    for (const PageAnnotation::Ptr& candidate : annotationsOf(reopenedPage, type)) {
        if (candidate->annotId() == annotation->annotId())
            kept = candidate;
    }
    QVERIFY(kept);
    const QRectF saved = pageRectOf(kept);
    QVERIFY2(nearlyEqual(saved, after, 0.02), qPrintable(text(saved) + " saved, " + text(after) + " shown"));
    QVERIFY2(inside(box, saved), qPrintable(text(saved) + " in " + text(box)));
}

LEXVANE_VIEW_TEST_MAIN(TestKeptOnPage)
#include "tst_xvfb_keptonpage.moc"
