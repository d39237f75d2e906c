// The text tool and the text item on real views over PDF and OFD pages: texts typed by keys
// and by the input method become typewriter and text-box annotations that survive saving;
// the default font; keep-tool, tool changes and closing commit the text being typed; a text
// box is edited in place after a double click and keeps its own style.
#include "../items/ShapeTestSupport.h"
#include "FakeDocPage.h"
#include "TextAnnotTestSupport.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"
#include "dialogs/CloseFileMessageBox.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "history/UndoStack.h"
#include "items/TextAnnotGraphicsItem.h"
#include "tools/AnnotationCreation.h"
#include "tools/SelectModeCursorHandler.h"
#include "tools/TextAnnotCreation.h"
#include "tools/TextAnnotCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "window/WindowContext.h"

#include <QInputMethodEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWriteLocker>
#include <QtTest>

using namespace viewtest;
using namespace shapetest;
using namespace texttest;

namespace {

TextAnnotCursorHandler* installTextTool(ViewFixture& f, int kind, bool keep = false)
{
    auto* tool = new TextAnnotCursorHandler(f.view.get(), kind);
    tool->setKeepTool(keep);
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    return tool;
}

void click(ViewFixture& f, PageGraphicsItem* page, const QPointF& at)
{
    viewClick(f.view->viewport(), viewPoint(f.view.get(), page, at));
}

// Typed as key presses or committed by the input method, as an input method for Chinese does.
void typeText(ViewFixture& f, const QString& text, bool inputMethod)
{
    if (!inputMethod) {
        QTest::keyClicks(f.view.get(), text);
        return;
    }
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(f.view.get(), &event);
}

QString contentsOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    return annotation->createAnnotation()->contents();
}

// The item's rectangle from its bottom-left to its top-right corner in page space.
QRectF pageRectOfItem(PageGraphicsItem* page, TextAnnotGraphicsItem* item)
{
    const QRectF r = page->mapRectFromItem(item->parentItem(), item->boundRect());
    const QSharedPointer<PageTransform> context = page->pageContext();
    return QRectF(context->mapPointFToPage(r.bottomLeft()), context->mapPointFToPage(r.topRight())).normalized();
}

void storeStyle(int type, const QJsonObject& style)
{
    AnnotationStyles::save(annotationDefaultSettingsPath(type), annotationTypeName(type), style);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page that records the display matrices asked of it.
class RecordingPage : public FakeDocPage {
public:
    QList<QVector<int>> asked;
    nsKestrum::PdfMatrix GetDisplayMatrix(int left, int top, int width, int height, int rotation) override
    {
        asked.append({left, top, width, height, rotation});
        return {1, 0, 0, -1, 0, 30};
    }
};

// Closes the document through the window, answering the save question with "save"; the
// number of questions asked, or -1 when the document stayed open.
int closeSaving(DocumentDetail* document)
{
    int prompts = 0;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&prompts] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* prompt = qobject_cast<CloseFileMessageBox*>(widget);
            if (prompt && prompt->isVisible()) {
                ++prompts;
                if (auto* accept = prompt->findChild<QPushButton*>(QStringLiteral("accept")))
                    accept->click();
            }
        }
    });
    answerer.start(20);
    WindowContext window(nullptr);
    const bool closed = window.confirmCloseDocument(document);
    answerer.stop();
    return closed ? prompts : -1;
}

} // namespace

class TestTextTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }
    void init()
    {
        storeStyle(AnnotationType::TypeWriter, QJsonObject());
        storeStyle(AnnotationType::TextBox, QJsonObject());
    }

    void typedTextBecomesOneAnnotation_data();
    void typedTextBecomesOneAnnotation();
    void newTextStartsWithTheDefaultFont_data();
    void newTextStartsWithTheDefaultFont();
    void typeWriterIsLaidOutInTheTypingArea();
    void emptyTextMakesNoAnnotation_data();
    void emptyTextMakesNoAnnotation();
    void keptToolCommitsEveryPendingText();
    void closingTheDocumentCommitsThePendingText();
    void doubleClickEditsInPlaceAndKeepsTheBoxStyle();
    void closingWhileEditingInPlaceSavesTheTextShown();
    void undoStepsOfSelectingAndEditing_data();
    void undoStepsOfSelectingAndEditing();
    void textEmptiedInPlaceIsRemoved_data();
    void textEmptiedInPlaceIsRemoved();

