// The print dialog and its jobs, printed into PDF files and, where one is set up, onto the
// cups-pdf queue named by LEXVANE_PRINT_QUEUE.
#include "../engine/OfdTestSupport.h"
#include "../view/ViewTestSupport.h"
#include "HostileAnnots.h"
#include "PdfBytes.h"
#include "ScanPages.h"

#include "app/AppPreference.h"
#include "document/DocumentPermission.h"
#include "print/PrintMainDialog.h"
#include "print/PrintPreviewWidget.h"
#include "tools/OverlapPrintCursorHandler.h"
#include "widgets/PageNavigateWidget.h"
#include "widgets/ProgressDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QGraphicsRectItem>
#include <QPen>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QTextCodec>
#include <QtTest>

namespace {

struct JobResult {
    int finished = 0;
    PrintOutcome outcome;
    QList<int> progress;
};

// Starts the preview's job and waits for its end.
JobResult runJob(PrintPreviewWidget* preview, bool cancelled = false)
{
    auto result = std::make_shared<JobResult>();
    auto cancel = std::make_shared<std::atomic_bool>(cancelled);
    preview->print([result](int, int done) { result->progress << done; },
                   [result](const PrintOutcome& outcome) {
                       ++result->finished;
                       result->outcome = outcome;
                   },
                   cancel);
    // A dense plot's job takes minutes beside a full load: five times the common bound.
    QDeadlineTimer deadline(5 * testwait::kStateTimeout);
    while (result->finished == 0 && !deadline.hasExpired())
        QTest::qWait(20);
    if (result->finished == 0)
        qWarning("the print job did not end in time");
    return *result;
}

int pdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    static int id = 700;
    const auto document = viewtest::openDocument(QStringLiteral("out-%1.pdf").arg(id), id, QString(), bytes);
    ++id;
    const int count = document ? document->pageCount() : -1;
    // The worker serves the current document first: hand it back to the printed one.
    DocumentWorker::instance()->setCurrentDocument(650);
    return count;
}

// Runs mutool with the arguments and waits for its end; false, saying why, when it fails. Its
// bound is five times the common one: a dense plot takes mutool some 20 s to draw on a quiet
// machine, and many times that beside a full load.
bool runMutool(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("mutool"), arguments);
    const bool ended = process.waitForFinished(5 * testwait::kStateTimeout);
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray why = ended ? process.readAllStandardError() : QByteArrayLiteral("did not end in time");
        qWarning("mutool %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), why.constData());
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// mutool's output for the arguments; empty when it fails.
QString mutool(const QStringList& arguments)
{
    QString output;
    return runMutool(arguments, &output) ? output : QString();
}

// The page count mutool reads from the file; -1 while it is unreadable (still being written).
int mutoolPageCount(const QString& path)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages: (\\d+)")).match(mutool({QStringLiteral("info"), path}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The media box of the first page, in points.
QSizeF mutoolPaper(const QString& path)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\[ 0 0 ([0-9.]+) ([0-9.]+) \\]")).match(mutool({QStringLiteral("info"), path}));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

// The document title the queue wrote, which is the job name.
QString mutoolTitle(const QString& path)
{
    const QString info = mutool({QStringLiteral("show"), path, QStringLiteral("trailer/Info/Title")});
    const QRegularExpressionMatch hex = QRegularExpression(QStringLiteral("<([0-9A-Fa-f]+)>")).match(info);
    QString title = hex.hasMatch() ? QString::fromUtf8(QByteArray::fromHex(hex.captured(1).toLatin1())) : info.trimmed();
    if (title.startsWith(QLatin1Char('(')) && title.endsWith(QLatin1Char(')')))
        title = title.mid(1, title.size() - 2);
    return title;
}

// A page of the file drawn by mutool at the resolution; null when mutool failed.
QImage mutoolPage(const QString& path, int page, int dpi)
{
    const QString png = QDir::current().absoluteFilePath(QStringLiteral("drawn-%1.png").arg(page));
    QFile::remove(png);
    if (!runMutool({QStringLiteral("draw"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-o"), png, path,
                    QString::number(page)}))
        return QImage();
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// The box of the image's dark pixels (the text).
QRect inkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(line[x]) < 160)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// How many pixels of the area are coloured (channels apart by more than 40).
int colouredPixels(const QImage& image, const QRect& area = QRect())
{
    const QRect r = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qMax(qMax(qRed(c), qGreen(c)), qBlue(c)) - qMin(qMin(qRed(c), qGreen(c)), qBlue(c)) > 40)
                ++count;
        }
    }
    return count;
}

bool near(const QRect& a, const QRect& b, int slack)
{
    return qAbs(a.left() - b.left()) <= slack && qAbs(a.top() - b.top()) <= slack &&
           qAbs(a.right() - b.right()) <= slack && qAbs(a.bottom() - b.bottom()) <= slack;
}

