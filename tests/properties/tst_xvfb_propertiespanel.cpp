// The properties panel in a document's area on the screen: the view's selection fills it, a
// change made in it comes back through the view as the annotation's new value, and undo
// brings the old one back. Each state is grabbed into shots/ of the test's folder.
#include "../window/WindowTestSupport.h"

#include "annotation/InkAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/PageAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "history/UndoStack.h"
#include "properties/PropertiesPanel.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentMainView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/ColorComboBox.h"
#include "window/DocumentArea.h"
#include "window/WindowContext.h"

#include <QDoubleSpinBox>
#include <QListWidget>
#include <QReadLocker>
#include <QVBoxLayout>
#include <QWriteLocker>
#include <QtTest>

using namespace windowtest;
using nsKestrum::PdfAutoPtr;

namespace {

// Adds an engine annotation of the subtype on page 0 and gives it something to draw.
PageAnnotation::Ptr addAnnotation(DocumentDetail* document, int subtype, PageGraphicsItem* page)
{
    // Stays null when the page, its annotation list or the new entry can't be had; the caller
    // checks for that.
    PageAnnotation::Ptr result;
    // The engine is used on the worker, and the call must have finished before the code below
    // reads result, because the lambda fills this function's locals by reference.
    DocumentWorker::instance()->sync<void>([&] {
        const auto engine = document->page(0);
        const PdfAutoPtr<nsKestrum::IPDFPageAnnots> annots(engine ? engine->GetAnnots() : nullptr);
        const PdfAutoPtr<nsKestrum::IPDFPageAnnotIterator> it(annots ? annots->AddAnnot(subtype) : nullptr);
        if (!it)
            return;
        result = std::make_shared<PageAnnotation>(PdfAutoPtr<nsKestrum::IPDFPageAnnot>(it->Current()),
                                                  document->pdfDocument());
        // Held for writing while the appearance is filled in; the test takes the same lock for
        // reading when it looks at the opacity.
        QWriteLocker locker(result->lock());
        const auto typed = result->createAnnotation();
        typed->loadDefault();
        const auto ap = typed->appearance();
        if (!ap)
            return;
        // The first cast that yields an appearance decides the geometry, and a kind that matches
        // none of them falls through to the text branch at the end.
        if (auto markup = ap->asTextMarkupAppearance()) {
            markup->setPoints({{80, 760}, {300, 760}, {80, 740}, {300, 740}});
            // The negative height makes the rectangle run from y 760 down to 740, and 80 + 220 =
            // 300 gives the right edge, so it covers the same area as the four points.
            markup->setBoundingRect(QRectF(80, 760, 220, -20));
        } else if (auto region = ap->asRegionAppearance()) {
            region->setBoundingRect(QRectF(100, 700, 200, -120));
        } else if (auto line = ap->asLineAppearance()) {
            line->setLine(QLineF(100, 520, 350, 440));
        } else if (auto polygon = ap->asPolygonAppearance()) {
            polygon->setPolygon(QPolygonF({{120, 400}, {300, 380}, {260, 260}, {140, 280}}));
        } else if (auto ink = ap->asInkAppearance()) {
            ink->setInkList({{{350, 700}, {400, 650}, {450, 700}, {500, 640}}});
        } else {
            typed->setContents(QStringLiteral("属性面板 Properties"));
            ap->setBoundingRect(QRectF(100, 300, 260, -60));
        }
        // These come after the branches so that the fitted rectangle and the appearance stream are
        // made from the geometry just set.
        ap->fitRect();
        ap->updateAppearanceStream();
    });
    if (result)
        result->setPageItem(page);
    return result;
}

} // namespace

// One window and one worker serve all rows, while each row opens its own copy of a fixture, edits
// one annotation and closes the document again. A row therefore must not leave a document open for
// the next.
class XvfbPropertiesPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void changeAndUndoThroughTheView_data();
    void changeAndUndoThroughTheView();

private:
    bool settle(DocumentDetail* document);
    void shoot(const QString& name);

    WorkerThread m_worker;
    std::unique_ptr<WindowContext> m_window;
    // Owned by the window as its child widget, so it is not to be used once m_window is reset.
    DocumentStackedWidget* m_area = nullptr;
    // Numbers the copied fixtures so that rows using the same file get different names, such as
    // "1-minimal-document.pdf" and "2-minimal-document.pdf".
    int m_copies = 0;
};

