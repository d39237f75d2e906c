// The stamp and seal placing tools on real views over PDF and OFD pages: the preview under the
// pointer, the stamp created where the pointer is released, its item dragged, Escape, a new
// choice while a stamp tool is current, and the seal preview that only reads its picture.
#include "../items/ShapeTestSupport.h"
#include "StampChoiceSupport.h"

#include "annotation/AnnotationTypes.h"
#include "annotation/StampAnnotation.h"
#include "app/CustomStampSettings.h"
#include "document/PageTransform.h"
#include "history/UndoStack.h"
#include "items/SignatureGraphicsItem.h"
#include "items/ShapeVertexHandleItem.h"
#include "items/StampGraphicsItem.h"
#include "tools/SignatureCursorHandler.h"
#include "tools/StampCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "widgets/StampSelectMenu.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace viewtest;
using namespace shapetest;
using namespace stamptest;

namespace {

// Reads the whole file; a file that cannot be opened gives an empty array. It serves both the
// saved documents and the seal picture.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes from the annotation to its stamp appearance under the annotation's read lock, which is held
// until the return. If a step yields nothing the result is an empty name, so a wrong annotation
// fails the comparison instead of crashing. The annotation itself must not be null.
QString stampNameOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createStampAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    const auto stamp = appearance ? appearance->asStampAppearance() : nullptr;
    return stamp ? stamp->stampName() : QString();
}

// The page point under the viewport point, as the tools read it.
QPointF pagePointAt(QGraphicsView* view, PageGraphicsItem* page, QPoint at)
{
    // The result is in the page item's display coordinates. Comparing it with an annotation's
    // stored rectangle still needs the page context's mapping.
    return page->mapFromScene(view->mapToScene(at));
}

// A hover: no button is pressed, which is how the tools are made to show their preview.
void moveTo(QGraphicsView* view, QPoint at)
{
    viewMouse(view->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

// What the signature tool asked to sign.
struct Placements {
    struct Placement {
        QString sealId;
        PageGraphicsItem* page;
        QRectF rect;
    };
    QList<Placement> list;
    // The connection lasts as long as the tool and writes through this object, so a Placements
    // must stay where it is while the tool can still emit.
    void watch(SignatureCursorHandler* tool)
    {
        QObject::connect(tool, &SignatureCursorHandler::sealPlaced,
                         [this](const QString& id, PageGraphicsItem* page, const QRectF& rect) {
                             // Id and rectangle are copied, so they can be read after the click
                             // has ended the tool.
                             list.append({id, page, rect});
                         });
    }
};

// The press reports the button as held and the release reports none, as real mouse events do.
void click(QGraphicsView* view, QPoint at, Qt::MouseButton button)
{
    viewMouse(view->viewport(), QEvent::MouseButtonPress, at, button, button);
    viewMouse(view->viewport(), QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

} // namespace

class TestStampTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
        // The seal and the custom stamp pictures are written here, so the tests cannot run without
        // the folder.
        QVERIFY(m_folder.isValid());
        // An opaque seal with a half-transparent corner pixel.
        QImage seal(40, 30, QImage::Format_ARGB32);
        // Two alpha values, 255 nearly everywhere and 100 in one corner, let the preview test tell
        // a cap on alpha from a plain scaling. PNG keeps both exactly.
        seal.fill(QColor(200, 0, 0, 255));
        seal.setPixel(0, 0, qRgba(200, 0, 0, 100));
        m_sealPath = m_folder.filePath(QStringLiteral("seal.png"));
        QVERIFY(seal.save(m_sealPath));
    }
    void cleanupTestCase() { m_worker.stop(); }

    void previewIsAsLargeAsTheStamp_data();
    void previewIsAsLargeAsTheStamp();
    void stampIsPlacedCentredSelectedAndSaved_data();
    void stampIsPlacedCentredSelectedAndSaved();
    void stampItemDragMovesTheStamp_data();
    void stampItemDragMovesTheStamp();
    void escapeAndNewChoiceReplaceTheStampTool();
    void customTilesPlaceTheirOwnPictures();
    void sealPreviewIsCappedAndLeavesThePictureFile();
    void sealPressesPlaceOrCancel_data();
    void sealPressesPlaceOrCancel();
    void sealReleaseWithoutPreviewDoesNothing();

private:
    // The seal measures 80 x 60 while its picture has 40 x 30 pixels, so a mix-up of the two sizes
    // shows. Each call makes a new object, which a test may change without touching the others.
    SignatureInfo::Ptr makeSeal() const
    {
        SignatureInfo::Ptr seal(new SignatureInfo);
        seal->setName(QStringLiteral("测试印章"));
        seal->id = QStringLiteral("7");
        seal->imagePath = m_sealPath;
        seal->width = 80;
        seal->height = 60;
        return seal;
    }
    // Returns false when the document does not open or the page picture is not ready in time.
    // Callers wrap it in QVERIFY, since that macro leaves only the function it stands in.
    bool openPage(ViewFixture& f, const QString& fixture)
    {
        if (!f.open(fixture, ++m_id))
            return false;
        f.document->setView(f.view.get());
        PageGraphicsItem* page = f.scene->pageItem(0);
        return QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout);
    }

    opentest::WorkerThread m_worker;
    // The folder and the pictures in it are removed together with the test object.
    QTemporaryDir m_folder;
    QString m_sealPath;
    // Incremented before each open, so every fixture gets an id of its own, starting at 501.
    int m_id = 500;
};

