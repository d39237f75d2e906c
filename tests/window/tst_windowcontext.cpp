/*
 * Drives a real main window through its document life cycle with Qt Test: opening, activating,
 * prompting, saving, closing, extracting pages and showing the bodies of an OFD package. The tests
 * share one window and one worker thread and run in the order the slots are declared. The first
 * group leaves two documents open from test to test until closingAllDocuments empties the window;
 * the tests after it open what they need and close it again. Signal spies record what the window
 * reports, and scripted answerers reply to its boxes and keep their texts for checking. Outcomes
 * that arrive through the event loop are polled for, while those due on return are compared at
 * once.
 */
#include "WindowTestSupport.h"
#include "../engine/OfdTestSupport.h"
#include "PdfBytes.h"
#include "ZipBytes.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationCreator.h"
#include "annotation/AnnotationHitTester.h"
#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "app/Startup.h"
#include "document/DocumentDetail.h"
#include "document/DocumentNames.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "history/AnnotationCommands.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "ofd/OFDDocBodyState.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "widgets/AnnotationNoteBinding.h"
#include "widgets/PopupAnnotationWidget.h"
#include "window/DocumentTabs.h"
#include "window/MainWindow.h"
#include "../widgets/WidgetTestSupport.h"

#include <kestrum/docbody.h>

#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QReadLocker>
#include <QSignalSpy>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

using namespace windowtest;

namespace {

// Looks the state up by the path of the body the document shows. A missing state gives -1, so a
// comparison with an expected state fails plainly instead of dereferencing null.
int bodyState(DocumentDetail* document)
{
    const QSharedPointer<OFDDocBodyState> state =
        OFDDocBodyStateManager::instance()->docBodyState(document->currentDocBodyPath());
    return state ? int(state->state()) : -1;
}

// Compares paths as plain strings, so a caller has to ask with the same spelling it opened the
// file with.
bool historyHas(const QString& path)
{
    for (const FileHistoryItem& item : FileHistoryRecorder::instance()->records()) {
        if (item.path == path)
            return true;
    }
    return false;
}

// Gives null while the scene is of another type or has no item for page 0. The pages of a document
// may come after its tab, so a test can poll this until it is non-null.
PageGraphicsItem* firstPage(DocumentDetail* document)
{
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    return scene ? scene->pageItem(0) : nullptr;
}

// Collects the highlights of page 0 by running the hit tester with a type filter. An absent page
// gives an empty list, so a non-empty result also proves that firstPage found a page.
QList<PageAnnotation::Ptr> highlightsOf(DocumentDetail* document)
{
    PageGraphicsItem* page = firstPage(document);
    if (!page)
        return {};
    return AnnotationHitTester(page).findAll(
        [](const PageAnnotation::Ptr& annotation) { return annotation->type() == AnnotationType::Highlight; });
}

// A null typed annotation reads as an empty string, the same as an annotation without text, so the
// tests compare with a non-empty text.
QString contentsOf(const PageAnnotation::Ptr& annotation)
{
    // The locker is declared before the typed annotation and is therefore destroyed after it: the
    // object is created, read and released all under the read lock.
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createAnnotation();
    return typed ? typed->contents() : QString();
}

// Opens the note window of the first page's highlight through the select tool.
PopupAnnotationWidget* openNote(DocumentDetail* document, PageAnnotation::Ptr* annotation)
{
    // Null means that the tool is another one, that the page has no highlight, or that the popup
    // did not come up alone. The annotation is handed out through the pointer as soon as a
    // highlight is found, even when the note then fails to open.
    auto* tool = qobject_cast<SelectModeCursorHandler*>(document->cursorHandler().data());
    const QList<PageAnnotation::Ptr> highlights = highlightsOf(document);
    if (!tool || highlights.isEmpty())
        return nullptr;
    *annotation = highlights.first();
    // The page can be dereferenced here because the highlight list above was not empty, which
    // needs a page. The tool gets that page's annotation layer before it is told to open the note.
    tool->setLayerItem(firstPage(document)->annotationLayerItem());
    tool->openPopupNotes({*annotation});
    const QList<QGraphicsProxyWidget*> popups = tool->popups();
    // Exactly one popup is accepted. With a second note already open, the first entry could belong
    // to another annotation.
    return popups.size() == 1 ? qobject_cast<PopupAnnotationWidget*>(popups.first()->widget()) : nullptr;
}

// The annotations of the first page of the package's body named name, as the engine reads them.
int bodyAnnotationCount(DocumentDetail* document, const QString& name)
{
    // Stays -1 when a link of the chain below is missing, which tells an unreachable body or page
    // from a page with 0 annotations.
    int count = -1;
    // The lambda writes to a local variable by reference and the result is read right after the
    // call, so this has to be the waiting form of the worker call.
    DocumentWorker::instance()->sync<void>([&] {
        using namespace nsKestrum;
        // Each step is taken only if the one before it gave an object. The holders are destroyed
        // in reverse order, so the annotations go before their page, the page before the page
        // list, and the body last.
        const PdfAutoPtr<IOFDDocBody> body = DocumentNames::bodyNamed(document->pdfDocument().get(), name);
        const PdfAutoPtr<IPDFDocument> engine(body ? body->GetDocument() : nullptr);
        const PdfAutoPtr<IPDFDocPages> pages(engine ? engine->GetPages() : nullptr);
        const PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(0) : nullptr);
        const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
        if (annots)
            count = annots->GetCount();
    });
    return count;
}

using Command = void (WindowContext::*)();

