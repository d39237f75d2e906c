// The stamp picker with large custom stamp pictures: the time from building the menu to its
// first full paint (the window waits that long), the longest wait between two turns of the event
// loop until every tile shows its picture, and the time until then, opened and opened again, with
// the memory it takes then and at its peak, for N pictures of S x S pixels in JPEG, in PNG and in
// PNG of 16 bits a channel; then the catalogue's picture of one of them as placing a stamp asks
// for it.
//   stamp_menu_bench [N=5] [S=6000]
#include "BenchSupport.h"

#include "annotation/StampProvider.h"
#include "app/Application.h"
#include "app/CustomStampSettings.h"
#include "widgets/StampSelectMenu.h"
#include "widgets/StampWidgets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A picture with some detail, so that it does not compress to nothing.
QImage picture(int side, int seed, bool deep)
{
    QImage image(side, side, deep ? QImage::Format_RGBA64 : QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor::fromHsv(seed * 60 % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 60 + 180) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::red, side / 100));
    for (int i = 0; i < 40; ++i)
        painter.drawEllipse(QPoint(side / 2, side / 2), side * i / 90, side * i / 90);
    return image;
}

// Starts the peak resident memory afresh from the current one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool allShown(const StampSelectMenu& menu)
{
    for (StampCustomizeWidget* tile : menu.findChildren<StampCustomizeWidget*>()) {
        if (static_cast<StampCustomizeData*>(tile->stampData().data())->pixmap.isNull())
            return false;
    }
    return true;
}

void run(const QString& folder, const char* format, bool deep, int count, int side)
{
    QJsonArray stamps;
    const QString kind = QString::fromLatin1(format) + (deep ? QStringLiteral("16") : QString());
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/stamp%2.%3").arg(folder).arg(i).arg(kind);
        if (!picture(side, i, deep).save(path, format)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return;
        }
        const QString name = QStringLiteral("%1 %2").arg(kind).arg(i);
        stamps.append(QJsonObject{{"name", name}, {"path", path}});
        // As the stamp creator registers a new stamp.
        StampProvider::instance()->addImageStampFile(name, path);
    }
    CustomStampSettings::instance()->setCustomStamps(stamps);

    // Opened twice, as a user picks one stamp and then another: the second menu finds the
    // pictures decoded already.
    for (const char* round : {"first open", "opened again"}) {
        resetPeak();
        const bench::Memory before = bench::memory();
        QElapsedTimer timer;
        timer.start();
        StampSelectMenu menu(nullptr);
        menu.popup(QPoint(0, 0));
        QCoreApplication::processEvents();
        menu.grab();
        const double ms = timer.nsecsElapsed() / 1e6;
        // The window answers between two turns of the loop.
        double longest = 0;
        while (!allShown(menu)) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            QThread::msleep(1);
        }
        const double all = timer.nsecsElapsed() / 1e6;
        const bench::Memory shown = bench::memory();
        std::printf("stamp menu, %d %s pictures of %d x %d, %s: %.0f ms to its first paint, %.0f ms at most "
                    "between two turns of the loop, %.0f ms until every picture shows, +%.0f MiB held, "
                    "+%.0f MiB at the peak\n",
                    count, qPrintable(kind), side, side, round, ms, longest, all, shown.now - before.now,
                    shown.peak - before.peak);
        menu.hide();
    }
    resetPeak();
    const bench::Memory idle = bench::memory();
    QElapsedTimer timer;
    timer.start();
    const QPixmap placed = StampProvider::instance()->imageStamp(stamps.at(0).toObject().value("name").toString(),
                                                                 QSize(550, 800));
    std::printf("  the picture placing a stamp asks for: %d x %d in %.0f ms, +%.0f MiB at the peak\n", placed.width(),
                placed.height(), timer.nsecsElapsed() / 1e6, bench::memory().peak - idle.peak);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 5;
    const int side = argc > 2 ? std::atoi(argv[2]) : 6000;
    if (count < 1 || side < 1) {
        std::fprintf(stderr, "usage: %s [N=5] [S=6000]\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::runHeadlessIn(home.path());
    int appArgc = 1;
    Application app(appArgc, argv);
    // The catalogue exists before the pictures, as in a running program.
    StampProvider::instance();
    run(home.path(), "jpg", false, count, side);
    run(home.path(), "png", false, count, side);
    run(home.path(), "png", true, count, side);
    return 0;
}
