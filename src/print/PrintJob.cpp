/*
 * Turns document pages into images for printing and carries one job from its temporary PDF file to
 * delivery. pageSource collects what a page needs, renderPage draws it, and overlapAreasIn places
 * its overlap rectangles on the sheet. JobFrame owns the PDF writer: begin must succeed before
 * pages are written, goesOnWith checks the job and the page, and finish delivers or discards the
 * spool. Failures, cancellation and success meet in JobState, whose outcome is handed to the
 * finished callback on the application's thread.
 */
#include "print/PrintJob.h"

#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/PdfConversions.h"
#include "print/PicturePdfWriter.h"
#include "print/PrintSpool.h"
#include "print/SharedGuard.h"

#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <ctime>

namespace printjob {

namespace {

// Summed over all threads that render, hence atomic. It is not reset, so the cost of one job is
// the difference of two readings.
std::atomic<quint64> renderTime{0};

// The processor time of the calling thread: what a render costs, whatever else runs beside it.
quint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // The seconds are widened before multiplying, to keep the product in 64 bits: 2 s and 5 ns
    // give 2000000005.
    return quint64(now.tv_sec) * 1000000000u + quint64(now.tv_nsec);
}

} // namespace

quint64 renderNanoseconds()
{
    return renderTime.load();
}

PrintLook lookOf(const PrintSettings& settings)
{
    PrintLook look;
    look.gray = settings.colorMode() == PrintSettings::GrayScale;
    // The engine takes the body, form and annotation bits; overlap areas are ours.
    look.flags = int(settings.printContents()) & 7;
    look.overlap = settings.printContents().testFlag(PrintSettings::OverlapPrint);
    return look;
}

// Page numbers count from 1, the document's pages from 0: number 3 reads index 2. For a missing
// document, page or number out of range the source comes back with its number set and its page
// null, so failPage can still name the page.
PrintPageSource pageSource(DocumentDetail* document, int pageNumber, const PrintLook& look)
{
    PrintPageSource source;
    source.number = pageNumber;
    if (!document || pageNumber < 1 || pageNumber > document->pageCount())
        return source;
    source.page = document->page(pageNumber - 1);
    source.document = document->pdfDocument();
    if (!source.page)
        return source;
    const nsKestrum::PdfSizeF size = source.page->GetSize();
    source.size = QSizeF(size.width, size.height);
    if (!look.overlap)
        return source;
    QList<DocumentDetail::OverlapPrintArea> areas = document->overlapPrintAreas(pageNumber - 1).values();
    // Sorted by the second value because the areas are painted in list order, a later one covering
    // an earlier one. Equal values have no fixed order.
    std::sort(areas.begin(), areas.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& area : qAsConst(areas)) {
        if (!area.first)
            continue;
        const QRectF r = area.first->rect();
        source.areas.append({QRectF(int(r.x()), int(r.y()), int(r.width()), int(r.height())),
                             look.gray ? QColor(Qt::gray) : area.first->pen().color()});
    }
    return source;
}

bool fitsBitmapLimit(const QSize& size, bool gray)
{
    if (size.isEmpty())
        return false;
    // One byte a pixel in gray, four in colour. The product is taken in 64 bits: 50000 x 50000 x 4
    // is 10000000000, too large for an int.
    return qint64(size.width()) * size.height() * (gray ? 1 : 4) <= kMaxBitmapBytes;
}

// fullSize is the whole page in pixels and area the part of it wanted; a null area means all of
// it. The limit applies to the part, so a page too large at once can be drawn in strips. A refused
// request gives a null image.
QImage renderPage(const PrintPageSource& source, const PrintLook& look, const QSize& fullSize, int rotation,
                  const QRect& area)
{
    if (!source.page || !source.hasSize() || fullSize.isEmpty())
        return QImage();
    const QRect part = area.isNull() ? QRect(QPoint(0, 0), fullSize) : area;
    if (!fitsBitmapLimit(part.size(), look.gray))
        return QImage();
    DocumentRenderer::RenderRequest request(source.page);
    request.bitmapFormat = look.gray ? 8 : 32;
    request.flags = look.flags;
    request.rotation = rotation;
    request.rect = QRectF(part);
    request.fullSize = QSizeF(fullSize);
    const quint64 before = threadCpuNanoseconds();
    QImage image = DocumentRenderer::instance()->renderImage(request);
    renderTime += threadCpuNanoseconds() - before;
    return image;
}