// Every routed command and every command that needs no document but does nothing visible.
const QVector<QPair<const char*, Command>>& routedCommands()
{
    using W = WindowContext;
    // The table is static because test rows refer to it by index and take their names from it. A
    // command added here gets its own row in commandsWithoutDocument without further code.
    static const QVector<QPair<const char*, Command>> commands = {
        {"undo", &W::undo},
        {"redo", &W::redo},
        {"save", &W::save},
        {"saveAs", &W::saveAs},
        {"showPrintDialog", &W::showPrintDialog},
        {"requestAddBookmark", &W::requestAddBookmark},
        {"requestRenameBookmark", &W::requestRenameBookmark},
        {"copy", &W::copy},
        {"cut", &W::cut},
        {"paste", &W::paste},
        {"remove", &W::remove},
        {"selectAll", &W::selectAll},
        {"exitEditState", &W::exitEditState},
        {"useSelectTool", &W::useSelectTool},
        {"useHandTool", &W::useHandTool},
        {"openSearchDialog", &W::openSearchDialog},
        {"switchWindowMaximumState", &W::switchWindowMaximumState},
        {"setPageForActualSize", &W::setPageForActualSize},
        {"setPageForFitWidth", &W::setPageForFitWidth},
        {"setPageForFitHeight", &W::setPageForFitHeight},
        {"setPageForFitPageSize", &W::setPageForFitPageSize},
        {"zoomIn", &W::zoomIn},
        {"zoomOut", &W::zoomOut},
        {"switchFullScreen", &W::switchFullScreen},
        {"setForSinglePage", &W::setForSinglePage},
        {"setForDoublePageRightSeries", &W::setForDoublePageRightSeries},
        {"scrollUp", &W::scrollUp},
        {"scrollRight", &W::scrollRight},
        {"navigatetoPrevPage", &W::navigatetoPrevPage},
        {"navigateToNextPage", &W::navigateToNextPage},
        {"rotatePageLeft", &W::rotatePageLeft},
        {"rotatePageRight", &W::rotatePageRight},
        {"closeActiveDocument", &W::closeActiveDocument},
    };
    // Returned by reference to the static table, so repeated calls in the row loop copy nothing.
    return commands;
}

} // namespace

// Qt Test runs these slots in the order of their declaration, which matters here: moving a test of
// the first group behind closingAllDocuments takes away the two documents it expects. A slot
// ending in _data supplies the rows of the test with the same name, and cleanup runs after each
// test and each row.
class WindowContextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    // From here to closingAllDocuments the tests work on the two documents that this one opens.
    // Those in between that open or activate something have to leave exactly these two behind,
    // since several of them check for a count of 2.
    void opensDocumentsInOrder();
    void refusesAnOpenDocument();
    void openingAFileTwiceGivesOneTab();
    void failedOpenIsNotKept_data();
    void failedOpenIsNotKept();
    void emptyPathCreatesNothing();
    void relaysOnlyTheActiveDocument();
    void activationChecksTheValidityPeriod();
    void reopeningTheShownBodyReusesItsDocument();
    void closingAllDocuments();
    void closePrompt_data();
    void closePrompt();
    void closingAPackageAsksAboutItsBodyTabs_data();
    void closingAPackageAsksAboutItsBodyTabs();
    void failedSaveKeepsTheDocumentOpen();
    void newDocumentWhoseSaveIsCancelledStays();
    void cancelInTheMiddleOfClosingAll();
    void deletedWindowAsksOnce();
    void readOnlyDocumentIsNeverSavedInPlace();
    void noteTextIsCommittedBeforeSaveAndClose_data();
    void noteTextIsCommittedBeforeSaveAndClose();
    void commandsWithoutDocument_data();
    void commandsWithoutDocument();
    void pageRoleRoutesSelectAllToThePages();
    void extractedPagesGoToANewDocument_data();
    void extractedPagesGoToANewDocument();
    void extractionSaysThePagesLeftOut();
    void oneBodyInTwoSpellingsHasOneTab();

private:
    // Runs for the whole life of the shared window: started before the window is made and stopped
    // after it is deleted, so that closing documents still finds a worker.
    WorkerThread m_worker;
    // Has no parent and is deleted by hand in cleanupTestCase, so its end comes at a fixed point
    // before the worker stops.
    MainWindow* m_window = nullptr;
};

void WindowContextTest::initTestCase()
{
    // Comes first because the documents and the tests hand work to the document worker.
    // cleanupTestCase undoes these steps in reverse.
    m_worker.start();
    AnnotationNoteBinding::installAsCurrent();
    m_window = new MainWindow(nullptr);
    m_window->show();
}

void WindowContextTest::cleanupTestCase()
{
    // A test that fails half way can leave changed documents in the window, and deleting the
    // window then asks about them. The prepared refusals keep such a question from blocking the
    // run.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_worker.stop();
}

void WindowContextTest::cleanup()
{
    // The role belongs to the shared window, and one test switches it to the page role. Resetting
    // it here rather than in that test also covers the case where the test stops at a failed
    // check.
    m_window->setMenuRole(CommentRole);
}

void WindowContextTest::opensDocumentsInOrder()
{
    // Both spies exist before the open call, so no signal can be missed, whether it is sent at
    // once or later.
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    QSignalSpy active(m_window, &WindowContext::activeDocumentChanged);
    const QString ofd = fixture("ofd/helloworld.ofd");
    const QString pdf = fixture("pdf/pdflatex-4-pages.pdf");
    m_window->openDocuments({ofd, pdf});
    // The outcome arrives later; until then the window owns nothing.
    QCOMPARE(m_window->documentCount(), 0);
    // The history is written when an open is requested, not when it succeeds, so both paths are
    // there while the window still has no document.
    QVERIFY(historyHas(ofd));
    QVERIFY(historyHas(pdf));

    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, testwait::kStateTimeout);
    const QList<DocumentDetail*> documents = m_window->documents();
    QCOMPARE(documents.size(), 2);
    QCOMPARE(documents.at(0)->filePath(), ofd);
    QCOMPARE(documents.at(1)->filePath(), pdf);
    // Ids are positive and handed out in opening order: if the first document has id 5, the second
    // has 6.
    QVERIFY(documents.at(0)->id() > 0);
    QCOMPARE(documents.at(1)->id(), documents.at(0)->id() + 1);
    // An opened document comes to the front, so two opens give two activations and the later one
    // stays active.
    QCOMPARE(m_window->activeDocument(), documents.at(1));
    QCOMPARE(active.count(), 2);
    QCOMPARE(m_window->findDocument(ofd), documents.at(0));
    // The OFD's body is shown in a background tab now.
    QCOMPARE(bodyState(documents.at(0)), int(OFDDocBodyState::kOpen));
    // Paths are looked up as spelled. This one contains "/./" and names the same file, yet it
    // finds no document.
    QCOMPARE(m_window->findDocument(QDir(fixture("ofd")).filePath("./helloworld.ofd")), nullptr);

    // Page selections of a document's display reach the window.
    QSignalSpy selected(m_window, &WindowContext::pageSelectFinished);
    // The signal is sent by hand from the display of the active document, so the check covers the
    // forwarding to the window and not the selection itself.
    emit documents.at(1)->displayController()->pageSelectFinished(AllPages, {0, 1}, 3);
    QCOMPARE(selected.count(), 1);
}

