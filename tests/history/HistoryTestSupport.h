// Open documents with an auto-save handler for the history tests: fixtures opened as the
// window opens them, a page item for the annotations, engine annotations and their journal.
#pragma once

#include "TestWaits.h"
#include "../document/OpenTestSupport.h"

#include "annotation/Annotation.h"
#include "app/Application.h"
#include "annotation/PageAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"
#include "history/BackupRegistry.h"
#include "view/PageGraphicsItem.h"

#include <kestrum/text.h>

#include <QReadLocker>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUndoCommand>
#include <QWriteLocker>
#include <QtTest>

#include <memory>

namespace historytest {

using nsKestrum::IPDFPageAnnot;
using nsKestrum::IPDFPageAnnotIterator;
using nsKestrum::IPDFPageAnnots;
using nsKestrum::PdfAutoPtr;

// The engine annotations of a page in list order.
inline QList<PdfAutoPtr<IPDFPageAnnot>> engineAnnots(DocumentDetail* document, int pageIndex)
{
    QList<PdfAutoPtr<IPDFPageAnnot>> list;
    const auto page = document->page(pageIndex);
    const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
    const PdfAutoPtr<IPDFPageAnnotIterator> it(annots ? annots->Begin() : nullptr);
    while (it && it->MoveNext())
        list << PdfAutoPtr<IPDFPageAnnot>(it->Current());
    return list;
}

inline QList<int> engineIds(DocumentDetail* document, int pageIndex)
{
    QList<int> ids;
    for (const auto& annot : engineAnnots(document, pageIndex))
        ids << (annot ? annot->GetId() : -1);
    return ids;
}

// What survives a journal replay of an annotation (ids do not): subtype, rectangle, contents.
inline QStringList describePage(DocumentDetail* document, int pageIndex)
{
    QStringList lines;
    for (const auto& annot : engineAnnots(document, pageIndex)) {
        if (!annot) {
            lines << QStringLiteral("null");
            continue;
        }
        auto wrapped = std::make_shared<PageAnnotation>(annot, document->pdfDocument());
        const auto typed = wrapped->createAnnotation();
        const PdfAutoPtr<nsKestrum::IPDFAnnot> engine(annot->GetAnnot());
        const PdfAutoPtr<nsKestrum::IPDFAP> ap(engine ? engine->GetAP() : nullptr);
        QString rect;
        if (ap) {
            const auto r = ap->GetRect();
            rect = QStringLiteral("%1 %2 %3 %4").arg(qRound(r.left)).arg(qRound(r.right)).arg(qRound(r.bottom)).arg(qRound(r.top));
        }
        lines << QStringLiteral("%1|%2|%3").arg(annot->GetSubtype()).arg(rect, typed ? typed->contents() : QString());
    }
    return lines;
}

inline QStringList describeDocument(DocumentDetail* document)
{
    QStringList lines;
    for (int page = 0; page < document->pageCount(); ++page) {
        for (const QString& line : describePage(document, page))
            lines << QStringLiteral("%1:%2").arg(page).arg(line);
    }
    return lines;
}

inline QString pageText(const PdfAutoPtr<nsKestrum::IPDFDocPage>& page)
{
    const PdfAutoPtr<nsKestrum::IPDFTextSelector> selector(page ? page->GetTextSelector() : nullptr);
    if (!selector)
        return QString();
    const PdfAutoPtr<nsKestrum::IPDFWideString> text(selector->GetText(0, selector->GetCharCount()));
    return toQString(text).remove(QRegularExpression(QStringLiteral("\\s"))).left(24);
}

// Each page: the start of its text, its rotation and its crop box.
inline QStringList describePages(DocumentDetail* document)
{
    QStringList lines;
    DocumentWorker::instance()->sync<void>([&] {
        const auto pages = document->pdfPages();
        for (int i = 0; pages && i < pages->GetCount(); ++i) {
            const PdfAutoPtr<nsKestrum::IPDFDocPage> page(pages->GetPage(i));
            const QRectF crop = toQRectF(page->GetCropBox()).normalized();
            lines << QStringLiteral("%1|%2|r%3|%4 %5 %6 %7")
                         .arg(i)
                         .arg(pageText(page))
                         .arg(page->GetRotation())
                         .arg(qRound(crop.x()))
                         .arg(qRound(crop.y()))
                         .arg(qRound(crop.width()))
                         .arg(qRound(crop.height()));
        }
    });
    return lines;
}

// Sets the annotation's contents under its write lock, as the commands' functions do.
inline std::function<void()> contentsSetter(const PageAnnotation::Ptr& annotation, const QString& text)
{
    return [annotation, text]() {
        QWriteLocker locker(annotation->lock());
        annotation->createAnnotation()->setContents(text);
    };
}

// One open fixture (a copy) with its handler and a page item per page it needs.
struct OpenDocument {
    std::unique_ptr<DocumentDetail> document;
    std::vector<std::unique_ptr<PageGraphicsItem>> items;

