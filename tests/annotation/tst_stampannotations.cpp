// Stamps and seals on documents of both formats: seals recognised by their "SignId", the
// natural placing of a stamp, the picture bytes handed to the engine, stamps and text boxes
// created as the tools create them, what another reader shows of them after saving, and stamps
// of other programs moved, resized, faded and undone.
#include "AnnotationTestSupport.h"
#include "AnnotationViewSupport.h"

#include "../engine/StampTestSupport.h"
#include "../items/ShapeTestSupport.h"
#include "../view/ViewTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/StampAnnotation.h"
#include "annotation/StampProvider.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"
#include "document/PdfConversions.h"
#include "document/PageTransform.h"
#include "history/UndoStack.h"
#include "items/ShapeVertexHandleItem.h"
#include "items/StampGraphicsItem.h"
#include "properties/PropertiesPanel.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <QProcess>
#include <QSlider>
#include <QStandardPaths>

using namespace annottest;
using namespace nsKestrum;
using enginetest::pixelsNear;

namespace {

// Subtype code given to EngineDocument::add to get a stamp; withoutStampAppearance passes another
// code on purpose.
constexpr int kStampSubtype = 17;

// Builds a one-page PDF with a single stamp. The strings become objects in list order, starting at
// 1, so the references 2 0 R, 3 0 R and 4 0 R depend on that order. The custom bytes go inside the
// annotation's dictionary, just before it closes, and must be valid entries there or empty.
QByteArray sealPdf(const QByteArray& custom)
{
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] /Resources << >> >>",
                           "<< /Type /Annot /Subtype /Stamp /Rect [100 500 300 600] /F 4 /C [1 0 0] /Name /Approved "
                               + custom + " >>"});
}

// The OFD counterpart of sealPdf: takes the plain OFD package and adds one stamp annotation whose
// SignId parameter is the given text.
QByteArray sealOfd(const QByteArray& signId)
{
    QMap<QString, QByteArray> files = enginetest::ofdFiles(QByteArray());
    // The document has to point at the annotation list, which in turn names the page's annotation
    // file; with a link of this chain left out, a reader would not find the stamp.
    files["Doc_0/Document.xml"].replace("</ofd:Pages>",
                                        "</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    files["Doc_0/Annots/Annotations.xml"] = "<?xml version=\"1.0\"?><ofd:Annotations " + ns
                                           + "><ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc>"
                                             "</ofd:Page></ofd:Annotations>";
    // OFD measures in millimetres from the top left: 35.2778 mm is 100 points and 70.5556 mm is
    // 200, so the stamp has the same left edge and the same size as the one in sealPdf.
    files["Doc_0/Annots/Page_0/Annotation.xml"] =
        "<?xml version=\"1.0\"?><ofd:PageAnnot " + ns + "><ofd:Annot ID=\"50\" Type=\"Stamp\"><ofd:Parameters>"
        + "<ofd:Parameter Name=\"SignId\">" + signId + "</ofd:Parameter></ofd:Parameters>"
        + "<ofd:Appearance Boundary=\"35.2778 85.3333 70.5556 35.2778\"></ofd:Appearance></ofd:Annot></ofd:PageAnnot>";
    return enginetest::zipArchive(files);
}


// Runs the function on the document worker and hands its result back to the test thread. The
// callback writes through a reference to the local result, so this relies on sync having called it
// before returning. T must be default constructible, and callers name it, since it cannot be
// deduced from a lambda.
template <class T>
T onWorker(const std::function<T()>& run)
{
    T result;
    DocumentWorker::instance()->sync<T>(run, [&](T value) { result = std::move(value); });
    return result;
}

QImage picture(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill has to cover it before anything reads
    // or changes it.
    image.fill(color);
    return image;
}

} // namespace

class TestStampAnnotations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase()
    {
        removeStyleFiles();
        m_worker.stop();
    }
    // Qt Test calls this before each data row, not just once per test, so style defaults saved by
    // one row do not colour the stamps created by the next.
    void init() { removeStyleFiles(); }

    void seals_data();
    void seals();
    void placeAt_data();
    void placeAt();
    void pictureBytes();
    void withoutStampAppearance();
    void createdStampsShow_data();
    void createdStampsShow();
    void anotherReaderShowsTheSame();
    void otherProgramsStampsKeepTheirDrawing_data();
    void otherProgramsStampsKeepTheirDrawing();

