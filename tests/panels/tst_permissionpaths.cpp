// The rights of a PDF that forbids changes hold on every path that changes pages or
// annotations: side panels, the organiser, the view's page operations, the annotation list,
// pop-up notes and annotation import. The same paths change an unrestricted copy.
#include "PanelTestSupport.h"
#include "PdfBytes.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationCreator.h"
#include "document/DocumentPermission.h"
#include "history/UndoStack.h"
#include "panels/AnnotationListDelegate.h"
#include "panels/AnnotationListModel.h"
#include "panels/AnnotationListWidget.h"
#include "panels/DocumentThumbnailModel.h"
#include "panels/DocumentThumbnailWidget.h"
#include "panels/PageDocThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"
#include "panels/PageListView.h"
#include "tools/AnnotationCreation.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "widgets/AnnotationNoteBinding.h"
#include "widgets/PopupNoteBinding.h"

#include <QListView>
#include <QTextEdit>
#include <QtTest>

using namespace paneltest;
using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFPageAnnots;
using nsKestrum::IPDFPageAnnotIterator;
using nsKestrum::PdfAutoPtr;

namespace {

// Three pages; the first holds a note and an ink drawing.
QByteArray annotatedPdf()
{
    // The helper numbers objects by their place in the list, so the first string is object 1 and
    // the references depend on the order: objects 3, 6 and 7 are the pages, 4 and 5 the
    // annotations of page 3 0 R. A string put in the middle shifts every later number, and the
    // references, /Kids and /Annots must follow.
    return pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 5 0 R] >>",
         "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T (a) /M (D:20210101000000+08'00') /Contents (note) >>",
         "<< /Type /Annot /Subtype /Ink /Rect [100 100 200 200] /T (a) /M (D:20200101000000+08'00') /InkList [[100 "
         "100 200 200]] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

// What a change would move.
struct Snapshot {
    int pages = 0;
    // Counted on page 0 alone. Deleting that page brings an empty page to index 0, so the count
    // falls from 2 to 0 along with the page count.
    int annotations = 0;
    int steps = 0;
    bool modified = false;
    // Extraction leaves the source document as it was and opens another, so this is the field that
    // shows it.
    int documents = 0;
    // Editing a comment leaves both counts alone; the text of the page's first annotation shows
    // the edit directly.
    QString firstContents;
    // Every field takes part. A field added to the struct but not here would be filled in and
    // never looked at.
    bool operator==(const Snapshot& o) const
    {
        return pages == o.pages && annotations == o.annotations && steps == o.steps && modified == o.modified
            && documents == o.documents && firstContents == o.firstContents;
    }
};

} // namespace

// Each row opens its own window from bytes kept in memory, takes a snapshot, runs one path through
// act and compares. An unrestricted document has to differ afterwards; a restricted one has to
// show a permission message and stay equal. No row sees the changes of another.
class PermissionPathsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup()
    {
        // Rows on the open copy leave a modified document, whose closing may ask about saving. The
        // answerer is built before the window goes, so it can answer 否 (no) while the reset runs.
        BoxAnswerer discard({QStringLiteral("否"), QStringLiteral("否")});
        m_window.reset();
    }

    void everyPathHonoursTheRights_data();
    void everyPathHonoursTheRights();

private:
    Snapshot snapshot() const;
    void act(const QString& path);
    PageAnnotation::Ptr firstAnnotation() const;
    AnnotationListWidget* annotationList() const
    {
        return qobject_cast<AnnotationListWidget*>(m_window->bar(m_document)->annotationListPanel());
    }
    // The window is told to go to its page role before the organiser is handed out, so callers can
    // use its model and list straight away.
    PageDocThumbnailWidget* organizer() const
    {
        emit m_window->window->menuBarChanged(PageRole);
        return m_window->page(m_document)->pageOrganizer();
    }

    // Declared before the window, so that it is destroyed after it: members go in reverse order,
    // and open documents still have their worker while they close.
    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    // Points into the current window and is not deleted here. It holds no usable document between
    // cleanup and the next open.
    DocumentDetail* m_document = nullptr;
    QByteArray m_open;
    QByteArray m_locked;
    QString m_fdf;
};

void PermissionPathsTest::initTestCase()
{
    m_worker.start();
    AnnotationNoteBinding::installAsCurrent();
    m_open = annotatedPdf();
    // Readable without a password; no changes, no annotations, no page assembly.
    m_locked = restrictedPdf(m_open, {QStringLiteral("--modify=none"), QStringLiteral("--annotate=n"),
                                      QStringLiteral("--assemble=n")});
    // A failure in initTestCase keeps QtTest from running the rows, so without restricted bytes no
    // locked row can give a misleading result.
    QVERIFY(!m_locked.isEmpty());

    // Annotations to import, taken from the unrestricted file.
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(QStringLiteral("export.pdf"), QString(), m_open);
    QVERIFY(m_document);
    m_fdf = QDir::current().filePath("notes.fdf");
    m_window->showRole(m_document, LeftSideBar::AnnotationRole);
    QVERIFY(annotationList());
    // The list fills some time after its panel is shown. Waiting for both rows, the note and the
    // ink drawing, keeps the export from running on a list still being filled.
    QTRY_VERIFY(annotationList()->listView()->model()->rowCount() == 2);
    QVERIFY(annotationList()->exportFdf(m_fdf));
    m_window.reset();
}

