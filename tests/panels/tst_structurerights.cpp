// Documents that forbid changes keep their attachments, document bodies, current version and
// pages: every path of the attachments panel, the body manager and the version manager that
// changes them is refused with the program's own message, on a PDF and an OFD, and the controls
// behind them look disabled; the thumbnail menu shows its page edits disabled. The same paths
// change an unrestricted copy.
#include "PanelTestSupport.h"
#include "../engine/ZipTestReader.h"
#include "../ofd/OfdPanelTestSupport.h"

#include "document/DocumentPermission.h"
#include "document/PdfConversions.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "ofd/OFDVersionManagerWidget.h"
#include "panels/AttachmentListDelegate.h"
#include "panels/AttachmentListWidget.h"
#include "panels/DocumentThumbnailModel.h"
#include "panels/DocumentThumbnailWidget.h"
#include "widgets/Menu.h"

#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace paneltest;
using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDDocBodyManager;
using nsKestrum::IOFDVersion;
using nsKestrum::IPDFAttachments;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::PdfAutoPtr;

namespace {

// The exact text a refused change must show. Locked rows look for it as a substring of all
// recorded boxes joined by newlines, so other text around it does not fail them.
const QString kRefusal = QStringLiteral("此文档的权限不允许编辑文档");

// What a change would move.
struct Snapshot {
    QStringList attachments; // name: description
    QStringList bodies;
    QString version; // the current one's name
    // Documents open in the window, so that a path which opens another one counts as a change.
    int documents = 0;
    // Undo steps on the document's stack; a refused path must not push one, even if it alters
    // nothing else.
    int steps = 0;
    bool needsSave = false;
    // Compares field by field, and the lists in order. A field added to the struct must be added
    // here too, or a change to it passes unnoticed.
    bool operator==(const Snapshot& o) const
    {
        return attachments == o.attachments && bodies == o.bodies && version == o.version && documents == o.documents
            && steps == o.steps && needsSave == o.needsSave;
    }
};

// Gives an empty array when the file cannot be opened; initTestCase() checks for that before the
// bytes are used.
QByteArray readFixture(const char* name)
{
    QFile file(windowtest::fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An OFD package whose first body forbids or allows editing: Doc_0 holds an attachment,
// Doc_1 and Doc_2 are further bodies.
QByteArray ofdPackage(bool locked)
{
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = ofdtest::ofdXml(ofdtest::docBody("Doc_0") + ofdtest::docBody("Doc_1") + ofdtest::docBody("Doc_2"));
    for (int i = 0; i < 3; ++i)
        ofdtest::addRoot(&files, QStringLiteral("Doc_%1/").arg(i), 1);
    // A reference to the map's own entry, so the replacement below ends up in the zipped package.
    QByteArray& document = files["Doc_0/Document.xml"];
    // Both elements go right behind the page list. The locked and the open package differ in the
    // Permissions element alone, so a different outcome can come only from the right.
    document.replace("</ofd:Pages>", QByteArray("</ofd:Pages>") +
                                         (locked ? "<ofd:Permissions><ofd:Edit>false</ofd:Edit></ofd:Permissions>" : "") +
                                         "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>");
    // The single entry here is the one attachment the test expects before it acts.
    files["Doc_0/Attachs/Attachments.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Attachments " + ofdtest::kNs +
        "><ofd:Attachment ID=\"20\" Name=\"note.txt\" Usage=\"old\"><ofd:FileLoc>note.txt</ofd:FileLoc>"
        "</ofd:Attachment></ofd:Attachments>";
    files["Doc_0/Attachs/note.txt"] = "note";
    return enginetest::zipArchive(files);
}

// One body whose current version ("定稿") forbids editing or not, beside a version ("初稿") whose
// root carries no rights.
QByteArray versionedPackage(bool locked)
{
    // Unpacks the shared package into its entries, so that one document root can be edited before
    // everything is zipped again. The open package keeps the content as it was.
    QMap<QString, QByteArray> files = enginetest::zipEntries(ofdtest::versionedBody());
    if (locked)
        files["Doc_0/Document.xml"].replace(
            "</ofd:Pages>", "</ofd:Pages><ofd:Permissions><ofd:Edit>false</ofd:Edit></ofd:Permissions>");
    return enginetest::zipArchive(files);
}

// A styled entry carries its visible text in a label of its own, so that label is read first;
// other actions give their own text.
QString entryText(QAction* action)
{
    auto* styled = qobject_cast<StyledWidgetAction*>(action);
    return styled ? styled->textLabel()->text() : action->text();
}

} // namespace

// Each row opens a fresh window, takes a snapshot, checks the look of the controls, runs one path
// through act() and compares a second snapshot. Locked rows must leave the two equal and show the
// refusal; open rows must make them differ. The thumbnail rows use useThumbnailMenu() and end
// before act(). The helpers read m_window and m_document, so the row has to open its document
// before it calls them.
class StructureRightsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup()
    {
        // Open rows leave a changed document, whose closing may bring up questions. The answerer
        // holds four answers of "否" and has to outlive the reset below, where the window goes.
        BoxAnswerer discard(QVector<QString>(4, QStringLiteral("否")).toList());
        m_window.reset();
    }

    void everyPathHonoursTheEditRight_data();
    void everyPathHonoursTheEditRight();

private:
    Snapshot snapshot() const;
    AttachmentListWidget* attachments() const;
    OFDDocBodyManagerWidget* bodies() const;
    QTableWidget* versions() const;
    DocumentThumbnailWidget* thumbnails() const;
    // Opens the thumbnail menu over the first page; records its entries' enabled states and
    // chooses "删除页面" when it is enabled.
    QMap<QString, bool> useThumbnailMenu();
    void act(const QString& path);

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    // Set by each row from m_window->open() and not cleared by cleanup(), so it must not be used
    // between rows.
    DocumentDetail* m_document = nullptr;
    // Both PDFs are made once in initTestCase() and opened from memory by each row that needs
    // them.
    QByteArray m_pdf;
    QByteArray m_lockedPdf;
    // Paths of files written once for all rows: this one is attached, the one below is imported as
    // a package with a single body.
    QString m_added;
    QString m_imported;
};

// A failed check in here makes Qt Test skip every row, so no row runs on missing fixtures.
void StructureRightsTest::initTestCase()
{
    m_worker.start();
    m_pdf = readFixture("pdf/with-attachment.pdf");
    QVERIFY(!m_pdf.isEmpty());
    // Readable without a password; no changes allowed.
    m_lockedPdf = restrictedPdf(m_pdf, {QStringLiteral("--modify=none")});
    QVERIFY(!m_lockedPdf.isEmpty());

    m_added = ofdtest::writeFile(QStringLiteral("added.txt"), "added");
    QMap<QString, QByteArray> one;
    one["OFD.xml"] = ofdtest::ofdXml(ofdtest::docBody("Doc_0"));
    ofdtest::addRoot(&one, QStringLiteral("Doc_0/"), 1);
    m_imported = ofdtest::writeFile(QStringLiteral("one.ofd"), enginetest::zipArchive(one));
}

// Shows the panel, waits until the model has rows and makes the first one current, because
// removeAttachments() and editDescription() are called without naming a row. Gives null when no
// row appears in time, so it suits only documents that hold an attachment.
AttachmentListWidget* StructureRightsTest::attachments() const
{
    NavigationBar* bar = m_window->bar(m_document);
    bar->showAttachments();
    auto* panel = bar->findChild<AttachmentListWidget*>();
    if (!panel || !QTest::qWaitFor([panel] { return panel->model() && panel->model()->rowCount() > 0; },
                                   testwait::kStateTimeout))
        return nullptr;
    QListView* view = panel->listView();
    view->selectionModel()->setCurrentIndex(panel->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    return panel;
}

// Waits for the three bodies of ofdPackage() and selects the second. Three is the count before any
// change, so call it before importing or removing. Gives null on timeout.
OFDDocBodyManagerWidget* StructureRightsTest::bodies() const
{
    NavigationBar* bar = m_window->bar(m_document);
    bar->showDocBodyManager();
    auto* panel = bar->findChild<OFDDocBodyManagerWidget*>();
    auto* table = panel ? panel->findChild<QTableWidget*>() : nullptr;
    if (!table || !QTest::qWaitFor([table] { return table->rowCount() == 3; }, testwait::kStateTimeout))
        return nullptr;
    table->selectRow(1);
    return panel;
}

// Gives the table rather than its panel, because callers read the flags of its items and emit its
// signal. Null when the three rows do not appear in time.
QTableWidget* StructureRightsTest::versions() const
{
    NavigationBar* bar = m_window->bar(m_document);
    bar->showVersionManager();
    auto* panel = bar->findChild<OFDVersionManagerWidget*>();
    auto* table = panel ? panel->findChild<QTableWidget*>() : nullptr;
    if (!table || !QTest::qWaitFor([table] { return table->rowCount() == 3; }, testwait::kStateTimeout))
        return nullptr;
    return table;
}

DocumentThumbnailWidget* StructureRightsTest::thumbnails() const
{
    m_window->showRole(m_document, LeftSideBar::ThumbnailRole);
    DocumentThumbnailWidget* panel = m_window->bar(m_document)->thumbnails();
    if (!panel || !QTest::qWaitFor([panel] { return panel->model() && panel->model()->rowCount() > 0; },
                                   testwait::kStateTimeout))
        return nullptr;
    return panel;
}

QMap<QString, bool> StructureRightsTest::useThumbnailMenu()
{
    // Stays empty when the panel or the menu is missing, which the caller notices because it asks
    // for each entry by name.
    QMap<QString, bool> shown;
    DocumentThumbnailWidget* panel = thumbnails();
    if (!panel)
        return shown;
    QListView* list = panel->listView();
    const QModelIndex first = panel->model()->index(0, 0);
    list->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    // The row has a valid rectangle only once the list is laid out, and the cursor is placed by
    // that rectangle.
    QTest::qWaitFor([&] { return list->visualRect(first).isValid(); }, testwait::kStateTimeout);
    // The signal emitted below carries an empty point, so the cursor position is what tells the
    // menu which page is meant.
    QCursor::setPos(list->viewport()->mapToGlobal(list->visualRect(first).center()));
    // The menu is handled from a timer started before the signal, since the emit may not return
    // while the menu is open. The lambda captures locals by reference, which holds because the
    // timer dies with this function.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the entry is triggered: a dialog opened by it may run an event loop in
        // which another tick would come here again.
        poll.stop();
        QAction* remove = nullptr;
        // Walks the top level alone, so a submenu counts by its own entry and enabled state.
        for (QAction* action : menu->actions()) {
            shown.insert(entryText(action), action->isEnabled());
            if (entryText(action) == QStringLiteral("删除页面"))
                remove = action;
        }
        menu->close();
        if (remove && remove->isEnabled())
            remove->trigger();
    });
    poll.start(10);
    emit list->customContextMenuRequested(QPoint());
    return shown;
}

Snapshot StructureRightsTest::snapshot() const
{
    Snapshot s;
    const PdfAutoPtr<IPDFAttachments> list(m_document->pdfDocument()->GetAttachments());
    // The null check sits in the loop condition, so a document that gives no attachment list
    // yields an empty one.
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const IPDFAttachedFilePtr attachment(list->GetAt(i));
        s.attachments << attachmentFileName(attachment) + QStringLiteral(": ") + attachmentDescription(attachment);
    }
    // A null manager passes down through the collection and the iterator and leaves the bodies
    // empty, which is what the test expects of a PDF.
    const PdfAutoPtr<IOFDDocBodyManager> manager(m_document->pdfDocument()->GetDocBodyManager());
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> all(manager ? manager->GetDocBodies() : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(all ? all->Begin() : nullptr);
    // The iterator stands before the first element, so MoveNext() comes ahead of each Current().
    while (it && it->MoveNext())
        s.bodies << toQString(PdfAutoPtr<IOFDDocBody>(it->Current())->GetName());
    // Versions are read from the body the document shows, not from every body in the package.
    const PdfAutoPtr<IOFDDocBody> body = m_document->docBody();
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDVersion*>> versions(body ? body->GetVersions() : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDVersion*>> version(versions ? versions->Begin() : nullptr);
    while (version && version->MoveNext()) {
        const PdfAutoPtr<IOFDVersion> current(version->Current());
        // With no current version the name stays empty, as expected for PDFs and for the package
        // of three bodies.
        if (current && current->IsCurrent())
            s.version = toQString(current->GetName());
    }
    s.documents = m_window->window->documents().size();
    s.steps = m_document->undoStack()->count();
    s.needsSave = m_document->needsSave();
    return s;
}

// Takes the path's name apart by its first word. It calls the panels' methods or signals directly,
// past any disabled button, so the refusal behind the controls is tested too. A failed check ends
// this function and marks the row failed, but the caller runs on.
void StructureRightsTest::act(const QString& path)
{
    if (path.startsWith(QLatin1String("attachment"))) {
        AttachmentListWidget* panel = attachments();
        QVERIFY(panel);
        QListView* view = panel->listView();
        const QModelIndex first = panel->model()->index(0, 0);
        if (path == QLatin1String("attachment add")) {
            panel->addAttachmentFile(m_added);
        } else if (path == QLatin1String("attachment remove")) {
            panel->removeAttachments();
        } else if (path == QLatin1String("attachment description button")) {
            panel->editDescription();
        } else if (path == QLatin1String("attachment description double-click")) {
            // descriptionArea() is cut out of the row's rectangle, so the row has to reach its
            // full height before the click position is computed.
            QTRY_VERIFY(view->visualRect(first).height() > 70);
            const QRect area = AttachmentListDelegate::descriptionArea(view->visualRect(first));
            // A double-click as the window system gives it: press, release, then the double-click.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, area.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, area.center());
        } else {
            QFAIL("unknown attachment path");
        }
        // An editor that opened takes a new description and commits it.
        if (auto* editor = view->findChild<QTextEdit*>(); editor && editor->isVisible()) {
            // Skipped when the document refuses, as no editor opens. If one did, this text would
            // be committed and the snapshots would differ.
            editor->setPlainText(QStringLiteral("changed"));
            // Emits the delegate's signal directly, so the text is committed without a key press
            // or a change of focus.
            panel->delegate()->commitData(editor);
        }
        return;
    }
    if (path == QLatin1String("version activate")) {
        QTableWidget* table = versions();
        QVERIFY(table);
        // Stands in for a double-click on the first row; in the open package this makes "初稿"
        // current.
        emit table->cellDoubleClicked(0, 1);
        return;
    }
    OFDDocBodyManagerWidget* panel = bodies();
    QVERIFY(panel);
    if (path == QLatin1String("body import")) {
        panel->importDocBodies({m_imported});
    } else if (path == QLatin1String("body remove")) {
        auto* table = panel->findChild<QTableWidget*>();
        // Each row keeps its body in the first column's item under this role. Row 1 is the one
        // bodies() selected, so the body removed is not the first.
        panel->deleteDocBodies({table->item(1, 0)->data(Qt::UserRole + 1).value<IOFDDocBodyPtr>()});
    } else {
        QFAIL("unknown body path");
    }
}

// Makes 13 rows for each of the two rights: 4 attachment paths on 2 formats, 3 body and version
// paths, and the menu on 2 formats. That is 26 in all, named like "attachment add, PDF, locked".
void StructureRightsTest::everyPathHonoursTheEditRight_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<bool>("locked");
    const QStringList attachmentPaths = {QStringLiteral("attachment add"), QStringLiteral("attachment remove"),
                                         QStringLiteral("attachment description button"),
                                         QStringLiteral("attachment description double-click")};
    for (const bool locked : {true, false}) {
        const QString rights = locked ? QStringLiteral(", locked") : QStringLiteral(", open");
        for (const QString& path : attachmentPaths) {
            QTest::newRow(qPrintable(path + QStringLiteral(", PDF") + rights)) << path << false << locked;
            QTest::newRow(qPrintable(path + QStringLiteral(", OFD") + rights)) << path << true << locked;
        }
        for (const char* path : {"body import", "body remove", "version activate"})
            QTest::newRow(qPrintable(QLatin1String(path) + rights)) << QString::fromLatin1(path) << true << locked;
        const QString menu = QStringLiteral("thumbnail menu");
        QTest::newRow(qPrintable(menu + QStringLiteral(", PDF") + rights)) << menu << false << locked;
        QTest::newRow(qPrintable(menu + QStringLiteral(", OFD") + rights)) << menu << true << locked;
    }
}

void StructureRightsTest::everyPathHonoursTheEditRight()
{
    QFETCH(QString, path);
    QFETCH(bool, ofd);
    QFETCH(bool, locked);
    const bool version = path == QLatin1String("version activate");
    // Removing a body and activating a version ask first, where they are allowed.
    QStringList answers;
    if (!locked && path == QLatin1String("body remove"))
        answers << QStringLiteral("确定");
    if (!locked && version)
        answers << QStringLiteral("是");
    // Created before the window, so boxes raised while the document opens are recorded as well.
    // Locked rows pass no answers, since all they expect is the refusal.
    BoxAnswerer boxes(answers);
    m_window = std::make_unique<PanelWindow>();
    // Tested ahead of ofd, because the version row has ofd set as well and would otherwise get the
    // package of three bodies.
    if (version)
        m_document = m_window->open(QStringLiteral("versions.ofd"), QString(), versionedPackage(locked));
    else if (ofd)
        m_document = m_window->open(QStringLiteral("package.ofd"), QString(), ofdPackage(locked));
    else
        m_document = m_window->open(QStringLiteral("attached.pdf"), QString(), locked ? m_lockedPdf : m_pdf);
    QVERIFY(m_document);
    // Makes sure the fixture really carries the right the row is about; otherwise the checks below
    // would judge the wrong case.
    QCOMPARE(m_document->permission()->isEditable(), !locked);
    const Snapshot before = snapshot();
    // Proves that snapshot() can see the content at all: two empty snapshots would be equal and
    // let a locked row pass for nothing.
    QCOMPARE(before.attachments.size(), version ? 0 : 1);
    QCOMPARE(before.bodies.size(), ofd ? (version ? 1 : 3) : 0);
    QCOMPARE(before.version, version ? QStringLiteral("定稿") : QString());

    // The controls that would change the document look disabled.
    if (path.startsWith(QLatin1String("attachment"))) {
        AttachmentListWidget* panel = attachments();
        QVERIFY(panel);
        for (const char* name : {"addAttachmentBtn", "editDescriptionBtn", "remvoeAttachmentBtn"}) {
            auto* button = panel->findChild<QToolButton*>(QLatin1String(name));
            QCOMPARE(button->isEnabled(), !locked);
            // The icon is the button's own, which a disabled button shows greyed: drawn by the
            // style sheet instead, it would stay dark.
            QVERIFY(!button->icon().isNull());
        }
        // Opening an attachment changes nothing in the document, so it stays enabled under either
        // right.
        QVERIFY(panel->findChild<QToolButton*>(QStringLiteral("openAttachmentBtn"))->isEnabled());
        // No invitation to describe what cannot be described.
        QCOMPARE(panel->delegate()->hintShown(), !locked);
    } else if (version) {
        QTableWidget* table = versions();
        QVERIFY(table);
        // The flag test gives a flags object, so it is turned into a bool that QCOMPARE can set
        // against the expected one.
        for (int row = 0; row < table->rowCount(); ++row)
            QCOMPARE(bool(table->item(row, 0)->flags() & Qt::ItemIsEnabled), !locked);
    } else if (path == QLatin1String("thumbnail menu")) {
        const QMap<QString, bool> shown = useThumbnailMenu();
        // The presence of the entry is checked first: value() gives false for a missing key, which
        // a locked row would take for a disabled entry.
        for (const char* entry : {"插入页面", "提取页面", "删除页面"})
            QVERIFY2(shown.contains(QString::fromUtf8(entry)) && shown.value(QString::fromUtf8(entry)) == !locked, entry);
        // Enlarging thumbnails affects the panel alone, so it is enabled under either right; a
        // missing entry gives false and fails here.
        QVERIFY(shown.value(QStringLiteral("放大页面缩略图")));
        // Chosen when enabled, it asks to keep the only page; else nothing happens.
        if (!locked)
            QTRY_VERIFY(boxes.boxes().join(QLatin1Char('\n')).contains(QStringLiteral("请留下至少一个页面")));
        // Lets changes still waiting in the event queue arrive before the document is compared.
        QCoreApplication::processEvents();
        // Holds for both rights: the locked entry is disabled, and the open one may not remove the
        // only page.
        QVERIFY(snapshot() == before);
        // A disabled entry stays silent, unlike the locked paths run by act(), which show the
        // refusal.
        if (locked)
            QVERIFY(boxes.boxes().isEmpty());
        // Ends here because act() does not know this path and would treat it as one of the bodies'
        // paths.
        return;
    } else {
        OFDDocBodyManagerWidget* panel = bodies();
        QVERIFY(panel);
        for (const char* name : {"addFileButton", "deleteFileBtn"})
            QCOMPARE(panel->findChild<QToolButton*>(QLatin1String(name))->isEnabled(), !locked);
    }

    act(path);
    if (!locked) {
        // Polled, as the change may arrive after act() has returned.
        QTRY_VERIFY(!(snapshot() == before));
        // Activating a version saves the document.
        QCOMPARE(snapshot().needsSave, !version);
        if (version)
            QCOMPARE(snapshot().version, QStringLiteral("初稿"));
        return;
    }
    // On failure the boxes that did appear are printed, which tells a wrong message from none.
    QTRY_VERIFY2(boxes.boxes().join(QLatin1Char('\n')).contains(kRefusal), qPrintable(boxes.boxes().join('\n')));
    // A change queued behind the refusal would show up only after the events have run.
    QCoreApplication::processEvents();
    QVERIFY(snapshot() == before);
    // The refusal must leave the right itself as it was.
    QVERIFY(!m_document->permission()->isEditable());
}

LEXVANE_PANEL_TEST_MAIN(StructureRightsTest)
#include "tst_structurerights.moc"
