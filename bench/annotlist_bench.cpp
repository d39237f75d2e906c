// The annotation list on a document of many annotations: time to add one annotation (the command
// pushed and every posted event handled) with the list shown and every annotation listed,
// against the same with the list never shown. Prints the medians and their ratio.
//   annotlist_bench [ANNOTATIONS=10000] [ADDS=15]
#include "BenchSupport.h"

#include "../tests/panels/PanelTestSupport.h"
#include "PdfBytes.h"

#include "document/PdfConversions.h"
#include "history/AnnotationCommands.h"
#include "panels/AnnotationListModel.h"
#include "panels/AnnotationListWidget.h"
#include "view/PageGraphicsItem.h"

#include <kestrum/annots.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Pages of 100 squares each, every square with an author and a date.
QByteArray manyAnnotations(int count)
{
    // Rounds up to whole pages: 10000 squares need 100 pages, 10001 need 101. The lower bound of 1
    // keeps one empty page in the document when count is 0.
    const int pages = std::max(1, (count + 99) / 100);
    // Positions matter here: the catalog at index 0 names its page tree as object 2, which is
    // index 1, so an entry's object number is its index plus one. Index 1 stays empty until the
    // kids are known.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};
    QByteArray kids;
    int next = 3;
    for (int p = 0; p < pages; ++p) {
        // A page takes one number and its squares the following ones, in the order they are
        // appended below. With full pages, page 0 is object 3 with squares 4 to 103, and page 1 is
        // object 104.
        const int pageObject = next++;
        // The last page takes the remainder: with 250 squares the third page gets 50.
        const int n = std::min(100, count - p * 100);
        QByteArray annots;
        for (int i = 0; i < n; ++i)
            annots += QByteArray::number(pageObject + 1 + i) + " 0 R ";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [" + annots + "] >>";
        for (int i = 0; i < n; ++i) {
            // Ten columns 50 apart and ten rows 70 apart, so squares 40 wide do not overlap.
            // Square 99 starts at (470, 650) and ends at (510, 690), inside the 595 by 842 page.
            const int x = 20 + (i % 10) * 50, y = 20 + (i / 10) * 70;
            // The remainders spread the squares over 7 authors and several dates. Square 10 gets
            // author 3, month 11 and day 02. The day stays one digit after the literal 0 because i
            // % 9 + 1 is at most 9.
            objects << "<< /Type /Annot /Subtype /Square /Rect [" + QByteArray::number(x) + " " + QByteArray::number(y)
                    + " " + QByteArray::number(x + 40) + " " + QByteArray::number(y + 40) + "] /T (author "
                    + QByteArray::number(i % 7) + ") /M (D:2024" + QByteArray::number(10 + i % 3) + "0"
                    + QByteArray::number(1 + i % 9) + "120000+08'00') /C [1 0 0] >>";
        }
        next += n;
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return pdfFromObjects(objects);
}

// Milliseconds to add one square on the first page until the change is announced and handled.
double addOne(DocumentDetail* document)
{
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    PageAnnotation::Ptr added;
    QElapsedTimer timer;
    timer.start();
    // The lambda fills added by reference and the statement after it uses the result, so this call
    // has to finish before addOne goes on. The time spent here counts towards the result.
    DocumentWorker::instance()->sync<void>([&] {
        using namespace nsKestrum;
        const PdfAutoPtr<IPDFPageAnnots> annots(document->page(0)->GetAnnots());
        const PdfAutoPtr<IPDFPageAnnotIterator> it(annots->AddAnnot(8));
        const IPDFPageAnnotPtr annot(it->Current());
        const PdfAutoPtr<IPDFAnnot> object(annot->GetAnnot());
        object->SetModifiedDate(toPdfByteString(QStringLiteral("D:20241101120000+08'00'")).get());
        PdfAutoPtr<IPDFAnnotMarkup>(object->GetMarkup())->SetAuthor(toPdfWideString(QStringLiteral("bench")).get());
        added = std::make_shared<PageAnnotation>(annot, document->pdfDocument());
    });
    added->setPageItem(scene->pageItem(0));
    // The command runs on the document worker; the change is announced when it is done.
    QSignalSpy announced(document, &DocumentDetail::annotationListChanged);
    // The spy is connected before the push, so an announcement made while pushCommand is still
    // running is counted too and the loop below can end.
    if (!document->pushCommand(new AddAnnotationCommand(document, added, nullptr, false)))
        std::fprintf(stderr, "push refused\n");
    while (announced.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Listeners may answer the change with posted events; delivering those before the clock is
    // read puts that work into the measured time.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's order alone. Fifteen values give the
// one at index 7; an even count gives the upper of the two middle ones, and an empty vector gives
// 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the application so that it is destroyed after it: the directory is deleted
    // once the application is gone.
    QTemporaryDir home;
    bench::runHeadlessIn(home.path());
    Application app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int adds = argc > 2 ? std::atoi(argv[2]) : 15;
    windowtest::WorkerThread worker;
    worker.start();
    QDir::setCurrent(home.path());
    const QByteArray bytes = manyAnnotations(count);

    std::vector<double> shown, hidden;
    // The pass with the list hidden goes first, so no list has been shown in the process while its
    // times are taken. Both passes open their own window and document from the same bytes.
    for (const bool listShown : {false, true}) {
        paneltest::PanelWindow window;
        DocumentDetail* document = window.open(listShown ? "shown.pdf" : "hidden.pdf", QString(), bytes);
        if (!document) {
            std::fprintf(stderr, "cannot open the generated document\n");
            return 1;
        }
        auto* panel = qobject_cast<AnnotationListWidget*>(window.bar(document)->annotationListPanel());
        if (listShown) {
            QSignalSpy loaded(panel, &AnnotationListWidget::annotationsLoaded);
            window.showRole(document, LeftSideBar::AnnotationRole);
            // The spy is connected before the list is shown, and its count is read first because
            // wait() reports only signals that arrive after it starts. A list that loaded at once
            // would otherwise run into the two minute timeout.
            if (!(loaded.count() || loaded.wait(120000))) {
                std::fprintf(stderr, "the annotation list did not load\n");
                return 1;
            }
            std::printf("listed: %d\n", panel->listView()->model()->rowCount());
        }
        // The first add warms caches.
        addOne(document);
        for (int i = 0; i < adds; ++i)
            (listShown ? shown : hidden).push_back(addOne(document));
        if (listShown)
            std::printf("listed after the adds: %d\n", panel->listView()->model()->rowCount());
        // Closing asks whether to save: no.
        paneltest::BoxAnswerer answerer({QStringLiteral("否")});
        window.window->closeAllDocuments();
    }
    worker.stop();
    const double a = median(shown), b = median(hidden);
    std::printf("add one annotation, list shown %.2f ms, never shown %.2f ms\n", a, b);
    // The guard covers a hidden median of 0, as when ADDS is 0 and both vectors stay empty.
    std::printf("ratio shown / hidden: %.2f\n", b > 0 ? a / b : 0.0);
    return 0;
}