void XvfbPropertiesPanelTest::initTestCase()
{
    m_worker.start();
    Application::applyStyleSheet(QStringLiteral(LEXVANE_PROGRAM_DIR "/Assets/QSS"));
    m_window = std::make_unique<WindowContext>(nullptr);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new DocumentStackedWidget(m_window.get());
    layout->addWidget(m_area);
    m_window->resize(1300, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), testwait::kStateTimeout));
    // Saving an image does not create its folder, so it has to exist before the first grab.
    QDir().mkpath(QStringLiteral("shots"));
}

void XvfbPropertiesPanelTest::cleanupTestCase()
{
    // Takes things down in the reverse order of the setup: documents, then the window, and the
    // worker last.
    m_window->closeAllDocuments();
    m_window.reset();
    m_worker.stop();
}

// Waits until the document's queued work and the first page's image are done, and returns false on
// a timeout or when there is no page item. It runs after every step that changes the document,
// before the panel is read or grabbed.
bool XvfbPropertiesPanelTest::settle(DocumentDetail* document)
{
    // Each round queues an empty job and waits for its completion callback. Work that a callback
    // queues during one round is thus ahead of the next round's job, which a single round would
    // miss.
    for (int i = 0; i < 3; ++i) {
        // Shared with the callback, which may still run after a timeout has made this function
        // return.
        auto done = std::make_shared<bool>(false);
        document->async<void>([] {}, [done] { *done = true; });
        if (!QTest::qWaitFor([done] { return *done; }, testwait::kStateTimeout))
            return false;
    }
    // Painted as it is now, the page asks for its image if it has not; it comes back from the
    // worker.
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    PageGraphicsItem* page = scene ? scene->pageItem(0) : nullptr;
    // repaint paints at once, so a needed image is already requested when the wait starts;
    // otherwise the pending scale could read 0.0 before anything was asked for.
    m_window->repaint();
    return page && QTest::qWaitFor([page] { return page->pendingScale() == 0.0; }, testwait::kStateTimeout);
}

void XvfbPropertiesPanelTest::shoot(const QString& name)
{
    m_window->grab().save(QStringLiteral("shots/%1.png").arg(name));
}

void XvfbPropertiesPanelTest::changeAndUndoThroughTheView_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QString>("change");
    // Nine rows for each fixture, with the suffix in front to keep the names apart, as in "pdf
    // line end" and "ofd line end". The number is the subtype passed to AddAnnot, and the last
    // column selects the control to change.
    for (const char* fixture : {"pdf/minimal-document.pdf", "ofd/helloworld.ofd"}) {
        const QString suffix = QFileInfo(fixture).suffix();
        QTest::newRow(qPrintable(suffix + " highlight colour")) << fixture << 13 << "colour";
        QTest::newRow(qPrintable(suffix + " rectangle cloud")) << fixture << 8 << "border";
        QTest::newRow(qPrintable(suffix + " rectangle thickness")) << fixture << 8 << "thickness";
        QTest::newRow(qPrintable(suffix + " line end")) << fixture << 6 << "line end";
        QTest::newRow(qPrintable(suffix + " polygon fill")) << fixture << 10 << "fill";
        QTest::newRow(qPrintable(suffix + " ink thickness")) << fixture << 20 << "thickness";
        QTest::newRow(qPrintable(suffix + " oval opacity")) << fixture << 9 << "opacity";
        QTest::newRow(qPrintable(suffix + " text box size")) << fixture << 3 << "font size";
        QTest::newRow(qPrintable(suffix + " typewriter bold")) << fixture << 5 << "font style";
    }
}