QString boxText(const QRect& r)
{
    return QStringLiteral("(%1,%2)-(%3,%4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// The print queue the environment set up and the folder it prints into; false (after skipping
// the test, or failing it on CI) when there is none.
bool printQueue(QString* queue, QString* folder)
{
    *queue = qEnvironmentVariable("LEXVANE_PRINT_QUEUE");
    *folder = qEnvironmentVariable("LEXVANE_PRINT_OUTPUT");
    if (!queue->isEmpty() && !folder->isEmpty())
        return true;
    if (qEnvironmentVariableIsSet("CI"))
        QTest::qFail("no print queue: LEXVANE_PRINT_QUEUE and LEXVANE_PRINT_OUTPUT are not set", __FILE__, __LINE__);
    else
        QTest::qSkip("no print queue set up (LEXVANE_PRINT_QUEUE)", __FILE__, __LINE__);
    return false;
}

// The highest job number the queue ever gave, finished jobs included; 0 for none.
int lastQueueJob(const QString& queue)
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
    if (!lpstat.waitForFinished(testwait::kStateTimeout))
        return -1;
    int last = 0;
    const QRegularExpression id(QStringLiteral("^") + QRegularExpression::escape(queue) + QStringLiteral("-(\\d+)\\s"),
                                QRegularExpression::MultilineOption);
    auto match = id.globalMatch(QString::fromUtf8(lpstat.readAllStandardOutput()));
    while (match.hasNext())
        last = qMax(last, match.next().captured(1).toInt());
    return last;
}

// Whether the queue holds no job that is still to be printed.
bool queueIdle(const QString& queue)
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
    return lpstat.waitForFinished(testwait::kStateTimeout) && lpstat.exitStatus() == QProcess::NormalExit
        && lpstat.exitCode() == 0 && lpstat.readAllStandardOutput().trimmed().isEmpty();
}

// The PDF files in the queue's output folder.
QStringList queueFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

// The file a job on the queue wrote into its folder, not among those before and with stem in its
// name (the job's title), once the queue is through with its jobs; empty when there is none.
QString producedFile(const QString& queue, const QString& folder, const QStringList& before, const QString& stem)
{
    // The queue writes the file as it runs the job: complete once the queue is idle again.
    if (!QTest::qWaitFor([&queue] { return queueIdle(queue); }, testwait::kStateTimeout))
        return QString();
    for (const QString& name : queueFiles(folder)) {
        if (!before.contains(name) && name.contains(stem))
            return QDir(folder).absoluteFilePath(name);
    }
    return QString();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the previews asked for so far have come: a task queued behind them on the document's
// worker has answered, after their answers.
bool previewSettled(DocumentDetail* document)
{
    const auto answered = std::make_shared<bool>(false);
    document->async<bool>([] { return true; }, [answered](bool) { *answered = true; });
    return QTest::qWaitFor([answered] { return *answered; }, testwait::kStateTimeout);
}

void closeTipBoxes()
{
    QTimer* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (!qobject_cast<PrintMainDialog*>(modal))
                modal->close();
        }
    });
    timer->start(50);
}

} // namespace

class PrintDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void freshDialog();
    void presetPagesAndPaper();
    void overlapTickFollowsTheTool();
    void navigatorButtonsSideBySide();
    void jobsPrintSheets_data();
    void jobsPrintSheets();
    void cancelDeliversNothing_data();
    void cancelDeliversNothing();
    void progressOverTheDialog();
    void refusals_data();
    void refusals();
    void pageDrawnInPartStopsTheJob_data();
    void pageDrawnInPartStopsTheJob();
    void bigPicturesAndDensePlotsPrintWhole_data();
    void bigPicturesAndDensePlotsPrintWhole();
    void closingDuringAJob();
    void printOnTheQueue();
    void printsOnThePrinterShown_data();
    void printsOnThePrinterShown();
    void queueOutput_data();
    void queueOutput();
    void screenshots();

private:
    std::unique_ptr<PrintMainDialog> makeDialog();

    opentest::WorkerThread m_worker;
    std::unique_ptr<DocumentDetail> m_document;
};

void PrintDialogTest::initTestCase()
{
    // The lp default names the queue, set before the worker runs: a row changes its value and
    // puts it back, never adding or removing a variable while other threads may read them.
    const QByteArray queue = qgetenv("LEXVANE_PRINT_QUEUE");
    if (!queue.isEmpty())
        qputenv("LPDEST", queue);
    m_worker.start();
    AppPreference::instance()->setMeasureUnit(AppPreference::MeasureUnit::Millimetre);
    m_document = viewtest::openDocument(QStringLiteral("four.pdf"), 650, QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(m_document);
    QCOMPARE(m_document->pageCount(), 4);
    QVERIFY(PrintMainDialog::mayPrint(m_document.get()));
    closeTipBoxes();
}

void PrintDialogTest::cleanupTestCase()
{
    m_document.reset();
    m_worker.stop();
}

std::unique_ptr<PrintMainDialog> PrintDialogTest::makeDialog()
{
    auto dialog = std::make_unique<PrintMainDialog>(m_document.get(), nullptr);
    dialog->settings()->setResolution(75);
    return dialog;
}

void PrintDialogTest::freshDialog()
{
    const auto dialog = makeDialog();
    const auto settings = dialog->settings();
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("pageRangeLineEdit"))->text(), QStringLiteral("1-4"));
    QCOMPARE(settings->pageIndexList(), QList<int>({1, 2, 3, 4}));
    QCOMPARE(settings->copies(), 1);
    QCOMPARE(settings->colorMode(), PrintSettings::Color);
    QVERIFY(settings->printContents() == PrintSettings::MainBody);
    QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("documentCheckBox"))->isEnabled());
    QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("overlapPrintCheckBox"))->isChecked());
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("pageSizeComboBox"))->itemText(0),
             QStringLiteral("A4   209.9 x 297.0 mm"));
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("pageSizeComboBox"))->itemText(2),
             QStringLiteral("A5   148.2 x 209.9 mm"));
    QCOMPARE(dialog->navigator()->sheetCount(), 4);
    // The printer's own settings are not offered: the button shows so.
    QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("printerSystemSettingButton"))->isEnabled());
}

