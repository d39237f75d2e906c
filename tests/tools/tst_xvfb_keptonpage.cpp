// Annotations stay on their page: a text box, a stamp or a rectangle dragged past an edge, one
// of their handles dragged past it, and a stamp clicked near an edge all end inside the page's
// box, in the document and in the file saved from it. Stamps and texts placed on a turned page
// read as previewed, upright, also once moved, pasted or saved. Real pointer events on the
// view, on PDF and OFD pages.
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
#include "tools/TextAnnotCursorHandler.h"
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

// The enum is unscoped and its values are cast to int in the data rows, so one plain int column
// can carry the action and be compared with the names directly. The edge test handles the first
// eight; the preview test handles StampClicked and the last four. In the edge test, an action that
// no earlier branch names is taken for a stamp.
enum Action { TextBoxDragged, TextBoxResized, StampClicked, StampDragged, StampResized, RectangleDragged,
              RectangleResized, RectangleDrawn, TextBoxTyped, TypeWriterTyped, StampPasted, TextBoxPasted };

// A blank 400 x 300 point PDF page shown turned by its /Rotate.
QByteArray turnedPdf(int rotation)
{
    // Objects refer to each other by their place in this list, so "3 0 R" is the page, and a new
    // object must go at the end or the references change. Without a /CropBox the crop box is the
    // MediaBox and /Rotate leaves it alone: with 90 the page shows 300 wide and 400 high, while
    // page space stays 400 x 300.
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate " + QByteArray::number(rotation)
                               + " /Contents 4 0 R /Resources << >> >>",
                           "<< /Length 0 >>\nstream\n\nendstream"});
}

// Opens the bytes as a file of that name in an active window at the zoom percent, its first
// page drawn.
bool openBytesShown(ViewFixture& f, const QString& name, int id, const QByteArray& bytes, int percent)
{
    f.document = openDocument(name, id, QString(), bytes);
    if (!f.show(3, percent, QSize(1000, 800)))
        return false;
    f.document->setView(f.view.get());
    f.view->activateWindow();
    // The wait for the image is as needed as the wait for the window: the callers grab pixels and
    // look at annotation items, which mean nothing before the page is drawn. Either wait running
    // out gives false, so callers wrap the call in QVERIFY.
    PageGraphicsItem* page = f.scene->pageItem(0);
    return QTest::qWaitForWindowActive(f.view.get(), testwait::kStateTimeout)
        && QTest::qWaitFor([page] { return annotatedPageOf(page)->isImageReady(); }, testwait::kStateTimeout);
}

// Opens a fixture, or with "turned N" a blank PDF page turned by N degrees, as openShown does.
bool openPage(ViewFixture& f, const QString& fixture, int id, int percent)
{
    // The prefix "turned " is 7 characters long, so mid(7) of "turned 270" leaves "270". "turned
    // 0" is valid too and gives the same blank page upright.
    if (!fixture.startsWith(QStringLiteral("turned ")))
        return openShown(f, fixture, id, percent);
    return openBytesShown(f, QStringLiteral("turned-%1.pdf").arg(id), id, turnedPdf(fixture.mid(7).toInt()), percent);
}

// Grabs the viewport and not the whole view, so that points from mapFromScene() index the image
// directly; this holds at a device pixel ratio of 1. The fixed RGB32 format makes grabs from
// different moments comparable.
QImage grabbed(QGraphicsView* view)
{
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The viewport rectangle that shows a page-space rectangle.
QRect shownRect(QGraphicsView* view, PageGraphicsItem* page, const QRectF& pageRect)
{
    // Mapping out of page space can flip or swap the axes, which leaves a rectangle with negative
    // sides; normalized() mends that before the corners go through the scene to the viewport. The
    // final integer box includes its last pixel: corners at x 10 and 50 give a width of 41.
    // Previews are measured with the same kind of box, so the two compare.
    const QRectF item = page->pageContext()->mapRectFromPage(pageRect).normalized();
    return view->mapFromScene(pageGraphicsOf(page)->mapToScene(item)).boundingRect();
}

// Share of the cells of a 6 x 6 grid over two regions (their frames left out) whose mean colours
// differ plainly: near 0 for the same picture, large for one turned or moved.
double cellsDiffer(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB)
{
    // With 6 cells a side the middle of the region falls between cells 2 and 3, so each quarter of
    // the four-coloured picture gets 3 x 3 whole cells. A half turn or a mirror then changes all
    // 36 cells.
    constexpr int n = 6;
    auto mean = [n](const QImage& image, const QRect& r, int i, int j) {
        // Leaving out 5 pixels on each side keeps frames and blurred borders out of the means. A
        // region needs at least 16 pixels each way: with less, a cell is 0 pixels wide or high,
        // nothing is summed and the mean reads as black.
        const QRect inner = r.adjusted(5, 5, -5, -5);
        // Multiplying before dividing spreads the cells over the region: an inner width of 100
        // gives starts at 0, 16, 33, 50, 66 and 83, each cell 16 wide. Dividing first would push
        // the whole remainder to the right end.
        const QRect cell(inner.x() + inner.width() * i / n, inner.y() + inner.height() * j / n, inner.width() / n,
                         inner.height() / n);
        qint64 sum[3] = {0, 0, 0};
        qint64 count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                sum[0] += qRed(p);
                sum[1] += qGreen(p);
                sum[2] += qBlue(p);
                ++count;
            }
        }
        return count ? QVector<int>{int(sum[0] / count), int(sum[1] / count), int(sum[2] / count)} : QVector<int>{0, 0, 0};
    };
    int differ = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const QVector<int> p = mean(a, inA, i, j), q = mean(b, inB, i, j);
            // The three channel differences are added before the test, so 90 means about 30 a
            // channel. Pure red against pure green gives 510 and red against yellow 255, both
            // counted; smoothing or a shift by a pixel moves a mean far less.
            differ += qAbs(p[0] - q[0]) + qAbs(p[1] - q[1]) + qAbs(p[2] - q[2]) > 90 ? 1 : 0;
        }
    }
    return double(differ) / (n * n);
}