void TestStampTool::previewIsAsLargeAsTheStamp_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSizeF>("size");
    // The pictures have to be registered under their names before the rows run. Their pixels are
    // never looked at, only their sizes.
    StampProvider::instance()->addImageStamp(QStringLiteral("小图"), QPixmap(100, 60));
    // At 1100 x 400 the width is twice the limit of 550, so both sides are halved. The resulting
    // height of 200 is well below 800.
    StampProvider::instance()->addImageStamp(QStringLiteral("大图"), QPixmap(1100, 400));
    // Asked of the provider and not written out, so the row follows the template if its size
    // changes.
    const QSize text = StampProvider::instance()->stampPainterPath(QStringLiteral("草稿"), false)->size;
    QTest::newRow("text template") << 0 << QStringLiteral("草稿") << QSizeF(text);
    QTest::newRow("picture") << 2 << QStringLiteral("小图") << QSizeF(100, 60);
    // As large as the stamp it makes: the picture capped to 550 x 800.
    QTest::newRow("large picture") << 2 << QStringLiteral("大图") << QSizeF(550, 200);
    // A name the provider does not know gives an empty preview and no error.
    QTest::newRow("unknown name") << 0 << QStringLiteral("无此图章") << QSizeF(0, 0);
}

void TestStampTool::previewIsAsLargeAsTheStamp()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QSizeF, size);
    // Type 2 names a registered picture; type 0 goes through the standard text templates.
    const IStampDataBase::Ptr stamp =
        type == 2 ? IStampDataBase::Ptr(new PictureStamp(name)) : standardStamp(name);
    // Built without a parent page: the size comes from the stamp alone and the rectangle starts at
    // the item's own origin.
    const StampGraphicsItem preview(stamp, nullptr);
    QCOMPARE(preview.boundingRect(), QRectF(QPointF(0, 0), size));
}

void TestStampTool::stampIsPlacedCentredSelectedAndSaved_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << QStringLiteral("pdf/minimal-document.pdf");
    QTest::newRow("ofd") << QStringLiteral("ofd/helloworld.ofd");
}