private:
    opentest::WorkerThread m_worker;
    int m_id = 500;
};

void TestTextTool::typedTextBecomesOneAnnotation_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("inputMethod");
    QTest::addColumn<QString>("text");
    const QString pdf = QStringLiteral("pdf/minimal-document.pdf"), ofd = QStringLiteral("ofd/helloworld.ofd");
    QTest::newRow("pdf typewriter keys") << pdf << 1 << false << QStringLiteral("abc");
    QTest::newRow("ofd text box keys") << ofd << 2 << false << QStringLiteral("abc");
    QTest::newRow("pdf text box chinese") << pdf << 2 << true << QStringLiteral("中文批注");
    QTest::newRow("ofd typewriter chinese") << ofd << 1 << true << QStringLiteral("中文批注");
}

// Click, type, click: one annotation with the text where the item was, one undo step, the
// select tool; saved and opened again it is still there.
void TestTextTool::typedTextBecomesOneAnnotation()
{
    QFETCH(QString, fixture);
    QFETCH(int, kind);
    QFETCH(bool, inputMethod);
    QFETCH(QString, text);
    const int type = typeOfKind(kind);
    ViewFixture f;
    QVERIFY(openShown(f, fixture, ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const int before = annotationsOf(page, type).size();
    CommandSteps steps(f.document.get());

    TextAnnotCursorHandler* tool = installTextTool(f, kind);
    QCOMPARE(tool->subKind(), kind);
    click(f, page, QPointF(150, 150));
    TextAnnotGraphicsItem* item = tool->pendingItem();
    QVERIFY(item);
    QCOMPARE(f.scene->focusItem(), item);
    QVERIFY(item->isEditing());
    typeText(f, text, inputMethod);
    QCOMPARE(item->toPlainText(), text);
    const QRectF expected = pageRectOfItem(page, item);
    // 100 display units; the display matrix maps whole points of the page's size.
    QVERIFY2(std::abs(expected.width() - 100) < 0.1, qPrintable(QString::number(expected.width())));

    click(f, page, QPointF(400, 400));
    QVERIFY(steps.wait());
    QCOMPARE(f.document->undoStack()->count(), 1);
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QList<PageAnnotation::Ptr> found = annotationsOf(page, type);
    QCOMPARE(found.size(), before + 1);
    QCOMPARE(contentsOf(found.last()), text);
    QVERIFY(nearlyEqual(pageRectOf(found.last()), expected, 0.01));
    // The new annotation is not selected, and the text item is gone.
    QVERIFY(page->annotationLayerItem()->annotationItems().isEmpty());
    for (QGraphicsItem* any : f.scene->items())
        QVERIFY(any->type() != TextAnnotGraphicsItem::Type);

    f.document->save(false);
    QVERIFY(!f.document->needsSave());
    ViewFixture again;
    QVERIFY(again.open(QStringLiteral("reopened-") + QFileInfo(fixture).fileName(), ++m_id,
                       fileBytes(f.document->filePath()), QSize(1000, 800)));
    found = annotationsOf(again.scene->pageItem(0), type);
    QCOMPARE(found.size(), before + 1);
    QCOMPARE(contentsOf(found.last()), text);
    QVERIFY(nearlyEqual(pageRectOf(found.last()), expected, 0.01));
}

void TestTextTool::newTextStartsWithTheDefaultFont_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QJsonObject>("stored");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("color");
    QTest::newRow("typewriter, nothing stored") << 1 << QJsonObject() << 26 << false << QColor(Qt::black);
    QTest::newRow("text box, stored font")
        << 2
        << QJsonObject{{QStringLiteral("FontSize"), 14.0},
                       {QStringLiteral("FontBold"), true},
                       {QStringLiteral("FontColor"), AnnotationStyles::colorValue(QColor(Qt::blue))}}
        << 14 << true << QColor(Qt::blue);
}

// The new text has the stored font (26 pixels of the default family without one), is 100
// units wide at the press point, and the annotation is made in that font when the tool changes.
void TestTextTool::newTextStartsWithTheDefaultFont()
{
    QFETCH(int, kind);
    QFETCH(QJsonObject, stored);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QColor, color);
    storeStyle(typeOfKind(kind), stored);
    ViewFixture f;
    QVERIFY(openShown(f, QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    TextAnnotCursorHandler* tool = installTextTool(f, kind);
    click(f, page, QPointF(120, 130));
    TextAnnotGraphicsItem* item = tool->pendingItem();
    QVERIFY(item);
    QCOMPARE(item->font().pixelSize(), pixelSize);
    QCOMPARE(item->font().bold(), bold);
    QCOMPARE(item->defaultTextColor(), color);
    if (stored.isEmpty())
        QCOMPARE(item->font().family(), QStringLiteral("Microsoft Sans Serif"));
    const QPointF press = page->mapFromScene(f.view->mapToScene(viewPoint(f.view.get(), page, QPointF(120, 130))));
    QCOMPARE(item->boundRect().topLeft(), press);
    QCOMPARE(item->boundRect().width(), 100.0);
    typeText(f, QStringLiteral("x"), false);

    // Another tool commits the text; the select tool does not take over.
    auto* select = new SelectModeCursorHandler(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(select));
    QVERIFY(steps.wait());
    QCOMPARE(f.document->cursorHandler().data(), select);
    const QList<PageAnnotation::Ptr> found = annotationsOf(page, typeOfKind(kind));
    QCOMPARE(found.size(), 1);
    QReadLocker locker(found.first()->lock());
    const auto text = found.first()->createBaseTextAnnotation();
    text->loadFont();
    QCOMPARE(text->fontSize(), float(pixelSize));
    QCOMPARE(BaseTextAnnotation::isBoldKind(text->boldItalic()), bold);
    QCOMPARE(toQColor(text->fontColor()).rgb(), color.rgb());
}

// A typewriter asks its page for the display matrix of the area (0, 0, 100, 30); a text box
// asks for none.
void TestTextTool::typeWriterIsLaidOutInTheTypingArea()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    for (int kind : {1, 2}) {
        const nsKestrum::PdfAutoPtr<RecordingPage> recording(new RecordingPage);
        const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> engine(recording.get());
        recording->AddRef();
        TextAnnotCreation::Request request;
        request.kind = kind;
        request.pageRect = QRectF(100, 500, 100, 40);
        request.text = QStringLiteral("typed");
        const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
            f.document.get(), page,
            [engine, request](AnnotationCreator& c) { return TextAnnotCreation::create(c, engine, request); });
        QVERIFY(created);
        QCOMPARE(created->type(), typeOfKind(kind));
        QCOMPARE(contentsOf(created), QStringLiteral("typed"));
        if (kind == 1)
            QCOMPARE(recording->asked, (QList<QVector<int>>{{0, 0, 100, 30, 0}}));
        else
            QVERIFY(recording->asked.isEmpty());
    }
}