// The box of the dark (text) pixels of a region, relative to the region.
QRect inkBox(const QImage& image, const QRect& region)
{
    // Starts as a null rectangle, which |= replaces by the first dark pixel's 1 x 1 box and then
    // widens. With no dark pixel it stays null, so isEmpty() on the result means that there is no
    // text. The region must lie within the image, as pixel() has no valid answer outside it.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Taking the largest channel means that all three must be below 110: black and dark
            // grey count, pure red or blue with a channel at 255 does not.
            if (qMax(qRed(p), qMax(qGreen(p), qBlue(p))) < 110)
                box |= QRect(x - region.x(), y - region.y(), 1, 1);
        }
    }
    return box;
}

// The dark (text) pixels of a region in cells of 6 x 6 pixels: a cell is inked with 4 of them.
QVector<QVector<bool>> inkCells(const QImage& image, const QRect& region)
{
    constexpr int cell = 6;
    // The divisions drop the remainder: a region 100 pixels wide has 16 cells and its last 4
    // pixels are not looked at. Reads therefore stay inside the region, whatever its size.
    QVector<QVector<bool>> cells(region.height() / cell, QVector<bool>(region.width() / cell, false));
    for (int j = 0; j < cells.size(); ++j) {
        for (int i = 0; i < cells[j].size(); ++i) {
            int dark = 0;
            for (int y = 0; y < cell; ++y) {
                for (int x = 0; x < cell; ++x) {
                    const QRgb p = image.pixel(region.x() + i * cell + x, region.y() + j * cell + y);
                    dark += qMax(qRed(p), qMax(qGreen(p), qBlue(p))) < 110 ? 1 : 0;
                }
            }
            // 4 of a cell's 36 pixels are enough for a thin stroke to count, while a stray dark
            // pixel is not.
            cells[j][i] = dark >= 4;
        }
    }
    return cells;
}

// How far two texts' inked cells cover each other (common over joint), the second shifted by up
// to two cells each way where that covers best: the same lines of text cover much, text turned
// or laid out otherwise little.
double inkOverlap(const QVector<QVector<bool>>& a, const QVector<QVector<bool>>& b)
{
    double best = 0;
    // Two cells are 12 pixels, so 25 shifts are tried and the best one counts. This absorbs small
    // differences in where the text starts, but not a change in how its lines run.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            int common = 0, joint = 0;
            for (int j = 0; j < a.size(); ++j) {
                for (int i = 0; i < a[j].size(); ++i) {
                    const int bj = j + dy, bi = i + dx;
                    // The bounds are tested before b is read, because a shifted index can leave
                    // the second grid and the grids may differ in size. A cell outside b counts as
                    // having no ink. Only cells of a are walked, so ink of b that falls outside
                    // a's grid is not counted.
                    const bool inB = bj >= 0 && bj < b.size() && bi >= 0 && bi < b[bj].size() && b[bj][bi];
                    common += a[j][i] && inB ? 1 : 0;
                    joint += a[j][i] || inB ? 1 : 0;
                }
            }
            // With no ink in either region joint is 0 and best stays 0, so two blank regions never
            // pass as the same text. Otherwise 20 common cells with 10 more in each text alone
            // give 20 / 40, or 0.5.
            if (joint)
                best = qMax(best, double(common) / joint);
        }
    }
    return best;
}