void TestStampTool::stampIsPlacedCentredSelectedAndSaved()
{
    QFETCH(QString, fixture);
    ViewFixture f;
    QVERIFY(openPage(f, fixture));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const int before = annotationsOf(page, AnnotationType::Stamp).size();
    CommandSteps steps(f.document.get());
    const QString name = QStringLiteral("已批准");
    auto* tool = new StampCursorHandler(standardStamp(name), f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));

    // The preview follows the pointer, centred on it, as large as the stamp's template.
    const QPoint first = viewPoint(f.view.get(), page, QPointF(150, 160));
    moveTo(f.view.get(), first);
    // There is no preview until the pointer has moved over a page, so the move has to come first.
    StampGraphicsItem* preview = tool->stampPreview();
    QVERIFY(preview);
    QCOMPARE(preview->parentItem(), static_cast<QGraphicsItem*>(page));
    const QSize size = StampProvider::instance()->stampPainterPath(name, false)->size;
    QCOMPARE(preview->boundingRect().size(), QSizeF(size));
    const QPoint at = viewPoint(f.view.get(), page, QPointF(220, 260));
    moveTo(f.view.get(), at);
    // The same item is moved along, not replaced at each move.
    QCOMPARE(tool->stampPreview(), preview);
    // viewPoint gives whole pixels, so the pointer is read back from the pixel and may differ
    // slightly from (220, 260).
    const QPointF pointer = pagePointAt(f.view.get(), page, at);
    // The rectangle stays at the item's origin and the item's position does the placing, so the
    // centre has to be mapped to the page before it is compared.
    QCOMPARE(preview->mapToParent(preview->boundingRect().center()), pointer);

    click(f.view.get(), at, Qt::LeftButton);
    QVERIFY(steps.wait());
    QCOMPARE(f.document->undoStack()->count(), 1);
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    const QList<PageAnnotation::Ptr> found = annotationsOf(page, AnnotationType::Stamp);
    QCOMPARE(found.size(), before + 1);
    const PageAnnotation::Ptr created = found.last();
    QCOMPARE(stampNameOf(created), name);
    const QRectF placed = pageRectOf(created);
    const QPointF centre = page->pageContext()->mapPointFToPage(pointer);
    // The centre may be off by half a page unit, but the size must match the template to a
    // thousandth.
    QVERIFY(std::abs(placed.center().x() - centre.x()) <= 0.5 && std::abs(placed.center().y() - centre.y()) <= 0.5);
    QVERIFY(std::abs(placed.width() - size.width()) < 1e-3 && std::abs(placed.height() - size.height()) < 1e-3);

    // Selected: its stamp item with the resize handles.
    const QList<QGraphicsItem*> items = page->annotationLayerItem()->annotationItems();
    QCOMPARE(items.size(), 1);
    // Checked before the static_cast, which would otherwise accept an item of another class.
    QCOMPARE(items.first()->type(), int(PageAnnotationGraphicsItem::StampType));
    auto* item = static_cast<StampGraphicsItem*>(items.first());
    QVERIFY(item->vertexGroup());
    // The handles live in display coordinates, so the stored rectangle is mapped there.
    // Normalising undoes a negative height where the mapping turns the page over.
    QVERIFY(nearlyEqual(item->vertexGroup()->rect(), page->pageContext()->mapRectFromPage(placed).normalized()));

    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QCOMPARE(annotationsOf(page, AnnotationType::Stamp).size(), before);
    f.document->undoStack()->redo();
    // The redo has to be finished before saving, or the file would be written without the stamp.
    QVERIFY(steps.wait());

    f.document->save(false);
    QVERIFY(!f.document->needsSave());
    const QByteArray saved = fileBytes(f.document->filePath());
    QVERIFY(!saved.isEmpty());
    ViewFixture again;
    // The second document is built from the saved bytes under a new id, so the name and place
    // below come from the file.
    QVERIFY(again.open(QStringLiteral("reopened-") + QFileInfo(fixture).fileName(), ++m_id, saved, QSize(1000, 800)));
    const QList<PageAnnotation::Ptr> reopened = annotationsOf(again.scene->pageItem(0), AnnotationType::Stamp);
    QCOMPARE(reopened.size(), before + 1);
    QCOMPARE(stampNameOf(reopened.last()), name);
    // Compared within 0.01, to allow for rounding on the way through the file.
    QVERIFY(nearlyEqual(pageRectOf(reopened.last()), placed, 0.01));
}

void TestStampTool::stampItemDragMovesTheStamp_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("byHandle");
    QTest::newRow("moved") << QPointF(15, 10) << false;
    // A press and release with no distance between them must leave the undo stack as it was.
    QTest::newRow("dropped where it was") << QPointF(0, 0) << false;
    QTest::newRow("resized by the bottom-right handle") << QPointF(20, 12) << true;
}

