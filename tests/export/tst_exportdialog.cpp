// The export dialog: the save dialog's answer, the notices before it, opening the output folder.
#include "ExportTestSupport.h"

#include "document/DocumentPermission.h"

#include <QtTest>

using namespace exporttest;
using Type = ExportInterface::ExportType;

// Runs exports of a small PDF through startExport and checks three things: what the save dialog
// was offered, which files and folders appear on disk, and what the result page says. The worker
// thread starts before the first window is made and stops after the last one is gone. Each test
// gets a fresh window from init() and opens its document in it through open(). Paths are relative
// to the current directory, whose folders init() removes, so that a test sees just the folders
// made during its own run.
class ExportDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void init()
    {
        // outputFromTheSaveDialog compares the whole folder tree and
        // cancelledSaveDialogLeavesNothing expects no folder at all, so what an earlier test or
        // row left would fail them. Files lying directly in the current directory stay.
        for (const QString& name : QDir::current().entryList(QDir::AllDirs | QDir::NoDotAndDotDot))
            QDir(name).removeRecursively();
        m_window = std::make_unique<paneltest::PanelWindow>();
    }
    void cleanup()
    {
        // A changed document closes without saving.
        windowtest::BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
        // Reset while the answerer is still in scope, so that a box raised by the closing document
        // gets its answer instead of blocking the run.
        m_window.reset();
    }

    void outputFromTheSaveDialog_data();
    void outputFromTheSaveDialog();
    void cancelledSaveDialogLeavesNothing();
    void openButtonGivesTheFolderAsOneArgument();
    void unsavedChangesNotice_data();
    void unsavedChangesNotice();
    void exportPermissionOffStartsNothing();
    void resultSaysWhatWasMade_data();
    void resultSaysWhatWasMade();

private:
    DocumentDetail* open(int pages = 1)
    {
        // The two dots matter to the proposed names: the rows expect everything from the first dot
        // on to be replaced, so report.final.pdf is offered as report.docx, not report.final.docx.
        return m_window->open(QStringLiteral("report.final.pdf"), QString(), pagesPdf(pages));
    }
    QString path(const QString& relative) const { return QDir::current().absoluteFilePath(relative); }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<paneltest::PanelWindow> m_window;
};

// proposed and filter are what the save dialog must offer before it is answered. folder is the one
// folder the export adds to those already there, and is empty for types that write a single file
// straight to the chosen place.
void ExportDialogTest::outputFromTheSaveDialog_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("folder");

    // The answer has no suffix, so the type supplies it: docs/report becomes docs/report.docx.
    QTest::newRow("word without suffix") << Type::Word << "docs/report" << "report.docx" << "Word(*.docx)"
                                         << "docs/report.docx" << QString();
    QTest::newRow("powerpoint") << Type::PowerPoint << "docs/slides.pptx" << "report.pptx" << "PowerPoint(*.pptx)"
                                << "docs/slides.pptx" << QString();
    // The dot in set.b belongs to the folder and must not be taken for the start of the file's
    // suffix.
    QTest::newRow("text beside a dotted folder") << Type::Text << "set.b/notes.txt" << "report.txt" << "TXT(*.txt)"
                                                 << "set.b/notes.txt" << QString();
    // The chosen name serves twice, as a folder and as the file in it: docs/report.html gives
    // docs/report/report.html.
    QTest::newRow("html into its folder") << Type::Html << "docs/report.html" << "report.html" << "HTML(*.html)"
                                          << "docs/report/report.html" << "docs/report";
    QTest::newRow("images into a dotted folder") << Type::Photo << "set.b/scan.jpg" << "report.jpg" << "JPG(*.jpg)"
                                                 << "set.b/scan/scan.jpg" << "set.b/scan";
}

