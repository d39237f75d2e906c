#include "print/PrintJob.h"

#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "print/SharedGuard.h"

#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace printjob {

PrintLook lookOf(const PrintSettings& settings)
{
    PrintLook look;
    look.gray = settings.colorMode() == PrintSettings::GrayScale;
    // The engine takes the body, form and annotation bits; overlap areas are ours.
    look.flags = int(settings.printContents()) & 7;
    look.overlap = settings.printContents().testFlag(PrintSettings::OverlapPrint);
    return look;
}

PrintPageSource pageSource(DocumentDetail* document, int pageNumber, const PrintLook& look)
{
    PrintPageSource source;
    source.number = pageNumber;
    if (!document || pageNumber < 1 || pageNumber > document->pageCount())
        return source;
    source.page = document->page(pageNumber - 1);
    if (!source.page)
        return source;
    const nsKestrum::PdfSizeF size = source.page->GetSize();
    source.size = QSizeF(size.width, size.height);
    if (!look.overlap)
        return source;
    QList<DocumentDetail::OverlapPrintArea> areas = document->overlapPrintAreas(pageNumber - 1).values();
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
    return qint64(size.width()) * size.height() * (gray ? 1 : 4) <= kMaxBitmapBytes;
}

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
    return DocumentRenderer::instance()->renderImage(request);
}

void drawOverlapAreas(QPainter& painter, const PrintPageSource& source, const QRect& target, int rotation)
{
    if (source.areas.isEmpty() || !source.hasSize() || target.isEmpty())
        return;
    const double pw = int(source.size.width());
    const double ph = int(source.size.height());
    const bool quarter = rotation == 90 || rotation == 270;
    painter.save();
    painter.translate(target.x() + target.width() / 2, target.y() + target.height() / 2);
    painter.rotate(rotation);
    painter.scale((quarter ? target.height() : target.width()) / pw, (quarter ? target.width() : target.height()) / ph);
    painter.translate(-pw / 2, -ph / 2);
    for (const OverlapArea& area : source.areas)
        painter.fillRect(area.rect, area.color);
    painter.restore();
}

JobState::JobState(PrintProgress progress, PrintFinished finished, PrintCancelFlag cancel)
    : m_progress(std::move(progress)), m_finished(std::move(finished)), m_cancel(std::move(cancel))
{
}

void JobState::fail(const QString& message)
{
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

void JobState::postProgress(const std::shared_ptr<SharedGuard>& guard, int total, int done) const
{
    if (!m_progress)
        return;
    PrintProgress progress = m_progress;
    QMetaObject::invokeMethod(
        qApp, [progress, guard, total, done] { progress(total, done); }, Qt::AutoConnection);
}

std::shared_ptr<SharedGuard> JobState::makeGuard(const std::shared_ptr<JobState>& state,
                                                 const QSharedPointer<QPrinter>& printer)
{
    return std::make_shared<SharedGuard>([state, printer] {
        QMetaObject::invokeMethod(
            qApp,
            [state, printer] {
                if (state->m_finished)
                    state->m_finished(state->outcome());
            },
            Qt::AutoConnection);
    });
}

bool PageFeeder::printerUsable()
{
    const QPrinter::PrinterState printerState = m_printer->printerState();
    if (printerState == QPrinter::Aborted) {
        m_state->setCancelled();
        return false;
    }
    if (printerState == QPrinter::Error) {
        m_state->fail(QCoreApplication::translate("PrintPreviewWidget", "打印机出错，打印已停止"));
        return false;
    }
    return true;
}

bool PageFeeder::nextPage()
{
    if (m_first) {
        m_first = false;
        return true;
    }
    if (m_state->isCancelled()) {
        m_printer->abort();
        m_state->setCancelled();
        return false;
    }
    if (!m_printer->newPage()) {
        m_state->fail(QCoreApplication::translate("PrintPreviewWidget", "打印机拒绝了新的一页"));
        return false;
    }
    return true;
}

} // namespace printjob
