// The attachments panel over real documents: adding within the size limit, the replace question,
// extraction into the document's own folder under safe names, the desktop hand-off, write-back
// of outside edits, failed extractions, and the row delegate.
#include "PanelTestSupport.h"
#include "../engine/ZipTestReader.h"

#include "app/FileUtils.h"
#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "panels/AttachmentListDelegate.h"
#include "panels/AttachmentListWidget.h"

#include <QDesktopServices>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QTextEdit>
#include <QStandardItemModel>
#include <QtTest>

#include <unistd.h>

using namespace paneltest;
using namespace nsKestrum;

// Stands in for the desktop and keeps the file URLs it is asked to open.
class FileUrls : public QObject {
    Q_OBJECT
public:
    // Kept in the order of arrival: tests read first() or last() and compare the count. init()
    // empties the list, so counts start at zero for each test and each data row.
    QList<QUrl> urls;
public slots:
    // Has to stay a slot with this name, because the URL handler is registered by the string
    // "openUrl" and called through the meta-object.
    void openUrl(const QUrl& url) { urls << url; }
};

// One worker thread and one URL handler serve the whole run, while init() and cleanup() give each
// test and data row a window of its own. Attachments mostly go in through attach(), behind the
// panel's back, so the usual order is open, attach(), panel(document, 0), loadAttachments(), wait
// for the row count, select(), then the action under test.
class AttachmentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_worker.start();
        // From here on a file URL handed to the desktop ends in m_urls and starts no program.
        // Other schemes keep their normal handling.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "openUrl");
    }
    void cleanupTestCase()
    {
        // Qt keeps a pointer to m_urls, so it is unregistered while that member still exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_worker.stop();
    }
    void init()
    {
        m_window = std::make_unique<PanelWindow>();
        m_urls.urls.clear();
    }
    void cleanup()
    {
        // Changed documents are closed without saving.
        BoxAnswerer answerer(QVector<QString>(10, QStringLiteral("否")).toList());
        // The answerer is still in scope here, so questions raised while the window closes its
        // changed documents get the answer 否. Without it a modal box could hold up the run.
        m_window.reset();
    }

    void sizeLimit_data();
    void sizeLimit();
    void replaceAsksAndAddsFirst();
    void extractionNames_data();
    void extractionNames();
    void desktopHandOffAsksForRunnableFiles_data();
    void desktopHandOffAsksForRunnableFiles();
    void pdfAndOfdAttachmentsOpenAsTabs();
    void writeBackMarksModifiedWithSizeAndDate();
    void removedAttachmentsAreNoLongerWrittenBack();
    void copyEditedDuringASaveIsTakenInAfterIt();
    void failedExtractionLeavesNoFile();
    void openDocumentIsNotWrittenOver();
    void documentsKeepSeparateCopies();
    void hostileEntryShowsDeclaredSizeAndFailsToSave();
    void delegateRowsAndDescriptions();
    void enterConfirmsTheDescription_data();
    void enterConfirmsTheDescription();

