/*
 * Shows the print sheet on screen and starts print jobs from the same settings. A settings change
 * reaches updatePreview(), which picks the fetch for the current mode; requestPreview() runs the
 * rendering on the document's worker and stores the result in that mode's cache, and paintEvent()
 * draws from the caches alone. Printing goes separately through print(), which checks document and
 * printer before choosing the mode's job, with jobPages(), createTarget() and queueJob() as its
 * building blocks. Settings and document must both be set before a preview or a job can use them.
 */
#include "print/PrintPreviewWidget.h"

#include "app/Units.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "print/PrintLayout.h"
#include "print/PrintSpool.h"
#include "print/SharedGuard.h"
#include "widgets/PageNavigateWidget.h"

#include <QPainter>
#include <QPrinterInfo>

PrintPreviewWidget::PrintPreviewWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    qRegisterMetaType<SizeModeCache>("SizeModeCache");
    qRegisterMetaType<PosterModeCache>("PosterModeCache");
    qRegisterMetaType<MultipageModeCache>("MultipageModeCache");
}

PrintPreviewWidget::~PrintPreviewWidget() = default;

void PrintPreviewWidget::setPrintSettings(const QSharedPointer<PrintSettings>& settings)
{
    // The old connection goes first; otherwise changes to the previous settings object would keep
    // refreshing this widget. Null settings are accepted and leave no connection behind.
    if (m_settingsConnection)
        disconnect(m_settingsConnection);
    m_settings = settings;
    if (m_settings)
        m_settingsConnection = connect(m_settings.data(), &PrintSettings::settingsChanged, this,
                                       &PrintPreviewWidget::updatePreview);
    // The connection reports later changes only, so the first preview is requested here.
    updatePreview();
}

void PrintPreviewWidget::setPageNavigator(PrintPageNavigateWidget* navigator)
{
    m_navigator = navigator;
}

void PrintPreviewWidget::setDocument(DocumentDetail* document)
{
    // Requests no preview by itself; the new document shows from the next updatePreview() on. The
    // pointer is a QPointer, so it turns null when the document is destroyed.
    if (document != m_document)
        m_document = document;
}

void PrintPreviewWidget::updatePreview()
{
    if (!m_settings)
        return;
    const auto mode = m_settings->printMode();
    switch (mode.first) {
    case PrintSettings::Size: fetchSizeModeImage(mode.second); break;
    case PrintSettings::Poster: fetchPosterModeImage(mode.second); break;
    case PrintSettings::MultiPages: fetchMultipageModeImage(mode.second); break;
    }
}