void TestStampTool::stampItemDragMovesTheStamp()
{
    QFETCH(QPointF, offset);
    QFETCH(bool, byHandle);
    ViewFixture f;
    QVERIFY(openPage(f, QStringLiteral("pdf/minimal-document.pdf")));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    f.document->setCursorHandler(CursorHandler::Ptr(new StampCursorHandler(standardStamp("草稿"), f.view.get())));
    const QPoint at = viewPoint(f.view.get(), page, QPointF(200, 200));
    moveTo(f.view.get(), at);
    click(f.view.get(), at, Qt::LeftButton);
    QVERIFY(steps.wait());
    const PageAnnotation::Ptr created = annotationsOf(page, AnnotationType::Stamp).last();
    const QRectF placed = pageRectOf(created);

    auto* item = static_cast<StampGraphicsItem*>(page->annotationLayerItem()->annotationItems().first());
    // Handle 4 is the bottom-right one. Dragging it resizes, while dragging the item itself moves
    // the stamp; the rest of the test is the same for both.
    QGraphicsItem* grip = byHandle ? static_cast<QGraphicsItem*>(item->vertexGroup()->handle(4)) : item;
    const QPointF from = grip->mapToScene(grip->boundingRect().center());
    // The halfway point gives the drag one move before it reaches its end.
    sceneDrag(f.scene.get(), from, from + offset / 2, from + offset);
    if (offset.isNull()) {
        // No command is expected here, so there is no step to wait for. The short pause gives an
        // unwanted one time to turn up; the count must stay at 1, the creation.
        QTest::qWait(50);
        QCOMPARE(f.document->undoStack()->count(), 1);
        QVERIFY(nearlyEqual(pageRectOf(created), placed));
        return;
    }
    QVERIFY(steps.wait());
    QCOMPARE(f.document->undoStack()->count(), 2);
    const QSharedPointer<PageTransform> context = page->pageContext();
    const QRectF shown = context->mapRectFromPage(placed).normalized();
    // Worked out in display coordinates, where the drag took place. A resize by (20, 12) leaves
    // the top-left corner in place and moves only the right and bottom edges; a move shifts all
    // four.
    const QRectF expected = byHandle ? shown.adjusted(0, 0, offset.x(), offset.y()) : shown.translated(offset);
    // The expected rectangle is turned back into page units, the form in which the annotation
    // keeps it.
    QVERIFY(nearlyEqual(pageRectOf(created), context->mapRectToPage(expected).normalized()));
    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QVERIFY(nearlyEqual(pageRectOf(created), placed));
}

void TestStampTool::escapeAndNewChoiceReplaceTheStampTool()
{
    ViewFixture f;
    QVERIFY(openPage(f, QStringLiteral("ofd/helloworld.ofd")));
    PageGraphicsItem* page = f.scene->pageItem(0);
    // Held by a local pointer as well, so the first tool is still alive after the document has
    // replaced it.
    const CursorHandler::Ptr first(new StampCursorHandler(standardStamp("已批准"), f.view.get()));
    f.document->setCursorHandler(first);
    moveTo(f.view.get(), viewPoint(f.view.get(), page, QPointF(200, 200)));
    QVERIFY(qobject_cast<StampCursorHandler*>(first.data())->stampPreview());

    // Another stamp chosen while the first is current replaces it.
    const CursorHandler::Ptr second(new StampCursorHandler(standardStamp("草稿"), f.view.get()));
    f.document->setCursorHandler(second);
    // Both are stamp tools, so the kind would be the same either way; only comparing the handlers
    // shows that the second one took over.
    QCOMPARE(f.document->cursorHandler(), second);

    // Escape drops the tool before any click, so nothing reaches the undo stack.
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QCOMPARE(f.document->undoStack()->count(), 0);
}