    bool open(const QString& fixtureName, int id)
    {
        const QString path = workPath(fixtureName, id);
        QFile::remove(path);
        return QFile::copy(opentest::fixture(fixtureName), path) && openAt(path, id);
    }
    // A document made at test time, written under name first.
    bool open(const QString& name, int id, const QByteArray& bytes)
    {
        const QString path = workPath(name, id);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return openAt(path, id);
    }
    ~OpenDocument()
    {
        if (document)
            DocumentWorker::instance()->removeDocument(document->id());
        items.clear();
    }
    PageGraphicsItem* pageItem(int index)
    {
        items.push_back(std::make_unique<PageGraphicsItem>(index, QSizeF(595, 842), document.get(), nullptr));
        return items.back().get();
    }
    // The annotation at position of the page, wrapped with its page item.
    PageAnnotation::Ptr annotationAt(int pageIndex, int position)
    {
        const auto list = engineAnnots(document.get(), pageIndex);
        if (position < 0 || position >= list.size())
            return nullptr;
        auto annotation = std::make_shared<PageAnnotation>(list.at(position), document->pdfDocument());
        annotation->setPageItem(pageItem(pageIndex));
        return annotation;
    }
    // A new engine annotation of the subtype on top of the page, wrapped.
    PageAnnotation::Ptr addEngineAnnotation(int pageIndex, int subtype, const QString& contents)
    {
        PageAnnotation::Ptr result;
        DocumentWorker::instance()->sync<void>([&] {
            const auto page = document->page(pageIndex);
            const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
            const PdfAutoPtr<IPDFPageAnnotIterator> it(annots ? annots->AddAnnot(subtype) : nullptr);
            if (!it)
                return;
            result = std::make_shared<PageAnnotation>(PdfAutoPtr<IPDFPageAnnot>(it->Current()),
                                                      document->pdfDocument());
            result->createAnnotation()->setContents(contents);
        });
        if (result)
            result->setPageItem(pageItem(pageIndex));
        return result;
    }
    // Saves the document in place, so that its copy holds what it holds now.
    bool saveBaseline()
    {
        document->pushCommand(new QUndoCommand);
        document->save(false);
        settle();
        return !document->needsSave() && !QFile::exists(document->autoSaveHandler()->journalPath());
    }
    int journalBlocks() const { return document->autoSaveHandler()->readHeader().second; }
    // Waits until the document's queued steps and the view steps they posted are through.
    bool settle()
    {
        auto done = std::make_shared<bool>(false);
        document->async<void>([] {}, [done] { *done = true; });
        return QTest::qWaitFor([done] { return *done; }, testwait::kStateTimeout);
    }

private:
    static QString workPath(const QString& name, int id)
    {
        const QString path = opentest::work(QStringLiteral("%1-%2").arg(id).arg(QFileInfo(name).fileName()));
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    }
    bool openAt(const QString& path, int id)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        document = std::make_unique<DocumentDetail>(nullptr);
        static opentest::FakePrompts fake;
        document->setPrompts(&fake);
        QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
        if (!document->openDocument(path, false) || opentest::waitForOpenResult(spy) != 1) {
            qWarning() << "not opened" << path << fake.failures();
            return false;
        }
        document->setId(id);
        DocumentWorker::instance()->setCurrentDocument(id);
        BackupRegistry::instance()->attach(document.get());
        return document->autoSaveHandler() != nullptr;
    }
};

// Replays the journal of handler's folder into a new document; null when it failed.
inline std::unique_ptr<DocumentDetail> recover(const std::shared_ptr<AutoSaveHandler>& source, int* replayed)
{
    auto handler = std::make_shared<AutoSaveHandler>(source->sourcePath(), source->backupDir());
    QSignalSpy one(handler.get(), &AutoSaveHandler::restoreOneNotify);
    QSignalSpy finished(handler.get(), &AutoSaveHandler::finishNotify);
    QSignalSpy failed(handler.get(), &AutoSaveHandler::errorNotify);
    handler->recover();
    if (!QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, testwait::kStateTimeout))
        return nullptr;
    if (replayed)
        *replayed = one.count();
    return std::unique_ptr<DocumentDetail>(handler->takeRecoveredDocument());
}

} // namespace historytest