void PrintDialogTest::presetPagesAndPaper()
{
    const auto dialog = makeDialog();
    dialog->setPrintPages({4, 1, 2});
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("pageRangeLineEdit"))->text(), QStringLiteral("1-2,4"));
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("pageRangeComboBox"))->currentIndex(), 2);
    QCOMPARE(dialog->settings()->pageIndexList(), QList<int>({1, 2, 4}));
    QCOMPARE(PrintMainDialog::rangeText({5, 1, 2, 3}), QStringLiteral("1-3,5"));
    QCOMPARE(PrintMainDialog::rangeText({1, 2, 3, 5, 7, 8}), QStringLiteral("1-3,5,7-8"));

    dialog->findChild<QTabBar*>()->setCurrentIndex(2);
    auto* perSheet = dialog->findChild<QComboBox*>(QStringLiteral("pagesPerSheetComboBox"));
    auto* rows = dialog->findChild<QSpinBox*>(QStringLiteral("rowSpinBox"));
    auto* columns = dialog->findChild<QSpinBox*>(QStringLiteral("columSpinBox"));
    perSheet->setCurrentText(QStringLiteral("6"));
    QCOMPARE(rows->value(), 2);
    QCOMPARE(columns->value(), 3);
    QVERIFY(!rows->isEnabled() && !columns->isEnabled());
    QCOMPARE(dialog->settings()->pagesPerSheet(), 6);
    perSheet->setCurrentIndex(perSheet->count() - 1);
    QVERIFY(rows->isEnabled() && columns->isEnabled());
    QCOMPARE(rows->value(), 2);

    dialog->findChild<QComboBox*>(QStringLiteral("pageSizeComboBox"))->setCurrentIndex(1);
    QVERIFY(dialog->settings()->paperSize().isEquivalentTo(QPageSize(QPageSize::A3)));
}

void PrintDialogTest::overlapTickFollowsTheTool()
{
    m_document->setCursorHandler(CursorHandler::Ptr(new OverlapPrintCursorHandler(nullptr)));
    QCOMPARE(m_document->cursorHandler()->kind(), 8);
    {
        const auto dialog = makeDialog();
        QVERIFY(dialog->findChild<QCheckBox*>(QStringLiteral("overlapPrintCheckBox"))->isChecked());
        QVERIFY(dialog->settings()->printContents().testFlag(PrintSettings::OverlapPrint));
    }
    m_document->setCursorHandler(CursorHandler::Ptr());
}