private:
    // Opens the document and shows its attachments panel with its rows loaded.
    AttachmentListWidget* panel(DocumentDetail* document, int rows)
    {
        // Returns null when the widget is missing or the row count is not reached in time. The
        // condition is tested before any waiting, so with rows of 0 the panel comes back as soon
        // as it has a model without rows. Tests that used attach() pass 0, reload, and wait for
        // the real count themselves.
        auto* widget = m_window->bar(document)->findChild<AttachmentListWidget*>();
        m_window->bar(document)->showAttachments();
        if (!widget || !QTest::qWaitFor([&] { return widget->model() && widget->model()->rowCount() == rows; },
                                        testwait::kStateTimeout))
            return nullptr;
        return widget;
    }
    // Attachments put straight into the engine document, then listed again.
    static void attach(DocumentDetail* document, const QString& name, const QByteArray& bytes)
    {
        PdfAutoPtr<IPDFDocument> doc = document->pdfDocument();
        PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
        IPDFAttachedFilePtr attachment(factory->CreateAttachedFile());
        // The name is given twice, here on the file object and again as the name under which Add()
        // lists it. select() matches the first through the row, contentOf() looks up the second,
        // so the two have to agree.
        attachment->SetFileName(toPdfWideString(name).get());
        PdfAutoPtr<IPDFEmbeddedFile> file(attachment->CreateEmbeddedFile());
        PdfAutoPtr<IPDFStream> stream(new enginetest::MemoryStream(bytes));
        file->SetContent(stream.get());
        // The size is stored as a number of its own beside the content.
        // writeBackMarksModifiedWithSizeAndDate() relies on that: it checks that this number
        // follows an edit.
        file->SetSize(quint32(bytes.size()));
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        // A failure here is recorded but leaves only this helper; the calling test goes on.
        QVERIFY(list->Add(toPdfWideString(name).get(), attachment.get()));
    }
    // A missing attachment, file or stream gives an empty array, which cannot be told from empty
    // content. Callers therefore compare with texts that are not empty.
    static QByteArray contentOf(DocumentDetail* document, const QString& name)
    {
        PdfAutoPtr<IPDFAttachments> list(document->pdfDocument()->GetAttachments());
        IPDFAttachedFilePtr attachment(list->Find(toPdfWideString(name).get()));
        PdfAutoPtr<IPDFEmbeddedFile> file(attachment ? attachment->GetEmbeddedFile() : nullptr);
        PdfAutoPtr<IPDFStream> stream(file ? file->GetContent() : nullptr);
        return stream ? readAllFromStream(stream.get()) : QByteArray();
    }
    // Matches the file name exactly, case included, and replaces the previous selection. If no row
    // matches, the old selection stays, so a wrong name makes the following open, export or remove
    // act on something else or on nothing.
    static void select(AttachmentListWidget* widget, const QString& name)
    {
        QListView* view = widget->findChild<QListView*>();
        for (int row = 0; row < widget->model()->rowCount(); ++row) {
            const QModelIndex index = widget->model()->index(row, 0);
            if (attachmentFileName(attachmentOf(index)) == name)
                view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
    }
    // The name may contain a folder, which has to exist beforehand. The file is closed on return,
    // so its bytes are on disk before the caller hands the path on.
    static QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir::current().absoluteFilePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    windowtest::WorkerThread m_worker;
    FileUrls m_urls;
    std::unique_ptr<PanelWindow> m_window;
};

void AttachmentsTest::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("tip");
    // An empty tip stands for acceptance. The two sizes meet at the border: 101 × 1048576 is
    // 105906176, which is refused, and one byte less still has 100 as its count of whole
    // mebibytes, the figure in the message.
    QTest::newRow("largest accepted") << qint64(105906175) << true << QString();
    QTest::newRow("smallest refused") << qint64(105906176) << true << QStringLiteral("文件过大（限制 100 M），请重新添加。");
    // The size is not used in this row, since no file is created.
    QTest::newRow("missing") << qint64(0) << false << QStringLiteral("所选文件不可读。");
}

void AttachmentsTest::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, exists);
    QFETCH(QString, tip);
    DocumentDetail* document = m_window->open("limit.ofd", "ofd/helloworld.ofd");
    AttachmentListWidget* widget = panel(document, 0);
    QVERIFY(widget);
    const QString path = QDir::current().absoluteFilePath("big.bin");
    // The final removal is skipped when a check fails, and a file left by one row would spoil the
    // row that needs it missing.
    QFile::remove(path);
    if (exists) {
        // The block closes the file before the panel is given its path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse
    }
    BoxAnswerer answerer;
    widget->addAttachmentFile(path);
    if (tip.isEmpty()) {
        // Acceptance is checked straight after the call, so adding has to be complete when
        // addAttachmentFile() returns. The refusal message below is waited for.
        QVERIFY(answerer.boxes().isEmpty());
        QCOMPARE(widget->model()->rowCount(), 1);
        // No undo takes the attachment out: the document is modified, with no undo step.
        QVERIFY(document->isModified());
        QVERIFY(!document->canUndo());
    } else {
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().contains(tip));
        QCOMPARE(widget->model()->rowCount(), 0);
    }
    QFile::remove(path);
}

