// Markup made from selected text as it is drawn: quads as tall as the characters, a highlight
// that leaves the text under it dark (on the page, in the saved PDF as another reader draws it,
// in a saved OFD opened again), strike-out through the middle of the lowercase letters,
// underline and squiggly below the baseline.
#include "../annotation/AnnotationViewSupport.h"
#include "../engine/OfdTestSupport.h"

#include "annotation/AnnotationHitTester.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/PdfConversions.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/PageContextMenus.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <algorithm>

using namespace annottest;
using namespace nsKestrum;

namespace {

constexpr double kSize = 24;    // points
constexpr double kLeading = 28; // points between baselines, tighter than the font's box

// Two lines of lowercase x in 24-point Helvetica, baselines at 700 and 672.
QByteArray twoLinesPdf()
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (xxxxxxxx) Tj 0 -28 Td (xxxxxxxx) Tj ET\n";
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >>",
                           "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The same lines on an OFD page (8.47 mm = 24 pt, baselines 9.88 mm = 28 pt apart).
QByteArray twoLinesOfd()
{
    return enginetest::zipArchive(enginetest::ofdFiles(
        "<ofd:TextObject ID=\"10\" Boundary=\"25.4 40.1 120 30\" Font=\"2\" Size=\"8.4667\">"
        "<ofd:TextCode X=\"0\" Y=\"10\" DeltaX=\"g 7 4.2\">xxxxxxxx</ofd:TextCode>"
        "<ofd:TextCode X=\"0\" Y=\"19.88\" DeltaX=\"g 7 4.2\">xxxxxxxx</ofd:TextCode></ofd:TextObject>"));
}

bool isInk(QRgb p)
{
    return qGray(p) < 100;
}

// Rows of the area holding at least a few pixels that pass.
template <class Pass>
QVector<int> rowsWith(const QImage& image, const QRect& area, Pass pass)
{
    QVector<int> rows;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int n = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            n += pass(image.pixel(x, y)) ? 1 : 0;
        if (n >= 3)
            rows << y;
    }
    return rows;
}

// Strongly coloured: the markup's own colour, not the black text or the white page.
bool isColoured(QRgb p)
{
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 90;
}

bool isYellow(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 120;
}

// Solid ink pixels of before (their edges left out) that are no longer dark in after.
int inkLost(const QImage& before, const QImage& after, const QRect& area)
{
    int lost = 0;
    const QRect r = area.intersected(before.rect()).intersected(after.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            lost += qGray(before.pixel(x, y)) < 50 && qGray(after.pixel(x, y)) > 125 ? 1 : 0;
    return lost;
}

struct MarkupPage : OpenPage {
    // Selects the first line and marks it up as the select tool's menu does; the annotation,
    // or null.
    PageAnnotation::Ptr markFirstLine(QObject* context, int type)
    {
        document->setView(view.get());
        auto* tool = qobject_cast<SelectModeCursorHandler*>(document->cursorHandler().data());
        const PdfAutoPtr<IPDFTextSelector> selector = item->pdfTextSelector(true);
        if (!tool || !selector || selector->GetCharCount() < 16)
            return nullptr;
        const auto centre = [&](int i) { return item->pageContext()->mapPointFromPage(toQRectF(selector->GetCharBox(i)).center()); };
        std::shared_ptr<MultiPageTextSelection> selection = tool->textSelection();
        if (selection->begin(item, centre(0)) != 1)
            return nullptr;
        selection->extendTo(view->mapFromScene(item->mapToScene(centre(7))));
        selection->finishSelecting();
        // The colour swatches that follow are closed unused.
        bool closed = false;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, context, [this, &closed] {
            if (auto* menu = view->window()->findChild<TextMarkupAnnotationColorMenu*>()) {
                QEvent change(QEvent::ActivationChange);
                QApplication::sendEvent(menu, &change);
                QApplication::sendEvent(menu, &change);
                closed = true;
            }
        });
        closer.start();
        tool->annotateSelectedText(type, QPoint(300, 300));
        const auto all = [this] { return AnnotationHitTester(item).findAll([](const PageAnnotation::Ptr&) { return true; }); };
        if (!QTest::qWaitFor([&] { return closed && all().size() == 1; }, testwait::kStateTimeout))
            return nullptr;
        return all().first();
    }
};

QVector<QPointF> quadsOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createTextMarkupAnnotation(false);
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asTextMarkupAppearance()->points() : QVector<QPointF>();
}

QImage mutoolDraw(const QByteArray& pdf, const QString& name)
{
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    const QString pdfPath = QDir::temp().filePath(name + QStringLiteral(".pdf"));
    const QString png = QDir::temp().filePath(name + QStringLiteral(".png"));
    QFile file(pdfPath);
    if (mutool.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return QImage();
    file.close();
    QProcess process;
    process.start(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("72"),
                           QStringLiteral("-o"), png, pdfPath, QStringLiteral("1")});
    if (!process.waitForFinished(testwait::kStateTimeout) || process.exitCode() != 0)
        return QImage();
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestMarkupDrawing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void linesSitWhereReadersExpect_data();
    void linesSitWhereReadersExpect();
    void highlightLeavesTheTextDark_data();
    void highlightLeavesTheTextDark();

private:
    opentest::WorkerThread m_worker;
    int m_id = 7100;
};