private:
    opentest::WorkerThread m_worker;
    int m_nextId = 300;
};

void TestStampAnnotations::seals_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<bool>("seal");
    // A SignId makes a seal when it reads as a number, whether stored as the string (12) or as the
    // integer 7. An empty or non-numeric one leaves an ordinary stamp.
    QTest::newRow("pdf number") << sealPdf("/KstCustom << /SignId (12) >>") << false << true;
    QTest::newRow("pdf integer") << sealPdf("/KstCustom << /SignId 7 >>") << false << true;
    QTest::newRow("pdf empty") << sealPdf("/KstCustom << /SignId () >>") << false << false;
    QTest::newRow("pdf text") << sealPdf("/KstCustom << /SignId (abc) >>") << false << false;
    QTest::newRow("pdf none") << sealPdf("") << false << false;
    QTest::newRow("ofd number") << sealOfd("12") << true << true;
    QTest::newRow("ofd text") << sealOfd("abc") << true << false;
}

void TestStampAnnotations::seals()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, ofd);
    QFETCH(bool, seal);
    EngineDocument doc;
    QVERIFY(doc.open(document, ofd));
    const auto all = doc.all();
    QCOMPARE(all.size(), 1);
    // Seals pass this cast too, and report the type Stamp; what sets them apart is the further
    // cast to SignatureAnnotation below.
    const auto stamp = std::dynamic_pointer_cast<StampAnnotation>(all[0]->createAnnotation());
    QVERIFY(stamp);
    QCOMPARE(int(stamp->type()), int(AnnotationType::Stamp));
    // A seal refuses selection and copying, yet still counts as movable.
    QCOMPARE(stamp->isSelectable(), !seal);
    QCOMPARE(stamp->isCopyable(), !seal);
    QVERIFY(stamp->isMovable());
    QCOMPARE(bool(std::dynamic_pointer_cast<SignatureAnnotation>(stamp)), seal);
    // Stamps and active seals hit inside their rectangle only.
    const auto appearance = stamp->appearance();
    QVERIFY(appearance);
    const QPointF centre = appearance->boundingRect().normalized().center();
    QVERIFY(appearance->contains(centre));
    // The rectangle is 100 points high, so its edge lies 50 from the centre and a point 200 away
    // is well outside.
    QVERIFY(!appearance->contains(centre + QPointF(0, 200)));
}

void TestStampAnnotations::placeAt_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QRectF>("placed");
    // The centre is (300, 400). A width of 158 puts the left edge at 300 - 79 = 221, and a height
    // of 50 puts the lower edge at 400 - 25 = 375.
    QTest::newRow("158") << 158 << QRectF(221, 375, 158, 50);
    // An odd width is halved as an integer: 157 / 2 is 78, so the left edge is 222 and not 221.5.
    QTest::newRow("157") << 157 << QRectF(222, 375, 157, 50);
}

void TestStampAnnotations::placeAt()
{
    QFETCH(int, width);
    QFETCH(QRectF, placed);
    // Placing needs no more than the size, so the stamp is registered without items to draw.
    auto stamp = StampPainterPathWorker::Ptr::create();
    stamp->size = QSize(width, 50);
    // The catalogue is shared by the whole process, so the width in the key keeps the two rows
    // apart.
    const QString key = QStringLiteral("test stamp %1").arg(width);
    StampProvider::instance()->addPainterPathStamp({key}, stamp);
    for (bool ofd : {false, true}) {
        EngineDocument doc;
        QVERIFY(doc.openBlank(ofd));
        const auto annotation = doc.add(kStampSubtype)->createStampAnnotation();
        const auto appearance = annotation->appearance()->asStampAppearance();
        // The name has to be set before placeAt, which takes the size from the stamp of that name.
        appearance->setStampName(key);
        QCOMPARE(appearance->stampName(), key);
        appearance->placeAt(QPointF(300, 400));
        QVERIFY2(near(appearance->boundingRect(), placed), describe(appearance->boundingRect()).constData());
        // A name the catalogue does not know is placed without a size.
        appearance->setStampName(QStringLiteral("unknown stamp"));
        appearance->placeAt(QPointF(300, 400));
        QVERIFY(appearance->boundingRect().normalized().isEmpty());
        // Even with an empty rectangle the appearance update has to report success.
        QVERIFY(appearance->updateAppearanceStream());
    }
}

