// The page dialogs over real documents: where the insert dialog puts pages and which files it
// refuses, which pages the extract dialog hands on, and the crop dialog's margins, preview
// and the crop it asks for.
#include "../view/MainViewTestSupport.h"
#include "PdfBytes.h"

#include "../window/WindowTestSupport.h"

#include "app/Application.h"
#include "window/MainWindow.h"
#include "dialogs/CropBoxDialog.h"
#include "dialogs/PageExtractDialog.h"
#include "dialogs/PageInsertDialog.h"
#include "dialogs/RectSelectWidget.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"
#include "history/UndoStack.h"
#include "widgets/ExtractPageLineEdit.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PageRangeWidget.h"
#include "widgets/StyledControls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

using viewtest::MainViewHarness;

namespace {

// Records the texts of every warning box that appears while it lives, and closes it.
class WarningCatcher : public QObject {
public:
    // A box shown modally blocks the code under test, so nothing after that call could dismiss it.
    // The timer also fires in the box's own event loop, which lets the catcher close it from
    // there. It therefore has to exist before the call that may raise a box.
    WarningCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<WarningMessageBox*>(widget);
                // A closed box can stay in the widget list for a while. Without the visibility
                // test the next tick, 10 ms later, would record it a second time.
                if (!box || !box->isVisible())
                    continue;
                QStringList texts;
                // The texts of all the box's labels are kept, joined by '|', so a test need not
                // know which label carries the message.
                for (QLabel* label : box->findChildren<QLabel*>())
                    texts << label->text();
                m_texts << texts.join('|');
                box->close();
            }
        });
        m_timer.start(10);
    }
    QStringList texts() const { return m_texts; }
    // Looks for a part of a text, so a test can name just the piece of the message it cares about.
    bool saw(const QString& text) const { return m_texts.join('\n').contains(text); }

private:
    QTimer m_timer;
    QStringList m_texts;
};

// Writes below "sources" in the working directory, replacing a file of the same name. A failed
// open or a short write gives an empty path. The file is flushed and closed when the local QFile
// goes out of scope, so the caller gets a finished file.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("sources/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Waits for work already handed to the worker: an empty job is queued under the same document id,
// and its completion callback ends the wait. This relies on the worker taking a document's jobs in
// the order they were queued.
void settle(DocumentDetail* document)
{
    bool done = false;
    DocumentWorker::instance()->async<void>(document->id(), [] {}, document, [&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, testwait::kStateTimeout);
}

// Reads the box on the worker thread; sync() returns after the job has run, so the local may be
// captured by reference. PDF y grows upwards, so in the normalized result top() is the lower edge
// on the page and bottom() the upper one. A cut from the page's top therefore shows in bottom().
QRectF cropBox(DocumentDetail* document, int index)
{
    QRectF box;
    DocumentWorker::instance()->sync<void>([&] { box = toQRectF(document->page(index)->GetCropBox()).normalized(); });
    return box;
}

} // namespace

// The worker thread lives for the whole run, the harness with its document for one test function
// or data row. A test starts with open() or openBytes(), which build the harness, and document()
// is valid from then until cleanup().
class PageDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Application::applyStyleSheet(QStringLiteral(LEXVANE_PROGRAM_DIR "/Assets/QSS"));
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }
    // Qt Test calls this after each data row too, failed ones included, so the document goes away
    // while the worker is still running.
    void cleanup() { m_harness.reset(); }

    void insertPosition_data();
    void insertPosition();
    void insertBlankPageOnConfirm();
    void insertFileChecks_data();
    void insertFileChecks();
    void insertFileOnConfirm();
    void insertPdfIntoOfdKeepsText();
    void extractRanges_data();
    void extractRanges();
    void extractOnConfirm();
    void cropMarginsAndApply();
    void cropRotatedPage();
    void cropShiftedMediaBox();
    void cropPreviewMouse();

