// The watermark manager: the edit view of a document without watermarks, templates applied as
// one undo step, a close without apply, deleting after a question, and the permission going off.
#include "WatermarkTestSupport.h"

#include "app/Application.h"
#include "dialogs/StandardMessageBox.h"
#include "document/PDFProgress.h"
#include "document/DocumentPermission.h"
#include "history/UndoStack.h"
#include "protection/ConfigViewBtn.h"
#include "protection/ConfigViewWidget.h"
#include "protection/WatermarkLibrary.h"
#include "protection/WatermarkViewDialog.h"
#include "protection/WatermarkViewWidget.h"

#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>

using namespace historytest;
using namespace watermarktest;
using F = WatermarkInfo;

namespace {

WatermarkInfo textWatermark(const QString& text)
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::Text] = text;
    return info;
}

// Answers every yes/no question shown while it lives and keeps its texts.
class QuestionAnswerer : public QObject {
public:
    // Looks for an open question every 10 ms. A modal box runs an event loop of its own, so the
    // timer still fires while the code that asked is waiting. The object must therefore exist
    // before the click that leads to the question.
    explicit QuestionAnswerer(bool yes)
    {
        connect(&m_timer, &QTimer::timeout, this, [this, yes] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<StandardMessageBox*>(widget);
                // A box that was answered may still exist as a hidden widget. Without this check
                // it would be recorded again at the next tick.
                if (!box || !box->isVisible())
                    continue;
                QStringList texts;
                for (QLabel* label : box->findChildren<QLabel*>())
                    if (!label->text().isEmpty())
                        texts << label->text();
                // Recorded before the button is clicked, while the box is still open and its
                // labels are complete.
                m_questions << texts.join(QLatin1Char('|'));
                for (QPushButton* button : box->findChildren<QPushButton*>())
                    if (button->text() == (yes ? QStringLiteral("是") : QStringLiteral("否")))
                        button->click();
            }
        });
        m_timer.start(10);
    }
    QStringList questions() const { return m_questions; }

private:
    QTimer m_timer;
    QStringList m_questions;
};

// Keeps the order of the list. Callers that compare several texts sort the result themselves.
QStringList texts(const QList<WatermarkInfo>& infos)
{
    QStringList list;
    for (const WatermarkInfo& info : infos)
        list << info[F::Text];
    return list;
}

} // namespace

// Most tests call prepare(), which fills the dialog for a document and returns, so that they can
// click thumbnails and apply without a modal loop. The document is then checked through its undo
// stack and its list of watermarks, after settle() has let the worker finish.
class TestWatermarkViewDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void init();
    void editViewWithoutWatermarks();
    void applyCheckedTemplatesAsOneStep_data();
    void applyCheckedTemplatesAsOneStep();
    void closeWithoutApplyChangesNothing();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void permissionOffWhileOpen();
    void editRepaintsOldAndNewPages();
    void applyRefusedWhileSavingKeepsNothing();

private:
    windowtest::WorkerThread m_worker;
    int m_id = 0;
};

// Qt Test runs this before every test and every data row. Deleting the library file first gives
// each of them exactly four templates in a known order, whatever an earlier test or run left
// behind.
void TestWatermarkViewDialog::init()
{
    QFile::remove(WatermarkLibrary::defaultPath());
    WatermarkLibrary library;
    library.load();
    for (const QString& text : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四")})
        library.append(textWatermark(text));
}

// Opening the edit view of a document without watermarks must show one tip and return without
// leaving the dialog open.
void TestWatermarkViewDialog::editViewWithoutWatermarks()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    // Set up before the call, because the tip appears while initDataAndExec() is running.
    windowtest::BoxAnswerer answerer;
    WatermarkViewDialog dialog(nullptr);
    dialog.initDataAndExec(WatermarkViewDialog::kEditWatermark, open.document.get());
    QVERIFY(!dialog.isVisible());
    QTRY_COMPARE(answerer.tips().size(), 1);
    QVERIFY(answerer.tips().first().contains(QStringLiteral("没有水印或者水印不是从“QuorvelOFD”创建的。")));
}

void TestWatermarkViewDialog::applyCheckedTemplatesAsOneStep_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf";
    QTest::newRow("ofd") << "ofd/Page5.ofd";
}