// A list written before used names were refused: two stamps named "dup" and one named like a
// standard stamp. Each tile of the menu places its own picture, drawn on the page, and the
// standard stamp keeps its template.
void TestStampTool::customTilesPlaceTheirOwnPictures()
{
    // The colours are far apart in at least two channels each, so one picture cannot be taken for
    // another within the tolerance used below.
    const QList<QColor> colours{QColor(230, 20, 20), QColor(20, 20, 230), QColor(20, 200, 20)};
    const QStringList names{QStringLiteral("dup"), QStringLiteral("dup"), QStringLiteral("已批准")};
    QJsonArray stamps;
    for (int i = 0; i < colours.size(); ++i) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(colours[i]);
        const QString path = m_folder.filePath(QStringLiteral("custom%1.png").arg(i));
        QVERIFY(image.save(path));
        stamps.append(QJsonObject{{"name", names[i]}, {"path", path}});
    }
    // Set before the menu is built, because the menu shows one tile for each entry of this list.
    CustomStampSettings::instance()->setCustomStamps(stamps);

    ViewFixture f;
    QVERIFY(openPage(f, QStringLiteral("pdf/minimal-document.pdf")));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    QSet<QString> placedNames;
    // Ids of the stamps placed so far; the new stamp in each round is the one whose id is not here
    // yet.
    QSet<int> placed;
    for (int i = 0; i < colours.size(); ++i) {
        // Declared outside the block so that the choice outlives the menu, which is destroyed
        // before the stamp is placed.
        IStampDataBase::Ptr chosen;
        {
            StampSelectMenu menu(nullptr);
            QSignalSpy selected(&menu, &StampSelectMenu::stampSelected);
            menu.popup(QPoint(0, 0));
            // A popup may take a moment to appear, so the test waits for it before clicking.
            QTRY_VERIFY(menu.isVisible());
            const QList<StampCustomizeWidget*> tiles = menu.findChildren<StampCustomizeWidget*>();
            QCOMPARE(tiles.size(), colours.size());
            // Tiles are taken to be in the order of the list, so tile i must lead to colour i.
            QTest::mousePress(tiles.at(i), Qt::LeftButton);
            QTest::mouseRelease(tiles.at(i), Qt::LeftButton);
            // One click must give exactly one choice; the argument is read only after this check.
            QCOMPARE(selected.size(), 1);
            chosen = selected.at(0).at(0).value<IStampDataBase::Ptr>();
        }
        f.document->setCursorHandler(CursorHandler::Ptr(new StampCursorHandler(chosen, f.view.get())));
        // The centres are at x 150, 270 and 390. The pictures are 60 wide, so neighbours do not
        // overlap and the pixel at the centre belongs to this stamp alone.
        const QPoint at = viewPoint(f.view.get(), page, QPointF(150 + 120 * i, 200));
        moveTo(f.view.get(), at);
        click(f.view.get(), at, Qt::LeftButton);
        QVERIFY(steps.wait());
        PageAnnotation::Ptr created;
        for (const PageAnnotation::Ptr& stamp : annotationsOf(page, AnnotationType::Stamp)) {
            if (!placed.contains(stamp->annotId()))
                created = stamp;
        }
        QVERIFY(created);
        placed << created->annotId();
        const QString name = stampNameOf(created);
        placedNames << name;
        // Asked with the name stored in the annotation. Even the stamp listed under a standard
        // name must come out as a picture, kind 2, and not as the text template.
        QCOMPARE(StampProvider::instance()->stampKind(name), 2);
        const QImage picture = StampAppearance::picture(name).toImage();
        // Compared exactly: the picture is one plain colour and PNG loses nothing.
        QCOMPARE(QColor(picture.pixel(picture.rect().center())), colours[i]);
        // The page drawn again shows the tile's picture where the stamp went.
        const QColor expected = colours[i];
        // The page is redrawn some time after the command, so the viewport is grabbed again and
        // again until the colour appears. The lambda is called on the spot to give the macro a
        // single condition. Each channel may differ by less than 40, so an expected red of 230
        // accepts 191 and above.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QColor shown = f.view->viewport()->grab().toImage().pixelColor(at);
                return std::abs(shown.red() - expected.red()) < 40 && std::abs(shown.green() - expected.green()) < 40
                    && std::abs(shown.blue() - expected.blue()) < 40;
            }(),
            testwait::kStateTimeout);
    }
    // The list has only two different names, yet three different ones must be stored; otherwise
    // two tiles would share a picture.
    QCOMPARE(placedNames.size(), colours.size());
    QVERIFY(StampProvider::instance()->isPathStamp(QStringLiteral("已批准")));
    // The settings object is shared by the whole program, so the list is emptied for the tests
    // that follow.
    CustomStampSettings::instance()->setCustomStamps(QJsonArray());
}

void TestStampTool::sealPreviewIsCappedAndLeavesThePictureFile()
{
    // Content and time are noted before the tool exists, so anything it does to the file falls
    // between the two readings.
    const QByteArray original = fileBytes(m_sealPath);
    const QDateTime modified = QFileInfo(m_sealPath).lastModified();
    ViewFixture f;
    QVERIFY(openPage(f, QStringLiteral("ofd/helloworld.ofd")));
    PageGraphicsItem* page = f.scene->pageItem(0);
    auto* tool = new SignatureCursorHandler(makeSeal(), f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    // The seal tool reports the same kind as the stamp tool, so the kind alone does not tell them
    // apart.
    QCOMPARE(tool->kind(), int(CursorHandler::StampKind));

    const QPoint at = viewPoint(f.view.get(), page, QPointF(220, 240));
    moveTo(f.view.get(), at);
    SignatureGraphicsItem* preview = tool->sealPreview();
    QVERIFY(preview);
    QCOMPARE(preview->parentItem(), static_cast<QGraphicsItem*>(page));
    const QPointF pointer = pagePointAt(f.view.get(), page, at);
    // Unlike the stamp preview, this item carries its place in its rectangle. Half of 80 x 60 is
    // taken off the pointer, so a pointer at (220, 240) gives a top-left corner of (180, 210).
    QCOMPARE(preview->boundingRect(), QRectF(pointer - QPointF(40, 30), QSizeF(80, 60)));
    const QImage image = preview->sealPixmap().toImage();
    // The pixmap keeps the picture's own pixels; only the rectangle has the seal's size.
    QCOMPARE(image.size(), QSize(40, 30));
    // An opaque pixel is lowered to the preview's limit.
    QCOMPARE(qAlpha(image.pixel(10, 10)), SignatureGraphicsItem::PreviewAlpha);
    // The corner pixel was already below the limit and keeps its 100. Scaling every alpha value
    // would have lowered this one too.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 100);
    QCOMPARE(fileBytes(m_sealPath), original);
    // Writing the same bytes again would pass the check on content, but the time would give it
    // away.
    QCOMPARE(QFileInfo(m_sealPath).lastModified(), modified);

    // Off the pages the preview goes; back on a page it comes again.
    moveTo(f.view.get(), viewPoint(f.view.get(), page, QPointF(-10, 200)));
    QVERIFY(!tool->sealPreview());
    moveTo(f.view.get(), at);
    QVERIFY(tool->sealPreview());
}

void TestStampTool::sealPressesPlaceOrCancel_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("signs");
    QTest::newRow("left places the seal") << int(Qt::LeftButton) << true;
    QTest::newRow("right cancels") << int(Qt::RightButton) << false;
}