private:
    // Sizes are in points; the default is US Letter, 612 x 792. All pages get the same size.
    bool open(int pages, QSizeF size = QSizeF(612, 792))
    {
        QList<QSizeF> sizes;
        for (int i = 0; i < pages; ++i)
            sizes << size;
        return openBytes(viewtest::pdfWithPages(sizes));
    }
    bool openBytes(const QByteArray& pdf)
    {
        m_harness = std::make_unique<MainViewHarness>();
        // The id is also part of the file name, so documents opened by successive tests differ in
        // both.
        const int id = m_nextId++;
        return m_harness->open(viewtest::openDocument(QStringLiteral("doc-%1.pdf").arg(id), id, QString(), pdf));
    }
    DocumentDetail* document() const { return m_harness->document.get(); }

    opentest::WorkerThread m_worker;
    std::unique_ptr<MainViewHarness> m_harness;
    int m_nextId = 900;
};

// The position button is 0 for first, 1 for last and 2 for the typed page; the side button is 0
// for after and 1 for before. The index is the zero-based place in a document of 10 pages: before
// the last page is 9, after page 10 is 10, which appends.
void PageDialogsTest::insertPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("index");
    QTest::newRow("last, before") << 1 << 1 << "" << "5" << 9;
    QTest::newRow("page 10, after") << 2 << 0 << "10" << "10" << 10;
    QTest::newRow("first, after") << 0 << 0 << "" << "5" << 1;
    QTest::newRow("first, before") << 0 << 1 << "" << "5" << 0;
    // A number beyond the end is cut to the page count as it is typed: 25 becomes 10, and before
    // page 10 is index 9.
    QTest::newRow("page 25 is page 10") << 2 << 1 << "25" << "10" << 9;
    // An empty field still gives a usable index: 0, the front of the document.
    QTest::newRow("empty field") << 2 << 0 << "" << "" << 0;
}

void PageDialogsTest::insertPosition()
{
    QFETCH(int, position);
    QFETCH(int, side);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(int, index);
    QVERIFY(open(10));
    PageInsertDialog dialog(document(), nullptr);
    // The first argument is a zero-based page, so 4 appears in the field as page 5, also in rows
    // that never use the field.
    QVERIFY(dialog.initForBlankPages(4, 10, 0));
    QCOMPARE(dialog.sourceLabel()->text(), QStringLiteral("空白页面"));
    QCOMPARE(dialog.pageField()->text(), QStringLiteral("5"));
    QCOMPARE(dialog.sourcePageCount(), 1);
    dialog.positionGroup()->button(position)->click();
    dialog.beforeAfterGroup()->button(side)->click();
    // Rows that expect the untouched "5" skip this. The empty row has both texts empty: it clears
    // the field and types nothing. Keys are sent one at a time, as from a user, so the field's
    // input checks take part, which setText() might bypass.
    if (!typed.isEmpty() || field.isEmpty()) {
        dialog.pageField()->clear();
        QTest::keyClicks(dialog.pageField(), typed);
    }
    QCOMPARE(dialog.pageField()->text(), field);
    QCOMPARE(dialog.insertIndex(), index);
}

void PageDialogsTest::insertBlankPageOnConfirm()
{
    QVERIFY(open(3));
    PageInsertDialog dialog(document(), nullptr);
    // Nothing is chosen in the dialog, so this pins its defaults: with page 0 as the current one,
    // the blank page lands after page 1, at index 1.
    QVERIFY(dialog.initForBlankPages(0, 3, 0));
    dialog.show();
    // The picture is left in the working directory for a look by eye; the test does not depend on
    // it.
    dialog.grab().save(QDir::current().absoluteFilePath("pageinsertdialog.png"));
    // The spy must be connected before the click, or a quick insertion could finish unnoticed.
    QSignalSpy finished(document()->displayController(), &DisplayController::insertPageFinished);
    dialog.applyButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, testwait::kStateTimeout);
    // After page 1.
    QCOMPARE(finished.at(0).at(0).value<QList<int>>(), QList<int>{1});
    QCOMPARE(document()->pageCount(), 4);
    QCOMPARE(document()->undoStack()->count(), 1);
    QVERIFY(!dialog.isVisible());
}

