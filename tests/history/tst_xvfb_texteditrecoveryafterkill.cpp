// A program process adds a text box, opens it for editing in place (the annotation hidden on
// its page meanwhile), types into it, or changes its font as the properties panel does, and is
// killed with SIGKILL; the next start restores the box shown, with the text it had before the
// edit.
#include "HistoryTestSupport.h"
#include "KillRecoverySupport.h"

#include "../items/ShapeTestSupport.h"
#include "../tools/TextAnnotTestSupport.h"
#include "../window/WindowTestSupport.h"

#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"
#include "document/PageTransform.h"
#include "history/AnnotationCommands.h"
#include "items/TextAnnotGraphicsItem.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "window/MainWindow.h"

using namespace historytest;

namespace {

// The program plays two roles, told apart by the environment. The test process sets these
// variables only in the child's copy: the fixture to open, the path that goes to
// reportReadyAndWait() and, for the font row alone, the restyle switch. main() runs the child when
// the first is not empty.
const char* const kChildFixture = "LEXVANE_TEXT_EDIT_CHILD";
const char* const kChildExpected = "LEXVANE_TEXT_EDIT_EXPECTED";
const char* const kChildRestyle = "LEXVANE_TEXT_EDIT_RESTYLE";

QString contentsOf(const PageAnnotation::Ptr& annotation)
{
    // The contents are read under the annotation's own lock, the one that the font setter below
    // takes for writing.
    QReadLocker locker(annotation->lock());
    return annotation->createAnnotation()->contents();
}

// A step that sets the text's font size and draws it again, re-selecting the annotation as the
// properties panel's steps do.
ModifyAnnotationCommand* fontSizeCommand(DocumentDetail* document, const PageAnnotation::Ptr& box, float size,
                                         float old)
{
    // Called once per size, this yields the two opposite steps of the command, one setting the new
    // size and one the old. The box is captured by value, so the steps keep their own pointer
    // after this function has returned.
    const auto setter = [box](float value) {
        return [box, value] {
            QWriteLocker locker(box->lock());
            const auto text = box->createBaseTextAnnotation();
            // The order counts: the font is loaded before the size is set, and the appearance
            // stream is rebuilt last so that it is drawn with the new size.
            text->loadFont();
            text->setFontSize(value);
            text->appearance()->updateAppearanceStream();
        };
    };
    return new ModifyAnnotationCommand(document, setter(size), setter(old), box, nullptr, true);
}

// The child: the text box added and recorded, the document described, then the edit left open
// with typed text, or the font changed during the edit.
int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    OpenDocument open;
    // Each step that can fail passes a number of its own to notReady(), so that a failure can be
    // traced to its step.
    if (!open.open(QString::fromLocal8Bit(qgetenv(kChildFixture)), 11))
        return killtest::notReady(2, "the document to open");
    DocumentDetail* document = open.document.get();
    killtest::ChildView shown(document, QSize(1000, 800));
    DocumentGraphicsScene& scene = shown.scene;
    DocumentGraphicsView& view = shown.view;
    view.activateWindow();
    PageGraphicsItem* page = scene.pageItem(0);
    // Waiting for an active window matters because the edit is found through the scene's focus
    // item and typed into with key events.
    if (!QTest::qWaitForWindowActive(&view, testwait::kStateTimeout)
        || !QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout))
        return killtest::notReady(3, "the view to be active and its first page drawn");

    const PageAnnotation::Ptr box =
        texttest::addTextAnnotation(document, page, 2, QRectF(100, 400, 300, 200), QStringLiteral("abc"));
    // One journal block means that the addition of the box is recorded. The restyle branch counts
    // on this when it waits for a second block.
    if (!box || !QTest::qWaitFor([&] { return open.journalBlocks() == 1; }, testwait::kStateTimeout))
        return killtest::notReady(4, "the text box and the journal's block of it");
    // Taken before the edit opens, so it holds "abc" and nothing of the typing or the new size.
    // The restored document is compared with this list.
    const QStringList expected = describeDocument(document);

    document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(&view)));
    QWidget* viewport = view.viewport();
    // The centre of the box goes from page space to page item coordinates, and viewPoint() turns
    // that into a viewport pixel.
    const QPoint inside = shapetest::viewPoint(&view, page, page->pageContext()->mapRectFromPage(
                                                                   shapetest::pageRectOf(box)).center());
    shapetest::viewClick(viewport, inside);
    shapetest::viewDoubleClick(viewport, inside);
    auto* item = qgraphicsitem_cast<TextAnnotGraphicsItem*>(scene.focusItem());
    // The cast gives null when the focus is nowhere or on another kind of item. The box must also
    // be hidden by now, or the kill would not test whether it comes back shown.
    if (!item || !item->isEditing() || !texttest::isHidden(box))
        return killtest::notReady(5, "the text box's edit to open");
    if (!qEnvironmentVariableIsEmpty(kChildRestyle)) {
        // The size goes from 26 to 40 while the edit is still open. This branch reports ready
        // without typing anything.
        document->pushCommand(fontSizeCommand(document, box, 40, 26));
        if (!QTest::qWaitFor([&] { return open.journalBlocks() == 2; }, testwait::kStateTimeout) || !open.settle())
            return killtest::notReady(10, "the journal's block of the font size");
        return killtest::reportReadyAndWait(app, kChildExpected, expected, 9);
    }
    // End puts the cursor behind "abc", so the keys give "abcXYZ", the exact text awaited below.
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClicks(&view, QStringLiteral("XYZ"));
    // The keystrokes have reached the annotation, and whatever they would journal is written.
    if (!QTest::qWaitFor([&] { return contentsOf(box) == QStringLiteral("abcXYZ"); }, testwait::kStateTimeout))
        return killtest::notReady(6, "the typed text in the text box");
    if (!open.settle())
        return killtest::notReady(7, "the typed text to settle");
    // Checked again after typing, since the hidden state has to last until the kill for the
    // restored state to prove anything.
    if (!texttest::isHidden(box))
        return killtest::notReady(8, "the text box still hidden under its edit");
    return killtest::reportReadyAndWait(app, kChildExpected, expected, 9);
}

} // namespace

class TestTextEditRecoveryAfterKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void boxComesBackShown_data();
    void boxComesBackShown();

private:
    windowtest::WorkerThread m_worker;
};

void TestTextEditRecoveryAfterKill::boxComesBackShown_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("restyle");
    QTest::newRow("pdf, typed") << "pdf/minimal-document.pdf" << false;
    QTest::newRow("ofd, typed") << "ofd/helloworld.ofd" << false;
    QTest::newRow("pdf, font changed") << "pdf/minimal-document.pdf" << true;
}

void TestTextEditRecoveryAfterKill::boxComesBackShown()
{
    QFETCH(QString, fixture);
    QFETCH(bool, restyle);
    BackupRegistry* registry = BackupRegistry::instance();
    // Leftover backups would be restored as well and upset the wait for exactly one document.
    registry->removeAll();

    // An absolute path names the same file in both processes, whatever directory the child works
    // in.
    const QString expectedPath = QDir::current().absoluteFilePath("expected-text.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFixture, fixture);
    environment.insert(kChildExpected, expectedPath);
    // Inserted only when wanted, because the child tests whether the variable is empty and not
    // what it says.
    if (restyle)
        environment.insert(kChildRestyle, QStringLiteral("1"));
    QStringList expected;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &expected);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Makes sure the child described the box's text; without this, two lists that both lack it
    // would compare equal.
    QVERIFY(expected.join('\n').contains(QStringLiteral("|abc")));

    // Read first and compared after closing, so that a failure leaves no window asking to save.
    QStringList restoredLines;
    int hidden = 0;
    // The answerer and the pending startup check must both be in place before the window is built,
    // as the restore prompt belongs to its start.
    killtest::RestorePromptAnswerer answerer;
    registry->setStartupCheckPending(true);
    {
        MainWindow window(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return window.documentCount() == 1; }, testwait::kStateTimeout));
        answerer.stop();
        DocumentDetail* restored = window.documents().first();
        QVERIFY(restored->isAutoSaved());
        restoredLines = describeDocument(restored);
        // Hidden annotations are counted on the first page, where the child put its box. Even one
        // fails the test.
        for (const auto& annot : engineAnnots(restored, 0))
            hidden += texttest::isHidden(std::make_shared<PageAnnotation>(annot, restored->pdfDocument())) ? 1 : 0;

        // Closing a restored document asks about saving; "reject" answers that, and afterwards the
        // registry must have nothing left to recover.
        windowtest::BoxAnswerer discard({QStringLiteral("reject")});
        QVERIFY(window.closeAllDocuments());
    }
    QVERIFY(registry->recoverableDocuments().isEmpty());
    QCOMPARE(restoredLines, expected);
    QCOMPARE(hidden, 0);
}

int main(int argc, char** argv)
{
    // Decided before any Application exists, because runChild() creates its own and Qt allows one
    // per process.
    if (!qEnvironmentVariableIsEmpty(kChildFixture))
        return runChild(argc, argv);
    Application app(argc, argv);
    TestTextEditRecoveryAfterKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_texteditrecoveryafterkill.moc"