void WindowContextTest::refusesAnOpenDocument()
{
    const QString ofd = fixture("ofd/helloworld.ofd");
    DocumentDetail* open = m_window->findDocument(ofd);
    QVERIFY(open);
    // This signal asks for a switch to a document already in the window, which is what a refused
    // open does in place of adding a tab.
    QSignalSpy forward(m_window, &WindowContext::changeDocumentItem);
    QSignalSpy opened(m_window, &WindowContext::documentOpened);

    BoxAnswerer answerer;
    m_window->openDocument(ofd, false);
    QCOMPARE(answerer.tips().size(), 1);
    QVERIFY(answerer.tips().first().contains(QStringLiteral("文档已经打开了")));
    QCOMPARE(forward.count(), 1);
    QCOMPARE(forward.first().first().value<DocumentDetail*>(), open);
    // An open reports its result later, so a wrongly started one would not show yet. The pause
    // gives it time to arrive before the counts are compared.
    QTest::qWait(200);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(m_window->documentCount(), 2);
}

// The second open of a file whose first open is still under way (the command line
// "Lexvane a.pdf a.pdf") is refused like an open document: one tab, one working copy.
void WindowContextTest::openingAFileTwiceGivesOneTab()
{
    // Uses a copy of its own, because the fixtures are already open in the window and would be
    // refused for that reason.
    const QString path = copyFixture("pdf/minimal-document.pdf", QStringLiteral("twice.pdf"));
    QVERIFY(!path.isEmpty());
    const int before = m_window->documentCount();
    QSignalSpy opened(m_window, &WindowContext::documentOpened);

    BoxAnswerer answerer;
    m_window->openDocuments({path, path});
    // The tip is there when the call returns, before the first open has delivered a document. The
    // second request is thus refused on account of the pending open and not of a finished one.
    QCOMPARE(answerer.tips().size(), 1);
    QVERIFY(answerer.tips().first().contains(QStringLiteral("文档已经打开了")));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    QTest::qWait(200);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(m_window->documentCount(), before + 1);

    DocumentDetail* document = m_window->findDocument(path);
    QVERIFY(document);
    // Closing takes two calls: the first settles whether the document may go, and the second takes
    // it out of the window. The count falls back to its old value only after the second.
    QVERIFY(m_window->confirmCloseDocument(document));
    QVERIFY(m_window->removeDocument(document));
    QCOMPARE(m_window->documentCount(), before);
}

void WindowContextTest::failedOpenIsNotKept_data()
{
    // The rows differ in where the failure shows: at the content, at the package format, at the
    // file being absent, or at a page tree without pages. Only the absent file has a message of
    // its own.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // %1: the file's path
    const QString damaged = QStringLiteral("文件打开失败：%1\n文件已损坏或不是PDF/OFD文件");
    QTest::newRow("text file") << "x.txt" << QByteArray("plain text") << damaged;
    QTest::newRow("ofd that is no zip") << "x.ofd" << QByteArray("%PDF-1.4 not a package") << damaged;
    // Empty content tells the test to write no file at all, so this row relies on no file of that
    // name in the working directory.
    QTest::newRow("missing file") << "missing.pdf" << QByteArray() << QStringLiteral("文件打开失败：%1\n文件不存在");
    // Page trees that give no page even repaired.
    QTest::newRow("pdf with no page tree") << "no-tree.pdf" << pdfFromObjects({"<< /Type /Catalog /Pages 9 0 R >>"})
                                           << damaged;
    QTest::newRow("pdf with an empty page tree")
        << "empty-tree.pdf"
        << pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}) << damaged;
}

void WindowContextTest::failedOpenIsNotKept()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    const QString path = QDir::current().absoluteFilePath(fileName);
    // The file object lives inside this block, so its destructor flushes and closes the file
    // before the window tries to open it.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const int before = m_window->documentCount();
    QSignalSpy opened(m_window, &WindowContext::documentOpened);

    BoxAnswerer answerer;
    m_window->openDocument(path, false);
    // The failure is reported asynchronously, after the call has returned, so the tip is waited
    // for. Inserting the absolute path into the expected text also checks that the message names
    // the right file.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.tips().size(), 1, testwait::kStateTimeout);
    QVERIFY2(answerer.tips().first().contains(message.arg(path)), qPrintable(answerer.tips().first()));
    QTest::qWait(200);
    QCOMPARE(opened.count(), 0);
    // Compared with the earlier count and not with 0, since the two documents of the first test
    // are still open here.
    QCOMPARE(m_window->documentCount(), before);
    QVERIFY(!m_window->findDocument(path));
    // The path was recorded when the open began and stays in the history.
    QVERIFY(historyHas(path));
}

void WindowContextTest::emptyPathCreatesNothing()
{
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    // The number of records is compared as well, because a failed open does leave a record while
    // an empty path must not.
    const int records = FileHistoryRecorder::instance()->records().size();
    m_window->openDocument(QString(), false);
    QTest::qWait(100);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(FileHistoryRecorder::instance()->records().size(), records);
}

void WindowContextTest::relaysOnlyTheActiveDocument()
{
    const QList<DocumentDetail*> documents = m_window->documents();
    QCOMPARE(documents.size(), 2);
    DocumentDetail* first = documents.at(0);
    DocumentDetail* second = documents.at(1);

    // Brings the second document to the front first, so that the repeated activation below is a
    // true repeat whatever the test before left active.
    m_window->setActiveDocument(second);
    QSignalSpy active(m_window, &WindowContext::activeDocumentChanged);
    // Activating the document that is already active is no change and sends no signal.
    m_window->setActiveDocument(second);
    QCOMPARE(active.count(), 0);

    m_window->setActiveDocument(first);
    QCOMPARE(active.count(), 1);
    // The body's state follows the activation: active while its document is in front, and back to
    // open when another document or none takes its place.
    QCOMPARE(bodyState(first), int(OFDDocBodyState::kActive));
    QSignalSpy clean(m_window, &WindowContext::cleanChanged);
    QSignalSpy canSave(m_window, &WindowContext::canSaveChanged);
    // A change in a background document must not reach the window's signals, or the toolbar would
    // show the state of the wrong document.
    emit second->cleanChanged(false);
    QCOMPARE(clean.count(), 0);
    // One change of the active document gives two window signals, because whether it can be saved
    // depends on whether it is clean.
    emit first->cleanChanged(false);
    QCOMPARE(clean.count(), 1);
    QCOMPARE(canSave.count(), 1);

    // No active document is a valid state. It is announced like a switch, with a null document as
    // the argument, and it ends the forwarding from the former one, so the count below stays at 1.
    m_window->setActiveDocument(nullptr);
    QCOMPARE(active.count(), 2);
    QCOMPARE(bodyState(first), int(OFDDocBodyState::kOpen));
    QCOMPARE(active.last().first().value<DocumentDetail*>(), nullptr);
    emit first->cleanChanged(true);
    QCOMPARE(clean.count(), 1);
    m_window->setActiveDocument(second);
}