// An empty warning means that no box may appear. Otherwise the text must be found in a box and the
// file must be refused.
void PageDialogsTest::insertFileChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");
    const QByteArray pdf = viewtest::pdfWithPages({QSizeF(300, 400)});
    QTest::newRow("PDF in capitals") << "report.PDF" << pdf << "";
    QTest::newRow(".Pdf is a PDF") << "report.Pdf" << pdf << "";
    // The first bytes decide, not the name.
    QTest::newRow("PDF named .ofd") << "report.ofd" << pdf << "";
    QTest::newRow("damaged PDF") << "bad.pdf" << QByteArray("%PDX-1.4 nothing") << "PDF文件已损坏！";
    QTest::newRow("PK 3 5") << "bad.ofd" << QByteArray("PK\x03\x05 nothing") << "OFD文件已损坏！";
    // ZIP signatures pass the first test; the engine then refuses the rest.
    QTest::newRow("PK 3 4") << "zip34.ofd" << QByteArray("PK\x03\x04 nothing") << "打开失败";
    QTest::newRow("PK 5 6") << "zip56.ofd" << QByteArray("PK\x05\x06 nothing") << "打开失败";
    // 3 6 and 5 4 pass like the real signatures 3 4 and 5 6, while 3 5 above does not. The rows
    // fit a test that looks at the third and fourth byte separately: 3 or 5, then 4 or 6.
    QTest::newRow("PK 3 6") << "zip36.ofd" << QByteArray("PK\x03\x06 nothing") << "打开失败";
    QTest::newRow("PK 5 4") << "zip54.ofd" << QByteArray("PK\x05\x04 nothing") << "打开失败";
    // Three bytes are too few to judge. The file is refused, but without a box, unlike the damaged
    // ones.
    QTest::newRow("short") << "short.pdf" << QByteArray("%PD") << "";
}

void PageDialogsTest::insertFileChecks()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QVERIFY(open(2));
    const QString path = writeFile(name, bytes);
    WarningCatcher catcher;
    PageInsertDialog dialog(document(), nullptr);
    const bool loaded = dialog.initForFile(0, 2, 0, path);
    if (warning.isEmpty()) {
        // The short file and the good ones share an empty warning, so the row's file name tells
        // which result is due.
        QCOMPARE(loaded, !name.startsWith(QLatin1String("short")));
        QVERIFY(catcher.texts().isEmpty());
    } else {
        QVERIFY(!loaded);
        QVERIFY2(catcher.saw(warning), qPrintable(catcher.texts().join('\n')));
    }
}

// One dialog goes through two refusals and then a success, so a refused initForFile() must leave
// it fit for another try.
void PageDialogsTest::insertFileOnConfirm()
{
    QVERIFY(open(2));
    WarningCatcher catcher;
    PageInsertDialog dialog(document(), nullptr);
    // The document's own file.
    QVERIFY(!dialog.initForFile(0, 2, 0, document()->filePath()));
    QVERIFY(catcher.saw(QStringLiteral("文档不能被插入到本身，请选择另外不同的文档")));
    QVERIFY(!dialog.initForFile(0, 2, 0, QDir::current().absoluteFilePath("missing.ofd")));
    QVERIFY(catcher.saw(QStringLiteral("missing.ofd打开失败")));

    const QString path = QDir::current().absoluteFilePath("sources/three.ofd");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The fixture is copied under a name of its own, which the source label must then show.
    QVERIFY(opentest::copyFixture(QStringLiteral("ofd/page3.ofd"), path));
    QVERIFY(dialog.initForFile(0, 2, 0, path));
    QCOMPARE(dialog.sourceLabel()->text(), QStringLiteral("three.ofd"));
    // The count comes from the dialog, so the checks below hold for whatever number of pages the
    // fixture has.
    const int count = dialog.sourcePageCount();
    QVERIFY(count > 0);
    // First page, then before: the inserted pages start at index 0.
    dialog.positionGroup()->button(0)->click();
    dialog.beforeAfterGroup()->button(1)->click();
    dialog.show();
    QSignalSpy finished(document()->displayController(), &DisplayController::insertPageFinished);
    dialog.applyButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, testwait::kStateTimeout);
    QCOMPARE(finished.at(0).at(0).value<QList<int>>().value(0), 0);
    QCOMPARE(document()->pageCount(), 2 + count);
    // All pages of the file go in as a single undo step.
    QCOMPARE(document()->undoStack()->count(), 1);
}