void ExportDialogTest::outputFromTheSaveDialog()
{
    QFETCH(Type, type);
    QFETCH(QString, answer);
    QFETCH(QString, proposed);
    QFETCH(QString, filter);
    QFETCH(QString, output);
    QFETCH(QString, folder);
    DocumentDetail* document = open();
    QVERIFY(document);
    // Both parents are made for every row and before foldersBefore is taken, so that they count as
    // present and just the export's own folder is new.
    QVERIFY(QDir().mkpath(QStringLiteral("docs")) && QDir().mkpath(QStringLiteral("set.b")));
    const QStringList foldersBefore = QDir::current().entryList(QDir::AllDirs | QDir::NoDotAndDotDot);

    paneltest::FileDialogSeen seen;
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type, path(answer), &seen);
    QVERIFY(dialog);
    // The offered name comes from the document and the type, not from answer, which is given after
    // the dialog has been seen.
    QCOMPARE(seen.typedName, proposed);
    QCOMPARE(seen.folder, QDir::currentPath());
    QCOMPARE(seen.filters, QStringList{filter});
    QCOMPARE(dialog->outputPath(), path(output));
    QVERIFY(dialog->isVisible());
    // A folder only for the types that write into one; nothing else is left once the export has
    // put its output in place (it works in a folder of its own meanwhile).
    const auto made = [] {
        QStringList folders;
        // Hidden folders are listed too, so a working folder left behind under a dotted name would
        // also fail the comparison. The iterator promises no order, hence the sorting here and of
        // expected.
        QDirIterator it(QDir::currentPath(), QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << QDir::current().relativeFilePath(it.next());
        folders.sort();
        return folders;
    };
    QStringList expected = foldersBefore;
    if (!folder.isEmpty())
        expected << folder;
    expected.sort();
    // Compared once the output is in place: the converter's own folder may not be there yet
    // before, and goes after.
    if (type != Type::Photo)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(output)), testwait::kStateTimeout);
    // Photo rows wait for no file: an image export starts with the startExport button, which is
    // not clicked here, yet the folder set.b/scan is already expected. made() is called anew at
    // each try, so the converter's own folder has time to go.
    QTRY_COMPARE_WITH_TIMEOUT(made(), expected, testwait::kStateTimeout);
    dialog->close();
}

void ExportDialogTest::cancelledSaveDialogLeavesNothing()
{
    DocumentDetail* document = open();
    QVERIFY(document);
    paneltest::FileDialogSeen seen;
    // The empty answer cancels the dialog. Html is a type that writes into a folder of its own, so
    // a folder made before the answer was known would show up in the last check.
    QVERIFY(!startExport(document, m_window->window.get(), Type::Html, QString(), &seen));
    QCOMPARE(seen.typedName, QStringLiteral("report.html"));
    // Polled, because the dialog may be deleted later from the event loop rather than within
    // startExport.
    QTRY_VERIFY(m_window->window->findChildren<ExportMainDialog*>().isEmpty());
    QCOMPARE(QDir::current().entryList(QDir::AllDirs | QDir::NoDotAndDotDot), QStringList());
}

void ExportDialogTest::openButtonGivesTheFolderAsOneArgument()
{
    // Must exist before the button is clicked, since it puts its script first on PATH, and must
    // last until the call is logged, since its destructor restores PATH.
    XdgOpenStub xdgOpen;
    DocumentDetail* document = open();
    QVERIFY(document);
    // A shell would split this name at the spaces and the semicolon and run touch, leaving a file
    // named hacked. The stub logs one argument per line, so a path cut in pieces would also show
    // as several entries.
    const QString parent = QStringLiteral("my dir; touch hacked 'q'");
    QVERIFY(QDir().mkpath(parent));
    QPointer<ExportMainDialog> dialog =
        startExport(document, m_window->window.get(), Type::Photo, path(parent + QStringLiteral("/pic.jpg")));
    QVERIFY(dialog);
    // Image exports stop at their options first, unlike the other types, which convert without a
    // click.
    dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                              testwait::kStateTimeout);
    QVERIFY(labelText(dialog, "convertedInfo").contains(QStringLiteral("pic")));
    dialog->findChild<QToolButton*>(QStringLiteral("openPictures"))->click();
    // The script runs as a process of its own, so its log is polled. A call counts once its
    // closing "--" line is written.
    QTRY_COMPARE_WITH_TIMEOUT(xdgOpen.calls().size(), 1, testwait::kStateTimeout);
    QCOMPARE(xdgOpen.calls().first(), QStringList{path(parent + QStringLiteral("/pic"))});
    QVERIFY(!QFile::exists(QStringLiteral("hacked")));
    // Opening the folder also ends the dialog: the QPointer turns null when it is deleted.
    QTRY_VERIFY(!dialog);
}

void ExportDialogTest::unsavedChangesNotice_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("notice");
    QTest::newRow("word, modified") << Type::Word << true << true;
    QTest::newRow("epub, modified") << Type::Epub << true << true;
    QTest::newRow("word, saved") << Type::Word << false << false;
    // Images are rendered from the open document, changes included, so the notice that the saved
    // file will be converted does not apply.
    QTest::newRow("images, modified") << Type::Photo << true << false;
}

void ExportDialogTest::unsavedChangesNotice()
{
    QFETCH(Type, type);
    QFETCH(bool, modified);
    QFETCH(bool, notice);
    DocumentDetail* document = open();
    QVERIFY(document);
    if (modified)
        windowtest::modify(document);
    windowtest::BoxAnswerer boxes;
    paneltest::FileDialogSeen seen;
    // Cancelling the save dialog keeps any conversion from running; the notice has been shown by
    // then.
    QVERIFY(!startExport(document, m_window->window.get(), type, QString(), &seen));
    // The notice comes before the save dialog, which still follows.
    QCOMPARE(seen.typedName.isEmpty(), false);
    const QString text = QStringLiteral("文档有未保存的修改，将转换已保存的文件。");
    // Joining the texts lets one search cover every box, and comparing with notice also proves its
    // absence in the rows that expect none.
    QCOMPARE(boxes.tips().join(QLatin1Char('|')).contains(text), notice);
}