void TestTextTool::emptyTextMakesNoAnnotation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byToolChange"); // else by a click away
    QTest::newRow("typewriter, nothing typed") << 1 << QString() << false;
    QTest::newRow("typewriter, only blanks") << 1 << QStringLiteral("  ") << false;
    QTest::newRow("typewriter, tool changed") << 1 << QString() << true;
    QTest::newRow("text box, nothing typed") << 2 << QString() << false;
    QTest::newRow("text box, tool changed") << 2 << QString() << true;
}

// A text left empty is dropped: no annotation on the page, no step in the history, no change
// to save.
void TestTextTool::emptyTextMakesNoAnnotation()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, byToolChange);
    ViewFixture f;
    QVERIFY(openShown(f, QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const int before = annotationsOf(page, typeOfKind(kind)).size();
    TextAnnotCursorHandler* tool = installTextTool(f, kind);
    click(f, page, QPointF(150, 150));
    QVERIFY(tool->pendingItem());
    if (!text.isEmpty())
        typeText(f, text, false);
    if (byToolChange)
        f.document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(f.view.get())));
    else
        click(f, page, QPointF(400, 400));

    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QCOMPARE(annotationsOf(page, typeOfKind(kind)).size(), before);
    QCOMPARE(f.document->undoStack()->count(), 0);
    QVERIFY(!f.document->isModified());
    QVERIFY(!f.document->needsSave());
    for (QGraphicsItem* any : f.scene->items())
        QVERIFY(any->type() != TextAnnotGraphicsItem::Type);
}