Snapshot PermissionPathsTest::snapshot() const
{
    Snapshot s;
    // The count is asked of the PDF document itself, so a change shows here even if a panel's
    // model has not caught up.
    s.pages = m_document->pdfPages()->GetCount();
    // The page may be going on the worker while this reads it.
    const PdfAutoPtr<IPDFDocPage> page(m_document->page(0));
    // Each step allows for a null from the one before, so a missing page or annotation list counts
    // as no annotations. The iterator is declared last and therefore goes first, before the list
    // and page it came from.
    const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
    const PdfAutoPtr<IPDFPageAnnotIterator> it(annots ? annots->Begin() : nullptr);
    while (it && it->MoveNext())
        ++s.annotations;
    s.steps = m_document->undoStack()->count();
    s.modified = m_document->isModified();
    s.documents = m_window->window->documents().size();
    if (const PageAnnotation::Ptr first = firstAnnotation()) {
        // The read lock covers both building the typed annotation and reading its text, so the two
        // belong to the same state.
        QReadLocker locker(first->lock());
        if (const std::shared_ptr<Annotation> typed = first->createAnnotation())
            s.firstContents = typed->contents();
    }
    return s;
}

// The note, wrapped with its page item.
PageAnnotation::Ptr PermissionPathsTest::firstAnnotation() const
{
    const PdfAutoPtr<IPDFDocPage> page(m_document->page(0));
    const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
    const PdfAutoPtr<IPDFPageAnnotIterator> it(annots ? annots->Begin() : nullptr);
    // The iterator starts in front of the first annotation, so one MoveNext is needed before
    // Current. No page, no list and an empty list all give null.
    if (!it || !it->MoveNext())
        return nullptr;
    // Every call makes a new wrapper around the annotation in the PDF, so two results are never
    // the same object and must not be compared by pointer.
    auto annotation = std::make_shared<PageAnnotation>(PdfAutoPtr<nsKestrum::IPDFPageAnnot>(it->Current()),
                                                       m_document->pdfDocument());
    // Removal finds the annotation layer through the wrapper's page item, so the item has to be
    // set before the wrapper is returned.
    annotation->setPageItem(m_window->pageItem(m_document, 0));
    return annotation;
}

// Calls the slot, signal or function behind each user action instead of clicking. A greyed-out
// button would hide whether the code behind it checks the rights too. A check that fails in here
// ends act alone; the caller still goes on to its own comparison.
void PermissionPathsTest::act(const QString& path)
{
    DocumentGraphicsView* view = m_window->view(m_document);
    if (path == QLatin1String("thumbnail delete")) {
        m_window->showRole(m_document, LeftSideBar::ThumbnailRole);
        DocumentThumbnailWidget* thumbnails = m_window->bar(m_document)->thumbnails();
        // Invoked by name through the meta-object. The call gives false when the slot's name or
        // argument type no longer matches, which the check turns into a failure instead of a path
        // that silently did nothing.
        QVERIFY(QMetaObject::invokeMethod(thumbnails, "onDeleteItems",
                                          Q_ARG(QList<QModelIndex>, {thumbnails->model()->index(0, 0)})));
    } else if (path == QLatin1String("thumbnail rotate")) {
        m_window->showRole(m_document, LeftSideBar::ThumbnailRole);
        DocumentThumbnailWidget* thumbnails = m_window->bar(m_document)->thumbnails();
        QVERIFY(QMetaObject::invokeMethod(thumbnails, "onRotateAllSelectItemToLeft",
                                          Q_ARG(QList<QModelIndex>, {thumbnails->model()->index(0, 0)})));
    } else if (path == QLatin1String("organiser delete")) {
        PageDocThumbnailWidget* pages = organizer();
        pages->onDeleteItems({pages->model()->index(0)});
    } else if (path == QLatin1String("organiser rotate")) {
        PageDocThumbnailWidget* pages = organizer();
        pages->onRotateToRight(pages->model()->index(0));
    } else if (path == QLatin1String("organiser drag")) {
        // Emitting the signal stands in for a mouse drag.
        emit organizer()->listView()->dragDropped({0}, 3, 3);
    } else if (path == QLatin1String("insert blank page")) {
        view->onInsertPageFromNew(1, 1);
    } else if (path == QLatin1String("crop")) {
        // Cropping adds no page and no annotation, so the snapshot sees it through the undo count
        // or the modified flag.
        view->onPageCropBoxChange({0}, QRectF(0, 0, 300, 300));
    } else if (path == QLatin1String("extract")) {
        m_window->window->extractPagesToNewDocument({0});
    } else if (path == QLatin1String("new annotation")) {
        // Only builds the annotation. It has to succeed on the restricted file as well, since the
        // check below holds for both rows; the refusal is expected from add.
        const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
            m_document, m_window->pageItem(m_document, 0),
            [](AnnotationCreator& creator) { return creator.createRectangle(QRectF(300, 300, 50, 50)); });
        QVERIFY(created);
        AnnotationCreation::add(m_document, created, false);
    } else if (path == QLatin1String("remove annotation")) {
        const PageAnnotation::Ptr first = firstAnnotation();
        first->pageItem()->annotationLayerItem()->removeAnnotations({first});
    } else if (path == QLatin1String("list comment edit")) {
        m_window->showRole(m_document, LeftSideBar::AnnotationRole);
        QListView* list = annotationList()->listView();
        QTRY_COMPARE(list->model()->rowCount(), 2);
        QModelIndex note;
        for (int row = 0; row < 2; ++row) {
            // The row is found by its text, so the test does not depend on how the list sorts the
            // note and the drawing.
            if (list->model()->index(row, 0).data(AnnotationListRoles::Contents).toString() == QLatin1String("note"))
                note = list->model()->index(row, 0);
        }
        QVERIFY(note.isValid());
        list->setCurrentIndex(note);
        // The editor must open on the restricted file too, as the check below shows, so a refusal
        // has to come when the text is committed.
        list->edit(note);
        auto* editor = list->findChild<QTextEdit*>();
        QVERIFY(editor);
        editor->setPlainText(QStringLiteral("changed"));
        // Emitting the delegate's signal makes the view write the editor's text to the model, as
        // it does when a user finishes editing.
        annotationList()->delegate()->commitData(editor);
    } else if (path == QLatin1String("pop-up note")) {
        PopupNoteBinding::current()->writeContents(m_document, firstAnnotation(), QStringLiteral("changed"),
                                                   QStringLiteral("note"));
    } else if (path == QLatin1String("annotation import")) {
        annotationList()->importFdf(m_fdf);
    } else {
        QFAIL("unknown path");
    }
}