// Checks templates by clicking them, applies, and expects one undo step for all of them together.
void TestWatermarkViewDialog::applyCheckedTemplatesAsOneStep()
{
    QFETCH(QString, fixture);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_id));
    DocumentDetail* document = open.document.get();
    WatermarkViewDialog dialog(nullptr);
    QVERIFY(dialog.prepare(WatermarkViewDialog::kAddWatermark, document));
    const QList<ConfigViewBtn*> thumbnails = dialog.strip()->buttons();
    QCOMPARE(thumbnails.size(), 4);
    // With no template checked there is nothing to apply.
    QVERIFY(!dialog.applyButton()->isEnabled());
    thumbnails.at(0)->click();
    thumbnails.at(2)->click();
    thumbnails.at(3)->click();
    // The second click on index 2 takes the check away again. The clicks 0, 2, 3, 2, 1 leave 0, 3
    // and 1 checked, which are 一, 四 and 二, so 三 must not be applied.
    thumbnails.at(2)->click();
    thumbnails.at(1)->click();
    QVERIFY(dialog.applyButton()->isEnabled());
    const int steps = document->undoStack()->count();
    dialog.applyButton()->click();
    QVERIFY(open.settle());

    QCOMPARE(document->undoStack()->count(), steps + 1);
    QCOMPARE(texts(listed(document)).size(), 3);
    QStringList shown = texts(listed(document));
    // Sorted because the templates were checked in the order 一, 四, 二 and the test does not fix the
    // order in which they are applied.
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("四")}));
    // A single undo has to take all three watermarks away.
    document->undoStack()->undo();
    QVERIFY(open.settle());
    QVERIFY(listed(document).isEmpty());
}

// Checks a template and closes the dialog without applying. Neither the undo stack nor the
// document may change.
void TestWatermarkViewDialog::closeWithoutApplyChangesNothing()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    const int steps = document->undoStack()->count();
    {
        WatermarkViewDialog dialog(nullptr);
        QVERIFY(dialog.prepare(WatermarkViewDialog::kAddWatermark, document));
        // With a template checked there is something that could be applied, which an untouched
        // dialog would not show.
        dialog.strip()->buttons().first()->click();
        dialog.show();
        dialog.close();
    }
    QVERIFY(open.settle());
    QCOMPARE(document->undoStack()->count(), steps);
    QVERIFY(listed(document).isEmpty());
}

void TestWatermarkViewDialog::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// Clicks delete on the first of two watermarks and answers the question with yes or no. Just yes
// takes the thumbnail away and enables the apply button.
void TestWatermarkViewDialog::deleteAsksFirst()
{
    QFETCH(bool, yes);
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    addAsDialog(document, {textWatermark(QStringLiteral("甲")), textWatermark(QStringLiteral("乙"))});
    QVERIFY(open.settle());
    const int steps = document->undoStack()->count();

    WatermarkViewDialog dialog(nullptr);
    QVERIFY(dialog.prepare(WatermarkViewDialog::kEditWatermark, document));
    QCOMPARE(dialog.strip()->buttons().size(), 2);
    QuestionAnswerer answerer(yes);
    // The click returns after the question has been answered, so the number of questions can be
    // checked directly.
    dialog.strip()->buttons().first()->findChild<QToolButton*>(QStringLiteral("WatermarkViewDeleteBtn"))->click();
    QCOMPARE(answerer.questions().size(), 1);
    QVERIFY(answerer.questions().first().contains(QStringLiteral("确认要删除吗？")));
    QCOMPARE(dialog.applyButton()->isEnabled(), yes);
    QCOMPARE(dialog.strip()->buttons().size(), yes ? 1 : 2);
    // After a no there is nothing to apply, so that row ends here.
    if (!yes)
        return;
    // Until now the thumbnail was gone from the strip alone. Applying carries the deletion into
    // the document as one undo step and leaves one of the two watermarks.
    dialog.apply();
    QVERIFY(open.settle());
    QCOMPARE(document->undoStack()->count(), steps + 1);
    QCOMPARE(listed(document).size(), 1);
}

// The permission is still there when the dialog is prepared and is taken away before the changes
// are applied.
void TestWatermarkViewDialog::permissionOffWhileOpen()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    const int steps = document->undoStack()->count();
    WatermarkViewDialog dialog(nullptr);
    QVERIFY(dialog.prepare(WatermarkViewDialog::kAddWatermark, document));
    dialog.strip()->buttons().first()->click();
    document->permission()->setWatermarkable(false);
    // apply() is called directly and not through the button, so the refusal must hold whatever
    // state the button is in.
    dialog.apply();
    QVERIFY(open.settle());
    QCOMPARE(document->undoStack()->count(), steps);
    QVERIFY(listed(document).isEmpty());
}