void PrintDialogTest::navigatorButtonsSideBySide()
{
    // With the program's style sheet for the navigator, which sizes its page field.
    QFile sheet(QStringLiteral(":/QSS/widgets.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    const auto dialog = makeDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
    PrintPageNavigateWidget* navigator = dialog->navigator();
    QList<QWidget*> row;
    for (const char* name : {"firstPage", "prevPage", "nextPage", "lastPage"})
        row << navigator->findChild<QToolButton*>(QLatin1String(name));
    row.insert(2, navigator->findChild<QLineEdit*>());
    QRect previous;
    for (QWidget* widget : row) {
        QVERIFY(widget && widget->isVisible());
        const QRect g = widget->geometry();
        const QString name = QStringLiteral("%1 at %2 width %3").arg(widget->objectName()).arg(g.left()).arg(g.width());
        QVERIFY2(navigator->rect().contains(widget->geometry()), qPrintable(name));
        QVERIFY2(widget->geometry().left() >= previous.right(), qPrintable(name));
        previous = widget->geometry();
    }
    qApp->setStyleSheet(QString());
}

void PrintDialogTest::jobsPrintSheets_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("sheets");
    QTest::newRow("size, all pages") << 0 << "1-4" << 4;
    QTest::newRow("size, reversed range") << 0 << "4-2" << 0;
    QTest::newRow("poster scale 2, 1 cm overlap") << 1 << "1" << 9;
    QTest::newRow("four per sheet") << 2 << "1-4" << 1;
    QTest::newRow("six per sheet, two pages") << 3 << "2-3" << 1;
}

void PrintDialogTest::jobsPrintSheets()
{
    QFETCH(int, mode);
    QFETCH(QString, range);
    QFETCH(int, sheets);
    const auto dialog = makeDialog();
    const QString out = QDir::current().absoluteFilePath(QStringLiteral("job-%1.pdf").arg(QTest::currentDataTag()));
    dialog->settings()->setOutputFile(out);
    dialog->findChild<QComboBox*>(QStringLiteral("pageRangeComboBox"))->setCurrentIndex(2);
    dialog->findChild<QLineEdit*>(QStringLiteral("pageRangeLineEdit"))->setText(range);
    dialog->findChild<QTabBar*>()->setCurrentIndex(qMin(mode, 2));
    if (mode == 1) {
        dialog->findChild<QSpinBox*>(QStringLiteral("tileScaleSpinBox"))->setValue(200);
        dialog->findChild<QSpinBox*>(QStringLiteral("overlapSpinBox"))->setValue(1);
    } else if (mode == 2) {
        dialog->findChild<QComboBox*>(QStringLiteral("pagesPerSheetComboBox"))->setCurrentText(QStringLiteral("4"));
    } else if (mode == 3) {
        dialog->findChild<QComboBox*>(QStringLiteral("pagesPerSheetComboBox"))->setCurrentText(QStringLiteral("6"));
    }
    const JobResult result = runJob(dialog->preview());
    if (sheets == 0) {
        // Nothing to print: no job and no file.
        QVERIFY(!QFile::exists(out));
        QVERIFY(result.progress.isEmpty());
        return;
    }
    QVERIFY2(result.outcome.kind == PrintOutcome::Printed,
             qPrintable(QStringLiteral("%1 %2").arg(result.outcome.kind).arg(result.outcome.message)));
    QCOMPARE(pdfPageCount(out), sheets);
}

void PrintDialogTest::cancelDeliversNothing_data()
{
    QTest::addColumn<bool>("toQueue");
    QTest::addColumn<int>("mode"); // size, poster, four per sheet
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("existing");
    // The flag set before the start: the first sheet is drawn and then the job ends, before
    // the next sheet or, for one sheet, before its file is handed over.
    QTest::newRow("file, four pages, cancelled before the start") << false << 0 << 4 << false << false;
    QTest::newRow("file, one page, over a file already there") << false << 0 << 1 << false << true;
    QTest::newRow("file, poster of one sheet") << false << 1 << 1 << false << true;
    QTest::newRow("file, four per sheet, one sheet") << false << 2 << 4 << false << false;
    // 取消 pressed while the first page of a long job renders.
    QTest::newRow("queue, forty pages, 取消 during the first") << true << 0 << 40 << true << false;
    QTest::newRow("queue, one page, cancelled before delivery") << true << 0 << 1 << false << false;
    QTest::newRow("queue, poster of one sheet") << true << 1 << 1 << false << false;
    QTest::newRow("queue, four per sheet, one sheet") << true << 2 << 4 << false << false;
}

// A cancelled job ends cancelled and nothing of it reaches the queue (no job number, no file
// in its output folder) or the target file (a file already there stays as it was).
void PrintDialogTest::cancelDeliversNothing()
{
    QFETCH(bool, toQueue);
    QFETCH(int, mode);
    QFETCH(int, pages);
    QFETCH(bool, pressed);
    QFETCH(bool, existing);
    QString queue, folder;
    if (toQueue && !printQueue(&queue, &folder))
        return;
    QList<QByteArray> lines;
    for (int i = 1; i <= pages; ++i)
        lines << "Page " + QByteArray::number(i);
    static int id = 740;
    auto document = viewtest::openDocument(QStringLiteral("cancel%1.pdf").arg(id), id, QString(), pdfWithLines(lines));
    ++id;
    QVERIFY(document);
    auto dialog = std::make_unique<PrintMainDialog>(document.get(), nullptr);
    dialog->settings()->setResolution(toQueue ? 300 : 75);
    dialog->findChild<QTabBar*>()->setCurrentIndex(mode);
    // A page of the test documents is wider than A4: at 90 % the poster is one sheet.
    if (mode == 1)
        dialog->findChild<QSpinBox*>(QStringLiteral("tileScaleSpinBox"))->setValue(90);
    if (mode == 2)
        dialog->findChild<QComboBox*>(QStringLiteral("pagesPerSheetComboBox"))->setCurrentText(QStringLiteral("4"));
    const QByteArray old("the user's old file");
    const QString target = QDir::current().absoluteFilePath(QStringLiteral("cancel-%1/out.pdf").arg(id));
    if (toQueue) {
        dialog->settings()->setPrinterName(queue);
        folder = QFileInfo(folder).absoluteFilePath();
        // Earlier jobs have left the queue: whatever appears later is this job's.
        QTRY_VERIFY_WITH_TIMEOUT(queueIdle(queue), testwait::kStateTimeout);
    } else {
        folder = QFileInfo(target).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        dialog->settings()->setOutputFile(target);
        if (existing) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
    }
    const QStringList before = QDir(folder).entryList(QDir::Files);
    const int lastJob = toQueue ? lastQueueJob(queue) : 0;
    QVERIFY(lastJob >= 0);

    PrintOutcome::Kind kind = PrintOutcome::Failed;
    if (pressed) {
        QList<PrintOutcome::Kind> outcomes;
        connect(dialog.get(), &PrintMainDialog::printFinished, this,
                [&outcomes](const PrintOutcome& outcome) { outcomes << outcome.kind; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
        dialog->startPrint();
        auto* progress = dialog->findChild<ProgressDialog*>();
        QVERIFY(progress && progress->isVisible());
        progress->findChild<QToolButton*>(QStringLiteral("cancelBtn"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 120000);
        kind = outcomes.first();
    } else {
        const JobResult result = runJob(dialog->preview(), true);
        // Sheets count from 1 in the multi-page mode, pages from 0 in the others.
        QCOMPARE(result.progress, QList<int>({mode == 2 ? 1 : 0}));
        kind = result.outcome.kind;
    }
    QCOMPARE(kind, PrintOutcome::Cancelled);
    if (toQueue) {
        // A job is handed to the queue before the dialog hears of its end; once the queue is
        // idle, a job it took has written its file.
        QCOMPARE(lastQueueJob(queue), lastJob);
        QTRY_VERIFY_WITH_TIMEOUT(queueIdle(queue), testwait::kStateTimeout);
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files), before);
    if (existing)
        QCOMPARE(readAll(target), old);
    dialog.reset();
    DocumentWorker::instance()->setCurrentDocument(650);
}

void PrintDialogTest::progressOverTheDialog()
{
    const auto dialog = makeDialog();
    dialog->settings()->setOutputFile(QDir::current().absoluteFilePath(QStringLiteral("progress.pdf")));
    dialog->move(300, 200);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
    QList<PrintOutcome::Kind> outcomes;
    connect(dialog.get(), &PrintMainDialog::printFinished, this,
            [&outcomes](const PrintOutcome& outcome) { outcomes << outcome.kind; });
    dialog->startPrint();
    auto* progress = dialog->findChild<ProgressDialog*>();
    QVERIFY(progress && progress->isVisible());
    QVERIFY2(dialog->geometry().contains(progress->geometry().center()),
             qPrintable(QStringLiteral("%1,%2").arg(progress->geometry().center().x()).arg(progress->geometry().center().y())));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes, QList<PrintOutcome::Kind>({PrintOutcome::Printed}), 120000);
}

void PrintDialogTest::refusals_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("printable");
    QTest::addColumn<QString>("message");
    // A printer removed while the dialog lists it is named as gone where others remain.
    const QString gone = QPrinterInfo::availablePrinterNames().isEmpty()
        ? QStringLiteral("没有可用的打印机")
        : QStringLiteral("打印机\"no-such-printer\"已不存在，打印未完成");
    QTest::newRow("no such printer") << "no-such-printer" << true << gone;
    QTest::newRow("no printer at all") << "" << true << "没有可用的打印机";
    QTest::newRow("printing forbidden") << "" << false << "该文档不允许打印";
}

void PrintDialogTest::refusals()
{
    QFETCH(QString, printer);
    QFETCH(bool, printable);
    QFETCH(QString, message);
    const auto dialog = makeDialog();
    dialog->settings()->setPrinterName(printer);
    m_document->permission()->setPrintable(printable);
    const JobResult result = runJob(dialog->preview());
    m_document->permission()->setPrintable(true);
    QCOMPARE(result.outcome.kind, PrintOutcome::Failed);
    QCOMPARE(result.outcome.message, message);
    QVERIFY(result.progress.isEmpty());
}

void PrintDialogTest::pageDrawnInPartStopsTheJob_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("work"); // past the work limit, not what may be parsed
    QTest::addColumn<bool>("twins"); // a picture two entries give, not what may be parsed
    QTest::newRow("size") << 0 << false << false;
    QTest::newRow("poster") << 1 << false << false;
    QTest::newRow("four per sheet") << 2 << false << false;
    QTest::newRow("size, past the work limit") << 0 << true << false;
    QTest::newRow("size, a picture two entries give") << 0 << false << true;
}