void PermissionPathsTest::everyPathHonoursTheRights_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("locked");
    const QStringList paths = {QStringLiteral("thumbnail delete"),  QStringLiteral("thumbnail rotate"),
                               QStringLiteral("organiser delete"),
                               QStringLiteral("organiser rotate"),  QStringLiteral("organiser drag"),
                               QStringLiteral("insert blank page"), QStringLiteral("crop"),
                               QStringLiteral("extract"),           QStringLiteral("new annotation"),
                               QStringLiteral("remove annotation"), QStringLiteral("list comment edit"),
                               QStringLiteral("pop-up note"),       QStringLiteral("annotation import")};
    // Thirteen paths give 26 rows, named like "crop, locked" and "crop, open". The strings must
    // match those compared in act, or the row ends in "unknown path".
    for (const QString& path : paths) {
        QTest::newRow(qPrintable(path + QStringLiteral(", locked"))) << path << true;
        QTest::newRow(qPrintable(path + QStringLiteral(", open"))) << path << false;
    }
}

void PermissionPathsTest::everyPathHonoursTheRights()
{
    QFETCH(QString, path);
    QFETCH(bool, locked);
    // Deleting asks first, where it is allowed.
    BoxAnswerer boxes(!locked && path.endsWith(QLatin1String("delete")) ? QStringList{QStringLiteral("删除")}
                                                                         : QStringList());
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(locked ? QStringLiteral("locked.pdf") : QStringLiteral("open.pdf"), QString(),
                                locked ? m_locked : m_open);
    QVERIFY(m_document);
    // Shows that the rights were read from the file as intended, before anything is concluded from
    // a path being refused or let through.
    QCOMPARE(m_document->permission()->isEditable(), !locked);
    QCOMPARE(m_document->permission()->isAnnotable(), !locked);
    const Snapshot before = snapshot();
    QCOMPARE(before.pages, 3);
    QCOMPARE(before.annotations, 2);

    act(path);
    if (!locked) {
        // Polled, because a path may finish its work on the worker after act returns. A difference
        // in one field is enough.
        QTRY_VERIFY(!(snapshot() == before));
        return;
    }
    QTRY_VERIFY(boxes.boxes().join(QLatin1Char('\n')).contains(QStringLiteral("权限")));
    // Whatever the path queued has run, and its result is back.
    bool drained = false;
    // An empty task queued under the same document id after the path's own work. Once its callback
    // has run, earlier tasks of that document are done, given that they run in order. Without it
    // the snapshot could be taken before a wrongly accepted change landed.
    DocumentWorker::instance()->async<void>(m_document->id(), [] {}, m_document, [&drained] { drained = true; });
    QTRY_VERIFY(drained);
    QCoreApplication::processEvents();
    // Compared once and not polled: a poll would pass on the first look and prove nothing more.
    QVERIFY(snapshot() == before);
}

LEXVANE_PANEL_TEST_MAIN(PermissionPathsTest)
#include "tst_permissionpaths.moc"