bool drawnWhole(const PrintPageSource& source)
{
    return source.page && !source.page->IsIncomplete();
}

// Read the transform from the last step up: the page is centred on the origin, scaled, rotated and
// moved to the target's centre. A 600 x 800 page on a 1200 x 1600 target at (0, 0) takes the point
// (30, 40) to (60, 80).
QVector<OverlapArea> overlapAreasIn(const PrintPageSource& source, const QRect& target, int rotation)
{
    QVector<OverlapArea> areas;
    if (source.areas.isEmpty() || !source.hasSize() || target.isEmpty())
        return areas;
    const double pw = int(source.size.width());
    const double ph = int(source.size.height());
    // Scaling comes before the rotation, so on a quarter turn the page's width must match the
    // target's height. Angles have to be given as 90 or 270; -90 would not be recognised.
    const bool quarter = rotation == 90 || rotation == 270;
    QTransform transform;
    transform.translate(target.x() + target.width() / 2, target.y() + target.height() / 2);
    transform.rotate(rotation);
    transform.scale((quarter ? target.height() : target.width()) / pw,
                    (quarter ? target.width() : target.height()) / ph);
    transform.translate(-pw / 2, -ph / 2);
    for (const OverlapArea& area : source.areas)
        areas.append({transform.mapRect(area.rect), area.color});
    return areas;
}

void drawOverlapAreas(QPainter& painter, const PrintPageSource& source, const QRect& target, int rotation)
{
    for (const OverlapArea& area : overlapAreasIn(source, target, rotation))
        painter.fillRect(area.rect, area.color);
}

JobState::JobState(PrintProgress progress, PrintFinished finished, PrintCancelFlag cancel)
    : m_progress(std::move(progress)), m_finished(std::move(finished)), m_cancel(std::move(cancel))
{
}

void JobState::fail(const QString& message)
{
    // Set before the kind, so that a reader who sees Failed also finds the message.
    m_message = message;
    m_kind = PrintOutcome::Failed;
}

void JobState::setCancelled()
{
    m_kind = PrintOutcome::Cancelled;
}

void JobState::setPrinted()
{
    m_kind = PrintOutcome::Printed;
}

PrintOutcome JobState::outcome() const
{
    PrintOutcome outcome;
    outcome.kind = PrintOutcome::Kind(m_kind.load());
    outcome.message = m_message;
    return outcome;
}

// The lambda holds copies of the callback and the guard, so both live until the call has run, even
// when it is queued from another thread.
void JobState::postProgress(const std::shared_ptr<SharedGuard>& guard, int total, int done) const
{
    if (!m_progress)
        return;
    PrintProgress progress = m_progress;
    QMetaObject::invokeMethod(
        qApp, [progress, guard, total, done] { progress(total, done); }, Qt::AutoConnection);
}

// Both lambdas share the state, which keeps it alive until the callback has run. The outcome is
// read at that moment, so it must be settled before.
std::shared_ptr<SharedGuard> JobState::makeGuard(const std::shared_ptr<JobState>& state)
{
    return std::make_shared<SharedGuard>([state] {
        QMetaObject::invokeMethod(
            qApp,
            [state] {
                if (state->m_finished)
                    state->m_finished(state->outcome());
            },
            Qt::AutoConnection);
    });
}

namespace {

QString spoolFailure()
{
    return QCoreApplication::translate("PrintPreviewWidget", "打印内容无法暂存，打印未完成");
}

} // namespace

bool PageFeeder::printerUsable()
{
    if (m_writer->hasError()) {
        m_state->fail(spoolFailure());
        return false;
    }
    return true;
}