// A page that a bound of what the engine parses or draws leaves in part stops the job, naming
// it, and nothing is delivered.
void PrintDialogTest::pageDrawnInPartStopsTheJob()
{
    QFETCH(int, mode);
    QFETCH(bool, work);
    QFETCH(bool, twins);
    std::unique_ptr<DocumentDetail> document;
    if (twins) {
        // Page 2 shows a picture stored twice without the UTF-8 flag, in GBK and in UTF-8.
        QMap<QString, QByteArray> files = enginetest::ofdFiles(
            enginetest::squareAt(10, 10),
            "<ofd:MultiMedias><ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>封面.jpg</ofd:MediaFile>"
            "</ofd:MultiMedia></ofd:MultiMedias>");
        files["Doc_0/Pages/Page_1/Content.xml"] = QByteArray(files["Doc_0/Pages/Page_0/Content.xml"])
            .replace("</ofd:Layer>", "<ofd:ImageObject ID=\"8\" Boundary=\"100 100 40 40\" CTM=\"40 0 0 40 0 0\" "
                                     "ResourceID=\"7\"/></ofd:Layer>");
        files["Doc_0/Document.xml"].replace("</ofd:Pages>", "<ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>");
        QList<enginetest::ZipItem> items;
        for (auto it = files.begin(); it != files.end(); ++it)
            items << enginetest::ZipItem{it.key(), it.value(), false, enginetest::crc32(it.value()),
                                         quint32(it.value().size())};
        const QString name = QStringLiteral("Doc_0/Res/封面.jpg");
        const QByteArray picture = enginetest::pictureBytes(Qt::red, "JPG");
        for (const QByteArray& stored : {QTextCodec::codecForName("GBK")->fromUnicode(name), name.toUtf8()}) {
            enginetest::ZipItem item{name, picture, false, enginetest::crc32(picture), quint32(picture.size())};
            item.rawName = stored;
            item.flags = 0;
            items << item;
        }
        document = viewtest::openDocument(QStringLiteral("twinned-picture.ofd"), 670, QString(),
                                          enginetest::zipOfItems(items));
    } else if (work) {
        // Its one page holds a stamp whose forms fan out 4^14 times.
        const QByteArray stamp = hostileannots::pdfWithFanOutStamp(14);
        document = viewtest::openDocument(QStringLiteral("past-the-work-limit.pdf"), 670, QString(), stamp);
    } else {
        // Page 2 parses to more than one drawing may (some 340 MB).
        QMap<QString, QByteArray> files = enginetest::ofdFiles(enginetest::squareAt(10, 10));
        const QString second = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
        files[second] = QByteArray(files["Doc_0/Pages/Page_0/Content.xml"])
                            .replace("</ofd:Layer>", QByteArray("<a/>").repeated(5 << 20) + "</ofd:Layer>");
        files["Doc_0/Document.xml"].replace("</ofd:Pages>", "<ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>");
        document = viewtest::openDocument(QStringLiteral("past-a-bound.ofd"), 670, QString(),
                                          enginetest::zipArchive(files, {second}));
    }
    QVERIFY(document);
    auto dialog = std::make_unique<PrintMainDialog>(document.get(), nullptr);
    dialog->settings()->setResolution(75);
    const QString out = QDir::current().absoluteFilePath(QStringLiteral("part-%1.pdf").arg(QTest::currentDataTag()));
    dialog->settings()->setOutputFile(out);
    dialog->findChild<QTabBar*>()->setCurrentIndex(mode);
    if (work)
        dialog->settings()->setPrintContents(PrintSettings::MainBody | PrintSettings::Annotation);
    if (mode == 2)
        dialog->findChild<QComboBox*>(QStringLiteral("pagesPerSheetComboBox"))->setCurrentText(QStringLiteral("4"));
    const JobResult result = runJob(dialog->preview());
    dialog.reset();
    document.reset();
    DocumentWorker::instance()->setCurrentDocument(650);
    QCOMPARE(result.outcome.kind, PrintOutcome::Failed);
    QCOMPARE(result.outcome.message,
             twins ? QStringLiteral("文档包中有多个条目都可读作“Doc_0/Res/封面.jpg”，无法确定应使用哪一个，第2页无法完整打印，打印已停止")
                   : QStringLiteral("文档过大，第%1页无法完整打印，打印已停止").arg(work ? 1 : 2));
    QVERIFY(!QFile::exists(out));
}