// A PDF whose name says ".Pdf" goes into an OFD as the PDF it is; its text survives the save.
void PageDialogsTest::insertPdfIntoOfdKeepsText()
{
    // open() and openBytes() make PDF documents, so the harness is set up by hand here to hold an
    // OFD.
    m_harness = std::make_unique<MainViewHarness>();
    const int id = m_nextId++;
    QVERIFY(m_harness->open(viewtest::openDocument(QStringLiteral("target.ofd"), id, QStringLiteral("ofd/helloworld.ofd"))));
    const int before = document()->pageCount();
    const QString path = writeFile(QStringLiteral("words.Pdf"), pdfWithLines({"Inserted words"}));
    WarningCatcher catcher;
    PageInsertDialog dialog(document(), nullptr);
    // If the file is refused, the texts of the caught boxes become the failure message.
    QVERIFY2(dialog.initForFile(0, before, 0, path), qPrintable(catcher.texts().join('\n')));
    dialog.positionGroup()->button(0)->click();
    dialog.beforeAfterGroup()->button(1)->click();
    dialog.show();
    QSignalSpy finished(document()->displayController(), &DisplayController::insertPageFinished);
    dialog.applyButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, testwait::kStateTimeout);
    QCOMPARE(document()->pageCount(), before + 1);
    QSignalSpy saved(document(), &DocumentDetail::savedNotify);
    document()->save(false);
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, testwait::kStateTimeout);

    // A second document object reads the saved file, so the text is looked for in what was written
    // and not in the pages still in memory.
    auto reopened = std::make_unique<DocumentDetail>(nullptr);
    QSignalSpy result(reopened.get(), &DocumentDetail::openResultNotify);
    QVERIFY(reopened->openDocument(document()->filePath(), false));
    QCOMPARE(opentest::waitForOpenResult(result), 1);
    QCOMPARE(reopened->pageCount(), before + 1);
    bool found = false;
    // Engine objects are created, used and released inside this job, on the worker thread. A
    // missing page gives a null search, and the chain of && then leaves found false instead of
    // calling through it. The page to look at is 0, as the insertion was before the first page.
    DocumentWorker::instance()->sync<void>([&] {
        const IPDFDocPagePtr page = reopened->page(0);
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSearch> search(page ? page->GetTextSearch() : nullptr);
        nsPdfProtocol::CPdfWideString_Realize needle(QStringLiteral("Inserted words").toUcs4());
        found = search && search->Start(&needle, false, false, 0) && search->FindNext();
    });
    QVERIFY(found);
}

// The rows are for a document of 12 pages. Subset 0 keeps what was typed, 1 the even page numbers
// and 2 the odd ones: "1-5" gives pages 2 and 4, or 1, 3 and 5, listed as zero-based indexes.
void PageDialogsTest::extractRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("subset");
    QTest::addColumn<QList<int>>("indexes");
    // The field first shows the page and the count together. The part from the slash on is
    // ignored, so "1/12" means page 1, and a wrong count such as 99 below changes nothing.
    QTest::newRow("untouched") << "1/12" << 0 << QList<int>{0};
    // Order and repeats are kept, so a page can be extracted twice.
    QTest::newRow("in typed order") << "3,1,3" << 0 << QList<int>{2, 0, 2};
    QTest::newRow("even pages") << "1-5" << 1 << QList<int>{1, 3};
    QTest::newRow("odd pages") << "1-5" << 2 << QList<int>{0, 2, 4};
    QTest::newRow("bad parts skipped") << "1,x,3" << 0 << QList<int>{0, 2};
    QTest::newRow("count typed over") << "1,3/99" << 0 << QList<int>{0, 2};
    QTest::newRow("reversed") << "9-3" << 0 << QList<int>{};
    QTest::newRow("letters") << "abc" << 0 << QList<int>{};
    // The range is cut at page 12, which leaves indexes 10 and 11; page 20 lies wholly outside and
    // is dropped.
    QTest::newRow("past the end") << "11-14,20" << 0 << QList<int>{10, 11};
    QTest::newRow("empty") << "" << 0 << QList<int>{};
    QTest::newRow("zero") << "0" << 0 << QList<int>{};
    QTest::newRow("beyond") << "99" << 0 << QList<int>{};
    QTest::newRow("negative") << "-1" << 0 << QList<int>{};
    QTest::newRow("exponent") << "1e9" << 0 << QList<int>{};
}