void TestStampTool::sealPressesPlaceOrCancel()
{
    QFETCH(int, button);
    QFETCH(bool, signs);
    ViewFixture f;
    QVERIFY(openPage(f, QStringLiteral("ofd/helloworld.ofd")));
    PageGraphicsItem* page = f.scene->pageItem(0);
    auto* tool = new SignatureCursorHandler(makeSeal(), f.view.get());
    // Asked to stay on purpose, to show that the seal tool ends after one press all the same.
    tool->setKeepTool(true);
    Placements placed;
    // Connected before the click, since the signal is sent while the click is handled.
    placed.watch(tool);
    f.document->setCursorHandler(CursorHandler::Ptr(tool));

    const QPoint at = viewPoint(f.view.get(), page, QPointF(300, 320));
    moveTo(f.view.get(), at);
    // Computed before the click and in the page item's coordinates, the same ones the signal's
    // rectangle uses.
    const QPointF pointer = pagePointAt(f.view.get(), page, at);
    click(f.view.get(), at, Qt::MouseButton(button));
    // The tool never stays, kept or not; nothing becomes an annotation here.
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    // Placing a seal only announces where to sign; the tool itself adds no command.
    QCOMPARE(f.document->undoStack()->count(), 0);
    // Checked before the first entry is read, because the list is empty when the right button
    // cancels.
    QCOMPARE(placed.list.size(), signs ? 1 : 0);
    if (signs) {
        QCOMPARE(placed.list.first().sealId, QStringLiteral("7"));
        QCOMPARE(placed.list.first().page, page);
        // The seal goes exactly where the preview stood: 80 x 60 around the pointer.
        QCOMPARE(placed.list.first().rect, QRectF(pointer - QPointF(40, 30), QSizeF(80, 60)));
    }
}

void TestStampTool::sealReleaseWithoutPreviewDoesNothing()
{
    ViewFixture f;
    QVERIFY(openPage(f, QStringLiteral("pdf/minimal-document.pdf")));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const int before = annotationsOf(page, AnnotationType::Stamp).size();
    // A seal without an id shows no preview.
    SignatureInfo::Ptr seal = makeSeal();
    // Cleared before the tool gets the seal, and only on this test's own copy.
    seal->id.clear();
    auto* tool = new SignatureCursorHandler(seal, f.view.get());
    Placements placed;
    placed.watch(tool);
    // Keeps the tool alive whatever the click does, and gives the later check something to compare
    // with.
    const CursorHandler::Ptr held(tool);
    f.document->setCursorHandler(held);

    const QPoint at = viewPoint(f.view.get(), page, QPointF(200, 200));
    moveTo(f.view.get(), at);
    QVERIFY(!tool->sealPreview());
    click(f.view.get(), at, Qt::LeftButton);
    // Nothing is expected to happen, so there is no event to wait for; the pause gives a late
    // command the chance to show up.
    QTest::qWait(50);
    // With no preview the click is ignored altogether: the tool stays current instead of giving
    // way to the select tool.
    QCOMPARE(f.document->cursorHandler(), held);
    QCOMPARE(f.document->undoStack()->count(), 0);
    QCOMPARE(annotationsOf(page, AnnotationType::Stamp).size(), before);
    QVERIFY(placed.list.isEmpty());
}

LEXVANE_VIEW_TEST_MAIN(TestStampTool)
#include "tst_xvfb_stamptool.moc"