// With keep-tool on, the next click commits the text being typed and opens another; a press
// off the pages opens nothing; changing the tool commits the last one.
void TestTextTool::keptToolCommitsEveryPendingText()
{
    ViewFixture f;
    QVERIFY(openShown(f, QStringLiteral("ofd/helloworld.ofd"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    TextAnnotCursorHandler* tool = installTextTool(f, 2, true);
    click(f, page, QPointF(100, 100));
    QVERIFY(tool->pendingItem());
    typeText(f, QStringLiteral("one"), false);

    click(f, page, QPointF(100, 300));
    QVERIFY(steps.wait());
    TextAnnotGraphicsItem* second = tool->pendingItem();
    QVERIFY(second);
    QVERIFY(second->toPlainText().isEmpty());
    typeText(f, QStringLiteral("two"), false);
    QCOMPARE(annotationsOf(page, AnnotationType::TextBox).size(), 1);

    // Pressed beside the page, released on it: no new text, the pending one stays.
    const QPoint off = viewPoint(f.view.get(), page, QPointF(-60, 200));
    QVERIFY(!f.view->itemAt(off) || f.view->itemAt(off)->topLevelItem()->type() != PageGraphicsItem::Type);
    viewMouse(f.view->viewport(), QEvent::MouseButtonPress, off, Qt::LeftButton, Qt::LeftButton);
    viewMouse(f.view->viewport(), QEvent::MouseButtonRelease, viewPoint(f.view.get(), page, QPointF(300, 300)),
              Qt::LeftButton, Qt::NoButton);
    QCOMPARE(tool->pendingItem(), second);
    QCOMPARE(second->toPlainText(), QStringLiteral("two"));

    auto* typeWriter = installTextTool(f, 1);
    QVERIFY(steps.wait());
    QCOMPARE(f.document->cursorHandler().data(), typeWriter);
    QCOMPARE(f.document->undoStack()->count(), 2);
    QStringList texts;
    for (const PageAnnotation::Ptr& annotation : annotationsOf(page, AnnotationType::TextBox))
        texts << contentsOf(annotation);
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

// Closing asks to save a document whose only change is the text being typed, and the saved
// file holds it.
void TestTextTool::closingTheDocumentCommitsThePendingText()
{
    ViewFixture f;
    QVERIFY(openShown(f, QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    TextAnnotCursorHandler* tool = installTextTool(f, 1);
    click(f, page, QPointF(200, 200));
    QVERIFY(tool->pendingItem());
    typeText(f, QStringLiteral("最后一行"), true);
    QVERIFY(!f.document->needsSave());

    QCOMPARE(closeSaving(f.document.get()), 1);
    QVERIFY(!f.document->needsSave());

    ViewFixture again;
    QVERIFY(again.open(QStringLiteral("closed.pdf"), ++m_id, fileBytes(f.document->filePath()), QSize(1000, 800)));
    const QList<PageAnnotation::Ptr> found = annotationsOf(again.scene->pageItem(0), AnnotationType::TypeWriter);
    QCOMPARE(found.size(), 1);
    QCOMPARE(contentsOf(found.first()), QStringLiteral("最后一行"));
}

// A selected text box is edited in place after a double click (its annotation hidden
// meanwhile); every keystroke is written back without touching the box's own fill and
// opacity, and a click elsewhere shows the annotation again.
void TestTextTool::doubleClickEditsInPlaceAndKeepsTheBoxStyle()
{
    storeStyle(AnnotationType::TextBox,
               QJsonObject{{QStringLiteral("FillColor"), AnnotationStyles::colorValue(QColor(Qt::yellow))},
                           {QStringLiteral("Opacity"), 1.0},
                           {QStringLiteral("BorderWidth"), 2.0}});
    ViewFixture f;
    QVERIFY(openShown(f, QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    TextAnnotCursorHandler* tool = installTextTool(f, 2);
    click(f, page, QPointF(150, 150));
    QVERIFY(tool->pendingItem());
    typeText(f, QStringLiteral("abc"), false);
    click(f, page, QPointF(400, 500));
    QVERIFY(steps.wait());
    const PageAnnotation::Ptr box = annotationsOf(page, AnnotationType::TextBox).value(0);
    QVERIFY(box);

    // The user's own style, as the properties panel sets it.
    const auto boxAppearance = [box] {
        return box->createTextBoxAnnotation()->appearance()->asTextBoxAppearance();
    };
    DocumentWorker::instance()->sync<bool>([&] {
        QWriteLocker locker(box->lock());
        const auto appearance = boxAppearance();
        appearance->setFillColor(QColor(Qt::green));
        appearance->setOpacity(0.5f);
        return appearance->updateAppearanceStream();
    });

    const QPointF inside = page->pageContext()->mapRectFromPage(pageRectOf(box)).center();
    click(f, page, inside);
    const QList<QGraphicsItem*> items = page->annotationLayerItem()->annotationItems();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first()->type(), int(TextAnnotGraphicsItem::Type));
    auto* item = static_cast<TextAnnotGraphicsItem*>(items.first());
    QVERIFY(!item->isEditing());
    QCOMPARE(item->fillColor(), QColor(Qt::green));
    QCOMPARE(item->borderWidth(), 2);

    const QPoint at = viewPoint(f.view.get(), page, inside);
    QWidget* viewport = f.view->viewport();
    viewDoubleClick(viewport, at);
    QVERIFY(item->isEditing());
    QCOMPARE(f.scene->focusItem(), item);
    {
        QReadLocker locker(box->lock());
        QVERIFY(box->createAnnotation()->isHidden());
    }
    QTest::keyClick(f.view.get(), Qt::Key_End);
    typeText(f, QStringLiteral("X"), false);
    QTRY_COMPARE(contentsOf(box), QStringLiteral("abcX"));
    steps.sync();
    {
        QReadLocker locker(box->lock());
        QCOMPARE(boxAppearance()->fillColor(), QColor(Qt::green));
        QCOMPARE(boxAppearance()->opacity(), 0.5f);
    }

    // A click beside the page takes the focus away by the mouse: the edit becomes its step
    // and nothing stays picked.
    const int commands = f.document->undoStack()->count();
    click(f, page, QPointF(-60, 200));
    QVERIFY(steps.wait());
    QCOMPARE(f.document->undoStack()->count(), commands + 1);
    QVERIFY(!f.scene->focusItem());
    QVERIFY(page->annotationLayerItem()->annotationItems().isEmpty());
    {
        QReadLocker locker(box->lock());
        QVERIFY(!box->createAnnotation()->isHidden());
        QCOMPARE(boxAppearance()->fillColor(), QColor(Qt::green));
    }
    QCOMPARE(contentsOf(box), QStringLiteral("abcX"));
    // Its undo goes back to the text of the double click.
    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QCOMPARE(contentsOf(box), QStringLiteral("abc"));

    // Dropping the selection while editing shows the annotation again.
    click(f, page, inside);
    viewDoubleClick(viewport, at);
    const QList<QGraphicsItem*> picked = page->annotationLayerItem()->annotationItems();
    QCOMPARE(picked.size(), 1);
    QVERIFY(static_cast<TextAnnotGraphicsItem*>(picked.first())->isEditing());
    page->annotationLayerItem()->clearSelection(true);
    QReadLocker locker(box->lock());
    QVERIFY(!box->createAnnotation()->isHidden());
}

// The annotation is hidden on its page while its text is edited in place: closing with
// saving ends the edit first, so the file holds the new text, shown.
void TestTextTool::closingWhileEditingInPlaceSavesTheTextShown()
{
    ViewFixture f;
    QVERIFY(openShown(f, QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    installTextTool(f, 2);
    click(f, page, QPointF(150, 150));
    typeText(f, QStringLiteral("abc"), false);
    click(f, page, QPointF(400, 500));
    QVERIFY(steps.wait());
    const PageAnnotation::Ptr box = annotationsOf(page, AnnotationType::TextBox).value(0);
    QVERIFY(box);

    viewDoubleClick(f.view->viewport(),
                    viewPoint(f.view.get(), page, page->pageContext()->mapRectFromPage(pageRectOf(box)).center()));
    QTest::keyClick(f.view.get(), Qt::Key_End);
    typeText(f, QStringLiteral("Y"), false);
    QTRY_COMPARE(contentsOf(box), QStringLiteral("abcY"));
    steps.sync();

    QCOMPARE(closeSaving(f.document.get()), 1);
    ViewFixture again;
    QVERIFY(again.open(QStringLiteral("edited.pdf"), ++m_id, fileBytes(f.document->filePath()), QSize(1000, 800)));
    const PageAnnotation::Ptr saved = annotationsOf(again.scene->pageItem(0), AnnotationType::TextBox).value(0);
    QVERIFY(saved);
    QCOMPARE(contentsOf(saved), QStringLiteral("abcY"));
    QReadLocker locker(saved->lock());
    QVERIFY(!saved->createAnnotation()->isHidden());
}

void TestTextTool::undoStepsOfSelectingAndEditing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("leaveOnPage");
    QTest::addColumn<int>("steps");
    QTest::newRow("text box: click selects") << 2 << false << QString() << true << 0;
    QTest::newRow("typewriter: click selects") << 1 << false << QString() << true << 0;
    QTest::newRow("text box: typed, left on the page") << 2 << true << QStringLiteral("XYZ") << true << 1;
    QTest::newRow("typewriter: typed, left beside the page") << 1 << true << QStringLiteral("XYZ") << false << 1;
    QTest::newRow("text box: nothing typed, left beside the page") << 2 << true << QString() << false << 0;
    QTest::newRow("typewriter: nothing typed, left on the page") << 1 << true << QString() << true << 0;
}

// A 300 x 200 text selected by a click, or edited in place and left by a click on the page or
// beside it: selecting changes nothing, an edit is one step when it typed something and none
// otherwise, and the annotation is shown again.
void TestTextTool::undoStepsOfSelectingAndEditing()
{
    QFETCH(int, kind);
    QFETCH(bool, edit);
    QFETCH(QString, typed);
    QFETCH(bool, leaveOnPage);
    QFETCH(int, steps);
    ViewFixture f;
    QVERIFY(openShown(f, QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps commands(f.document.get());
    const PageAnnotation::Ptr text =
        addTextAnnotation(f.document.get(), page, kind, QRectF(100, 400, 300, 200), QStringLiteral("abc"));
    QVERIFY(text);
    QVERIFY(commands.wait());
    f.document->save(false);
    QVERIFY(!f.document->needsSave());
    const QRectF rect = pageRectOf(text);
    QVERIFY(nearlyEqual(rect, QRectF(100, 400, 300, 200), 0.01));
    f.document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(f.view.get())));
    const int before = f.document->undoStack()->count();
    // The page drawn after the save rebuilds its annotation items: let it land first.
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), testwait::kStateTimeout);

    const QPointF inside = page->pageContext()->mapRectFromPage(rect).center();
    click(f, page, inside);
    const auto textItem = [page]() -> TextAnnotGraphicsItem* {
        const QList<QGraphicsItem*> items = page->annotationLayerItem()->annotationItems();
        return items.size() == 1 && items.first()->type() == int(TextAnnotGraphicsItem::Type)
                   ? static_cast<TextAnnotGraphicsItem*>(items.first())
                   : nullptr;
    };
    QPointer<TextAnnotGraphicsItem> item = textItem();
    QVERIFY(item);
    const QRectF shown = item->boundRect();
    if (edit) {
        viewDoubleClick(f.view->viewport(), viewPoint(f.view.get(), page, inside));
        item = textItem();
        QVERIFY(item);
        QVERIFY(item->isEditing());
        QVERIFY(isHidden(text));
        QTest::keyClick(f.view.get(), Qt::Key_End);
        typeText(f, typed, false);
        QCOMPARE(item->toPlainText(), QStringLiteral("abc") + typed);
        QCOMPARE(f.document->undoStack()->count(), before);
        click(f, page, leaveOnPage ? QPointF(20, 20) : QPointF(-60, 200));
    } else {
        click(f, page, inside);
        item = textItem();
        QVERIFY(item);
        QCOMPARE(item->boundRect(), shown);
    }

    QCOMPARE(f.document->undoStack()->count(), before + steps);
    QCOMPARE(f.document->needsSave(), steps > 0);
    QVERIFY(commands.wait(steps));
    commands.sync();
    QVERIFY(!isHidden(text));
    QCOMPARE(contentsOf(text), QStringLiteral("abc") + typed);
    if (steps == 0) {
        QVERIFY(nearlyEqual(pageRectOf(text), rect, 0.01));
        return;
    }
    f.document->undoStack()->undo();
    QVERIFY(commands.wait());
    QCOMPARE(contentsOf(text), QStringLiteral("abc"));
    QVERIFY(nearlyEqual(pageRectOf(text), rect, 0.01));
    QVERIFY(!isHidden(text));
}

void TestTextTool::textEmptiedInPlaceIsRemoved_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fixture");
    QTest::newRow("typewriter, PDF") << 1 << QStringLiteral("pdf/minimal-document.pdf");
    QTest::newRow("text box, OFD") << 2 << QStringLiteral("ofd/helloworld.ofd");
}

// A committed text emptied in place (select all, delete) and left goes as a text never typed
// does, in one step that undo takes back with its text; the saved file holds none.
void TestTextTool::textEmptiedInPlaceIsRemoved()
{
    QFETCH(int, kind);
    QFETCH(QString, fixture);
    const int type = typeOfKind(kind);
    ViewFixture f;
    QVERIFY(openShown(f, fixture, ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps commands(f.document.get());
    const int others = annotationsOf(page, type).size();
    const PageAnnotation::Ptr text =
        addTextAnnotation(f.document.get(), page, kind, QRectF(100, 400, 300, 200), QStringLiteral("abc"));
    QVERIFY(text);
    QVERIFY(commands.wait());
    f.document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(f.view.get())));
    const int before = f.document->undoStack()->count();
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), testwait::kStateTimeout);

    const QPointF inside = page->pageContext()->mapRectFromPage(pageRectOf(text)).center();
    click(f, page, inside);
    viewDoubleClick(f.view->viewport(), viewPoint(f.view.get(), page, inside));
    QCOMPARE(f.scene->focusItem() ? f.scene->focusItem()->type() : 0, int(TextAnnotGraphicsItem::Type));
    QTest::keyClick(f.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    click(f, page, QPointF(20, 20));

    QCOMPARE(f.document->undoStack()->count(), before + 1);
    QVERIFY(f.document->needsSave());
    QTRY_COMPARE(annotationsOf(page, type).size(), others);
    f.document->undoStack()->undo();
    QTRY_COMPARE(annotationsOf(page, type).size(), others + 1);
    QTRY_COMPARE(contentsOf(text), QStringLiteral("abc"));
    QVERIFY(!isHidden(text));
    f.document->undoStack()->redo();
    QTRY_COMPARE(annotationsOf(page, type).size(), others);

    QCOMPARE(closeSaving(f.document.get()), 1);
    ViewFixture again;
    QVERIFY(again.open(QFileInfo(fixture).fileName(), ++m_id, fileBytes(f.document->filePath()), QSize(1000, 800)));
    QCOMPARE(annotationsOf(again.scene->pageItem(0), type).size(), others);
}

LEXVANE_VIEW_TEST_MAIN(TestTextTool)
#include "tst_xvfb_texttool.moc"