void ExportDialogTest::exportPermissionOffStartsNothing()
{
    DocumentDetail* document = open();
    QVERIFY(document && document->permission());
    // Set on the open document before the export starts, since the permission is looked at before
    // any save dialog is shown.
    document->permission()->setExportable(false);
    windowtest::BoxAnswerer boxes;
    paneltest::FileDialogSeen seen;
    // A real answer is given, not an empty one, so that a null dialog here means refusal and not a
    // cancelled save dialog.
    QVERIFY(!startExport(document, m_window->window.get(), Type::Word, path(QStringLiteral("x.docx")), &seen));
    QVERIFY(seen.typedName.isEmpty()); // no save dialog
    QTRY_VERIFY(!boxes.tips().isEmpty());
    QTRY_VERIFY(m_window->window->findChildren<ExportMainDialog*>().isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("x.docx")));
}

void ExportDialogTest::resultSaysWhatWasMade_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("sourceGone");
    QTest::addColumn<QString>("tips");
    QTest::addColumn<QString>("info"); // the start of the info text

    // Builds the rows that succeed; they share the tips text and differ in info. The source stays
    // in place for all of them.
    const auto row = [](const char* name, Type type, const char* answer, const char* made) {
        QTest::newRow(name) << type << QString::fromLatin1(answer) << false << QStringLiteral("转换成功")
                            << QString::fromUtf8(made);
    };
    row("word", Type::Word, "out/report.docx", "已成功转换Word文档，该文档位于文件夹");
    row("excel", Type::Excel, "out/report.xlsx", "已成功转换Excel表格，该表格位于文件夹");
    row("powerpoint", Type::PowerPoint, "out/report.pptx", "已成功转换PPT演示文稿，该演示文稿位于文件夹");
    row("images", Type::Photo, "out/report.jpg", "已成功转换图像，该图像位于文件夹");
    row("text", Type::Text, "out/report.txt", "已成功转换文本文件，该文件位于文件夹");
    row("pdf/a", Type::Pdfa, "out/report.pdf", "已成功转换PDF/A文档，该文档位于文件夹");
    row("epub", Type::Epub, "out/report.epub", "已成功转换EPUB电子书，该电子书位于文件夹");
    row("rtf", Type::Rtf, "out/report.rtf", "已成功转换RTF文档，该文档位于文件夹");
    row("html", Type::Html, "out/report.html", "已成功转换HTML网页，该网页位于文件夹");
    QTest::newRow("word from a file gone") << Type::Word << "out/report.docx" << true << QStringLiteral("转换失败")
                                           << QStringLiteral("无法读取源文件");
}

void ExportDialogTest::resultSaysWhatWasMade()
{
    QFETCH(Type, type);
    QFETCH(QString, answer);
    QFETCH(bool, sourceGone);
    QFETCH(QString, tips);
    QFETCH(QString, info);
    DocumentDetail* document = open();
    QVERIFY(document);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    // Removed only after opening, so the document is still there to start from, while the
    // conversion, which reads the saved file, finds nothing.
    if (sourceGone)
        QVERIFY(QFile::remove(document->filePath()));

    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type, path(answer));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    // Success and failure both end on this page, so the labels below have to tell them apart.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                              testwait::kStateTimeout);
    QCOMPARE(labelText(dialog, "convertedTips"), tips);
    const QString shown = labelText(dialog, "convertedInfo");
    QVERIFY2(shown.startsWith(info), qPrintable(shown));
    auto* open = dialog->findChild<QToolButton*>(QStringLiteral("openPictures"));
    // isVisibleTo asks whether the button would show along with the dialog, which does not depend
    // on the window being on screen. After a failure there is nothing to open, so it is hidden.
    QCOMPARE(open->isVisibleTo(dialog), !sourceGone);
    if (!sourceGone) {
        // The folder that holds what was made.
        const QString folder = QFileInfo(dialog->outputPath()).absolutePath();
        // The quote after the name shows that the path ends there. For out/report.docx the text
        // must contain out", for out/report.html it must contain report", as the page lies in
        // out/report.
        QVERIFY2(shown.contains(QFileInfo(folder).fileName() + QLatin1Char('"')), qPrintable(shown));
        // Image files carry page numbers, such as report_1.jpg, so the bare output path need not
        // exist for Photo.
        QVERIFY(QFileInfo::exists(dialog->outputPath()) || type == Type::Photo);
    }
    dialog->close();
}

LEXVANE_PANEL_TEST_MAIN(ExportDialogTest)
#include "tst_exportdialog.moc"