void PrintDialogTest::bigPicturesAndDensePlotsPrintWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRgb>("colour"); // of the page's middle; 0: a plot, drawn as mutool draws the source
    const QRgb scan = 0xffc83c28;
    const QByteArray picture = scanpages::flatJpeg(7016, 9921, qRed(scan), qGreen(scan), qBlue(scan));
    QTest::newRow("A3 scan at 600 dpi, PDF")
        << "scan.pdf" << scanpages::scanPdf({picture}, 7016, 9921, 841.9, 1190.6) << scan;
    QTest::newRow("A3 scan at 600 dpi, OFD") << "scan.ofd" << enginetest::scanOfd(picture, 297, 420) << scan;
    QTest::newRow("500000 markers") << "plot.pdf" << scanpages::scatterPdf(500000) << QRgb(0);
}

// A page of a big scanned picture (in PDF and in OFD) and a dense plot print whole into a file.
void PrintDialogTest::bigPicturesAndDensePlotsPrintWhole()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QRgb, colour);
    std::unique_ptr<DocumentDetail> document = viewtest::openDocument(name, 671, QString(), bytes);
    QVERIFY(document);
    auto dialog = std::make_unique<PrintMainDialog>(document.get(), nullptr);
    dialog->settings()->setResolution(75);
    const QString out = QDir::current().absoluteFilePath(QStringLiteral("whole-%1.pdf").arg(name));
    dialog->settings()->setOutputFile(out);
    const JobResult result = runJob(dialog->preview());
    dialog.reset();
    document.reset();
    DocumentWorker::instance()->setCurrentDocument(650);
    QVERIFY2(result.outcome.kind == PrintOutcome::Printed,
             qPrintable(QStringLiteral("%1 %2").arg(result.outcome.kind).arg(result.outcome.message)));
    const QImage printed = mutoolPage(out, 1, 36);
    QVERIFY(!printed.isNull());
    if (colour) {
        const QRgb middle = printed.pixel(printed.width() / 2, printed.height() / 2);
        QVERIFY2(qAbs(qRed(middle) - qRed(colour)) <= 8 && qAbs(qGreen(middle) - qGreen(colour)) <= 8
                     && qAbs(qBlue(middle) - qBlue(colour)) <= 8,
                 qPrintable(QString::number(middle, 16)));
    } else {
        // The markers printed cover the plot as the source's do.
        const QString source = QDir::current().absoluteFilePath(name);
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const QImage drawn = mutoolPage(source, 1, 36);
        const int want = enginetest::inkPixels(drawn), got = enginetest::inkPixels(printed.scaled(drawn.size()));
        QVERIFY2(want > 0 && qAbs(got - want) <= want / 10, qPrintable(QStringLiteral("%1 of %2").arg(got).arg(want)));
    }
}