void WindowContextTest::activationChecksTheValidityPeriod()
{
    const QList<DocumentDetail*> documents = m_window->documents();
    QCOMPARE(documents.size(), 2);
    DocumentDetail* first = documents.at(0);
    DocumentDetail* second = documents.at(1);
    DocumentPermission* permission = first->permission();
    // The stored rights have to be non-empty, otherwise their loss and their return could not be
    // told apart later.
    QVERIFY(permission && permission->storedPermissions());

    m_window->setActiveDocument(second);
    // The period starts tomorrow: the rights end when the document comes to the front.
    permission->setStartDate(QDateTime::currentDateTime().addDays(1));
    // Setting the date alone changes nothing yet. The period is judged when the document is
    // activated, which is why the other document was put in front beforehand.
    QVERIFY(permission->isInPeriod());
    m_window->setActiveDocument(first);
    QVERIFY(!permission->isInPeriod());
    QCOMPARE(permission->permissions(), DocumentPermission::Permissions());
    // Only the effective rights are emptied. The stored ones stay, so there is something to
    // restore when the period allows it again.
    QVERIFY(permission->storedPermissions());

    // A null date removes the start limit, but the rights come back at the next activation. Since
    // activating the active document does nothing, the test goes to the second document and back
    // to trigger the check.
    permission->setStartDate(QDateTime());
    m_window->setActiveDocument(second);
    m_window->setActiveDocument(first);
    QCOMPARE(permission->permissions(), permission->storedPermissions());
    m_window->setActiveDocument(second);
}

void WindowContextTest::reopeningTheShownBodyReusesItsDocument()
{
    DocumentDetail* ofd = m_window->findDocument(fixture("ofd/helloworld.ofd"));
    QVERIFY(ofd);
    QVERIFY(ofd->docBody());
    QSignalSpy forward(m_window, &WindowContext::changeDocumentItem);
    QSignalSpy opened(m_window, &WindowContext::documentOpened);

    BoxAnswerer answerer;
    // Asks for the body that the package's own tab already shows. Unlike a second open by path,
    // this is no mistake by the user, so the tab is brought forward without a tip.
    m_window->openDocumentBody(ofd, ofd->docBody());
    QCOMPARE(forward.count(), 1);
    QCOMPARE(forward.first().first().value<DocumentDetail*>(), ofd);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(m_window->documentCount(), 2);
    QVERIFY(answerer.tips().isEmpty());
}

void WindowContextTest::closingAllDocuments()
{
    QSignalSpy closed(m_window, &WindowContext::documentClosed);
    QSignalSpy active(m_window, &WindowContext::activeDocumentChanged);
    QPointer<DocumentDetail> first = m_window->documents().at(0);
    // A null document is refused with false and leaves the two open documents alone, as the counts
    // below confirm.
    QVERIFY(!m_window->removeDocument(nullptr));

    BoxAnswerer answerer;
    QVERIFY(m_window->closeAllDocuments());
    // Unchanged documents close without a question.
    QVERIFY(answerer.prompts().isEmpty());
    QCOMPARE(closed.count(), 2);
    QCOMPARE(m_window->documentCount(), 0);
    QCOMPARE(m_window->activeDocument(), nullptr);
    QCOMPARE(active.last().first().value<DocumentDetail*>(), nullptr);
    // The guarded pointer is null as soon as closeAllDocuments has returned, so a plain pointer
    // kept from before the call would dangle.
    QVERIFY(first.isNull());
}

void WindowContextTest::closePrompt_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("fileChanges");
    // The file may change only when the question is answered with yes. Closing and writing are
    // separate columns because a refusal closes the document and leaves the file as it was.
    QTest::newRow("是 saves and closes") << "accept" << true << true;
    QTest::newRow("否 closes unsaved") << "reject" << true << false;
    QTest::newRow("取消 keeps it") << "cancel" << false << false;
    QTest::newRow("close control keeps it") << "close" << false << false;
}

void WindowContextTest::closePrompt()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    QFETCH(bool, fileChanges);

    const QString path = copyFixture("pdf/minimal-document.pdf", QStringLiteral("prompt.pdf"));
    QVERIFY(!path.isEmpty());
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    QPointer<DocumentDetail> document = documents.first();
    modify(document);
    QVERIFY(m_window->canSave());
    // Saving is detected by the modification time alone. The file is aged first so that a save
    // shortly after the copy still gives a different time, and the reference is read after that.
    ageFile(path);
    const QDateTime before = QFileInfo(path).lastModified();

    QSignalSpy closed(m_window, &WindowContext::documentClosed);
    {
        BoxAnswerer answerer({answer});
        const bool result = m_window->confirmCloseDocument(document);
        // One change gives one question. Its text is checked for the file name, and the buttons
        // are compared in their order on screen.
        QCOMPARE(answerer.prompts().size(), 1);
        QVERIFY2(answerer.prompts().first().contains(QStringLiteral("你要在关闭前保存 \"prompt.pdf\" 吗?")),
                 qPrintable(answerer.prompts().first()));
        QCOMPARE(answerer.promptButtons(),
                 (QStringList{QStringLiteral("取消"), QStringLiteral("否"), QStringLiteral("是")}));
        QVERIFY(answerer.tips().isEmpty());
        QCOMPARE(result, closes);
    }
    // documentClosed comes with the agreement to close, before removeDocument is called. A
    // listener therefore still finds the document in the window at that moment, as the next checks
    // show.
    QCOMPARE(closed.count(), closes ? 1 : 0);
    // No waiting is needed: on yes, the file has been written by the time the call returns.
    QCOMPARE(QFileInfo(path).lastModified() != before, fileChanges);
    QVERIFY(document);
    QCOMPARE(m_window->documentCount(), 1);
    // A kept document still has its change and is discarded here, so that the next row starts with
    // an empty window and its count of 1 holds.
    if (!closes) {
        QVERIFY(document->needsSave());
        BoxAnswerer discard({QStringLiteral("reject")});
        QVERIFY(m_window->confirmCloseDocument(document));
    }
    QVERIFY(m_window->removeDocument(document));
    QVERIFY(!document);
}