void PageDialogsTest::extractRanges()
{
    QFETCH(QString, text);
    QFETCH(int, subset);
    QFETCH(QList<int>, indexes);
    QCOMPARE(PageExtractDialog::rangeIndexes(text, subset, 12), indexes);
    // allIndexes() takes the subset and the page count. A single page has no even page, so the
    // list is empty; five pages have the odd ones 1, 3 and 5.
    QCOMPARE(PageExtractDialog::allIndexes(1, 1), QList<int>{});
    QCOMPARE(PageExtractDialog::allIndexes(2, 5), (QList<int>{0, 2, 4}));
}

void PageDialogsTest::extractOnConfirm()
{
    MainWindow window(nullptr);
    // The four widths differ, so after the extraction a page's width tells which source page it
    // was.
    const QString path = writeFile(QStringLiteral("four.pdf"), viewtest::pdfWithPages({QSizeF(300, 400), QSizeF(310, 400),
                                                                                       QSizeF(320, 400), QSizeF(330, 400)}));
    window.openDocument(path, false);
    QTRY_COMPARE_WITH_TIMEOUT(window.documentCount(), 1, testwait::kStateTimeout);
    DocumentDetail* source = window.documents().first();
    WarningCatcher catcher;
    {
        // The inner block destroys the dialog before the new document is waited for, so the
        // extraction must not need the dialog once it has been confirmed.
        PageExtractDialog dialog(source, &window, nullptr);
        dialog.show();
        QCOMPARE(dialog.rangeField()->text(), QStringLiteral("1/4"));
        dialog.grab().save(QDir::current().absoluteFilePath("pageextractdialog.png"));
        // Button 0 takes all pages and locks the range field; button 1 brings the typed range
        // back.
        dialog.modeGroup()->button(0)->click();
        QVERIFY(!dialog.rangeField()->isEnabled());
        QCOMPARE(dialog.subsetLabel()->text(), QStringLiteral("全部的子集"));
        dialog.modeGroup()->button(1)->click();
        dialog.rangeField()->setText(QString());
        dialog.applyButton()->click();
        // An empty range must leave everything as it was: the dialog stays open for a correction
        // and no document is added.
        QTRY_VERIFY_WITH_TIMEOUT(catcher.saw(QStringLiteral("请输入正确的页面范围")), testwait::kStateTimeout);
        QVERIFY(dialog.isVisible());
        QCOMPARE(window.documentCount(), 1);

        dialog.rangeField()->setText(QStringLiteral("4,2"));
        dialog.applyButton()->click();
        QVERIFY(!dialog.isVisible());
    }
    QTRY_COMPARE_WITH_TIMEOUT(window.documentCount(), 2, testwait::kStateTimeout);
    DocumentDetail* extracted = window.documents().last();
    QVERIFY(extracted != source);
    QVERIFY(extracted->displayName().contains(QStringLiteral("页面从")));
    // The document can be listed before its pages have arrived, so the count gets a wait of its
    // own.
    QTRY_COMPARE_WITH_TIMEOUT(extracted->pageCount(), 2, testwait::kStateTimeout);
    settle(extracted);
    // Page 4, then page 2, and not the blank page the document was made with.
    QList<int> widths;
    DocumentWorker::instance()->sync<void>([&] {
        const auto pages = extracted->pdfPages();
        for (int i = 0; i < pages->GetCount(); ++i)
            widths << qRound(IPDFDocPagePtr(pages->GetPage(i))->GetSize().width);
    });
    QCOMPARE(widths, (QList<int>{330, 310}));
    QCOMPARE(source->pageCount(), 4);
    // Created before the close, so that a question raised by closeAllDocuments() gets an answer
    // instead of waiting for a user.
    windowtest::BoxAnswerer discard({QStringLiteral("reject")});
    QVERIFY(window.closeAllDocuments());
}