// Moves a watermark from pages 1 and 2 to page 3 and checks that the pages it left are redrawn as
// well as the page it now stands on.
void TestWatermarkViewDialog::editRepaintsOldAndNewPages()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    // Taken before any watermark exists. The picture must differ from it once the watermark is
    // added and match it again after the move to page 3.
    const QImage plain = pageImage(document);
    QVERIFY(!plain.isNull());
    WatermarkInfo firstTwo = textWatermark(QStringLiteral("旧水印"));
    firstTwo[F::FontSize] = QStringLiteral("96");
    firstTwo[F::IsAllPages] = QStringLiteral("false");
    firstTwo[F::PdfPageNumber] = QStringLiteral("1-2");
    addAsDialog(document, {firstTwo});
    QVERIFY(open.settle());
    QVERIFY(pageImage(document) != plain);

    WatermarkViewDialog dialog(nullptr);
    QVERIFY(dialog.prepare(WatermarkViewDialog::kEditWatermark, document));
    // Starts from the record in the strip, so everything but the page range stays as it is in the
    // document.
    WatermarkInfo third = dialog.strip()->buttons().first()->info();
    third[F::IsAllPages] = QStringLiteral("false");
    third[F::PdfPageNumber] = QStringLiteral("3");
    // Declared outside the lambda because the handle is fetched on the worker but passed to the
    // preview afterwards.
    nsKestrum::PdfAutoPtr<IPDFWatermark> old;
    DocumentWorker::instance()->sync<void>([&] {
        WatermarkCreate create;
        create.initFactory(document, false);
        create.watermarks()->Load(nullptr);
        old = nsKestrum::PdfAutoPtr<IPDFWatermark>(create.watermarks()->GetAt(0));
    });
    // Hands the change to the preview as an edit would, with the new record, the index 0 and the
    // watermark it replaces.
    dialog.preview()->addUpdateWatermark(third, 0, old);
    // The view redraws the pages it is told of: those of the old watermark and of the new one.
    qRegisterMetaType<QList<int>>();
    // Made after the first watermark was added and settled, so the signal from that addition is
    // not counted.
    QSignalSpy redrawn(document, &DocumentDetail::watermarkPagesChanged);
    dialog.apply();
    QVERIFY(open.settle());
    QTRY_COMPARE_WITH_TIMEOUT(redrawn.count(), 1, testwait::kStateTimeout);
    // Pages 1-2 are the indexes 0 and 1, and page 3 is index 2. One signal must name all three:
    // with just index 2, the old watermark would stay visible on the first two pages.
    QCOMPARE(redrawn.first().first().value<QList<int>>(), (QList<int>{0, 1, 2}));

    const QList<WatermarkInfo> now = listed(document);
    QCOMPARE(now.size(), 1);
    // Page numbers in the record count from 1 and indexes from 0, so "3" gives index 2.
    QCOMPARE(now.first().pageIndexes(4), QList<int>{2});
    QCOMPARE(pageImage(document), plain);
}

// A document being saved takes no command: the refused one changes nothing and is let go with
// what it held.
void TestWatermarkViewDialog::applyRefusedWhileSavingKeepsNothing()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    WatermarkViewDialog dialog(nullptr);
    QVERIFY(dialog.prepare(WatermarkViewDialog::kAddWatermark, document));
    dialog.strip()->buttons().at(0)->click();
    // A QPointer turns null when its object is destroyed, which is how the test sees that the
    // progress object was let go.
    QPointer<PDFProgress> sink;
    // A null sink could also mean that no progress object was ever made. This flag tells the two
    // cases apart.
    bool made = false;
    connect(document, &DocumentDetail::progressSinkCreated, this, [&](PDFProgress* progress) {
        sink = progress;
        made = true;
    });
    const int steps = document->undoStack()->count();
    windowtest::BoxAnswerer answerer;
    // The flag is set just around the click, so the apply is the one thing that meets a document
    // being saved. It is cleared before settle().
    document->setStateFlag(DocumentDetail::Saving, true);
    dialog.applyButton()->click();
    document->setStateFlag(DocumentDetail::Saving, false);
    QVERIFY(open.settle());
    QCOMPARE(document->undoStack()->count(), steps);
    QVERIFY(listed(document).isEmpty());
    // Refusing the command must also undo any blocking of input, or the document could not be used
    // afterwards.
    QVERIFY(!document->isInputBlocked());
    QVERIFY(made);
    // Retried, since the progress object may be deleted through the event loop and not at the
    // moment of the refusal.
    QTRY_VERIFY(!sink);
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkViewDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkviewdialog.moc"