void XvfbPropertiesPanelTest::changeAndUndoThroughTheView()
{
    QFETCH(QString, fixture);
    QFETCH(int, subtype);
    QFETCH(QString, change);
    const QList<DocumentDetail*> opened = openAndWait(
        m_window.get(), {copyFixture(qPrintable(fixture), QStringLiteral("%1-%2").arg(++m_copies).arg(QFileInfo(fixture).fileName()))});
    QCOMPARE(opened.size(), 1);
    DocumentDetail* document = opened.first();
    DocumentItemWidget* page = m_area->itemWidget(document);
    QVERIFY(page);
    DocumentGraphicsView* view = page->mainView()->documentView();
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    QVERIFY(scene && scene->pageItem(0));
    PageGraphicsItem* pageItem = scene->pageItem(0);
    const auto annotation = addAnnotation(document, subtype, pageItem);
    QVERIFY(annotation);
    // The annotation was put straight into the engine, past the undo stack, so the page item has
    // to fetch again to learn of it. This is also why the stack holds just one step after the edit
    // below.
    pageItem->refetch();

    PropertiesPanel* panel = page->propertiesPanel();
    QVERIFY(panel->isHidden());
    // Stands in for the view's own request to open the panel; selecting the annotation afterwards
    // fills the sections.
    emit view->openPropertiesPanel(annotation);
    pageItem->selectAnnotation(annotation);
    QVERIFY(panel->isVisible());
    QVERIFY(panel->sectionList()->count() > 0);
    QVERIFY(settle(document));
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    shoot(name + "-1-selected");

    // The row that shows the changed value, read from the rebuilt panel.
    std::function<QString()> shown;
    // Each branch makes one edit through a panel control and keeps a function that reads the value
    // back. That function looks the control up anew on each call, because a rebuild destroys the
    // widgets and a stored pointer would dangle.
    if (change == "colour") {
        panel->findChild<ColorComboBox*>()->setCurrentColor(QColor(255, 0, 0));
        shown = [panel] { return panel->findChild<ColorComboBox*>()->currentColor().name(); };
    } else if (change == "border") {
        panel->findChild<BorderStyleComboBox*>()->setCurrentIndex(BorderStyleComboBox::Cloud);
        shown = [panel] { return QString::number(panel->findChild<BorderStyleComboBox*>()->currentIndex()); };
    } else if (change == "thickness") {
        panel->findChild<QDoubleSpinBox*>()->setValue(5.0);
        shown = [panel] { return QString::number(panel->findChild<QDoubleSpinBox*>()->value()); };
    } else if (change == "line end") {
        // The line has a box for each end; index 1 takes the second one found in the panel.
        panel->findChildren<LineEndPointStyleComboBox*>().at(1)->setCurrentIndex(LineEndPointStyle::Arrow);
        shown = [panel] { return QString::number(panel->findChildren<LineEndPointStyleComboBox*>().at(1)->currentIndex()); };
    } else if (change == "fill") {
        panel->findChildren<ColorComboBox*>().at(0)->setCurrentColor(QColor(0, 160, 0));
        shown = [panel] { return panel->findChildren<ColorComboBox*>().at(0)->currentColor().name(); };
    } else if (change == "font size") {
        panel->findChild<FontSizeComboBox*>()->setCurrentText(QStringLiteral("28"));
        shown = [panel] { return panel->findChild<FontSizeComboBox*>()->currentText(); };
    } else if (change == "font style") {
        panel->findChild<FontStyleComboBox*>()->setCurrentIndex(1);
        shown = [panel] { return QString::number(panel->findChild<FontStyleComboBox*>()->currentIndex()); };
    } else if (change == "opacity") {
        panel->findChild<QSlider*>()->setValue(30);
        shown = [panel] { return QString::number(panel->findChild<QSlider*>()->value()); };
    }
    // QPointer turns null when its widget is destroyed, which is how the rebuild is detected. It
    // has to be taken before settle runs the event loop, or it would point at the new section.
    const QPointer<QWidget> firstSection = panel->sectionList()->itemWidget(panel->sectionList()->item(0));
    QVERIFY(settle(document));
    // One edit in the panel must make exactly one undo step, so that the single undo below takes
    // it back completely.
    QCOMPARE(document->undoStack()->count(), 1);
    // Every change but opacity comes back through the view's selection: the panel is rebuilt.
    QCOMPARE(firstSection.isNull(), change != "opacity");
    const QString changed = shown();
    shoot(name + "-2-changed");

    document->undo();
    QVERIFY(settle(document));
    // With opacity the sections are kept, so the slider says nothing about the undo; the value is
    // read from the annotation, where it must be back at 1.0.
    if (change != "opacity") {
        QVERIFY(shown() != changed);
    } else {
        QReadLocker locker(annotation->lock());
        QCOMPARE(annotation->createAnnotation()->appearance()->opacity(), 1.0f);
    }
    shoot(name + "-3-undone");
    document->redo();
    QVERIFY(settle(document));
    if (change != "opacity")
        QCOMPARE(shown(), changed);

    // Must exist before the documents are closed, since the edited document brings up a question
    // that would otherwise wait for a user.
    BoxAnswerer answerer({QStringLiteral("reject")}); // close without saving
    m_window->closeAllDocuments();
    // Runs the event loop for a moment while the answerer is still alive, before the next row
    // opens its document.
    QTest::qWait(50);
}

// Written out instead of using QTEST_MAIN because the test needs the program's own Application
// object, which must exist before any widget is made.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    XvfbPropertiesPanelTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xvfb_propertiespanel.moc"