void TestStampAnnotations::pictureBytes()
{
    // This format has no alpha channel, which is why alphaBytes returns nothing for it below.
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(255, 255, 255));
    // Three bytes a pixel in the order red, green, blue, row by row from the top and without
    // padding: ff0000, 00ff00, 0000ff, ffffff. QImage's own rows use four bytes a pixel, so its
    // memory could not be handed over as it is.
    QCOMPARE(StampAppearance::rgbBytes(image).toHex(), QByteArray("ff000000ff000000ffffffff"));
    QVERIFY(StampAppearance::alphaBytes(image).isEmpty());
    QImage alpha = image.convertToFormat(QImage::Format_ARGB32);
    // One byte a pixel: three opaque pixels give ff and the changed one 40.
    alpha.setPixel(1, 1, qRgba(255, 255, 255, 0x40));
    QCOMPARE(StampAppearance::alphaBytes(alpha).toHex(), QByteArray("ffffff40"));
}

void TestStampAnnotations::withoutStampAppearance()
{
    // A stamp class over an engine annotation of another kind has no appearance; defaults
    // and flags still answer.
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const auto stamp = doc.add(3)->createStampAnnotation();
    QVERIFY(!stamp->appearance());
    // Both calls have to cope with the missing appearance; the test passes if they return and the
    // stamp still answers as an ordinary, selectable one.
    stamp->loadDefault();
    stamp->saveAsDefault();
    QVERIFY(stamp->isSelectable());
}

void TestStampAnnotations::createdStampsShow_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

void TestStampAnnotations::createdStampsShow()
{
    QFETCH(bool, ofd);
    OpenPage page;
    QVERIFY(page.open(ofd, ++m_nextId));
    AnnotationCreator creator = page.creator();
    // A half transparent picture stamp and one whose picture is missing.
    QImage transparent = picture(QSize(120, 80), QColor(0, 0, 255, 255));
    // Clears rows 0 to 39 and leaves 40 to 79 blue. Image rows run down while page coordinates run
    // up, so the clear half lands at the larger y values.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            transparent.setPixelColor(x, y, QColor(0, 0, 0, 0));
    StampProvider::instance()->addImageStamp(QStringLiteral("图片"), QPixmap::fromImage(transparent));
    StampProvider::instance()->addImageStamp(QStringLiteral("空图片"), QPixmap());

    const auto place = [&](const QString& name, const QPointF& centre) {
        // Creation touches the engine's document, so it runs on the worker thread while the test
        // waits.
        return onWorker<PageAnnotation::Ptr>([&] { return creator.createStamp(name, centre); });
    };
    const auto text = place(QStringLiteral("已批准"), {150, 700});
    const auto image = place(QStringLiteral("图片"), {400, 700});
    const auto empty = place(QStringLiteral("空图片"), {300, 300});
    // The stamp with the null picture is created as well; it differs by its empty rectangle,
    // checked below.
    QVERIFY(text && image && empty);

    const auto stamp = std::dynamic_pointer_cast<StampAnnotation>(text->createAnnotation());
    QVERIFY(stamp && !std::dynamic_pointer_cast<SignatureAnnotation>(stamp));
    QCOMPARE(stamp->markupDescription()->subject(), QStringLiteral("图章"));
    const auto appearance = stamp->appearance()->asStampAppearance();
    QCOMPARE(appearance->stampName(), QStringLiteral("已批准"));
    QCOMPARE(appearance->color(), QColor(107, 171, 19));
    const QSize size = StampProvider::instance()->stampPainterPath(QStringLiteral("已批准"), false)->size;
    const QRectF textRect = appearance->boundingRect().normalized();
    // The integer division of the width is deliberate, as placeAt rounds an odd width the same
    // way. The height is 50, so the lower edge is 700 - 25 = 675.
    QVERIFY(near(textRect, QRectF(150 - size.width() / 2, 675, size.width(), 50)));
    const QRectF imageRect = image->createAnnotation()->appearance()->boundingRect().normalized();
    // A picture of 120 by 80 centred on (400, 700) starts at (340, 660), one point for each pixel.
    QVERIFY(near(imageRect, QRectF(340, 660, 120, 80)));
    QVERIFY(empty->createAnnotation()->appearance()->boundingRect().normalized().isEmpty());

    const QImage shown = page.rerender();
    QVERIFY(!shown.isNull());
    // The template is a frame and a caption, so its colour covers a part of the rectangle and a
    // modest count is enough.
    QVERIFY(pixelsNear(shown, page.imageArea(textRect), QColor(107, 171, 19)) > 100);
    // The picture's lower part is blue, its transparent upper part shows the white page.
    const QRectF lower(340, 660, 120, 40), upper(340, 700, 120, 40);
    QVERIFY(pixelsNear(shown, page.imageArea(lower), Qt::blue) > 1000);
    // The two pixels taken off each side leave out edges where blue blends into the clear half.
    QCOMPARE(enginetest::inkPixels(shown, page.imageArea(upper).adjusted(2, 2, -2, -2)), 0);
}