QString text(const QRect& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether the second look shows what the first shows: the same cells for a stamp, the text's
// ink where it was for a text.
bool looksAlike(bool stamp, const QImage& a, const QRect& inA, const QImage& b, const QRect& inB, QString* why)
{
    if (stamp) {
        const double differ = cellsDiffer(a, inA, b, inB);
        *why = QStringLiteral("%1 of the cells differ").arg(differ);
        // 0.2 of 36 cells is 7.2, so up to 7 cells may differ. That leaves room for smoothing
        // along the colour borders, while a turned or mirrored picture differs in far more.
        return differ <= 0.2;
    }
    const double covered = inkOverlap(inkCells(a, inA), inkCells(b, inB));
    *why = QStringLiteral("the text's ink covers %1 of where it was").arg(covered);
    // Half of the joint ink is asked for and not all of it, since the editor's text and the page's
    // drawing of it may differ in their glyph edges. The measure goes into why before the verdict,
    // so a failed check can print it.
    return covered >= 0.5;
}

void press(QGraphicsView* view, QPoint at)
{
    viewMouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

// A left drag on the viewport in small steps, as a hand moves.
void drag(QGraphicsView* view, QPoint from, QPoint to)
{
    // The first move has no button down, so the tool sees the pointer arrive before the press, as
    // it would from a real mouse. The last argument of each event is the buttons held after it,
    // which is why the release passes none.
    QWidget* viewport = view->viewport();
    viewMouse(viewport, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    viewMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // At i = 8 the point is exactly to, so the release comes where the last move ended. For a drag
    // of 80 pixels the moves are 10 apart.
    for (int i = 1; i <= 8; ++i)
        viewMouse(viewport, QEvent::MouseMove, from + (to - from) * i / 8, Qt::NoButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The viewport point beyond the page's edge, level with from: close to the viewport's border.
QPoint beyond(QGraphicsView* view, QPoint from, Qt::Edge edge)
{
    // The 3 pixels keep the point inside the viewport. It lies past the page only if the view
    // shows room on that side, so callers need a zoom at which the whole page fits. The other
    // coordinate is kept from the start point, so just the one edge is crossed.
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
    // These are item coordinates as shown, with y running down, so the top edge is at 4 and the
    // bottom one at the height less 4. The click itself still lands on the page, while anything
    // reaching more than 4 units from it would cross the edge.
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

// Expects a normalized rectangle in item space, where the top is the smaller y. In page space, or
// with negative sides, the side returned would not be the one seen on screen.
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
    // The slack absorbs rounding in the conversions: with the box ending at 400, a right side at
    // 400.005 passes and one at 400.02 fails. Both rectangles must be normalized, and then the
    // direction of y does not matter.
    constexpr double e = 0.01;
    return r.left() >= box.left() - e && r.top() >= box.top() - e && r.right() <= box.right() + e
        && r.bottom() <= box.bottom() + e;
}

// The single annotation item the page's layer shows.
QGraphicsItem* shownItem(PageGraphicsItem* page)
{
    // Null stands for no item and for several alike. Waiting for a non-null result therefore also
    // waits for old items to go, and no caller picks one of several at random.
    const QList<QGraphicsItem*> items = page->annotationLayerItem()->annotationItems();
    return items.size() == 1 ? items.first() : nullptr;
}

QPoint handleAt(QGraphicsView* view, const RectangleVertexGroup* group, int index)
{
    // The centre goes through the scene, so the handle is hit wherever its parent item lies and
    // however it is turned. The group must not be null; the caller checks that first.
    const ShapeVertexHandleItem* handle = group->handle(index);
    return view->mapFromScene(handle->mapToScene(handle->boundingRect().center()));
}

} // namespace

// The rows share one worker thread and one set of picture stamps, both made in initTestCase()
// before the first row runs. Each row opens its own documents, so no row depends on what another
// left behind.
class TestKeptOnPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt can carry the shared pointer in a queued signal between threads only if the type is
        // registered, so this comes before the worker starts. The name must match the one the
        // signals use.
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
        QVERIFY(m_folder.isValid());
        // A wide picture, and one taller than a landscape page.
        for (const auto& [name, size] : {std::pair<QString, QSize>{QStringLiteral("宽图"), QSize(500, 200)},
                                         std::pair<QString, QSize>{QStringLiteral("高图"), QSize(300, 700)}}) {
            // The size 300 x 700 of the tall picture is what the 3 : 7 check in
            // annotationEndsInsideThePage() rests on, so the two change together.
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(QColor(180, 40, 40));
            const QString path = m_folder.filePath(name + QStringLiteral(".png"));
            QVERIFY(picture.save(path));
            StampProvider::instance()->addImageStampFile(name, path);
        }
        // A wide picture of four coloured quarters: any turn or mirror shows.
        QImage quarters(240, 120, QImage::Format_RGB32);
        QPainter painter(&quarters);
        painter.fillRect(0, 0, 120, 60, Qt::red);
        painter.fillRect(120, 0, 120, 60, Qt::green);
        painter.fillRect(0, 60, 120, 60, Qt::blue);
        painter.fillRect(120, 60, 120, 60, Qt::yellow);
        // The painter must let go of the image before it is saved, so end() is called here and not
        // left to the end of the scope.
        painter.end();
        const QString path = m_folder.filePath(QStringLiteral("quarters.png"));
        QVERIFY(quarters.save(path));
        StampProvider::instance()->addImageStampFile(QStringLiteral("四色图"), path);
    }
    void cleanupTestCase() { m_worker.stop(); }

    void annotationEndsInsideThePage_data();
    void annotationEndsInsideThePage();
    void placedAsPreviewed_data();
    void placedAsPreviewed();

private:
    opentest::WorkerThread m_worker;
    // Holds the picture files for the whole run and deletes them with the test object. The stamps
    // are registered by path, so the files have to stay while rows still use them.
    QTemporaryDir m_folder;
    // Raised before each opening, so the first document gets 901 and no two share an id. That
    // matters where a source, a target and a reopened copy are open together, and where the
    // current document is chosen by id.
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
    // The names are plain C strings because addRow() formats them with %s. The loop below makes 16
    // rows from the 4 edges, and the edge is the one seen on screen, also on the turned page.
    const QList<std::pair<const char*, Qt::Edge>> edges{
        {"left", Qt::LeftEdge}, {"right", Qt::RightEdge}, {"top", Qt::TopEdge}, {"bottom", Qt::BottomEdge}};
    for (const auto& [name, edge] : edges) {
        QTest::addRow("pdf text box dragged past the %s edge", name) << pdf << int(TextBoxDragged) << int(edge) << "";
        QTest::addRow("pdf picture stamp clicked at the %s edge", name) << pdf << int(StampClicked) << int(edge) << "宽图";
        QTest::addRow("ofd text stamp clicked at the %s edge", name) << ofd << int(StampClicked) << int(edge) << "草稿";
        QTest::addRow("picture stamp clicked at the %s edge of a pdf page turned 90", name)
            << "turned 90" << int(StampClicked) << int(edge) << "宽图";
    }
    QTest::newRow("text box dragged past the bottom edge of a pdf page turned 270")
        << "turned 270" << int(TextBoxDragged) << int(Qt::BottomEdge) << "";
    QTest::newRow("stamp dragged past the right edge of a pdf page turned 90")
        << "turned 90" << int(StampDragged) << int(Qt::RightEdge) << "草稿";
    QTest::newRow("ofd text box dragged past the right edge") << ofd << int(TextBoxDragged) << int(Qt::RightEdge) << "";
    QTest::newRow("ofd text box dragged past the bottom edge") << ofd << int(TextBoxDragged) << int(Qt::BottomEdge) << "";
    // Taller than the page: scaled down to its height.
    QTest::newRow("ofd picture stamp taller than the page")
        << QStringLiteral("ofd/1.ofd") << int(StampClicked) << int(Qt::TopEdge) << "高图";
    // The resize rows drag the bottom-right corner, so they name only the right or the bottom
    // edge: the corner cannot push the annotation's other two sides outwards.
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
    QVERIFY(openPage(f, fixture, ++m_id, 40));
    PageGraphicsItem* page = f.scene->pageItem(0);
    QGraphicsView* view = f.view.get();
    const QSharedPointer<PageTransform> context = page->pageContext();
    const QSizeF size = page->pageSize();
    // The page's own box in page space, however the page is shown.
    const QRectF box = toQRectF(annotatedPageOf(page)->pdfDocPage(true)->GetCropBox()).normalized();
    // Set up before anything changes the document, since each wait() below follows a change made
    // through it. Without the waits the test would read the annotation before the command had run.
    CommandSteps steps(f.document.get());
    const QPointF middle(size.width() / 2, size.height() / 2);
    // The region is centred, a third of the page wide and a sixth high. On an upright 400 x 300
    // page it runs from (133.3, 125) to (266.7, 175), well clear of all edges, so only the drag
    // can bring the annotation to one.
    const QRectF region(middle - QPointF(size.width() / 6, size.height() / 12), QSizeF(size.width() / 3, size.height() / 6));

    PageAnnotation::Ptr annotation;
    if (action == RectangleDrawn) {
        f.document->setCursorHandler(
            CursorHandler::Ptr(new ShapeCursorHandler(ShapeGraphicsItem::RectangleShape, view)));
        // The offset of 40 pixels in the drag below gives the rectangle its height: beyond() keeps
        // the y of the start point, and a level drag would draw a flat one. The start is the
        // page's middle, so only the far end leaves the page.
        const QPoint from = viewPoint(view, page, middle);
        // Across the page's corner.
        drag(view, from, beyond(view, from, side) + QPoint(0, 40));
        QVERIFY(steps.wait());
        const QList<PageAnnotation::Ptr> drawn = annotationsOf(page, AnnotationType::Rectangle);
        QVERIFY(!drawn.isEmpty());
        annotation = drawn.last();
    } else if (action == TextBoxDragged || action == TextBoxResized) {
        // Item space runs down and PDF page space runs up, so on an upright page the region's
        // bottom left is the corner with the smallest x and y. Mapped in this order, the two
        // corners make a rectangle with positive sides.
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
        // The rectangle is captured by value, so the function given to the worker holds nothing of
        // this scope. No click follows in this branch: the test waits for the item that shows once
        // the annotation is added.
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
        // The fixture may have stamps of its own, so their ids are noted before the click and the
        // stamp with an unknown id is the new one.
        QSet<int> existing;
        for (const PageAnnotation::Ptr& other : annotationsOf(page, AnnotationType::Stamp))
            existing << other->annotId();
        // Only a clicked stamp is placed at the edge. One to be dragged or resized goes to the
        // middle, so that it starts whole inside the page and the later drag alone brings it to
        // the edge.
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
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), testwait::kStateTimeout);
    const QRectF before = pageRectOf(annotation);
    // Fetched only now because a rebuild of the layer would leave an earlier pointer dangling. The
    // drawn rectangle and the clicked stamp are already in their final state, so for them a
    // missing item is no failure.
    QGraphicsItem* item = shownItem(page);
    QVERIFY(item || action == RectangleDrawn || action == StampClicked);

    if (action == TextBoxDragged || action == StampDragged || action == RectangleDragged) {
        QPoint from = view->mapFromScene(item->sceneBoundingRect().center());
        // A text is taken by its text, a rectangle by its border.
        if (action == TextBoxDragged)
            from = view->mapFromScene(item->mapToScene(QPointF(6, 6)));
        else if (action == RectangleDragged) {
            // A quarter of the way along the top border keeps the grip away from the corners and
            // the middle of the side, so the drag moves the rectangle and does not reshape it.
            const QRectF r = static_cast<RectangleGraphicsItem*>(item)->rect();
            from = view->mapFromScene(item->mapToScene(QPointF(r.left() + r.width() / 4, r.top())));
        }
        drag(view, from, beyond(view, from, side));
        QVERIFY(steps.wait());
    } else if (action != StampClicked && action != RectangleDrawn) {
        // Each item type has its own vertexGroup(), so the action decides the cast. It has to
        // agree with the branch that made the annotation above.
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
    // The edge is named as seen on screen, so the sides are compared in item space. On a page
    // turned 90, for instance, the right edge on screen is the top of page space, y = 300.
    const QRectF shown = context->mapRectFromPage(after).normalized();
    const QRectF shownBox = context->mapRectFromPage(box).normalized();
    // Lying inside the box is not enough, since an annotation that had not moved would pass that
    // too. Being within 0.5 units of the chosen edge shows that the drag or click really reached
    // it.
    QVERIFY2(std::abs(sideOf(shown, side) - sideOf(shownBox, side)) < 0.5,
             qPrintable(text(shown) + " on a page shown at " + text(shownBox)));
    if (stamp == QStringLiteral("高图")) {
        // Scaled down to the page's height, in its proportions.
        QVERIFY2(std::abs(after.height() - box.height()) < 0.01, qPrintable(text(after) + " in " + text(box)));
        // The proportions are those of the 300 x 700 picture: at a height of 210 the width has to
        // be 90. A stamp merely cut off or squeezed at the page's edge would fail here.
        QVERIFY(std::abs(after.width() / after.height() - 3.0 / 7.0) < 0.01);
    }

    // In the file saved from it.
    f.document->save(false);
    QVERIFY(!f.document->needsSave());
    QFile file(f.document->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    ViewFixture again;
    // The saved bytes are opened as a new document with a new id, so what is read next comes from
    // the file and not from the first document's memory.
    QVERIFY(again.open(QStringLiteral("reopened-") + QFileInfo(f.document->filePath()).fileName(), ++m_id, file.readAll(),
                       QSize(1000, 800)));
    PageGraphicsItem* reopenedPage = again.scene->pageItem(0);
    const int type = annotation->type();
    PageAnnotation::Ptr kept;
    // The annotation is found again by its id, which the file must keep. Matching by place would
    // hide an annotation saved at the wrong one.
    for (const PageAnnotation::Ptr& candidate : annotationsOf(reopenedPage, type)) {
        if (candidate->annotId() == annotation->annotId())
            kept = candidate;
    }
    QVERIFY(kept);
    const QRectF saved = pageRectOf(kept);
    // The 0.02 units leave room for numbers rounded on their way through the file. The inside
    // check after it is repeated because a saved rectangle could agree this closely and still
    // stick out a little.
    QVERIFY2(nearlyEqual(saved, after, 0.02), qPrintable(text(saved) + " saved, " + text(after) + " shown"));
    QVERIFY2(inside(box, saved), qPrintable(text(saved) + " in " + text(box)));
}

void TestKeptOnPage::placedAsPreviewed_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("turn"); // by the program, to the right
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("stamp"); // of the stamp rows
    const QString picture = QStringLiteral("四色图");
    // The upright page, 0, runs through the same steps as the turned ones. If it fails along with
    // them, the cause is not the turning.
    for (int rotation : {90, 180, 270, 0}) {
        QTest::addRow("picture stamp on a pdf page turned %d", rotation)
            << QStringLiteral("turned %1").arg(rotation) << 0 << int(StampClicked) << picture;
    }
    QTest::newRow("text stamp on a pdf page turned 90") << "turned 90" << 0 << int(StampClicked) << "草稿";
    QTest::newRow("text box on a pdf page turned 90") << "turned 90" << 0 << int(TextBoxTyped) << "";
    QTest::newRow("text box on a pdf page turned 180") << "turned 180" << 0 << int(TextBoxTyped) << "";
    QTest::newRow("typewriter on a pdf page turned 270") << "turned 270" << 0 << int(TypeWriterTyped) << "";
    QTest::newRow("picture stamp on an ofd page the program turned")
        << "ofd/helloworld.ofd" << 90 << int(StampClicked) << picture;
    QTest::newRow("text box on an ofd page the program turned") << "ofd/helloworld.ofd" << 90 << int(TextBoxTyped) << "";
    // In the paste rows the fixture is the page pasted onto. The page copied from is always
    // "turned 0".
    QTest::newRow("picture stamp pasted from an upright page onto one turned 90")
        << "turned 90" << 0 << int(StampPasted) << picture;
    QTest::newRow("text box pasted from an upright page onto one turned 270")
        << "turned 270" << 0 << int(TextBoxPasted) << "";
}

// A stamp or a text placed on a turned page lies where its preview lay and reads as the preview
// did, upright; so does one pasted from an upright page. Moved afterwards, and in the file saved
// and opened again, it still reads so.
void TestKeptOnPage::placedAsPreviewed()
{
    QFETCH(QString, fixture);
    QFETCH(int, turn);
    QFETCH(int, action);
    QFETCH(QString, stamp);
    const bool isStamp = action == StampClicked || action == StampPasted;
    const bool pasted = action == StampPasted || action == TextBoxPasted;
    const int type = isStamp ? AnnotationType::Stamp
                             : action == TypeWriterTyped ? AnnotationType::TypeWriter : AnnotationType::TextBox;
    // Pixels are read from grabs of the viewport, so the regions compared must be visible in it;
    // the OFD rows use a smaller zoom. The saved file is opened at the same percent, or the sizes
    // in pixels would not compare.
    const int percent = fixture.startsWith(QStringLiteral("ofd")) ? 60 : 100;

    ViewFixture target;
    QVERIFY(openPage(target, fixture, ++m_id, percent));
    PageGraphicsItem* targetPage = target.scene->pageItem(0);
    if (turn) {
        // The spy is made before the turn is asked for, or a signal sent at once would be missed.
        // The row's number is only tested for zero: one step to the right is made and 90 degrees
        // is checked.
        QSignalSpy turned(target.controller(), &DisplayController::rotatePagesFinished);
        target.view->onRotatePage({0}, 1);
        QVERIFY(turned.wait(testwait::kStateTimeout));
        // The page item is fetched again because turning may replace it; the old pointer must not
        // be used after this.
        targetPage = target.scene->pageItem(0);
        QTRY_VERIFY_WITH_TIMEOUT(targetPage->isImageReady(), testwait::kStateTimeout);
        // Adding 360 before the remainder brings a negative rotation into range: -270 gives 90,
        // and 90 stays 90.
        QCOMPARE((annotatedPageOf(targetPage)->pdfDocPage(true)->GetRotation() + 360) % 360, 90);
    }
    // Pasted ones are placed on an upright page first.
    ViewFixture source;
    if (pasted)
        QVERIFY(openPage(source, QStringLiteral("turned 0"), ++m_id, percent));
    // The annotation is first made here: on the turned page itself, or on the upright source if it
    // is to be pasted. In the other rows the source fixture is never opened.
    ViewFixture& placing = pasted ? source : target;
    PageGraphicsItem* page = pasted ? source.scene->pageItem(0) : targetPage;
    QGraphicsView* view = placing.view.get();
    CommandSteps steps(placing.document.get());
    const QSizeF size = page->pageSize();
    // Fractions of the size as shown keep both points on the page however it is turned. On a 400 x
    // 300 page spot is (120, 90) and the text box drawn from it ends at (290, 170), clear of away
    // at (368, 276), where a click leaves the annotation.
    const QPointF spot(size.width() * 0.3, size.height() * 0.3);
    const QPointF away(size.width() * 0.92, size.height() * 0.92);
    // Taken before any tool touches the page. It is the ground against which the finished stamp
    // has to stand out and on which the text area must be free of ink.
    const QImage blank = grabbed(view);

    QImage preview;
    QRect previewed;
    if (isStamp) {
        const IStampDataBase::Ptr chosen =
            StampProvider::instance()->isImageStamp(stamp) ? IStampDataBase::Ptr(new PictureStamp(stamp)) : standardStamp(stamp);
        // The handler belongs to the shared pointer set on the document; this raw pointer is good
        // only while that handler stays the current one.
        auto* tool = new StampCursorHandler(chosen, view);
        placing.document->setCursorHandler(CursorHandler::Ptr(tool));
        const QPoint at = viewPoint(view, page, spot);
        viewMouse(view->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        QVERIFY(tool->stampPreview());
        // The preview is measured and grabbed before the click, because the click ends it. The
        // scene rectangle is the upright box round the preview, whatever turn the item has.
        previewed = view->mapFromScene(tool->stampPreview()->sceneBoundingRect()).boundingRect();
        preview = grabbed(view);
        viewClick(view->viewport(), at);
    } else {
        auto* tool = new TextAnnotCursorHandler(view, type == AnnotationType::TypeWriter ? 1 : 2);
        placing.document->setCursorHandler(CursorHandler::Ptr(tool));
        viewDrag(view, page, spot, spot + QPointF(170, 80));
        TextAnnotGraphicsItem* item = tool->pendingItem();
        QVERIFY(item);
        // With no ink on the empty page there, any ink found later in this place is the typed
        // text.
        QVERIFY(inkBox(blank, view->mapFromScene(item->sceneBoundingRect()).boundingRect()).isEmpty());
        QTest::keyClicks(view, QStringLiteral("Upright text"));
        QCOMPARE(item->toPlainText(), QStringLiteral("Upright text"));
        // Measured after the typing, since the box may grow with its text. The click away that
        // follows is what turns the pending text into an annotation.
        previewed = view->mapFromScene(item->sceneBoundingRect()).boundingRect();
        preview = grabbed(view);
        viewClick(view->viewport(), viewPoint(view, page, away));
    }
    QVERIFY(steps.wait());
    // The page drawn again with it, and the page's items rebuilt.
    const auto landed = [type](PageGraphicsItem* on, QGraphicsView* in, QImage* image, QRect* region) {
        // Asks for exactly one annotation of the type, so a page with another of its own would
        // never pass. The outputs are written only on success, and each poll takes a fresh grab.
        const QList<PageAnnotation::Ptr> found = annotationsOf(on, type);
        if (found.size() != 1 || !on->isImageReady())
            return false;
        *image = grabbed(in);
        *region = shownRect(in, on, pageRectOf(found.first()));
        return true;
    };
    // Whether the region shows the annotation over what `under` showed there.
    const auto drawn = [isStamp](const QImage& image, const QRect& region, const QImage& under) {
        // More than 0.25 means at least 10 of the 36 cells. The annotation can be in the document
        // before its picture is on screen, so landed() alone could return a grab of the old page.
        // Texts need only some ink, and for them under is not read.
        return isStamp ? cellsDiffer(image, region, under, region) > 0.25 : !inkBox(image, region).isEmpty();
    };
    QImage result;
    QRect region;
    // The condition is evaluated again at each poll, so result and region hold the grab that
    // passed. landed() has to stand first, because it fills what drawn() reads.
    QTRY_VERIFY_WITH_TIMEOUT(landed(page, view, &result, &region) && drawn(result, region, blank),
                             testwait::kStateTimeout);
    QString why;
    // Where the preview lay, as wide and as tall.
    QVERIFY2(qAbs(region.left() - previewed.left()) <= 2 && qAbs(region.top() - previewed.top()) <= 2
                 && qAbs(region.width() - previewed.width()) <= 3 && qAbs(region.height() - previewed.height()) <= 3,
             qPrintable(text(region) + " placed, " + text(previewed) + " previewed"));
    QVERIFY2(looksAlike(isStamp, preview, previewed, result, region, &why), qPrintable(QStringLiteral("placed: ") + why));

    DocumentDetail* document = placing.document.get();
    if (pasted) {
        placing.document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(view)));
        auto* copier = qobject_cast<SelectModeCursorHandler*>(placing.document->cursorHandler().data());
        QVERIFY(copier);
        // The handler gets its layer directly and not through pointer events, so this has to come
        // before the selection and the copy that rely on it. The same holds for the paste below.
        copier->setLayerItem(page->annotationLayerItem());
        page->annotationLayerItem()->selectAnnotation(annotationsOf(page, type).first());
        QVERIFY(copier->copy());
        // The current document is one setting shared by both views, so it is switched to the
        // target before the paste; until now the work was in the source.
        DocumentWorker::instance()->setCurrentDocument(target.document->id());
        target.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(target.view.get(), testwait::kStateTimeout));
        // From here on page, view and document mean the target, so the move and the save further
        // down act on the pasted annotation and not on the one copied.
        page = targetPage;
        view = target.view.get();
        document = target.document.get();
        document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(view)));
        auto* paster = qobject_cast<SelectModeCursorHandler*>(document->cursorHandler().data());
        QVERIFY(paster);
        paster->setLayerItem(page->annotationLayerItem());
        const QImage empty = grabbed(view);
        const QSizeF turnedSize = page->pageSize();
        QVERIFY(paster->pasteAt(viewPoint(view, page, QPointF(turnedSize.width() * 0.4, turnedSize.height() * 0.4))));
        // The wait below overwrites result and region with the pasted annotation, so the picture
        // and place of the copied one are kept first.
        const QImage copied = result;
        const QRect copiedRegion = region;
        QTRY_VERIFY_WITH_TIMEOUT(landed(page, view, &result, &region) && drawn(result, region, empty),
                                 testwait::kStateTimeout);
        // As wide and as tall as the copy, reading as it did.
        QVERIFY2(qAbs(region.width() - copiedRegion.width()) <= 3 && qAbs(region.height() - copiedRegion.height()) <= 3,
                 qPrintable(text(region) + " pasted, " + text(copiedRegion) + " copied"));
        QVERIFY2(looksAlike(isStamp, copied, copiedRegion, result, region, &why), qPrintable(QStringLiteral("pasted: ") + why));
    }

    // Moved by a drag of the select tool, then left.
    CommandSteps moving(document);
    document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(view)));
    viewClick(view->viewport(), region.center());
    QTRY_VERIFY(shownItem(page));
    // A stamp is gripped at its centre, a text just inside its corner, as in the edge test, so
    // that the press falls on its text.
    const QPoint grip = isStamp ? region.center() : view->mapFromScene(shownItem(page)->mapToScene(QPointF(6, 6)));
    drag(view, grip, grip + QPoint(40, 30));
    QVERIFY(moving.wait());
    // Leaving the annotation removes its item, and the wait makes sure of it: a frame or handles
    // still on screen would show in the grab compared next.
    viewClick(view->viewport(), viewPoint(view, page, away));
    QTRY_VERIFY(!shownItem(page));
    QImage moved;
    QRect movedRegion;
    // The rectangle can change before the page is redrawn. The look is therefore part of the wait:
    // a text still drawn in the old place is off by 40 and 30 pixels, more than the 12 that
    // inkOverlap() allows.
    QTRY_VERIFY_WITH_TIMEOUT(landed(page, view, &moved, &movedRegion) && movedRegion.topLeft() != region.topLeft()
                                 && looksAlike(isStamp, result, region, moved, movedRegion, &why),
                                     testwait::kStateTimeout);
    QVERIFY2(qAbs(movedRegion.width() - region.width()) <= 2 && qAbs(movedRegion.height() - region.height()) <= 2,
             qPrintable(text(movedRegion) + " moved, " + text(region) + " before"));

    // In the file saved from it, at the same zoom.
    document->save(false);
    QVERIFY(!document->needsSave());
    QFile file(document->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    ViewFixture again;
    // Besides a new id, the copy gets the same zoom as the page it is compared with, so widths and
    // heights can be checked pixel by pixel.
    QVERIFY(openBytesShown(again, QStringLiteral("reopened-") + QFileInfo(document->filePath()).fileName(), ++m_id,
                           file.readAll(), percent));
    PageGraphicsItem* reopened = again.scene->pageItem(0);
    // The reopened page has the annotation from the start, so no grab of it empty can be made. A
    // white image as large as the last grab serves as the ground instead.
    QImage white(moved.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QImage saved;
    QRect savedRegion;
    QTRY_VERIFY_WITH_TIMEOUT(landed(reopened, again.view.get(), &saved, &savedRegion) && drawn(saved, savedRegion, white),
                             testwait::kStateTimeout);
    // Only the size and the look are compared, not the corner. Two pixels of difference are
    // allowed for the rounding of the corners to whole pixels.
    QVERIFY2(qAbs(savedRegion.width() - movedRegion.width()) <= 2 && qAbs(savedRegion.height() - movedRegion.height()) <= 2,
             qPrintable(text(savedRegion) + " saved, " + text(movedRegion) + " shown"));
    QVERIFY2(looksAlike(isStamp, moved, movedRegion, saved, savedRegion, &why), qPrintable(QStringLiteral("saved: ") + why));
}

LEXVANE_VIEW_TEST_MAIN(TestKeptOnPage)
#include "tst_xvfb_keptonpage.moc"
