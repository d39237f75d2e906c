// What one print job or preview render needs of the document, taken on the GUI thread, and
// the frame every print job runs in on the document worker.
#pragma once

#include "print/PrintSettings.h"

#include <kestrum/document.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSharedPointer>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class DocumentDetail;
class PicturePdfWriter;
class PrintSpool;
class QPainter;
struct SharedGuard;

// How a job ended.
struct PrintOutcome {
    enum Kind { Printed, Cancelled, Failed };
    Kind kind = Failed;
    QString message;
};

using PrintProgress = std::function<void(int total, int done)>;
using PrintFinished = std::function<void(const PrintOutcome& outcome)>;
using PrintCancelFlag = std::shared_ptr<std::atomic_bool>;

// One overlap-print area: its rectangle in page points and its fill.
struct OverlapArea {
    QRectF rect;
    QColor color;
};

// One page to render, independent of the document object.
struct PrintPageSource {
    int number = 0;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> document; // the page's, for what left it in part
    QSizeF size;
    QVector<OverlapArea> areas;

    bool isValid() const { return bool(page); }
    bool hasSize() const { return size.width() >= 1 && size.height() >= 1; }
};

// What pages look like in one render: colour or grey, which contents.
struct PrintLook {
    bool gray = false;
    int flags = 1;
    bool overlap = false;
};

namespace printjob {

PrintLook lookOf(const PrintSettings& settings);
// The page with its areas (oldest first, in the look's colours); an invalid source when the
// document lacks it.
PrintPageSource pageSource(DocumentDetail* document, int pageNumber, const PrintLook& look);
// The part `area` of the page rendered at `fullSize` pixels (the turned size when rotation is
// 270); a null image when the page has no size or the image would pass the limit below.
QImage renderPage(const PrintPageSource& source, const PrintLook& look, const QSize& fullSize, int rotation,
                  const QRect& area = QRect());
// Whether the page's last render drew all of it: no bound of what the engine parses left part of
// it out (the document too large to be shown wholly).
bool drawnWhole(const PrintPageSource& source);
// Processor time spent in renderPage since the process started, in nanoseconds: what a job's
// pages cost to render, against what the whole job costs.
quint64 renderNanoseconds();
// The largest bitmap one render may make.
constexpr qint64 kMaxBitmapBytes = qint64(1) << 30;
bool fitsBitmapLimit(const QSize& size, bool gray);
// The page's areas where they lie on a page drawn into target (turned by rotation).
QVector<OverlapArea> overlapAreasIn(const PrintPageSource& source, const QRect& target, int rotation);
// Paints the page's areas over a page drawn into target (turned by rotation).
void drawOverlapAreas(QPainter& painter, const PrintPageSource& source, const QRect& target, int rotation);

// What a job writes: its spool, the name the queue shows, and the sheet's paper and resolution.
struct JobTarget {
    std::shared_ptr<PrintSpool> spool;
    QString title;
    QString creator;
    QSizeF paperPoints;
    int dpi = 0;
};

// The shared end of a job: the callbacks, how it ended and the guard that reports it.
class JobState {
public:
    JobState(PrintProgress progress, PrintFinished finished, PrintCancelFlag cancel);

    bool isCancelled() const { return m_cancel && m_cancel->load(); }
    void fail(const QString& message);
    void setCancelled();
    void setPrinted();
    PrintOutcome outcome() const;

    // Queues progress to the GUI thread; the call holds a guard owner until it has run.
    void postProgress(const std::shared_ptr<SharedGuard>& guard, int total, int done) const;
    // A guard whose release reports the outcome on the GUI thread.
    static std::shared_ptr<SharedGuard> makeGuard(const std::shared_ptr<JobState>& state);

private:
    PrintProgress m_progress;
    PrintFinished m_finished;
    PrintCancelFlag m_cancel;
    std::atomic_int m_kind{PrintOutcome::Failed};
    QString m_message;
};

// Feeds sheets: the first is the one the file began with; every further one first checks the
// cancel flag and then starts a new sheet.
class PageFeeder {
public:
    PageFeeder(PicturePdfWriter* writer, JobState* state) : m_writer(writer), m_state(state) {}
    bool nextPage();
    // Whether the job's file can take the unit in hand.
    bool printerUsable();

private:
    PicturePdfWriter* m_writer;
    JobState* m_state;
    bool m_first = true;
};

// The frame of a job on the worker: the file it writes, its end and the outcome. A job that
// ends incomplete (cancelled or failed) discards its file: nothing reaches the destination.
class JobFrame {
public:
    JobFrame(const JobTarget& target, const std::shared_ptr<JobState>& state,
             const std::shared_ptr<SharedGuard>& guard);
    ~JobFrame();
    JobFrame(const JobFrame&) = delete;
    JobFrame& operator=(const JobFrame&) = delete;

    bool begin();
    // Ends the file; a complete job hands it to its destination and counts as printed once
    // the destination took it. A job cancelled by then, even during its last sheet or while its
    // file is written, ends cancelled and hands nothing over.
    void finish(bool complete);
    // The job stops at the page: it cannot be drawn, or only in part.
    void failPage(const PrintPageSource& page);
    // Whether the job goes on with page: the file still takes sheets and the page can be
    // drawn; otherwise the job ends as failed.
    bool goesOnWith(const PrintPageSource& page);

    PicturePdfWriter& sheet() { return *m_writer; }
    PageFeeder& feeder() { return m_feeder; }
    JobState& state() { return *m_state; }

private:
    JobTarget m_target;
    std::shared_ptr<JobState> m_state;
    std::shared_ptr<SharedGuard> m_guard;
    std::unique_ptr<PicturePdfWriter> m_writer;
    PageFeeder m_feeder;
    bool m_finished = false;
};

} // namespace printjob