// The two files share a name but not a folder, so the clash is over "a.txt" and not over a path.
// Refusing has to leave the old bytes, agreeing has to put in the new ones, and the entry must not
// be doubled.
void AttachmentsTest::replaceAsksAndAddsFirst()
{
    DocumentDetail* document = m_window->open("replace.pdf", "pdf/minimal-document.pdf");
    AttachmentListWidget* widget = panel(document, 0);
    QVERIFY(widget);
    QDir().mkpath("one");
    QDir().mkpath("two");
    widget->addAttachmentFile(writeFile("one/a.txt", "old"));
    const QString second = writeFile("two/a.txt", "new bytes");
    {
        BoxAnswerer answerer({QStringLiteral("否")});
        widget->addAttachmentFile(second);
        // The question is asked and answered inside addAttachmentFile(), so no waiting is needed
        // here. It quotes the full path of the new file, not just the shared name.
        QCOMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().contains(QStringLiteral("附件已经包含名为 “") + second + QStringLiteral("” 的文件，要替换吗?")));
    }
    QCOMPARE(contentOf(document, "a.txt"), QByteArray("old"));
    {
        BoxAnswerer answerer({QStringLiteral("是")});
        widget->addAttachmentFile(second);
    }
    QCOMPARE(contentOf(document, "a.txt"), QByteArray("new bytes"));
    // The row count and the engine's own count are both checked, because a list that hides a
    // second "a.txt" would pass the first check alone.
    QCOMPARE(widget->model()->rowCount(), 1);
    PdfAutoPtr<IPDFAttachments> list(document->pdfDocument()->GetAttachments());
    QCOMPARE(list->GetCount(), 1);
}

// The second column is the file name expected on disk, and an empty one means that extraction is
// refused. What counts is the last part of the name: "../../.bashrc" gives ".bashrc" and "/etc/x"
// gives "x".
void AttachmentsTest::extractionNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("climbs") << "../../.bashrc" << ".bashrc";
    QTest::newRow("absolute") << "/etc/x" << "x";
    QTest::newRow("folder") << "a/b" << "b";
    // The literal is a\b.txt with one backslash. It is an ordinary file name character on Unix,
    // but here it has to separate folders as a slash does.
    QTest::newRow("backslash") << "a\\b.txt" << "b.txt";
    QTest::newRow("empty") << "" << "";
    // "." and ".." are a last part too, but they name the folder itself and its parent, so there
    // is no file to write.
    QTest::newRow("dot") << "." << "";
    QTest::newRow("dot dot") << ".." << "";
    // Put together from pieces because a plain literal would end at the null character. The result
    // has three characters.
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "";
    // These characters have a meaning of their own in a URL: a path pasted in unescaped would be
    // cut at # or ?. The name must survive the way into the URL and back through toLocalFile().
    QTest::newRow("url characters") << QStringLiteral("报告#1?%.txt") << QStringLiteral("报告#1?%.txt");
}

// Every name lands in the document's own folder or is refused; the desktop gets a file URL of
// exactly that path.
void AttachmentsTest::extractionNames()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    DocumentDetail* document = m_window->open("names.ofd", "ofd/helloworld.ofd");
    if (name.isEmpty() || name.contains(QChar(0))) {
        // Names no attachment can carry through the engine: the path rule alone.
        QCOMPARE(AttachmentListWidget::extractionPath(attachmentTempDir(QString()), name), QString());
        return;
    }
    attach(document, name, "content");
    AttachmentListWidget* widget = panel(document, 0);
    QVERIFY(widget);
    // attach() changed only the engine document, so the row appears after a reload. The rows
    // arrive later, hence the waiting comparison that follows.
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    const QString folder = widget->extractionFolder();
    QVERIFY(folder.startsWith(attachmentTempDir(QString())));
    // Masks out the read bits for group and others and expects none to be left: other users of the
    // machine cannot read extracted attachments. Write and execute bits are not looked at.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The path rule is checked first without writing anything; the rest of the test then checks
    // that openAttachment() keeps to it.
    QCOMPARE(AttachmentListWidget::extractionPath(folder, name), written.isEmpty() ? QString() : QDir(folder).filePath(written));
    select(widget, name);
    BoxAnswerer answerer;
    widget->openAttachment();
    if (written.isEmpty()) {
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().contains(QStringLiteral("保存附件失败。")));
        // A refused name must not reach the desktop either, not even as a URL without a file.
        QVERIFY(m_urls.urls.isEmpty());
        return;
    }
    const QString path = QDir(folder).filePath(written);
    // The URL arrives some time after openAttachment() returns. Once it is there the file must
    // already be complete, as the content is read without further waiting.
    QTRY_COMPARE(m_urls.urls.size(), 1);
    QCOMPARE(m_urls.urls.first().toLocalFile(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("content"));
}