// Runs work through the document's async queue and stores its result in the cache member that slot
// points to, so one body serves the three modes. m_document must not be null here.
template <class Cache>
void PrintPreviewWidget::requestPreview(std::function<std::shared_ptr<Cache>()> work,
                                        std::shared_ptr<Cache> PrintPreviewWidget::*slot)
{
    // The widget can be destroyed while the work is still queued; the callback tests this QPointer
    // instead of using a raw this.
    QPointer<PrintPreviewWidget> self(this);
    m_document->async<std::shared_ptr<Cache>>(
        std::move(work),
        [self, slot](std::shared_ptr<Cache> cache) {
            if (!self)
                return;
            (self.data()->*slot) = cache;
            self->update();
            // The document may have gone in the meantime, hence the second check. A null cache is
            // stored as well, and paintEvent() then draws nothing for that mode.
            if (cache && cache->incomplete && self->m_document)
                self->m_document->tellIncomplete();
        },
        DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}

// The template body lives in this .cpp, so these explicit instantiations are what other
// translation units link against. A new cache type needs its own line here.
template void PrintPreviewWidget::requestPreview<PrintPreviewWidget::SizeModeCache>(
    std::function<std::shared_ptr<SizeModeCache>()>, std::shared_ptr<SizeModeCache> PrintPreviewWidget::*);
template void PrintPreviewWidget::requestPreview<PrintPreviewWidget::PosterModeCache>(
    std::function<std::shared_ptr<PosterModeCache>()>, std::shared_ptr<PosterModeCache> PrintPreviewWidget::*);
template void PrintPreviewWidget::requestPreview<PrintPreviewWidget::MultipageModeCache>(
    std::function<std::shared_ptr<MultipageModeCache>()>, std::shared_ptr<MultipageModeCache> PrintPreviewWidget::*);

// Fits the paper, measured at 72 dpi, into the widget and centres it vertically only;
// paintOffset() supplies the horizontal shift at paint time. A sheet 566 high in a widget 600 high
// starts at y = (600 - 566) / 2 = 17. An empty paper or widget size skips the fit and yields an
// empty rectangle.
QRect PrintPreviewWidget::previewSheetRect() const
{
    const QSize paper = printlayout::paperPixels(m_settings->paperSize(), m_settings->orientation(), 72);
    const QSize fitted = paper.isEmpty() || size().isEmpty() ? QSize() : fitSizeKeepAspect(paper, size());
    return QRect(0, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

int PrintPreviewWidget::paintOffset(const QRect& sheet) const
{
    const QRect g = geometry();
    // right() - left() is width - 1 on both sides, so the ones cancel: a 600 wide widget and a 400
    // wide sheet give (599 - 399) >> 1 = 100.
    return qAbs((g.right() - g.left()) - (sheet.right() - sheet.left())) >> 1;
}

void PrintPreviewWidget::paintSheetFrame(QPainter& painter, const QRect& sheet) const
{
    QPen pen(QColor(QStringLiteral("#D3D4E0")), 1);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one pixel outline reaches one pixel past the rectangle given to drawRect, so the rectangle
    // is shrunk by one to keep the frame's right and bottom edges inside the sheet.
    painter.drawRect(QRect(sheet.topLeft(), QPoint(sheet.right() - 1, sheet.bottom() - 1)));
}

void PrintPreviewWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_settings)
        return;
    QPainter painter(this);
    // The current mode decides which cache is drawn, so an image left from another mode stays
    // hidden. Until the mode's first result arrives the widget stays blank.
    switch (m_settings->printMode().first) {
    case PrintSettings::Size:
        if (m_sizeCache && !m_sizeCache->image.isNull())
            paintSizeMode(painter);
        break;
    case PrintSettings::Poster:
        if (m_posterCache && !m_posterCache->image.isNull())
            paintPosterMode(painter);
        break;
    case PrintSettings::MultiPages:
        if (m_multipageCache && !m_multipageCache->pixmap.isNull())
            paintMultipageMode(painter);
        break;
    }
}

void PrintPreviewWidget::paintSizeMode(QPainter& painter)
{
    const SizeModeCache& cache = *m_sizeCache;
    const int tx = paintOffset(cache.sheetRect);
    painter.save();
    painter.translate(tx, 0);
    painter.fillRect(cache.sheetRect, Qt::white);
    // An image larger than the paper is cut at the sheet's edge rather than spilling over the
    // widget.
    painter.setClipRect(cache.sheetRect, Qt::IntersectClip);
    // With centring on, the origin moves to the middle of the sheet and imageRect counts from
    // there. A sheet spanning x 0 to 399 and y 17 to 582 puts it at (199, 299).
    if (m_settings->autoAlignCenter())
        painter.translate((cache.sheetRect.left() + cache.sheetRect.right()) / 2,
                          (cache.sheetRect.top() + cache.sheetRect.bottom()) / 2);
    painter.drawImage(QRectF(cache.imageRect), cache.image);
    printjob::drawOverlapAreas(painter, cache.source, cache.imageRect, cache.rotation);
    // Restoring drops the clip and the centring, so the frame is drawn in sheet coordinates again,
    // and last, on top of the image.
    painter.restore();
    painter.save();
    painter.translate(tx, 0);
    paintSheetFrame(painter, cache.sheetRect);
    painter.restore();
}

void PrintPreviewWidget::paintPosterMode(QPainter& painter)
{
    const PosterModeCache& cache = *m_posterCache;
    const QRect& s = cache.sheetRect;
    const int tx = paintOffset(s);
    painter.save();
    painter.translate(tx, 0);
    painter.fillRect(s, Qt::white);
    painter.setClipRect(s, Qt::IntersectClip);
    if (m_settings->autoAlignCenter())
        painter.translate((s.left() + s.right()) / 2, (s.top() + s.bottom()) / 2);
    painter.drawImage(QRectF(cache.imageRect), cache.image);
    printjob::drawOverlapAreas(painter, cache.source, cache.imageRect, cache.rotation);
    painter.restore();
    painter.save();
    painter.translate(tx, 0);
    painter.setPen(QPen(QColor(QStringLiteral("#222222")), 1, Qt::DotLine));
    for (int i = 1; i < cache.rows; ++i) {
        // bottom - top is height - 1, so the added i makes the numerator height * i. For 566
        // pixels and 2 rows the line falls at (1 + 565) / 2 = 283 below the top. Multiplying
        // before dividing keeps rounding from adding up over the rows, and a single row draws no
        // line.
        const int y = s.top() + (i + (s.bottom() - s.top()) * i) / cache.rows;
        painter.drawLine(s.left(), y, s.right() + 1, y);
    }
    for (int i = 1; i < cache.columns; ++i) {
        const int x = s.left() + (i + (s.right() - s.left()) * i) / cache.columns;
        painter.drawLine(x, s.top(), x, s.bottom() + 1);
    }
    paintSheetFrame(painter, s);
    painter.restore();
}

void PrintPreviewWidget::paintMultipageMode(QPainter& painter)
{
    const MultipageModeCache& cache = *m_multipageCache;
    const QRect& s = cache.sheetRect;
    painter.save();
    painter.translate(paintOffset(s), 0);
    painter.fillRect(s, Qt::white);
    QPoint at = s.topLeft();
    // Here the offset is that of the image's top left corner, not of a centre: a 380 wide image on
    // a 400 wide sheet starts 10 pixels in.
    if (m_settings->autoAlignCenter())
        at += QPoint((s.right() - s.left() + 1 - cache.pixmap.width()) / 2,
                     (s.bottom() - s.top() + 1 - cache.pixmap.height()) / 2);
    painter.drawImage(at, cache.pixmap);
    paintSheetFrame(painter, s);
    painter.restore();
}

printjob::JobTarget PrintPreviewWidget::createTarget(const QString& title) const
{
    PrintSpool::Destination destination;
    // The output file wins over the printer. The queue is then left empty, which is how
    // PrintSpool::deliver() knows to write a file.
    destination.file = m_settings->outputFile();
    if (destination.file.isEmpty())
        destination.queue = m_settings->printerName();
    destination.paper = m_settings->paperSize();
    destination.landscape = m_settings->orientation() == PrintSettings::Landscape;
    destination.copies = m_settings->copies();
    printjob::JobTarget target;
    target.spool = std::make_shared<PrintSpool>(destination);
    target.title = title;
    target.creator = tr("QuorvelOFD");
    // QPageSize gives the portrait size, so landscape swaps the sides: A4 turns from 595 x 842
    // points into 842 x 595.
    const QSizeF points = destination.paper.size(QPageSize::Point);
    target.paperPoints = destination.landscape ? points.transposed() : points;
    target.dpi = m_settings->resolution();
    return target;
}

void PrintPreviewWidget::print(PrintProgress progress, PrintFinished finished, PrintCancelFlag cancel)
{
    if (!m_settings)
        return;
    // Name and target are copied now because the report runs later, when the settings may already
    // have changed.
    const QString printerName = m_settings->printerName();
    const bool toFile = !m_settings->outputFile().isEmpty();
    // A job that reached a printer which is gone by its end has not been printed.
    PrintFinished report = [finished, printerName, toFile](const PrintOutcome& outcome) {
        PrintOutcome result = outcome;
        // Only a success on a real printer is downgraded; failures and jobs written to a file pass
        // through unchanged.
        if (result.kind == PrintOutcome::Printed && !toFile && QPrinterInfo::printerInfo(printerName).isNull()) {
            result.kind = PrintOutcome::Failed;
            result.message = tr("打印机\"%1\"已不存在，打印未完成").arg(printerName);
        }
        if (finished)
            finished(result);
    };
    auto state = std::make_shared<printjob::JobState>(std::move(progress), report, std::move(cancel));
    // The failure is recorded before the guard is made. The returned guard is dropped at once, as
    // no job follows that could hold it.
    const auto refuse = [&](const QString& message) {
        state->fail(message);
        printjob::JobState::makeGuard(state);
    };
    DocumentPermission* permission = m_document ? m_document->permission() : nullptr;
    if (!m_document || !permission || !permission->isPrintable())
        return refuse(tr("该文档不允许打印"));
    if (!toFile) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
        // An unknown printer gets this message only when no other printer exists either; an empty
        // name gets it regardless.
        if (printerName.isEmpty() || (info.isNull() && QPrinterInfo::availablePrinterNames().isEmpty()))
            return refuse(tr("没有可用的打印机"));
        // Removed since the dialog listed it, while others remain.
        if (info.isNull())
            return refuse(tr("打印机\"%1\"已不存在，打印未完成").arg(printerName));
        if (info.state() == QPrinter::Error)
            return refuse(tr("打印机\"%1\"已停用或出错").arg(printerName));
    }
    const auto mode = m_settings->printMode();
    switch (mode.first) {
    // The helpers turn mode data that does not convert into the mode's defaults, so the job
    // functions receive a typed struct.
    case PrintSettings::Size: printSizeModeAsPicture(PrintSettings::sizeModeData(mode.second), state); break;
    case PrintSettings::Poster: printPosterModeAsPicture(PrintSettings::posterModeData(mode.second), state); break;
    case PrintSettings::MultiPages:
        printMultiPageModeAsPicture(PrintSettings::multiPagesModeData(mode.second), state);
        break;
    }
}

// Keeps the order and any repeats of numbers, so entry i of the result belongs to numbers[i].
QList<PrintPageSource> PrintPreviewWidget::jobPages(const QList<int>& numbers, const PrintLook& look) const
{
    QList<PrintPageSource> pages;
    for (int number : numbers)
        pages.append(printjob::pageSource(m_document, number, look));
    return pages;
}

void PrintPreviewWidget::queueJob(const std::function<void()>& job)
{
    // The job is captured by copy and so outlives the caller's function object. The bool only
    // gives async() a result type; its value is ignored.
    m_document->async<bool>(
        [job] {
            job();
            return true;
        },
        [](bool) {}, DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}