void PrintDialogTest::closingDuringAJob()
{
    auto document = viewtest::openDocument(QStringLiteral("closing.pdf"), 660, QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    auto dialog = std::make_unique<PrintMainDialog>(document.get(), nullptr);
    dialog->settings()->setOutputFile(QDir::current().absoluteFilePath(QStringLiteral("closing.pdf.out")));
    dialog->settings()->setResolution(300);
    auto result = std::make_shared<JobResult>();
    dialog->preview()->print({}, [result](const PrintOutcome& outcome) {
        ++result->finished;
        result->outcome = outcome;
    }, std::make_shared<std::atomic_bool>(false));
    dialog.reset();
    document.reset();
    DocumentWorker::instance()->setCurrentDocument(650);
    QTRY_COMPARE_WITH_TIMEOUT(result->finished, 1, 120000);
    QTest::qWait(100);
    QCOMPARE(result->finished, 1);
}

void PrintDialogTest::printOnTheQueue()
{
    QString queue, folder;
    if (!printQueue(&queue, &folder))
        return;
    const auto dialog = makeDialog();
    dialog->settings()->setPrinterName(queue);
    dialog->settings()->setResolution(150);
    const QStringList before = queueFiles(folder);
    const JobResult result = runJob(dialog->preview());
    QCOMPARE(result.outcome.kind, PrintOutcome::Printed);
    const QString produced = producedFile(queue, folder, before, QString());
    QVERIFY(!produced.isEmpty());
    QCOMPARE(pdfPageCount(produced), 4);

    // A disabled queue refuses the job with a message.
    QCOMPARE(QProcess::execute(QStringLiteral("cupsdisable"), {queue}), 0);
    const JobResult refused = runJob(dialog->preview());
    QProcess::execute(QStringLiteral("cupsenable"), {queue});
    QCOMPARE(refused.outcome.kind, PrintOutcome::Failed);
    QVERIFY(!refused.outcome.message.isEmpty());
}

void PrintDialogTest::printsOnThePrinterShown_data()
{
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<bool>("pickSecond"); // the user picks the queue that is not the default
    QTest::newRow("no default: the first listed") << false << false;
    QTest::newRow("the default, listed after another") << true << false;
    QTest::newRow("the user's pick, not the default") << true << true;
}

// The printer the dialog shows is the one 打印 prints on: the default where there is one,
// otherwise the first listed, and whatever the user picks.
void PrintDialogTest::printsOnThePrinterShown()
{
    QFETCH(bool, withDefault);
    QFETCH(bool, pickSecond);
    QString queue, folder;
    if (!printQueue(&queue, &folder))
        return;
    const QString second = qEnvironmentVariable("LEXVANE_PRINT_SECOND_QUEUE");
    if (second.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("no second print queue: LEXVANE_PRINT_SECOND_QUEUE is not set");
        QSKIP("no second print queue set up (LEXVANE_PRINT_SECOND_QUEUE)");
    }
    // Without a default for this process alone: the lp default it reads names no queue.
    const QByteArray lpDefault = qgetenv("LPDEST");
    const auto restore = qScopeGuard([&lpDefault] { qputenv("LPDEST", lpDefault); });
    if (!withDefault)
        qputenv("LPDEST", "lexvane-no-such-queue");
    QCOMPARE(QPrinterInfo::defaultPrinterName(), withDefault ? queue : QString());
    const QStringList listed = QPrinterInfo::availablePrinterNames();
    QVERIFY2(listed.contains(queue) && listed.contains(second), qPrintable(listed.join(QLatin1Char(','))));
    // The default is not the first listed: showing the first would not be showing the default.
    QVERIFY2(listed.indexOf(queue) > 0, qPrintable(listed.join(QLatin1Char(','))));

    const auto dialog = makeDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printDeviceSelecter"));
    QCOMPARE(printers->currentText(), withDefault ? queue : listed.first());
    if (pickSecond)
        printers->setCurrentIndex(printers->findText(second));
    const QString shown = printers->currentText();
    QTRY_VERIFY(queueIdle(shown));
    const int lastJob = lastQueueJob(shown);
    QVERIFY(lastJob >= 0);
    const QStringList before = queueFiles(folder);

    QList<PrintOutcome> outcomes;
    connect(dialog.get(), &PrintMainDialog::printFinished, this,
            [&outcomes](const PrintOutcome& outcome) { outcomes << outcome; });
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("startPrintButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 120000);
    QVERIFY2(outcomes.first().kind == PrintOutcome::Printed, qPrintable(outcomes.first().message));
    // The queue shown took the job and wrote it.
    QVERIFY(lastQueueJob(shown) > lastJob);
    const QString produced = producedFile(shown, folder, before, QString());
    QVERIFY(!produced.isEmpty());
    QCOMPARE(pdfPageCount(produced), 4);
}

void PrintDialogTest::queueOutput_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("range");
    QTest::addColumn<bool>("gray");
    QTest::addColumn<bool>("overlap");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<int>("dpi");
    const QString pdf = QStringLiteral("pdf/pdflatex-4-pages.pdf");
    QTest::newRow("size, colour") << pdf << 0 << "1-2" << false << false << 2 << "大小模式-" << 100;
    QTest::newRow("size, overlap area in colour") << pdf << 0 << "1" << false << true << 1 << "大小模式-" << 100;
    QTest::newRow("size, grey with overlap area") << pdf << 0 << "1" << true << true << 1 << "大小模式-" << 100;
    QTest::newRow("poster scale 2") << pdf << 1 << "1" << false << false << 4 << "海报模式-" << 100;
    // Each tile is rendered on its own: a grey tile at 1200 dpi is one A4 sheet, 139 MB.
    QTest::newRow("poster scale 2, grey at 1200 dpi") << pdf << 1 << "1" << true << false << 4 << "海报模式-" << 1200;
    QTest::newRow("four per sheet") << pdf << 2 << "1-4" << false << false << 1 << "多页模式-" << 100;
    QTest::newRow("OFD document") << "ofd/helloworld.ofd" << 0 << "1" << false << false << 1 << "大小模式-" << 100;
}

// Prints on the cups-pdf queue and reads the produced PDF back with mutool: sheet count, paper,
// job name, and the page's text (and overlap area) where the mode puts it.
void PrintDialogTest::queueOutput()
{
    QFETCH(QString, fixture);
    QFETCH(int, mode);
    QFETCH(QString, range);
    QFETCH(bool, gray);
    QFETCH(bool, overlap);
    QFETCH(int, sheets);
    QFETCH(QString, jobName);
    QFETCH(int, dpi);
    QString queue, folder;
    if (!printQueue(&queue, &folder))
        return;
    if (QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty())
        QSKIP("mutool missing");

    // A document of a name of its own: its job is told apart from others on the queue by it.
    static int id = 720;
    const QString stem = QStringLiteral("queue%1").arg(id);
    const QString name = stem + QLatin1Char('.') + QFileInfo(fixture).suffix();
    auto document = viewtest::openDocument(name, id++, fixture);
    QVERIFY(document);
    DocumentWorker::instance()->setCurrentDocument(document->id());

    // A red area of 200 x 100 points at (100, 100) on the first page.
    QGraphicsRectItem area(QRectF(100, 100, 200, 100));
    area.setPen(QPen(Qt::red));
    if (overlap)
        document->addOverlapPrintArea(0, {&area, QDateTime::currentMSecsSinceEpoch()});

    auto dialog = std::make_unique<PrintMainDialog>(document.get(), nullptr);
    dialog->settings()->setPrinterName(queue);
    dialog->settings()->setResolution(dpi);
    dialog->findChild<QComboBox*>(QStringLiteral("pageRangeComboBox"))->setCurrentIndex(2);
    dialog->findChild<QLineEdit*>(QStringLiteral("pageRangeLineEdit"))->setText(range);
    dialog->findChild<QCheckBox*>(QStringLiteral("grayPrintCheckBox"))->setChecked(gray);
    dialog->findChild<QCheckBox*>(QStringLiteral("overlapPrintCheckBox"))->setChecked(overlap);
    dialog->findChild<QTabBar*>()->setCurrentIndex(mode);
    if (mode == 1)
        dialog->findChild<QSpinBox*>(QStringLiteral("tileScaleSpinBox"))->setValue(200);
    if (mode == 2)
        dialog->findChild<QComboBox*>(QStringLiteral("pagesPerSheetComboBox"))->setCurrentText(QStringLiteral("4"));

    const QStringList before = queueFiles(folder);
    const JobResult result = runJob(dialog->preview());
    QVERIFY2(result.outcome.kind == PrintOutcome::Printed, qPrintable(result.outcome.message));
    const QString produced = producedFile(queue, folder, before, stem);
    QVERIFY(!produced.isEmpty());
    QCOMPARE(mutoolPageCount(produced), sheets);
    QCOMPARE(mutoolTitle(produced), jobName + name);
    const QSizeF paper = mutoolPaper(produced);
    QVERIFY2(qAbs(paper.width() - 595) <= 1 && qAbs(paper.height() - 842) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(paper.width()).arg(paper.height())));

    // Drawn at 72 dpi a pixel is a point: the source page's text against the sheets'.
    const QImage sheet = mutoolPage(produced, 1, 72);
    QVERIFY(!sheet.isNull());
    const QRect ink = inkBox(sheet);
    QVERIFY2(!ink.isEmpty(), "nothing printed");
    if (fixture.endsWith(QLatin1String(".pdf"))) {
        const QRect text = inkBox(mutoolPage(document->filePath(), 1, 72));
        QVERIFY(!text.isEmpty());
        if (mode == 0) {
            // Fit on paper of the page's own size: the text where it is on the page.
            QVERIFY2(near(ink, text, 3), qPrintable(boxText(ink) + QStringLiteral(" against ") + boxText(text)));
        } else if (mode == 1) {
            // Twice the size over 2 x 2 sheets: the first holds the text's top left corner at twice
            // its distance, the last its bottom right corner.
            QVERIFY2(qAbs(ink.left() - 2 * text.left()) <= 4 && qAbs(ink.top() - 2 * text.top()) <= 4,
                     qPrintable(boxText(ink) + QStringLiteral(" against ") + boxText(text)));
            const QRect last = inkBox(mutoolPage(produced, 4, 72));
            QVERIFY2(qAbs(last.right() - (2 * text.right() - sheet.width())) <= 4 &&
                         qAbs(last.bottom() - (2 * text.bottom() - sheet.height())) <= 4,
                     qPrintable(boxText(last) + QStringLiteral(" against ") + boxText(text)));
        } else {
            // Four pages, two by two: text in each quarter of the sheet.
            const QSize half = sheet.size() / 2;
            for (int k = 0; k < 4; ++k) {
                const QRect quarter(QPoint((k % 2) * half.width(), (k / 2) * half.height()), half);
                QVERIFY2(!inkBox(sheet.copy(quarter)).isEmpty(), qPrintable(QString::number(k)));
            }
        }
    }
    // The area is filled where it lies on the page: red in colour, grey in grey printing, and a
    // grey print has no colour at all.
    const QRect inside(110, 110, 180, 80);
    const int red = colouredPixels(sheet, inside);
    if (overlap && !gray) {
        QCOMPARE(red, inside.width() * inside.height());
        QCOMPARE(QColor(sheet.pixel(inside.center())).hue(), 0);
    } else if (overlap) {
        QCOMPARE(red, 0);
        QVERIFY(qGray(sheet.pixel(inside.center())) < 200);
    }
    if (gray)
        QCOMPARE(colouredPixels(sheet), 0);
    if (overlap)
        document->removeOverlapPrintArea(0, &area);
    dialog.reset();
    DocumentWorker::instance()->setCurrentDocument(650);
}

