// Where new texts land and how their lines break: a dragged text box keeps the dragged
// rectangle through commit and reselection, its lines end between words, texts placed at a
// page edge lie on the page, and an OFD text box is drawn in the font it names.
#include "../annotation/AnnotationViewSupport.h"
#include "../engine/OfdTestSupport.h"
#include "../engine/ZipTestReader.h"
#include "../items/ShapeTestSupport.h"
#include "TextAnnotTestSupport.h"

#include "annotation/AnnotationTypes.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/TextAnnotGraphicsItem.h"
#include "tools/TextAnnotCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"

#include <QtTest>

using namespace viewtest;
using namespace shapetest;
using namespace texttest;

namespace {

// The page item rectangle in page space, normalised.
QRectF toPage(PageGraphicsItem* page, const QRectF& itemRect)
{
    const QSharedPointer<PageTransform> context = page->pageContext();
    return QRectF(context->mapPointFToPage(itemRect.topLeft()), context->mapPointFToPage(itemRect.bottomRight()))
        .normalized();
}

// The lines the page draws for the text in its rectangle, one entry a line. The search reads
// the text of annotations too (selection reads the page content only): from the hit of the
// text's first word inside the rectangle, as many characters as the text has.
QStringList linesIn(PageGraphicsItem* page, const QRectF& pageRect, const QString& text)
{
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSearch> search = page->pdfTextSearch();
    const auto first = toPdfWideString(text.section(QLatin1Char(' '), 0, 0));
    if (!search || !search->Start(first.get(), true, true, 0))
        return QStringList();
    while (search->FindNext()) {
        if (search->GetRectCount() < 1 || !pageRect.contains(toQRectF(search->GetRect(0)).normalized().center()))
            continue;
        const QString drawn = toQString(nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString>(search->GetContext(0, 2 * text.size())));
        int letters = QString(text).remove(QLatin1Char(' ')).size();
        QString lines;
        for (int i = 0; i < drawn.size() && letters > 0; ++i) {
            lines += drawn.at(i);
            letters -= drawn.at(i).isSpace() ? 0 : 1;
        }
        return lines.split(QLatin1Char('\n'), QString::SkipEmptyParts);
    }
    return QStringList();
}

} // namespace

class TestTextBoxLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }

    void newTextKeepsItsPlace_data();
    void newTextKeepsItsPlace();
    void ofdTextBoxIsDrawnInTheFontItNames();

private:
    opentest::WorkerThread m_worker;
    int m_id = 7300;
};

void TestTextBoxLayout::newTextKeepsItsPlace_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPointF>("from"); // page item points
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("dragged"); // the rectangle is the dragged one
    const QString pdf = QStringLiteral("pdf/minimal-document.pdf"), ofd = QStringLiteral("ofd/helloworld.ofd");
    QTest::newRow("pdf text box dragged") << pdf << 2 << QPointF(100, 300) << QPointF(400, 450) << true;
    QTest::newRow("ofd text box dragged") << ofd << 2 << QPointF(100, 300) << QPointF(400, 450) << true;
    QTest::newRow("pdf typewriter clicked at the right edge") << pdf << 1 << QPointF(580, 300) << QPointF(580, 300)
                                                              << false;
    QTest::newRow("pdf text box dragged over the bottom edge") << pdf << 2 << QPointF(300, 770) << QPointF(420, 835)
                                                               << false;
}