void WindowContextTest::noteTextIsCommittedBeforeSaveAndClose_data()
{
    QTest::addColumn<bool>("closing");
    // The first row commits the note through the close question, the second through a save with
    // the note left open.
    QTest::newRow("close question") << true;
    QTest::newRow("save in place, note kept open") << false;
}

// Text typed into an open note is one undo step taken before the close question or the save,
// and is in the file opened again. A note kept open through the save goes on from the saved
// text: a later edit is one more step, whose undo brings back the saved text.
void WindowContextTest::noteTextIsCommittedBeforeSaveAndClose()
{
    QFETCH(bool, closing);
    const QString path = copyFixture("pdf/annotated_pdf.pdf", QStringLiteral("note.pdf"));
    QVERIFY(!path.isEmpty());
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    DocumentDetail* document = documents.first();
    PageAnnotation::Ptr annotation;
    QPointer<PopupAnnotationWidget> note = openNote(document, &annotation);
    QVERIFY(note);
    const QString typed = QStringLiteral("请在周五前核对");
    note->findChild<QTextEdit*>()->setPlainText(typed);
    // Typing alone leaves the document unchanged. The text sits in the editor until something
    // commits it, so this check separates typing from committing.
    QVERIFY(!document->needsSave());

    if (closing) {
        BoxAnswerer answerer({QStringLiteral("accept")});
        QVERIFY(m_window->confirmCloseDocument(document));
        // A question here proves the order. The document counted as unchanged a moment ago, so it
        // can be asked about only if the note was committed before the check for changes.
        QCOMPARE(answerer.prompts().size(), 1);
    } else {
        // The save command acts on the active document, so the document is activated explicitly.
        // The spy is set before the save, whose completion arrives later.
        m_window->setActiveDocument(document);
        QSignalSpy saved(document, &DocumentDetail::savedNotify);
        m_window->save();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);
        QVERIFY(!document->needsSave());
        // Saving must not take the open note away from the user, who goes on typing in the same
        // window below.
        QVERIFY(note);
        note->findChild<QTextEdit*>()->setPlainText(QStringLiteral("改过的说明"));
        note->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
        // The note does not vanish within the click, so its destruction is polled for through the
        // guarded pointer.
        QTRY_VERIFY(!note);
        // The stack holds one step, the edit made after the save. Undoing it leads back to the
        // saved text and not to the text the file had at first.
        QCOMPARE(document->undoStack()->count(), 1);
        QTRY_COMPARE(contentsOf(annotation), QStringLiteral("改过的说明"));
        document->undo();
        QTRY_COMPARE(contentsOf(annotation), typed);
        // The later edit and its undo are not to be saved, so any question is refused. The file
        // then has to hold the text as of the save, which the reopened document confirms.
        BoxAnswerer answerer({QStringLiteral("reject")});
        QVERIFY(m_window->confirmCloseDocument(document));
    }
    QVERIFY(m_window->removeDocument(document));

    // Reads the text from the file opened again, since the annotation held above could show the
    // right text without it having been written.
    const QList<DocumentDetail*> reopened = openAndWait(m_window, {path});
    QCOMPARE(reopened.size(), 1);
    const QList<PageAnnotation::Ptr> highlights = highlightsOf(reopened.first());
    QVERIFY(!highlights.isEmpty());
    QCOMPARE(contentsOf(highlights.first()), typed);
    // The reopened document has not been changed, so it closes without a question and needs no
    // prepared answer.
    QVERIFY(m_window->confirmCloseDocument(reopened.first()));
    QVERIFY(m_window->removeDocument(reopened.first()));
}

// "是" on a document never saved asks where to save it; cancelling that keeps the tab.
void WindowContextTest::newDocumentWhoseSaveIsCancelledStays()
{
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    // The blank document is returned directly and counts as unsaved from the start, although
    // nothing has been drawn on it yet.
    DocumentDetail* blank =
        m_window->newBlankDocument(WindowContext::PdfFile, AppPreference::instance()->blankFileSetting());
    QVERIFY(blank);
    QVERIFY(blank->isNewDocument());
    QVERIFY(blank->needsSave());
    // Kept to compare later: cancelling must leave this very tab in place, not close it and make
    // another.
    DocumentTabItem* tab = m_window->documentTabs()->tabItem(blank);
    QVERIFY(tab);

    bool asked = false;
    // The handler is registered before the close command because that command runs the file dialog
    // modally and does not return until it is dismissed.
    whenModalShown<QFileDialog>([&asked](QFileDialog* dialog) {
        asked = true;
        dialog->reject();
    }, 20000);
    QSignalSpy closed(m_window, &WindowContext::documentClosed);
    {
        BoxAnswerer answerer({QStringLiteral("accept")});
        m_window->closeActiveDocument();
        QCOMPARE(answerer.prompts().size(), 1);
    }
    // Shows that the yes really led to the file dialog. Without this check, a save that failed for
    // another reason would pass as a cancelled one.
    QVERIFY(asked);
    QCOMPARE(closed.count(), 0);
    QVERIFY(m_window->documents().contains(blank));
    QCOMPARE(m_window->documentTabs()->tabItem(blank), tab);
    QCOMPARE(m_window->activeDocument(), blank);
    QVERIFY(blank->needsSave());

    // Refusing the second question ends the test with the blank document gone, so that the
    // following tests find the window empty.
    BoxAnswerer discard({QStringLiteral("reject")});
    m_window->closeActiveDocument();
    QTRY_VERIFY(!m_window->documents().contains(blank));
}

void WindowContextTest::closingAPackageAsksAboutItsBodyTabs_data()
{
    // The answer concerns the body's tab, but its effect reaches both tabs: they close together or
    // stay together.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("bodySaved");
    QTest::newRow("是 saves the body, both close") << "accept" << true << true;
    QTest::newRow("否 discards the body, both close") << "reject" << true << false;
    QTest::newRow("取消 keeps both") << "cancel" << false << false;
}