void PrintDialogTest::screenshots()
{
    const QString folder = qEnvironmentVariable("LEXVANE_PRINT_SHOTS");
    if (folder.isEmpty())
        QSKIP("screenshots only on request (LEXVANE_PRINT_SHOTS)");
    // The program's style sheets, from the program folder of the build tree.
    QString sheets;
    const QDir qss(QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/Assets/QSS"));
    for (const QString& name : qss.entryList({QStringLiteral("*.qss")})) {
        QFile file(qss.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            sheets += QString::fromUtf8(file.readAll());
    }
    qApp->setStyleSheet(sheets);
    auto dialog = makeDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
    dialog->findChild<QToolButton*>(QStringLiteral("Spread_midBtn"))->click();
    // The middle column has slid open once its slide is over.
    QTRY_VERIFY(!dialog->findChild<QPropertyAnimation*>() && dialog->popSize().width() > 0);
    const QStringList names = {QStringLiteral("size"), QStringLiteral("poster"), QStringLiteral("multipage")};
    for (int mode = 0; mode < 3; ++mode) {
        dialog->findChild<QTabBar*>()->setCurrentIndex(mode);
        if (mode == 1)
            dialog->findChild<QSpinBox*>(QStringLiteral("tileScaleSpinBox"))->setValue(200);
        if (mode == 2)
            dialog->findChild<QComboBox*>(QStringLiteral("pagesPerSheetComboBox"))->setCurrentText(QStringLiteral("4"));
        QVERIFY(previewSettled(m_document.get()));
        dialog->grab().save(folder + QLatin1Char('/') + names.at(mode) + QStringLiteral(".png"));
    }
}

LEXVANE_VIEW_TEST_MAIN(PrintDialogTest)
#include "tst_xvfb_printdialog.moc"