void TestStampAnnotations::anotherReaderShowsTheSame()
{
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    // The second reader is an external program looked up on the PATH; without it the test is
    // reported as skipped, not as passed.
    if (mutool.isEmpty())
        QSKIP("mutool is not installed");
    OpenPage page;
    QVERIFY(page.open(false, ++m_nextId));
    AnnotationCreator creator = page.creator();
    // The height is negative, so the box runs from y 500 down to 380 and has to be normalized
    // before it is used as an area.
    const QRectF boxRect(100, 500, 300, -120);
    const auto stamp =
        onWorker<PageAnnotation::Ptr>([&] { return creator.createStamp(QStringLiteral("草稿"), {300, 700}); });
    const auto box = onWorker<PageAnnotation::Ptr>([&] {
        const auto made = creator.createTextBox(boxRect, page.item);
        if (!made)
            return made;
        // As the text tool does: text and font, then the appearance.
        const auto text = made->createTextBoxAnnotation();
        text->loadFont();
        // Mixes Chinese and Latin letters and has an empty line, so font choice and line spacing
        // both show in the comparison.
        text->setContents(QStringLiteral("文本框 Text box\n\n第三行"));
        text->setFontFamily(QStringLiteral("宋体"));
        text->setFontSize(20);
        text->setFontColor(toPdfColor(QColor(0, 0, 160)));
        // Comes last, because the drawing is made from the text and font values set above.
        text->appearance()->updateAppearanceStream();
        return made;
    });
    QVERIFY(stamp && box);

    const QByteArray bytes =
        onWorker<QByteArray>([&] { return enginetest::saved(page.document->pdfDocument().get()); });
    const QString pdfPath = QDir::temp().filePath(QStringLiteral("stamp-and-text.pdf"));
    const QString ownPng = QDir::temp().filePath(QStringLiteral("stamp-and-text-own.png"));
    const QString otherPng = QDir::temp().filePath(QStringLiteral("stamp-and-text-other.png"));
    QFile file(pdfPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The file has to be closed, and so flushed, before the other program reads it.
    file.close();

    EngineDocument saved;
    // The own picture comes from the saved bytes opened afresh, not from the live document, so
    // both readers draw the same input.
    QVERIFY(saved.open(bytes, false));
    // A width of 595 pixels for a page 595 points wide gives one pixel a point, which matches the
    // 72 dots an inch asked of the other program.
    const QImage own = saved.render(595);
    QVERIFY(own.save(ownPng));
    QProcess process;
    process.start(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("72"),
                           QStringLiteral("-o"), otherPng, pdfPath, QStringLiteral("1")});
    QVERIFY(process.waitForFinished(testwait::kStateTimeout));
    QCOMPARE(process.exitCode(), 0);
    // Both pictures need the same size, and this one a plain pixel format, before their pixels can
    // be counted alike.
    const QImage other = QImage(otherPng).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(other.size(), own.size());

    // Turns a page rectangle into image pixels by flipping y on a page 842 high. The text box, 380
    // to 500 on the page, becomes rows 342 to 462.
    const auto area = [](const QRectF& r) {
        const QRectF n = r.normalized();
        return QRectF(n.left(), 842 - n.bottom(), n.width(), n.height()).toAlignedRect();
    };
    const QRectF stampRect = stamp->createAnnotation()->appearance()->boundingRect();
    const QColor blue(84, 167, 210), text(0, 0, 160);
    for (const auto& check : {qMakePair(area(stampRect), blue), qMakePair(area(boxRect), text)}) {
        const int a = pixelsNear(own, check.first, check.second, 90);
        const int b = pixelsNear(other, check.first, check.second, 90);
        // Two renderers smooth edges differently, so the counts may differ by less than a fifth:
        // with a = 1000, b has to lie between 801 and 1199. The lower bound of 200 keeps two blank
        // areas from passing as equal.
        QVERIFY2(a > 200 && qAbs(a - b) < a / 5, qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
        const int inkA = enginetest::inkPixels(own, check.first);
        const int inkB = enginetest::inkPixels(other, check.first);
        // If the own picture had no ink the limit would be 0 and the check would fail, so this
        // cannot pass on a blank area either.
        QVERIFY2(qAbs(inkA - inkB) < inkA / 5, qPrintable(QStringLiteral("%1 %2").arg(inkA).arg(inkB)));
    }
    // Nothing shows outside the two annotations in either.
    QImage ownRest = own, otherRest = other;
    // Paints both annotations over with white in copies, with a margin of 3 pixels for smoothed
    // edges; what ink is left lies outside them.
    for (QImage* image : {&ownRest, &otherRest}) {
        QPainter painter(image);
        painter.fillRect(area(stampRect).adjusted(-3, -3, 3, 3), Qt::white);
        painter.fillRect(area(boxRect).adjusted(-3, -3, 3, 3), Qt::white);
    }
    QCOMPARE(enginetest::inkPixels(ownRest), 0);
    QCOMPARE(enginetest::inkPixels(otherRest), 0);
}

void TestStampAnnotations::otherProgramsStampsKeepTheirDrawing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    // True where the stamp's own drawing has to survive editing, false where the catalogue's
    // template takes its place. The color column is the one expected after an edit, which for the
    // first row differs from the red in the file.
    QTest::addColumn<bool>("keeps");
    QTest::addColumn<QColor>("color");
    const QColor red(255, 0, 0), blue(0, 0, 255);
    // The catalogue knows "APPROVED": without a stamp colour, in its template's green.
    QTest::newRow("pdf, a catalogue name in another case")
        << "approved.pdf" << enginetest::pdfWithStamp("Approved", QRectF(100, 600, 80, 50), red) << false
        << QColor(107, 171, 19);
    QTest::newRow("pdf, a name of its own")
        << "own-name.pdf" << enginetest::pdfWithStamp("QAPassed", QRectF(100, 600, 80, 50), red) << true << red;
    QTest::newRow("ofd, a picture") << "picture.ofd"
                                    << enginetest::ofdWithPictureStamp(QRectF(35, 60, 28, 18), blue) << true << blue;
}