void TestMarkupDrawing::linesSitWhereReadersExpect_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("strike-out") << int(TextMarkupStrikeout);
    QTest::newRow("underline") << int(TextMarkupUnderline);
    QTest::newRow("squiggly") << int(TextMarkupSquiggly);
}

// The quad spans the characters' box, not the line pitch; the line's coloured rows lie in the
// middle of the x band for a strike-out, below the baseline for the others.
void TestMarkupDrawing::linesSitWhereReadersExpect()
{
    QFETCH(int, type);
    MarkupPage page;
    QVERIFY(page.open(QStringLiteral("lines-%1.pdf").arg(++m_id), m_id, twoLinesPdf()));
    const QImage before = page.rerender();
    const QRect line = page.imageArea(QRectF(60, 730, 200, -45));
    const QVector<int> ink = rowsWith(before, line, isInk);
    QVERIFY(!ink.isEmpty());
    const int top = ink.first(), bottom = ink.last(); // the x band: baseline at its bottom

    const PageAnnotation::Ptr markup = page.markFirstLine(this, type);
    QVERIFY(markup);
    const QVector<QPointF> quads = quadsOf(markup);
    QCOMPARE(quads.size(), 4);
    const double height = quads[0].y() - quads[2].y();
    QVERIFY2(height > 0.8 * kSize && height < kLeading, qPrintable(QString::number(height)));
    QVERIFY(quads[2].y() < 700 && quads[0].y() > 700 + 0.5 * kSize);

    QVector<int> marked;
    QVERIFY(QTest::qWaitFor([&] { return !(marked = rowsWith(page.rerender(), line, isColoured)).isEmpty(); },
                            testwait::kStateTimeout));
    const double middle = (marked.first() + marked.last()) / 2.0;
    const double band = bottom - top;
    const double scale = page.item->imageScale();
    if (type == TextMarkupStrikeout) {
        QVERIFY2(middle > top + 0.25 * band && middle < bottom - 0.25 * band,
                 qPrintable(QStringLiteral("%1 in %2..%3").arg(middle).arg(top).arg(bottom)));
    } else {
        QVERIFY2(middle > bottom && middle < bottom + 0.3 * kSize * scale,
                 qPrintable(QStringLiteral("%1 below %2").arg(middle).arg(bottom)));
    }
}

void TestMarkupDrawing::highlightLeavesTheTextDark_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

// Ink under the highlight stays dark while the gaps turn yellow: on the page, and after saving
// (the PDF as another reader draws it, the OFD as the program draws it opened again).
void TestMarkupDrawing::highlightLeavesTheTextDark()
{
    QFETCH(bool, ofd);
    MarkupPage page;
    QVERIFY(page.open(QStringLiteral("lines-%1.%2").arg(++m_id).arg(ofd ? "ofd" : "pdf"), m_id,
                      ofd ? twoLinesOfd() : twoLinesPdf()));
    const QImage before = page.rerender();
    const QRect line = page.imageArea(QRectF(60, 730, 200, -45));
    QVERIFY(enginetest::inkPixels(before, line) > 200);
    QVERIFY(page.markFirstLine(this, TextMarkupHighlight));
    QImage after;
    QVERIFY(QTest::qWaitFor([&] { return rowsWith(after = page.rerender(), line, isYellow).size() > 5; },
                            testwait::kStateTimeout));
    QCOMPARE(inkLost(before, after, line), 0);

    QByteArray bytes;
    DocumentWorker::instance()->sync<QByteArray>([&] { return enginetest::saved(page.document->pdfDocument().get()); },
                                                 [&](QByteArray value) { bytes = value; });
    QVERIFY(!bytes.isEmpty());
    if (!ofd) {
        if (QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty())
            QSKIP("mutool is not installed");
        const QImage plain = mutoolDraw(twoLinesPdf(), QStringLiteral("text-alone"));
        const QImage other = mutoolDraw(bytes, QStringLiteral("highlight-over-text"));
        QVERIFY(!plain.isNull() && !other.isNull());
        const QRect area = QRectF(60, 842 - 730, 200, 45).toAlignedRect();
        QVERIFY(rowsWith(other, area, isYellow).size() > 5);
        QVERIFY(rowsWith(plain, area, isInk).size() > 5);
        QCOMPARE(inkLost(plain, other, area), 0);
        return;
    }
    MarkupPage again;
    QVERIFY(again.open(QStringLiteral("lines-saved-%1.ofd").arg(++m_id), m_id, bytes));
    const QImage reopened = again.rerender();
    QVERIFY(rowsWith(reopened, line, isYellow).size() > 5);
    QCOMPARE(inkLost(before, reopened, line), 0);
}

LEXVANE_VIEW_TEST_MAIN(TestMarkupDrawing)
#include "tst_xvfb_markupdrawing.moc"
