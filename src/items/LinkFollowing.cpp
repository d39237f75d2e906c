/*
 * Carries out the action of a link annotation: turns to a page, opens a document in the program's
 * window, or hands a file or web address to the desktop. follow() acts at once; followQueued()
 * posts the same call to the document's event loop, for use from event handlers.
 */
#include "items/LinkFollowing.h"

#include "annotation/LinkAnnotation.h"
#include "document/DocumentDetail.h"
#include "view/DesktopHandOff.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QReadLocker>

#include <algorithm>

namespace LinkFollowing {

void follow(DocumentDetail* document, const PageAnnotation::Ptr& annotation)
{
    const auto link = annotation ? annotation->createLinkAnnotation() : nullptr;
    if (!document || !link)
        return;
    int kind = LinkAnnotation::OtherAction;
    int pageIndex = -1;
    QString target;
    {
        // The target is copied under the lock, which is released before anything is opened, so the
        // annotation does not stay locked meanwhile.
        QReadLocker locker(annotation->lock());
        kind = link->actionKind();
        if (kind == LinkAnnotation::GoToPage)
            pageIndex = link->destinationPageIndex();
        else if (kind == LinkAnnotation::OpenFile)
            target = link->filePath();
        else if (kind == LinkAnnotation::OpenWebPage)
            target = link->uri();
    }
    // Relative file targets start from the folder of the document itself: in /docs/a.ofd the
    // target b.pdf means /docs/b.pdf.
    const QString folder = QFileInfo(document->filePath()).absolutePath();
    switch (kind) {
    case LinkAnnotation::GoToPage:
        // Without a destination, or with page number 0, the first page.
        if (auto* view = qobject_cast<DocumentGraphicsView*>(document->view()))
            view->setCurrentPage(std::max(pageIndex, 0));
        break;
    case LinkAnnotation::OpenFile: {
        const QString suffix = QFileInfo(target).suffix();
        if (suffix == QLatin1String("ofd") || suffix == QLatin1String("pdf")) {
            if (DocumentWindow* window = DocumentWindow::of(document))
                window->openDocument(QDir(folder).absoluteFilePath(target), false);
            break;
        }
        DesktopHandOff::openFile(target, folder);
        break;
    }
    case LinkAnnotation::OpenWebPage:
        DesktopHandOff::openWebAddress(target);
        break;
    default:
        break;
    }
}

void followQueued(DocumentDetail* document, const PageAnnotation::Ptr& annotation)
{
    if (!document || !annotation)
        return;
    // The guard turns null when the document is destroyed, and the captured annotation pointer
    // keeps the annotation until the call has run.
    const QPointer<DocumentDetail> guard(document);
    QMetaObject::invokeMethod(
        document,
        [guard, annotation] {
            if (guard)
                follow(guard.data(), annotation);
        },
        Qt::QueuedConnection);
}

} // namespace LinkFollowing
