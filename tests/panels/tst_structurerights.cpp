// Documents that forbid changes keep their attachments and document bodies: every path of the
// attachments panel and the body manager that changes them is refused with the program's own
// message, on a PDF and an OFD. The same paths change an unrestricted copy.
#include "PanelTestSupport.h"
#include "../ofd/OfdPanelTestSupport.h"

#include "document/DocumentPermission.h"
#include "document/PdfConversions.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "panels/AttachmentListDelegate.h"
#include "panels/AttachmentListWidget.h"

#include <QListView>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace paneltest;
using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDDocBodyManager;
using nsKestrum::IPDFAttachments;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::PdfAutoPtr;

namespace {

const QString kRefusal = QStringLiteral("此文档的权限不允许编辑文档");

// What a change would move.
struct Snapshot {
    QStringList attachments; // name: description
    QStringList bodies;
    int steps = 0;
    bool needsSave = false;
    bool operator==(const Snapshot& o) const
    {
        return attachments == o.attachments && bodies == o.bodies && steps == o.steps && needsSave == o.needsSave;
    }
};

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
    QByteArray& document = files["Doc_0/Document.xml"];
    document.replace("</ofd:Pages>", QByteArray("</ofd:Pages>") +
                                         (locked ? "<ofd:Permissions><ofd:Edit>false</ofd:Edit></ofd:Permissions>" : "") +
                                         "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>");
    files["Doc_0/Attachs/Attachments.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Attachments " + ofdtest::kNs +
        "><ofd:Attachment ID=\"20\" Name=\"note.txt\" Usage=\"old\"><ofd:FileLoc>note.txt</ofd:FileLoc>"
        "</ofd:Attachment></ofd:Attachments>";
    files["Doc_0/Attachs/note.txt"] = "note";
    return enginetest::zipArchive(files);
}

} // namespace

class StructureRightsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup()
    {
        BoxAnswerer discard(QVector<QString>(4, QStringLiteral("否")).toList());
        m_window.reset();
    }

    void everyPathHonoursTheEditRight_data();
    void everyPathHonoursTheEditRight();

private:
    Snapshot snapshot() const;
    AttachmentListWidget* attachments() const;
    OFDDocBodyManagerWidget* bodies() const;
    void act(const QString& path);

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    DocumentDetail* m_document = nullptr;
    QByteArray m_pdf;
    QByteArray m_lockedPdf;
    QString m_added;
    QString m_imported;
};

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

AttachmentListWidget* StructureRightsTest::attachments() const
{
    NavigationBar* bar = m_window->bar(m_document);
    bar->showAttachments();
    auto* panel = bar->findChild<AttachmentListWidget*>();
    if (!panel || !QTest::qWaitFor([panel] { return panel->model() && panel->model()->rowCount() > 0; }, 10000))
        return nullptr;
    QListView* view = panel->listView();
    view->selectionModel()->setCurrentIndex(panel->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    return panel;
}

OFDDocBodyManagerWidget* StructureRightsTest::bodies() const
{
    NavigationBar* bar = m_window->bar(m_document);
    bar->showDocBodyManager();
    auto* panel = bar->findChild<OFDDocBodyManagerWidget*>();
    auto* table = panel ? panel->findChild<QTableWidget*>() : nullptr;
    if (!table || !QTest::qWaitFor([table] { return table->rowCount() == 3; }, 10000))
        return nullptr;
    table->selectRow(1);
    return panel;
}

Snapshot StructureRightsTest::snapshot() const
{
    Snapshot s;
    const PdfAutoPtr<IPDFAttachments> list(m_document->pdfDocument()->GetAttachments());
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const IPDFAttachedFilePtr attachment(list->GetAt(i));
        s.attachments << attachmentFileName(attachment) + QStringLiteral(": ") + attachmentDescription(attachment);
    }
    const PdfAutoPtr<IOFDDocBodyManager> manager(m_document->pdfDocument()->GetDocBodyManager());
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> all(manager ? manager->GetDocBodies() : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(all ? all->Begin() : nullptr);
    while (it && it->MoveNext())
        s.bodies << toQString(PdfAutoPtr<IOFDDocBody>(it->Current())->GetName());
    s.steps = m_document->undoStack()->count();
    s.needsSave = m_document->needsSave();
    return s;
}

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
            editor->setPlainText(QStringLiteral("changed"));
            panel->delegate()->commitData(editor);
        }
        return;
    }
    OFDDocBodyManagerWidget* panel = bodies();
    QVERIFY(panel);
    if (path == QLatin1String("body import")) {
        panel->importDocBodies({m_imported});
    } else if (path == QLatin1String("body remove")) {
        auto* table = panel->findChild<QTableWidget*>();
        panel->deleteDocBodies({table->item(1, 0)->data(Qt::UserRole + 1).value<IOFDDocBodyPtr>()});
    } else {
        QFAIL("unknown body path");
    }
}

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
        for (const char* path : {"body import", "body remove"})
            QTest::newRow(qPrintable(QLatin1String(path) + rights)) << QString::fromLatin1(path) << true << locked;
    }
}

void StructureRightsTest::everyPathHonoursTheEditRight()
{
    QFETCH(QString, path);
    QFETCH(bool, ofd);
    QFETCH(bool, locked);
    // Removing a body asks first, where it is allowed.
    BoxAnswerer boxes(!locked && path == QLatin1String("body remove") ? QStringList{QStringLiteral("确定")}
                                                                     : QStringList());
    m_window = std::make_unique<PanelWindow>();
    m_document = ofd ? m_window->open(QStringLiteral("package.ofd"), QString(), ofdPackage(locked))
                     : m_window->open(QStringLiteral("attached.pdf"), QString(), locked ? m_lockedPdf : m_pdf);
    QVERIFY(m_document);
    QCOMPARE(m_document->permission()->isEditable(), !locked);
    const Snapshot before = snapshot();
    QCOMPARE(before.attachments.size(), 1);
    QCOMPARE(before.bodies.size(), ofd ? 3 : 0);

    // The controls that would change the document look disabled.
    if (path.startsWith(QLatin1String("attachment"))) {
        AttachmentListWidget* panel = attachments();
        QVERIFY(panel);
        for (const char* name : {"addAttachmentBtn", "editDescriptionBtn", "remvoeAttachmentBtn"})
            QCOMPARE(panel->findChild<QToolButton*>(QLatin1String(name))->isEnabled(), !locked);
        QVERIFY(panel->findChild<QToolButton*>(QStringLiteral("openAttachmentBtn"))->isEnabled());
    } else {
        OFDDocBodyManagerWidget* panel = bodies();
        QVERIFY(panel);
        for (const char* name : {"addFileButton", "deleteFileBtn"})
            QCOMPARE(panel->findChild<QToolButton*>(QLatin1String(name))->isEnabled(), !locked);
    }

    act(path);
    if (!locked) {
        QTRY_VERIFY(!(snapshot() == before));
        QVERIFY(snapshot().needsSave);
        return;
    }
    QTRY_VERIFY2(boxes.boxes().join(QLatin1Char('\n')).contains(kRefusal), qPrintable(boxes.boxes().join('\n')));
    QCoreApplication::processEvents();
    QVERIFY(snapshot() == before);
}

LEXVANE_PANEL_TEST_MAIN(StructureRightsTest)
#include "tst_structurerights.moc"