void PageDialogsTest::cropMarginsAndApply()
{
    // A4 in points.
    QVERIFY(open(3, QSizeF(595.28, 841.89)));
    CropBoxDialog dialog(nullptr);
    dialog.initData(document());
    QCOMPARE(dialog.width(), 860);
    // 595.28 / 72 * 2.54 is 21.00 and 841.89 / 72 * 2.54 is 29.70.
    QCOMPARE(dialog.sizeLabel()->text(), QStringLiteral("裁剪后的页面大小： 21.00 × 29.70 cm"));
    QCOMPARE(dialog.leftField()->value(), 0.0);
    QCOMPARE(dialog.pageRange()->pageList(), QList<int>{0});

    dialog.rightField()->setValue(5);
    // The page is 21 cm wide. With 5 off the right and 1 that has to stay, at most 15 is left for
    // this field, so 18 becomes 15.
    dialog.leftField()->setValue(18);
    // Less than a centimetre would stay: the left field gives way.
    QCOMPARE(dialog.leftField()->value(), 15.0);
    QCOMPARE(dialog.sizeLabel()->text(), QStringLiteral("裁剪后的页面大小： 1.00 × 29.70 cm"));
    dialog.topField()->setValue(2);
    // The expected value makes the same detour through float as the selection. The plain double
    // 56.69... differs from it by more than QCOMPARE tolerates.
    QCOMPARE(dialog.preview()->selectRect().y(), double(float(2 * 72 / 2.54)));

    dialog.pageRange()->allButton()->click();
    QSignalSpy crop(document()->displayController(), &DisplayController::pageCropBoxChange);
    dialog.show();
    dialog.applyButton()->click();
    QCOMPARE(crop.size(), 1);
    QCOMPARE(crop.at(0).at(0).value<QList<int>>(), (QList<int>{0, 1, 2}));
    // The crop is carried out on the worker, so the undo stack and the boxes are read after it has
    // caught up.
    settle(document());
    QCOMPARE(document()->undoStack()->count(), 1);
    for (int page = 0; page < 3; ++page) {
        const QRectF box = cropBox(document(), page);
        // 15 cm are 425.2 points and the 1 cm that stays is 28.3; rounding hides the small float
        // errors.
        QCOMPARE(qRound(box.x()), qRound(15 * 72 / 2.54));
        QCOMPARE(qRound(box.width()), qRound(72 / 2.54));
        // Two centimetres off the top of the page.
        QCOMPARE(qRound(box.bottom()), qRound(841.89 - 2 * 72 / 2.54));
    }
    QVERIFY(!dialog.isVisible());
}

// The dialog shows the page as it is displayed: turned by 90 degrees its top is the page's left.
void PageDialogsTest::cropRotatedPage()
{
    QVERIFY(open(1, QSizeF(595.28, 841.89)));
    // One quarter turn. The dialog takes its sizes in initData(), so the rotation must have
    // finished first.
    m_harness->view()->onRotatePage({0}, 1);
    settle(document());
    CropBoxDialog dialog(nullptr);
    dialog.initData(document());
    QCOMPARE(dialog.sizeLabel()->text(), QStringLiteral("裁剪后的页面大小： 29.70 × 21.00 cm"));
    dialog.topField()->setValue(2);
    dialog.show();
    dialog.applyButton()->click();
    settle(document());
    const QRectF box = cropBox(document(), 0);
    // The 2 cm taken off the displayed top are 56.7 points, and in the stored, unturned box they
    // move the left edge to 57. The width shrinks by the same amount and the height stays.
    QCOMPARE(qRound(box.x()), qRound(2 * 72 / 2.54));
    QCOMPARE(qRound(box.width()), qRound(595.28 - 2 * 72 / 2.54));
    QCOMPARE(qRound(box.height()), qRound(841.89));
}