// begin has already started the first sheet, so the first call starts none: three pages make three
// calls and two new sheets. On false the reason is recorded, but ending the job is left to the
// caller or to ~JobFrame.
bool PageFeeder::nextPage()
{
    if (m_first) {
        m_first = false;
        return true;
    }
    if (m_state->isCancelled()) {
        m_state->setCancelled();
        return false;
    }
    if (!m_writer->newPage()) {
        m_state->fail(spoolFailure());
        return false;
    }
    return true;
}

JobFrame::JobFrame(const JobTarget& target, const std::shared_ptr<JobState>& state,
                   const std::shared_ptr<SharedGuard>& guard)
    : m_target(target), m_state(state), m_guard(guard), m_writer(std::make_unique<PicturePdfWriter>()),
      m_feeder(m_writer.get(), state.get())
{
}

JobFrame::~JobFrame()
{
    if (!m_finished)
        finish(false);
}

bool JobFrame::begin()
{
    if (m_target.spool && !m_target.spool->spoolFile().isEmpty() &&
        m_writer->begin(m_target.spool->spoolFile(), m_target.paperPoints, m_target.dpi, m_target.title,
                        m_target.creator))
        return true;
    m_state->fail(spoolFailure());
    // Turns a later finish, including the destructor's, into a no-op, as the spool is discarded
    // here.
    m_finished = true;
    if (m_target.spool)
        m_target.spool->discard();
    return false;
}

void JobFrame::finish(bool complete)
{
    if (m_finished)
        return;
    m_finished = true;
    // 取消 may come while the last sheet renders or while the file is written: a job
    // cancelled before delivery delivers nothing.
    const auto cancelled = [this] {
        if (!m_state->isCancelled())
            return false;
        m_state->setCancelled();
        return true;
    };
    // With complete false the cancel test is skipped, so a failure already recorded is not
    // replaced by a cancellation.
    if (!complete || !m_target.spool || cancelled()) {
        m_writer->abandon();
        if (m_target.spool)
            m_target.spool->discard();
        return;
    }
    // Delivery needs the completed file, so end comes first and its failure discards the spool.
    if (!m_writer->end()) {
        m_target.spool->discard();
        m_state->fail(spoolFailure());
        return;
    }
    if (cancelled()) {
        m_target.spool->discard();
        return;
    }
    QString error;
    if (m_target.spool->deliver(m_target.title, &error))
        m_state->setPrinted();
    else
        m_state->fail(error);
}

// Records the reason without ending the job. The most specific case is tried first: an ambiguous
// part, then an incomplete page, then a page that could not be drawn.
void JobFrame::failPage(const PrintPageSource& page)
{
    // A part the package holds more than one entry of is said as such, not as size.
    const QString ambiguous =
        page.page && !drawnWhole(page) && page.document ? toQString(page.document->GetAmbiguousPart()) : QString();
    if (!ambiguous.isEmpty())
        m_state->fail(QCoreApplication::translate("PrintPreviewWidget",
                                                  "文档包中有多个条目都可读作“%1”，无法确定应使用哪一个，第%2页无法完整打印，打印已停止")
                          .arg(ambiguous)
                          .arg(page.number));
    else if (page.page && !drawnWhole(page))
        m_state->fail(QCoreApplication::translate("PrintPreviewWidget", "文档过大，第%1页无法完整打印，打印已停止")
                          .arg(page.number));
    else
        m_state->fail(QCoreApplication::translate("PrintPreviewWidget", "第%1页无法绘制，打印已停止").arg(page.number));
}

// On false the job is already finished and its reason recorded, so the caller just stops. A writer
// error is tested first and takes precedence over a bad page.
bool JobFrame::goesOnWith(const PrintPageSource& page)
{
    if (!m_feeder.printerUsable()) {
        finish(false);
        return false;
    }
    if (!page.isValid()) {
        failPage(page);
        finish(false);
        return false;
    }
    return true;
}

} // namespace printjob