// The clean tab of a package closes the tab of another of its bodies, which shares its files
// and journal, first, asking about that tab's change as its own tab would.
void WindowContextTest::closingAPackageAsksAboutItsBodyTabs()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    QFETCH(bool, bodySaved);

    const QString path = copyFixture("ofd/helloworld.ofd", QStringLiteral("package.ofd"));
    const QString added = copyFixture("ofd/1.ofd", QStringLiteral("added.ofd"));
    const int before = m_window->documentCount();
    QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    QPointer<DocumentDetail> root = documents.first();
    {
        OFDDocBodyManagerWidget panel(root, nullptr);
        panel.importDocBodies({added});
    }
    // The import changes the package, so it is saved first. With the root clean, the one question
    // later can stem from the body's tab alone.
    root->save(false);
    QVERIFY(!root->needsSave());
    // The number of annotations before the change is the base for the last comparison. A value of
    // -1 would mean that the imported body cannot be found under this name.
    const int annotations = bodyAnnotationCount(root, QStringLiteral("Doc_1"));
    QVERIFY(annotations >= 0);

    m_window->openDocumentBody(root, DocumentNames::bodyNamed(root->pdfDocument().get(), QStringLiteral("Doc_1")));
    // The body's tab is active when the call returns, but its page items may come later, which is
    // why the first page is waited for.
    QPointer<DocumentDetail> body = m_window->activeDocument();
    QVERIFY(body && body != root);
    QTRY_VERIFY_WITH_TIMEOUT(firstPage(body), testwait::kStateTimeout);
    PageAnnotation::Ptr rectangle;
    // The annotation is created on the worker, where the document's engine objects are used, and
    // the call waits so that the local variable is filled afterwards.
    DocumentWorker::instance()->sync<void>([&] {
        rectangle = AnnotationCreator(body->pdfDocument(), firstPage(body)).createRectangle(QRectF(40, 50, 90, 60));
    });
    QVERIFY(rectangle && body->pushCommand(new AddAnnotationCommand(body, rectangle, nullptr, true)));
    QTRY_VERIFY(body->needsSave());
    // Changes are tracked by tab. The body's edit does not mark the root, so closing the root has
    // to look at the tabs of its other bodies and not just at itself.
    QVERIFY(!root->needsSave());
    const QString bodyName = body->displayName();

    {
        BoxAnswerer answerer({answer});
        // The root is closed, yet the question names the body. Exactly one is asked, since the
        // root itself has nothing to save.
        m_window->closeTab(root);
        QCOMPARE(answerer.prompts().size(), 1);
        const QString question = QStringLiteral("你要在关闭前保存 \"%1\" 吗?").arg(bodyName);
        QVERIFY2(answerer.prompts().first().contains(question), qPrintable(answerer.prompts().first()));
    }
    QCOMPARE(root.isNull(), closes);
    QCOMPARE(body.isNull(), closes);
    if (!closes) {
        // Both the root and the body are still there after a cancel, hence two more than before.
        QCOMPARE(m_window->documentCount(), before + 2);
        QVERIFY(body->needsSave());
        // One refusal is enough to close both tabs, because the root has no change of its own.
        BoxAnswerer discard({QStringLiteral("reject")});
        m_window->closeTab(root);
        QVERIFY(!root && !body);
    }
    QCOMPARE(m_window->documentCount(), before);

    // The file holds the body's change when it was saved, and only then.
    documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    // With a base of 3 annotations, a yes gives 4 in the file, and a no or a cancel followed by a
    // refusal gives 3.
    QCOMPARE(bodyAnnotationCount(documents.first(), QStringLiteral("Doc_1")), annotations + (bodySaved ? 1 : 0));
    m_window->closeTab(documents.first());
    QCOMPARE(m_window->documentCount(), before);
}