// The answers are 否(N) and 是(Y), unlike the bare 否 and 是 given to the replace question; they have
// to fit the buttons of the box in hand.
void AttachmentsTest::desktopHandOffAsksForRunnableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");
    QTest::newRow("desktop entry, refused") << "run.desktop" << QByteArray("[Desktop Entry]\nExec=rm -rf ~\n") << "否(N)" << true << false;
    // Nothing in this name says that it can be run; the sign is the #! at the start of its
    // content. The row above has a telling suffix instead.
    QTest::newRow("script, agreed") << "tool" << QByteArray("#!/bin/sh\necho hi\n") << "是(Y)" << true << true;
    QTest::newRow("plain text") << "notes.txt" << QByteArray("hello") << QString() << false << true;
}

void AttachmentsTest::desktopHandOffAsksForRunnableFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(bool, opened);
    DocumentDetail* document = m_window->open("run.ofd", "ofd/helloworld.ofd");
    attach(document, name, content);
    AttachmentListWidget* widget = panel(document, 0);
    QVERIFY(widget);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    select(widget, name);
    BoxAnswerer answerer(answer.isEmpty() ? QStringList() : QStringList{answer});
    widget->openAttachment();
    // A fixed wait, because the refused row expects nothing to happen and so offers no condition
    // to wait for. A URL sent despite the refusal has this time to show up.
    QTest::qWait(200);
    QCOMPARE(!answerer.boxes().isEmpty(), asked);
    QCOMPARE(m_urls.urls.size(), opened ? 1 : 0);
}