// The text typed wraps inside the rectangle; committed, the annotation has the rectangle (on
// the page), selecting it again changes nothing, and the drawn lines end between words.
void TestTextBoxLayout::newTextKeepsItsPlace()
{
    QFETCH(QString, fixture);
    QFETCH(int, kind);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, dragged);
    ViewFixture f;
    // Half size: the whole page is on the view.
    QVERIFY(openShown(f, fixture, ++m_id, 50));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const QRectF pageArea = toPage(page, QRectF(QPointF(0, 0), page->pageSize()));
    CommandSteps steps(f.document.get());
    auto* tool = new TextAnnotCursorHandler(f.view.get(), kind);
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    viewDrag(f.view.get(), page, from, to);
    TextAnnotGraphicsItem* item = tool->pendingItem();
    QVERIFY(item);
    const QString text = QStringLiteral("Textbox words wrap between words");
    QTest::keyClicks(f.view.get(), text);
    QCOMPARE(item->toPlainText(), text);

    viewClick(f.view->viewport(), viewPoint(f.view.get(), page, QPointF(20, 20)));
    QVERIFY(steps.wait());
    const QList<PageAnnotation::Ptr> found = annotationsOf(page, typeOfKind(kind));
    QVERIFY(!found.isEmpty());
    const PageAnnotation::Ptr made = found.last();
    const QRectF rect = pageRectOf(made);
    if (dragged) {
        const QRectF expected = toPage(page, QRectF(from, to));
        // A pixel of the half-size view is two page units.
        QVERIFY2(nearlyEqual(rect, expected, 1.5), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y())
                                                                   .arg(rect.width()).arg(rect.height())));
    }
    QVERIFY2(pageArea.contains(rect), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y())
                                                     .arg(rect.right()).arg(rect.bottom())));

    // Selected again (as the select tool makes its item) and let go: the same rectangle.
    {
        TextAnnotGraphicsItem again(made, page->annotationLayerItem());
        again.updateAnnotation(true);
    }
    QVERIFY(nearlyEqual(pageRectOf(made), rect, 0.01));

    QStringList lines;
    QVERIFY(QTest::qWaitFor([&] { return (lines = linesIn(page, rect, text)).size() > 1; }, testwait::kStateTimeout));
    const QStringList words = text.split(QLatin1Char(' '));
    for (const QString& line : lines)
        for (const QString& word : line.split(QLatin1Char(' '), QString::SkipEmptyParts))
            QVERIFY2(words.contains(word), qPrintable(lines.join(QLatin1Char('|'))));
}

namespace {

// Sets the text box's family as the properties panel does and draws it again.
void setFamily(const PageAnnotation::Ptr& box, const QString& family)
{
    DocumentWorker::instance()->sync<void>([&] {
        QWriteLocker locker(box->lock());
        const auto text = box->createTextBoxAnnotation();
        text->loadFont();
        text->setFontFamily(family);
        text->appearance()->updateAppearanceStream();
    });
}

// Ink of the page image in the rectangle, as a bitmap of dark pixels.
QImage inkOf(annottest::OpenPage& page, const QRectF& pageRect)
{
    const QImage image = page.rerender();
    const QRect area = page.imageArea(pageRect);
    QImage ink(area.size(), QImage::Format_Mono);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            ink.setPixel(x, y, qGray(image.pixel(area.x() + x, area.y() + y)) < 128 ? 1 : 0);
    return ink;
}

int differing(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += a.pixelIndex(x, y) != b.pixelIndex(x, y) ? 1 : 0;
    return n;
}

} // namespace

// The page shows the family the box names: another family draws other glyphs, the saved file
// declares the sans face as sans, and opened again it is drawn as before saving.
void TestTextBoxLayout::ofdTextBoxIsDrawnInTheFontItNames()
{
    annottest::OpenPage page;
    QVERIFY(page.open(true, ++m_id));
    const QRectF rect(80, 700, 300, -60);
    const PageAnnotation::Ptr box = addTextAnnotation(page.document.get(), page.item, 2, rect.normalized(),
                                                      QStringLiteral("Hamburgefonstiv Rag"));
    QVERIFY(box);
    setFamily(box, QStringLiteral("DejaVu Sans"));
    const QImage sans = inkOf(page, rect);
    setFamily(box, QStringLiteral("DejaVu Serif"));
    const QImage serif = inkOf(page, rect);
    QVERIFY2(differing(sans, serif) > 200, qPrintable(QString::number(differing(sans, serif))));
    setFamily(box, QStringLiteral("DejaVu Sans"));
    QCOMPARE(differing(inkOf(page, rect), sans), 0);

    QByteArray bytes;
    DocumentWorker::instance()->sync<QByteArray>([&] { return enginetest::saved(page.document->pdfDocument().get()); },
                                                 [&](QByteArray value) { bytes = value; });
    QString fonts;
    const QMap<QString, QByteArray> files = enginetest::zipEntries(bytes);
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.value().contains("DejaVu"))
            fonts += QString::fromUtf8(it.value());
    QVERIFY2(fonts.contains(QStringLiteral("FamilyName=\"DejaVu Sans\"")), qPrintable(fonts));
    QVERIFY2(!fonts.contains(QStringLiteral("FamilyName=\"DejaVu Sans\" Serif=\"true\"")), qPrintable(fonts));
    annottest::OpenPage again;
    QVERIFY(again.open(QStringLiteral("box-saved.ofd"), ++m_id, bytes));
    const int changed = differing(inkOf(again, rect), sans);
    QVERIFY2(changed < 20, qPrintable(QString::number(changed)));
}

LEXVANE_VIEW_TEST_MAIN(TestTextBoxLayout)
#include "tst_xvfb_textboxlayout.moc"