// Moved by its body, resized by a handle and faded in the properties panel, a stamp another
// program made shows its own drawing all along, saved and reopened too; undone, the page is
// exactly as it was. A stamp whose name the catalogue knows is drawn from the catalogue.
void TestStampAnnotations::otherProgramsStampsKeepTheirDrawing()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, keeps);
    QFETCH(QColor, color);
    OpenPage page;
    QVERIFY(page.open(file, ++m_nextId, bytes));
    page.document->setView(page.view.get());
    shapetest::CommandSteps steps(page.document.get());
    const QList<PageAnnotation::Ptr> stamps = shapetest::annotationsOf(page.item, AnnotationType::Stamp);
    QCOMPARE(stamps.size(), 1);
    const PageAnnotation::Ptr stamp = stamps.first();
    const QRectF original = shapetest::pageRectOf(stamp);
    // Taken before the first edit, to be compared pixel by pixel once the edits are undone.
    const QImage before = page.rerender();
    AnnotationLayerGraphicsItem* layer = page.item->annotationLayerItem();
    layer->selectAnnotation(stamp);
    // Looks the item up anew at each use instead of keeping a pointer across commands. The cast is
    // unchecked, so the type is tested on the next line before the stamp members are used.
    const auto stampItem = [layer] { return static_cast<StampGraphicsItem*>(layer->annotationItems().value(0)); };
    QVERIFY(stampItem() && stampItem()->type() == PageAnnotationGraphicsItem::StampType);

    // A kept drawing covers the whole image area (less its antialiased edges) in the colour; the
    // catalogue's template only some of it.
    const auto shows = [keeps](const QImage& image, const QRect& area, const QColor& c) {
        // Two pixels less on each side leave the smoothed edges out of the share.
        const QRect inner = area.adjusted(2, 2, -2, -2);
        // The conversion to double matters: as integers the quotient would be 0 for a partly
        // covered area.
        const double share = double(pixelsNear(image, inner, c)) / (inner.width() * inner.height());
        return share > (keeps ? 0.98 : 0.05);
    };

    // Moved clear of where it was.
    const QPointF from = stampItem()->mapToScene(stampItem()->boundingRect().center());
    shapetest::sceneDrag(page.scene.get(), from, from + QPointF(60, 50), from + QPointF(150, 120));
    QVERIFY(steps.wait());
    const QRectF moved = shapetest::pageRectOf(stamp);
    QVERIFY(!moved.intersects(original));
    QImage shown = page.rerender();
    QVERIFY(shows(shown, page.imageArea(moved), color));
    // No ink may stay at the old place; this shows that the drawing itself moved, not merely the
    // rectangle.
    QCOMPARE(enginetest::inkPixels(shown, page.imageArea(original)), 0);

    // Larger by the bottom-right handle.
    ShapeVertexHandleItem* corner = stampItem()->vertexGroup()->handle(4);
    const QPointF grip = corner->mapToScene(corner->vertex());
    shapetest::sceneDrag(page.scene.get(), grip, grip + QPointF(20, 15), grip + QPointF(40, 30));
    QVERIFY(steps.wait());
    const QRectF resized = shapetest::pageRectOf(stamp);
    // The handle was dragged by 40 and 30, and the limits of 30 and 20 leave some slack for the
    // conversion from scene to page.
    QVERIFY(resized.width() > moved.width() + 30 && resized.height() > moved.height() + 20);
    QVERIFY(shows(page.rerender(), page.imageArea(resized), color));

    // Half transparent from the properties panel.
    PropertiesPanel panel(page.document.get(), nullptr);
    panel.updatePanel(stamp);
    panel.findChild<QSlider*>()->setValue(50);
    QVERIFY(steps.wait());
    // Moving, resizing and fading have to be one command each, which is why the loops below take
    // three steps.
    QCOMPARE(page.document->undoStack()->count(), 3);
    // Half opacity over the white page is the mean with 255: red (255, 0, 0) becomes (255, 127,
    // 127), and the template's green (107, 171, 19) becomes (181, 213, 137).
    const QColor half((color.red() + 255) / 2, (color.green() + 255) / 2, (color.blue() + 255) / 2);
    QVERIFY(shows(page.rerender(), page.imageArea(resized), half));

    // Undone, the page shows what it showed at first; done again, what it showed last.
    for (int i = 0; i < 3; ++i) {
        page.document->undoStack()->undo();
        // Waits after each step, so that one change is finished before the next begins.
        QVERIFY(steps.wait());
    }
    QVERIFY(near(shapetest::pageRectOf(stamp), original));
    shown = page.rerender();
    // A kept drawing has to come back pixel for pixel. A stamp known to the catalogue is checked
    // by its colour share alone.
    if (keeps)
        QCOMPARE(shown, before);
    else
        QVERIFY(shows(shown, page.imageArea(original), color));
    for (int i = 0; i < 3; ++i) {
        page.document->undoStack()->redo();
        QVERIFY(steps.wait());
    }
    QVERIFY(near(shapetest::pageRectOf(stamp), resized));
    QVERIFY(shows(page.rerender(), page.imageArea(resized), half));

    // Saved and opened again.
    page.document->save(false);
    // Checked right after the call, so save(false) has to be finished by the time it returns.
    QVERIFY(!page.document->needsSave());
    EngineDocument reopened;
    // The test file's suffix decides which format the saved bytes are opened as.
    QVERIFY(reopened.open(enginetest::readFile(page.document->filePath()), file.endsWith(QLatin1String(".ofd"))));
    // One pixel a point, y down.
    const QRectF r = resized.normalized();
    QVERIFY(shows(reopened.render(595), QRectF(r.left(), 842 - r.bottom(), r.width(), r.height()).toAlignedRect(), half));
}

LEXVANE_VIEW_TEST_MAIN(TestStampAnnotations)
#include "tst_stampannotations.moc"