void AttachmentsTest::pdfAndOfdAttachmentsOpenAsTabs()
{
    DocumentDetail* document = m_window->open("holder.ofd", "ofd/helloworld.ofd");
    QFile pdf(windowtest::fixture("pdf/minimal-document.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // The capital suffix is deliberate: the file type has to be recognised whatever the case of
    // the letters.
    attach(document, "report.PDF", pdf.readAll());
    AttachmentListWidget* widget = panel(document, 0);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    select(widget, "report.PDF");
    QSignalSpy opened(m_window->window.get(), &WindowContext::documentOpened);
    widget->openAttachment();
    // The count is looked at first because the signal may already have come during
    // openAttachment(). wait() reacts only to a further emission and would then run into its
    // timeout.
    QVERIFY(opened.count() > 0 || opened.wait(testwait::kStateTimeout));
    QVERIFY(m_urls.urls.isEmpty());
}

void AttachmentsTest::writeBackMarksModifiedWithSizeAndDate()
{
    DocumentDetail* document = m_window->open("writeback.ofd", "ofd/helloworld.ofd");
    attach(document, "note.txt", "short");
    AttachmentListWidget* widget = panel(document, 0);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    select(widget, "note.txt");
    widget->openAttachment();
    QTRY_COMPARE(m_urls.urls.size(), 1);
    // Created after the copy has been extracted, so that opening the attachment is not counted as
    // a change.
    QSignalSpy marks(document, &DocumentDetail::modifiedOutsideHistory);
    {
        // The block closes the file and so flushes the text to disk before the wait starts. Left
        // open, the short text could stay in the buffer and the panel would read an emptied copy.
        QFile file(m_urls.urls.first().toLocalFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("edited elsewhere, longer");
    }
    QTRY_VERIFY_WITH_TIMEOUT(marks.count() > 0, testwait::kStateTimeout);
    QVERIFY(document->isModified());
    QCOMPARE(contentOf(document, "note.txt"), QByteArray("edited elsewhere, longer"));
    PdfAutoPtr<IPDFAttachments> list(document->pdfDocument()->GetAttachments());
    IPDFAttachedFilePtr attachment(list->Find(toPdfWideString("note.txt").get()));
    PdfAutoPtr<IPDFEmbeddedFile> file(attachment->GetEmbeddedFile());
    // The new text has 24 bytes and the old one had 5, so a size left over from attach() would
    // show.
    QCOMPARE(file->GetSize(), uint64_t(24));
    // attach() sets no modification date, so a readable one here has to come from the write-back.
    QVERIFY(!pdfDateToDisplayString(toQString(PdfAutoPtr<IPDFWideString>(file->GetModDate()))).isEmpty());
}

void AttachmentsTest::removedAttachmentsAreNoLongerWrittenBack()
{
    DocumentDetail* document = m_window->open("watched.ofd", "ofd/helloworld.ofd");
    attach(document, "gone.txt", "gone");
    attach(document, "kept.txt", "kept");
    AttachmentListWidget* widget = panel(document, 0);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 2);
    // Every load queued so far has come back.
    bool loaded = false;
    // The job does nothing; only its reply counts. The row count above shows that one load came
    // back, not that none is still on its way, and both panel() and loadAttachments() may have
    // started one.
    DocumentWorker::instance()->async<void>(
        document->id(), [] {}, document, [&loaded] { loaded = true; }, DocumentWorker::Low);
    QTRY_VERIFY(loaded);
    for (const char* name : {"gone.txt", "kept.txt"}) {
        select(widget, name);
        widget->openAttachment();
    }
    QTRY_COMPARE(m_urls.urls.size(), 2);
    select(widget, "gone.txt");
    widget->removeAttachments();
    QCOMPARE(widget->model()->rowCount(), 1);
    QSignalSpy marks(document, &DocumentDetail::modifiedOutsideHistory);
    // Both copies are edited, the removed one first: only the one still listed comes back.
    for (const QUrl& url : m_urls.urls) {
        QFile file(url.toLocalFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text names its own file, so bytes written into the wrong attachment would be
        // noticed.
        file.write("edited " + url.fileName().toUtf8());
    }
    // The removed copy was edited first, so waiting for the later one gives a wrong write-back of
    // "gone.txt" its chance. It would show as a second mark in the next check.
    QTRY_COMPARE_WITH_TIMEOUT(contentOf(document, "kept.txt"), QByteArray("edited kept.txt"), testwait::kStateTimeout);
    QCOMPARE(marks.count(), 1);
}

// A copy edited while the document is being saved is written back once the save has ended,
// and marks the document modified then.
void AttachmentsTest::copyEditedDuringASaveIsTakenInAfterIt()
{
    DocumentDetail* document = m_window->open("saving.ofd", "ofd/helloworld.ofd");
    attach(document, "notes.txt", "notes");
    AttachmentListWidget* widget = panel(document, 0);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    bool loaded = false;
    DocumentWorker::instance()->async<void>(
        document->id(), [] {}, document, [&loaded] { loaded = true; }, DocumentWorker::Low);
    QTRY_VERIFY(loaded);
    m_urls.urls.clear();
    select(widget, "notes.txt");
    widget->openAttachment();
    QTRY_COMPARE(m_urls.urls.size(), 1);
    QSignalSpy marks(document, &DocumentDetail::modifiedOutsideHistory);
    // No save is running: the test sets the state by hand and later ends it by hand, which lets it
    // hold the document in that state for as long as it needs.
    document->setStateFlag(DocumentDetail::Saving, true);
    auto* watcher = widget->findChild<QFileSystemWatcher*>();
    QVERIFY(watcher);
    // Listens to the panel's own watcher, so the test knows that the panel has been told of the
    // edit. Without this, unchanged content could simply mean that the notice had not come yet.
    QSignalSpy changed(watcher, &QFileSystemWatcher::fileChanged);
    QFile file(m_urls.urls.first().toLocalFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("edited while saving");
    file.close();
    QVERIFY(changed.wait(testwait::kStateTimeout));
    // The panel's write-back, timed from the same notice, is due before this timer.
    bool due = false;
    QTimer::singleShot(400, this, [&due] { due = true; });
    QTRY_VERIFY(due);
    // Nothing is written into a document being saved.
    QCOMPARE(contentOf(document, "notes.txt"), QByteArray("notes"));
    QCOMPARE(marks.count(), 0);
    // The flag goes down before the signal is sent, so a panel that looks at the state on
    // savingFinished no longer finds the document saving.
    document->setStateFlag(DocumentDetail::Saving, false);
    emit document->savingFinished();
    // Checked without waiting: the postponed write-back has to happen inside the emission above,
    // with exactly one mark.
    QCOMPARE(contentOf(document, "notes.txt"), QByteArray("edited while saving"));
    QCOMPARE(marks.count(), 1);
    QVERIFY(document->isModified());
}

void AttachmentsTest::failedExtractionLeavesNoFile()
{
    DocumentDetail* document = m_window->open("fail.ofd", "ofd/helloworld.ofd");
    attach(document, "blocked.txt", "bytes");
    AttachmentListWidget* widget = panel(document, 0);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    // A folder in the way: the file cannot be written there.
    const QString target = QDir(widget->extractionFolder()).filePath("blocked.txt");
    // The folder takes the very name the extracted file would get, so the write fails without any
    // change to permissions.
    QVERIFY(QDir().mkpath(target));
    select(widget, "blocked.txt");
    BoxAnswerer answerer;
    widget->openAttachment();
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().contains(QStringLiteral("保存附件失败。")));
    // The folder in the way is not listed among files. An empty list therefore means that no
    // partial or temporary file was left behind.
    QCOMPARE(QDir(widget->extractionFolder()).entryList(QDir::Files), QStringList());
}

// Saving an attachment onto an open document's file, by its name or a second one, is refused.
void AttachmentsTest::openDocumentIsNotWrittenOver()
{
    // A second open document, unrelated to the attachment: the refusal has to cover it as well as
    // the document that holds the attachment.
    DocumentDetail* other = m_window->open("other.pdf", "pdf/minimal-document.pdf");
    DocumentDetail* document = m_window->open("own.ofd", "ofd/helloworld.ofd");
    attach(document, "a.txt", "attachment bytes");
    AttachmentListWidget* widget = panel(document, 0);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    const QString link = QDir::current().absoluteFilePath("second-name.ofd");
    // Makes a hard link, a second name for the same file. Comparing paths would not find the open
    // document behind it; the identity of the file on disk has to be compared. The call fails if
    // the name is already taken.
    QVERIFY(::link(QFile::encodeName(document->filePath()).constData(), QFile::encodeName(link).constData()) == 0);
    for (DocumentDetail* open : {document, other}) {
        QFile file(open->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const QStringList targets = open == document ? QStringList{open->filePath(), link} : QStringList{open->filePath()};
        for (const QString& target : targets) {
            select(widget, "a.txt");
            // A new answerer for each target, so the expected count is one every time.
            BoxAnswerer answerer;
            widget->exportAttachmentTo(target);
            QTRY_COMPARE(answerer.boxes().size(), 1);
            QVERIFY(answerer.boxes().first().contains(QStringLiteral("文档已经打开了")));
            // Opened again for each comparison, so that reading starts at the beginning and sees
            // what is on disk after the refused export.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
            file.close();
        }
    }
}

// Both documents come from the same fixture and hold an attachment of the same name with different
// text. A folder shared between them would let the second extraction overwrite the first.
void AttachmentsTest::documentsKeepSeparateCopies()
{
    DocumentDetail* first = m_window->open("first.ofd", "ofd/helloworld.ofd");
    DocumentDetail* second = m_window->open("second.ofd", "ofd/helloworld.ofd");
    attach(first, "same.txt", "first document");
    attach(second, "same.txt", "second document");
    QStringList paths;
    for (DocumentDetail* document : {first, second}) {
        m_window->window->setActiveDocument(document);
        AttachmentListWidget* widget = panel(document, 0);
        widget->loadAttachments();
        QTRY_COMPARE(widget->model()->rowCount(), 1);
        select(widget, "same.txt");
        widget->openAttachment();
        // The URLs add up over both rounds, so one is expected in the first and two in the second;
        // last() is then the one just opened.
        QTRY_COMPARE(m_urls.urls.size(), paths.size() + 1);
        paths << m_urls.urls.last().toLocalFile();
    }
    QVERIFY(paths[0] != paths[1]);
    QFile a(paths[0]), b(paths[1]);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("first document"));
    QCOMPARE(b.readAll(), QByteArray("second document"));
}

void AttachmentsTest::hostileEntryShowsDeclaredSizeAndFailsToSave()
{
    QMap<QString, QByteArray> files = enginetest::ofdFiles(QByteArray());
    // The fixture package has its attachment list added by hand: the document points to
    // Attachments.xml, which names huge.bin and gives no size, so the size shown has to come from
    // the archive entry.
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", "</ofd:Pages><ofd:Attachments>Attachments.xml</ofd:Attachments>");
    files["Doc_0/Attachments.xml"] = "<?xml version=\"1.0\"?><ofd:Attachments xmlns:ofd=\"http://www.ofdspec.org/2016\">"
                                    "<ofd:Attachment ID=\"201\" Name=\"huge.bin\"><ofd:FileLoc>huge.bin</ofd:FileLoc>"
                                    "</ofd:Attachment></ofd:Attachments>";
    files["Doc_0/huge.bin"] = QByteArray(1000, 'x');
    QByteArray zip = enginetest::zipArchive(files, {"Doc_0/huge.bin"});
    // The entry declares 4 GiB.
    for (int at = 0; (at = zip.indexOf("Doc_0/huge.bin", at)) >= 0; at += 14) {
        QByteArray v;
        // 0xFFFFFFF0 is 4294967280, 16 bytes below 4 GiB. The real content is 1000 bytes.
        enginetest::put32(v, 0xFFFFFFF0u);
        // In a ZIP archive the name follows the fixed part of a header, 30 bytes in a local header
        // and 46 in the central directory. Going back by that length from the name finds the
        // signature, and the uncompressed size sits at offset 22 or 24. Both records are changed
        // so that they agree. The loop steps by 14, the length of the name.
        if (enginetest::le32(zip, at - 30) == 0x04034b50)
            zip.replace(at - 30 + 22, 4, v);
        else if (enginetest::le32(zip, at - 46) == 0x02014b50)
            zip.replace(at - 46 + 24, 4, v);
    }
    DocumentDetail* document = m_window->open("hostile.ofd", QString(), zip);
    QVERIFY(document);
    // The package itself lists the attachment, so one row is expected without a reload.
    AttachmentListWidget* widget = panel(document, 1);
    QVERIFY(widget);
    PdfAutoPtr<IPDFEmbeddedFile> file(attachmentOf(widget->model()->index(0, 0))->GetEmbeddedFile());
    // 4294967280 / 1073741824 is just under 4, and the text is cut after two decimals, not rounded
    // up to 4.00.
    QCOMPARE(formatFileSize(double(file->GetSize())), QStringLiteral("3.99 GB"));
    const QString target = QDir::current().absoluteFilePath("saved.bin");
    select(widget, "huge.bin");
    BoxAnswerer answerer;
    widget->exportAttachmentTo(target);
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().contains(QStringLiteral("保存附件失败。")));
    QVERIFY(!QFileInfo::exists(target));
    // The pattern also catches a temporary file written beside the target under a longer name.
    QCOMPARE(QDir::current().entryList({"saved.bin*"}, QDir::Files), QStringList());
}

void AttachmentsTest::delegateRowsAndDescriptions()
{
    DocumentDetail* document = m_window->open("rows.pdf", "pdf/minimal-document.pdf");
    attach(document, "a.bin", QByteArray(1536, 'a'));
    AttachmentListWidget* widget = panel(document, 0);
    widget->loadAttachments();
    QTRY_COMPARE(widget->model()->rowCount(), 1);
    AttachmentListDelegate* delegate = widget->delegate();
    const QModelIndex index = widget->model()->index(0, 0);
    QStyleOptionViewItem option;
    // The invitation is drawn whole: as many of its pixels as the same text drawn freely.
    const auto inked = [](const QImage& image) {
        // A pixel counts when its grey value is below 160 on a white ground of 255, so the faint
        // edges of the letters are left out.
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 160;
        return count;
    };
    delegate->setTextWidth(400);
    option.rect = QRect(0, 0, 420, delegate->sizeHint(option, index).height());
    QImage row(option.rect.size(), QImage::Format_RGB32);
    row.fill(Qt::white);
    {
        // The painter has to be gone before the image is read, which is what the block is for.
        QPainter painter(&row);
        delegate->paint(&painter, option, index);
    }
    QImage free(420, 100, QImage::Format_RGB32);
    free.fill(Qt::white);
    {
        QPainter painter(&free);
        painter.setFont(QFont(QStringLiteral("Arial Unicode MS"), 10));
        painter.drawText(QPointF(12, 50), QStringLiteral("双击此处添加描述"));
    }
    const int whole = inked(free);
    // Guards the next check: if the text drew nothing, the minimum would be zero and an empty row
    // would pass.
    QVERIFY(whole > 50);
    // Only the strip from y = 62 down is counted, so ink higher up in the row cannot make up for a
    // clipped invitation. 98 percent is enough: with 500 pixels in the free drawing, 490 must be
    // found.
    QVERIFY2(inked(row.copy(0, 62, 420, row.height() - 62)) >= whole * 98 / 100,
             qPrintable(QStringLiteral("%1 of %2").arg(inked(row.copy(0, 62, 420, row.height() - 62))).arg(whole)));
    // With so wide a text area no line wraps, and just the line breaks are counted. "a\n\nb" gives
    // a, an empty line and b.
    delegate->setTextWidth(10000);
    QCOMPARE(delegate->lineCount(QStringLiteral("a\n\nb")), 3);
    QCOMPARE(delegate->lineCount(QStringLiteral("a\r\nb")), 3);

    // A committed description reaches the engine and marks the document; the same text does not.
    QListView* view = widget->findChild<QListView*>();
    // Plays the part of the view: creates the editor, fills it, hands it to setModelData() and
    // deletes it. The cast holds only while the delegate's editor is a QTextEdit.
    auto commit = [&](const QString& text) {
        QWidget* editor = delegate->createEditor(view->viewport(), option, index);
        static_cast<QTextEdit*>(editor)->setPlainText(text);
        delegate->setModelData(editor, widget->model(), index);
        delete editor;
    };
    QSignalSpy marks(document, &DocumentDetail::modifiedOutsideHistory);
    commit(QStringLiteral("说明"));
    QCOMPARE(attachmentDescription(attachmentOf(index)), QStringLiteral("说明"));
    QCOMPARE(marks.count(), 1);
    commit(QStringLiteral("说明"));
    QCOMPARE(marks.count(), 1);
    // Reloading the rows follows the document and marks nothing.
    widget->loadAttachments();
    // A fixed wait, since the right outcome is that no further mark appears while the rows come
    // back.
    QTest::qWait(300);
    QCOMPARE(marks.count(), 1);
}


void AttachmentsTest::enterConfirmsTheDescription_data()
{
    QTest::addColumn<int>("key");
    // Qt gives the main key and the keypad key different codes, so a check for one of them would
    // miss the other.
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// Enter in the description editor confirms it, as in the other list editors: the editor closes
// and the description, saved into the package, holds no line break.
void AttachmentsTest::enterConfirmsTheDescription()
{
    QFETCH(int, key);
    DocumentDetail* document = m_window->open("described.ofd", "ofd/AddAttachment.ofd");
    QVERIFY(document);
    AttachmentListWidget* widget = panel(document, 1);
    QVERIFY(widget);
    select(widget, QStringLiteral("Gao"));
    widget->editDescription();
    QListView* view = widget->findChild<QListView*>();
    auto* editor = view->findChild<QTextEdit*>();
    // Found and visible, because a hidden editor would be found as well and would make the later
    // check for closing meaningless.
    QVERIFY(editor && editor->isVisible());
    QTest::keyClicks(editor, QStringLiteral("tulip"));
    QTest::keyClick(editor, Qt::Key(key));
    // Closing may delete the editor or merely hide it, and both will do. It is looked up again
    // each time because the earlier pointer may be dangling by now.
    QTRY_VERIFY(!view->findChild<QTextEdit*>() || !view->findChild<QTextEdit*>()->isVisible());
    const IPDFAttachedFilePtr attachment = attachmentOf(widget->model()->index(0, 0));
    QCOMPARE(attachmentDescription(attachment), QStringLiteral("tulip"));
    QVERIFY(document->isModified());

    const QString saved = QDir::current().absoluteFilePath(QStringLiteral("saved.ofd"));
    // The package is read right after this call, so the save has to be finished when it returns.
    document->syncSaveAs(saved);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray list = enginetest::zipEntries(file.readAll()).value(QStringLiteral("Doc_0/Attachments.xml"));
    // The closing quote straight after the word shows that the key added no line break, neither a
    // plain one nor an escaped one. The whole list is printed on failure.
    QVERIFY2(list.contains("Usage=\"tulip\""), list.constData());
}

LEXVANE_PANEL_TEST_MAIN(AttachmentsTest)
#include "tst_attachments.moc"