void WindowContextTest::failedSaveKeepsTheDocumentOpen()
{
    const QString path = copyFixture("pdf/minimal-document.pdf", QStringLiteral("vanishing.pdf"));
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    DocumentDetail* document = documents.first();
    modify(document);
    // The document works on its copy; without its file the save cannot be written back.
    QVERIFY(QFile::remove(path));

    QSignalSpy closed(m_window, &WindowContext::documentClosed);
    {
        BoxAnswerer answerer({QStringLiteral("accept")});
        // The user agreed to save, but the write fails, so closing reports false. The failure
        // counts like a cancel, since closing would lose the change.
        QVERIFY(!m_window->closeAllDocuments());
        QCOMPARE(answerer.prompts().size(), 1);
        QCOMPARE(answerer.tips().size(), 1);
        QVERIFY2(answerer.tips().first().contains(QStringLiteral("保存失败")), qPrintable(answerer.tips().first()));
    }
    QCOMPARE(closed.count(), 0);
    // The window's list is compared with the one returned at opening: the same document object
    // stays in its place, still changed and still savable.
    QCOMPARE(m_window->documents(), documents);
    QVERIFY(document->needsSave());
    QVERIFY(m_window->canSave());

    // With the file gone the document can be closed only without saving, so the question is
    // refused here.
    BoxAnswerer discard({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
    QCOMPARE(m_window->documentCount(), 0);
}

void WindowContextTest::cancelInTheMiddleOfClosingAll()
{
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << copyFixture("pdf/minimal-document.pdf", QStringLiteral("three-%1.pdf").arg(i));
    const QList<DocumentDetail*> documents = openAndWait(m_window, paths);
    QCOMPARE(documents.size(), 3);
    // All three are changed so that each would be asked about in turn if closing ran to the end.
    for (DocumentDetail* document : documents)
        modify(document);

    QSignalSpy closed(m_window, &WindowContext::documentClosed);
    {
        // The first document is discarded and the second cancels. The third is not asked about, so
        // there are two questions for three documents.
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("cancel")});
        QVERIFY(!m_window->closeAllDocuments());
        QCOMPARE(answerer.prompts().size(), 2);
    }
    QCOMPARE(closed.count(), 1);
    // Closing all is not undone by a cancel: the first document is gone, while the second and
    // third stay in their order with their changes.
    QCOMPARE(m_window->documents(), (QList<DocumentDetail*>{documents.at(1), documents.at(2)}));
    QVERIFY(documents.at(1)->needsSave());
    QVERIFY(documents.at(2)->needsSave());

    // Two changed documents remain, so two refusals are needed to leave the window empty.
    BoxAnswerer discard({QStringLiteral("reject"), QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

// A window deleted with unsaved documents asks once; a refusal is not asked again while the
// window goes, and the rest go unsaved.
void WindowContextTest::deletedWindowAsksOnce()
{
    // Uses a window of its own, because the shared one has to survive for the tests that follow.
    auto* window = new MainWindow(nullptr);
    window->show();
    QStringList paths;
    for (int i = 0; i < 2; ++i)
        paths << copyFixture("pdf/minimal-document.pdf", QStringLiteral("going-%1.pdf").arg(i));
    const QList<DocumentDetail*> documents = openAndWait(window, paths);
    QCOMPARE(documents.size(), 2);
    for (DocumentDetail* document : documents)
        modify(document);
    // One question is expected, yet three answers are prepared. Should deletion ask again, the
    // extra questions are answered and counted, and the comparison fails without the run hanging.
    BoxAnswerer answerer({QStringLiteral("cancel"), QStringLiteral("cancel"), QStringLiteral("cancel")});
    delete window;
    QCOMPARE(answerer.prompts().size(), 1);
}

void WindowContextTest::readOnlyDocumentIsNeverSavedInPlace()
{
    const QString path = copyFixture("pdf/minimal-document.pdf", QStringLiteral("readonly.pdf"));
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    // The flag opens the document read-only. It can still be edited in memory, which is why the
    // checks below tell having changes apart from being allowed to save them.
    m_window->openDocument(path, true);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    DocumentDetail* document = m_window->activeDocument();
    QVERIFY(document && document->isReadOnly());
    modify(document);
    QVERIFY(document->needsSave());
    QVERIFY(!m_window->canSave());

    ageFile(path);
    const QDateTime before = QFileInfo(path).lastModified();
    // The command is called directly although canSave is false, since a shortcut may reach it
    // without a disabled button in between.
    m_window->save();
    // Leaves time for a save that would run in the background. Only then does an unchanged file
    // time mean that nothing was written.
    QTest::qWait(300);
    QCOMPARE(QFileInfo(path).lastModified(), before);
    QVERIFY(document->needsSave());

    BoxAnswerer discard({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

void WindowContextTest::commandsWithoutDocument_data()
{
    // The row carries an index into the table, because a pointer to a member function would first
    // have to be registered as a metatype to be a test column.
    QTest::addColumn<int>("index");
    for (int i = 0; i < routedCommands().size(); ++i)
        QTest::newRow(routedCommands().at(i).first) << i;
}

void WindowContextTest::commandsWithoutDocument()
{
    QFETCH(int, index);
    // Needs the window to be empty, so the tests before this one have to close all they opened.
    // Without a document nothing can be saved or undone, and the window counts as clean.
    QCOMPARE(m_window->documentCount(), 0);
    QVERIFY(!m_window->canSave());
    QVERIFY(!m_window->canUndo());
    QVERIFY(!m_window->canRedo());
    QVERIFY(m_window->isClean());

    QSignalSpy exitEdit(m_window, &WindowContext::exitEditStateNotify);
    QSignalSpy closed(m_window, &WindowContext::documentClosed);
    QSignalSpy active(m_window, &WindowContext::activeDocumentChanged);
    // The table holds commands that maximise the window or switch it to full screen. Without a
    // document even these must leave the window state alone.
    const Qt::WindowStates states = m_window->windowState();
    BoxAnswerer answerer;

    (m_window->*routedCommands().at(index).second)();
    // Delivers what the command may have queued, so that a late reaction still falls into the
    // comparisons below.
    QCoreApplication::processEvents();
    QCOMPARE(exitEdit.count(), 0);
    QCOMPARE(closed.count(), 0);
    QCOMPARE(active.count(), 0);
    QCOMPARE(m_window->windowState(), states);
    QVERIFY(answerer.tips().isEmpty());
    QCOMPARE(m_window->documentCount(), 0);
}

void WindowContextTest::pageRoleRoutesSelectAllToThePages()
{
    const QList<DocumentDetail*> documents = openAndWait(m_window, {fixture("pdf/pdflatex-4-pages.pdf")});
    QCOMPARE(documents.size(), 1);
    DisplayController* display = documents.first()->displayController();
    // Watches the display of the document and not the window, since the question is which part
    // receives the command.
    QSignalSpy pages(display, &DisplayController::pageSetTypeSelectChanged);

    // In the role that cleanup restores after each test, select all is meant for the page content
    // and the page list hears nothing. The same call after the switch to the page role gives one
    // signal.
    m_window->selectAll();
    QCOMPARE(pages.count(), 0);
    m_window->setMenuRole(PageRole);
    m_window->selectAll();
    QCOMPARE(pages.count(), 1);
    QCOMPARE(pages.first().at(0).value<PageSetType>(), AllPages);
    QCOMPARE(pages.first().at(1).toString(), QStringLiteral("所有页面"));

    QVERIFY(m_window->closeAllDocuments());
}

void WindowContextTest::extractedPagesGoToANewDocument_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("fixtureName");
    // The new name is only given up to the dash: "x.tar.ofd" becomes "页面从 x-", as the base name
    // ends at the first dot and not at the last.
    QTest::addColumn<QString>("newStem");
    QTest::addColumn<bool>("pdf");
    QTest::newRow("pdf") << "a.pdf" << "pdf/minimal-document.pdf" << QStringLiteral("页面从 a-") << true;
    // The content is a PDF in this row, but the suffix is compared with its case. "b.Pdf" is
    // therefore not taken for a PDF, and the new document is not one either.
    QTest::newRow("suffix not exactly pdf") << "b.Pdf" << "pdf/minimal-document.pdf" << QStringLiteral("页面从 b-")
                                            << false;
    QTest::newRow("base ends at the first dot") << "x.tar.ofd" << "ofd/helloworld.ofd" << QStringLiteral("页面从 x-")
                                                << false;
}

void WindowContextTest::extractedPagesGoToANewDocument()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, fixtureName);
    QFETCH(QString, newStem);
    QFETCH(bool, pdf);

    const QString path = copyFixture(qPrintable(fixtureName), sourceName);
    QCOMPARE(openAndWait(m_window, {path}).size(), 1);
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    // Page numbers count from 0, so this extracts the first page. The new document is opened and
    // active when the call returns, hence the direct comparison.
    m_window->extractPagesToNewDocument({0});
    QCOMPARE(opened.count(), 1);
    DocumentDetail* created = m_window->activeDocument();
    QVERIFY(created->isNewDocument());
    QVERIFY2(created->fileName().startsWith(newStem), qPrintable(created->fileName()));
    QCOMPARE(created->isPdf(), pdf);
    // Saved, it is proposed under its name beside the document it came from.
    QString offered;
    // Stands in for the file dialog and records the path proposed to the user. It picks no target,
    // so the new document stays unsaved and needs the refusal at the end.
    SaveTargetChooser::setAsker([&offered](const QString&, const QString& start, const QString&, QString*) {
        offered = start;
        return QString();
    });
    created->saveAs();
    // The asker holds a reference to a local variable of this test and has to be taken out before
    // the function ends.
    SaveTargetChooser::setAsker({});
    QCOMPARE(offered, QFileInfo(path).absoluteDir().filePath(created->fileName()));

    BoxAnswerer discard({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

// A page that a bound of what its file parses leaves in part is not extracted in part: the
// others are, and the user is told how many were not.
void WindowContextTest::extractionSaysThePagesLeftOut()
{
    // Three pages; the second parses to more than one drawing may (some 340 MB).
    QMap<QString, QByteArray> files = enginetest::ofdFiles(enginetest::squareAt(10, 10));
    QByteArray list;
    // Adds pages 1 and 2 as copies of page 0: for i = 1 the entry gets ID 2 and the folder Page_1.
    // The copies are made before one of them is enlarged, so the third page stays small.
    for (int i = 1; i < 3; ++i) {
        files[QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i)] = files["Doc_0/Pages/Page_0/Content.xml"];
        list += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                "/Content.xml\"/>";
    }
    const QString second = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
    // Puts 5 << 20, that is 5,242,880, empty elements of 4 bytes before the layer's end, about 21
    // MB of text. The memory needed grows with the number of elements parsed and far exceeds that.
    files[second].replace("</ofd:Layer>", QByteArray("<a/>").repeated(5 << 20) + "</ofd:Layer>");
    // The collected entries go in before the closing tag, so the enlarged page is the second of
    // three and a good page follows it.
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", list + "</ofd:Pages>");
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("past-a-bound.ofd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(enginetest::zipArchive(files, {second})) > 0);
    // Closed explicitly, since the file object lives to the end of the test and buffered bytes
    // would otherwise be lacking when the window reads the file.
    file.close();
    QCOMPARE(openAndWait(m_window, {path}).size(), 1);
    {
        BoxAnswerer answerer;
        m_window->extractPagesToNewDocument({0, 1, 2});
        // Filters the tips by the text that counts one page left out, so other tips neither
        // satisfy nor disturb the check.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.tips().filter(QStringLiteral("有1页未能提取")).size(), 1, testwait::kStateTimeout);
    }
    // The blank page the new document was made with goes on the worker, after the tip.
    QTRY_COMPARE(m_window->activeDocument()->pageCount(), 2);
    BoxAnswerer discard({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

// OFD.xml lists Doc_1's root twice, the second time as "/DOC_1/./Document.xml": the bodies
// "Doc_1" and "DOC_1" are one body, shown in one tab however they are asked for.
void WindowContextTest::oneBodyInTwoSpellingsHasOneTab()
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    // Builds one body entry and uses the root path as its id too, so the two spellings also differ
    // in their ids and only the resolved path shows them to be the same body.
    const auto body = [](const QByteArray& root) {
        return "<ofd:DocBody><ofd:DocInfo><ofd:DocID>" + root + "</ofd:DocID></ofd:DocInfo><ofd:DocRoot>" + root +
               "</ofd:DocRoot></ofd:DocBody>";
    };
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns + " Version=\"1.0\" DocType=\"OFD\">" +
                       body("Doc_0/Document.xml") + body("Doc_1/Document.xml") + body("/DOC_1/./Document.xml") +
                       "</ofd:OFD>";
    // Writes two folders for three body entries, with one empty page in each. The second spelling
    // thus has no files of its own and has to resolve to those of Doc_1.
    for (const QString folder : {QStringLiteral("Doc_0"), QStringLiteral("Doc_1")}) {
        files[folder + "/Document.xml"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
            "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
            "<ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" "
            "BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>";
        files[folder + "/Pages/Page_0/Content.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
                                                      "><ofd:Content><ofd:Layer ID=\"5\"/></ofd:Content></ofd:Page>";
    }
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("spellings.ofd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(enginetest::zipArchive(files)) > 0);
    file.close();

    const int before = m_window->documentCount();
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    QPointer<DocumentDetail> root = documents.first();
    QVERIFY(root);
    const auto engine = root->pdfDocument();
    // Both names have to give a body. Otherwise the later openings would have nothing to open, and
    // the check for a single tab would say nothing.
    const auto first = DocumentNames::bodyNamed(engine.get(), QStringLiteral("Doc_1"));
    const auto second = DocumentNames::bodyNamed(engine.get(), QStringLiteral("DOC_1"));
    QVERIFY(first && second);

    BoxAnswerer answerer;
    m_window->openDocumentBody(root, first);
    QPointer<DocumentDetail> shown = m_window->activeDocument();
    QVERIFY(shown && shown != root);
    // Two more than before: the package's own tab and the one for Doc_1.
    QCOMPARE(m_window->documentCount(), before + 2);
    // Set after the first opening, so that it counts just the two requests that follow.
    QSignalSpy forward(m_window, &WindowContext::changeDocumentItem);
    // Asked for by its other spelling and then by the first one, the body leads to the same tab
    // both times: two requests to switch, no new document and no tip.
    m_window->openDocumentBody(root, second);
    m_window->openDocumentBody(root, first);
    QCOMPARE(forward.count(), 2);
    for (const QList<QVariant>& args : forward)
        QCOMPARE(args.first().value<DocumentDetail*>(), shown.data());
    QCOMPARE(m_window->documentCount(), before + 2);
    QVERIFY(answerer.tips().isEmpty());

    // Answers are ready for both tabs in case closing asks. Their number is not checked, as this
    // test is about which tabs exist.
    BoxAnswerer closing({QStringLiteral("reject"), QStringLiteral("reject")});
    m_window->closeTab(root);
    // Closing the root takes the body's tab with it, and the guarded pointers show that both
    // documents are really destroyed.
    QTRY_VERIFY(!root && !shown);
    QCOMPARE(m_window->documentCount(), before);
}

int main(int argc, char* argv[])
{
    // The application object comes first because widgets cannot exist without one, and it is
    // destroyed after the test object. The result of the test run becomes the exit code, so a
    // failed test gives a value other than 0.
    Application app(argc, argv);
    WindowContextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowcontext.moc"