// Page boxes need not start at 0,0: the margins are taken from the media box's own corner.
void PageDialogsTest::cropShiftedMediaBox()
{
    // The box runs from 100 to 695.28 and from 100 to 941.89, so the page is A4 again, only moved
    // by 100 points each way.
    QVERIFY(openBytes(pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [100 100 695.28 941.89] >>"})));
    CropBoxDialog dialog(nullptr);
    dialog.initData(document());
    QCOMPARE(dialog.sizeLabel()->text(), QStringLiteral("裁剪后的页面大小： 21.00 × 29.70 cm"));
    for (QDoubleSpinBox* field : {dialog.topField(), dialog.bottomField(), dialog.leftField(), dialog.rightField()})
        QCOMPARE(field->value(), 0.0);
    dialog.topField()->setValue(2);
    const QRectF shown = dialog.preview()->selectRect();
    // The selection is measured from the page's corner, so the shift does not show: 57, not 157.
    QCOMPARE(qRound(shown.y()), qRound(2 * 72 / 2.54));
    dialog.show();
    dialog.applyButton()->click();
    settle(document());
    const QRectF box = cropBox(document(), 0);
    // The stored box is in the page's own coordinates and so keeps the shift of 100 in both
    // directions.
    QCOMPARE(qRound(box.left()), 100);
    QCOMPARE(qRound(box.top()), 100);
    QCOMPARE(qRound(box.width()), qRound(595.28));
    // The preview's top edge: 2 cm below the media box's top.
    QCOMPARE(qRound(box.bottom()), qRound(941.89 - 2 * 72 / 2.54));

    QSignalSpy saved(document(), &DocumentDetail::savedNotify);
    document()->save(false);
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, testwait::kStateTimeout);
    // A second reader checks the saved box when it is installed. Without it the test ends here,
    // with the checks above already made.
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty())
        return;
    QProcess show;
    show.start(mutool, {QStringLiteral("show"), document()->filePath(), QStringLiteral("pages/1/CropBox")});
    QVERIFY(show.waitForFinished(testwait::kStateTimeout));
    // The array is printed in brackets; once they and the extra blanks are gone, four numbers
    // separated by single spaces remain.
    const QString out = QString::fromLatin1(show.readAllStandardOutput()).remove('[').remove(']').simplified();
    const QStringList numbers = out.split(' ');
    QCOMPARE(numbers.size(), 4);
    const QList<int> expected = {100, 100, qRound(695.28), qRound(941.89 - 2 * 72 / 2.54)};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(qRound(numbers.at(i).toDouble()), expected.at(i));
}

void PageDialogsTest::cropPreviewMouse()
{
    QVERIFY(open(1, QSizeF(595.28, 841.89)));
    CropBoxDialog dialog(nullptr);
    dialog.initData(document());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    RectSelectWidget* preview = dialog.preview();
    // The mouse positions below are worked out from the page frame, which may still be empty right
    // after the window is shown.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->pageFrame().isEmpty(), testwait::kStateTimeout);
    // 5 cm off each side leave the middle 11 cm selected, with the left edge at 141.7 points.
    dialog.leftField()->setValue(5);
    dialog.rightField()->setValue(5);
    const QRectF before = preview->selectRect();

    // The right handle dragged past the left edge turns the selection over.
    const QPoint right = preview->handles().at(3);
    const QPoint target(int(preview->pageFrame().left()) + 5, right.y());
    QTest::mouseMove(preview, right);
    QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, right);
    // Sent, not through the X pointer: a moved pointer may report after the release.
    QMouseEvent drag(QEvent::MouseMove, target, preview->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(preview, &drag);
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, target);
    const QRectF flipped = preview->selectRect();
    QVERIFY(flipped.width() > 0);
    QVERIFY(flipped.x() < before.x());
    QVERIFY(flipped.x() >= 0);
    // After the turn the old left edge has become the right one, while the left edge has followed
    // the mouse.
    QVERIFY(qAbs(flipped.right() - before.x()) < 1);
    // Dragging must also write the margin back to the field, converted from points to centimetres.
    QVERIFY(qAbs(dialog.leftField()->value() - flipped.x() * 2.54 / 72) < 0.01);

    // A click on the page outside the selection takes the whole page; outside the page nothing.
    const QPoint onPage(int(preview->pageFrame().right()) - 5, int(preview->pageFrame().center().y()));
    QTest::mouseMove(preview, onPage);
    QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, onPage);
    QCOMPARE(preview->selectRect(), QRectF(QPointF(0, 0), dialog.pageSize()));
    QCOMPARE(dialog.leftField()->value(), 0.0);
    QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QCOMPARE(preview->selectRect(), QRectF(QPointF(0, 0), dialog.pageSize()));
    dialog.grab().save(QDir::current().absoluteFilePath("cropboxdialog.png"));
}

LEXVANE_VIEW_TEST_MAIN(PageDialogsTest)
#include "tst_xvfb_pagedialogs.moc"
