/*
 * Loads the engine page and the objects taken from it on demand and caches them under one mutex.
 * An accessor looks in the cache under the lock, loads without it and locks again to store the
 * result, so two threads may load the same object at once. A blocking load goes to the document
 * worker while the caller waits; otherwise it runs on the calling thread.
 */
#include "view/PageEngineObjects.h"

#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"

#include <QThread>

using namespace nsKestrum;

PageEngineObjects::PageEngineObjects(DocumentDetail* document, int pageIndex)
    : m_document(document), m_pageIndex(pageIndex)
{
}

bool PageEngineObjects::onWorkerThread()
{
    return QThread::currentThread() == DocumentWorker::instance()->thread();
}

void PageEngineObjects::run(bool blocking, const std::function<void()>& fn)
{
    // The thread check matters: a worker task that waited for the worker would wait for itself.
    if (blocking && !onWorkerThread())
        DocumentWorker::instance()->sync<void>(fn);
    else
        fn();
}

PageEngineObjects::PagePtr PageEngineObjects::loadPage() const
{
    return m_document ? m_document->page(m_pageIndex.load()) : PagePtr();
}

// The lock is never held across a blocking call: a running render task may need it.
PageEngineObjects::PagePtr PageEngineObjects::page(bool blocking, bool* loaded)
{
    if (loaded)
        *loaded = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_page)
            return m_page;
    }
    PagePtr page;
    run(blocking, [&] { page = loadPage(); });
    if (!page)
        return page;
    QMutexLocker locker(&m_mutex);
    // Another thread may have stored its page in the meantime. That one stays, so callers share
    // one page, and loaded becomes true only for the call that stored it.
    if (!m_page) {
        m_page = page;
        if (loaded)
            *loaded = true;
    }
    return m_page;
}

PageEngineObjects::PagePtr PageEngineObjects::cachedPage() const
{
    QMutexLocker locker(&m_mutex);
    return m_page;
}

PdfAutoPtr<IPDFTextSelector> PageEngineObjects::textSelector(bool blocking)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_textSelector)
            return m_textSelector;
    }
    PdfAutoPtr<IPDFTextSelector> selector;
    run(blocking, [&] {
        // page takes m_mutex itself and the mutex is not recursive, so the lock must not be held
        // here. False is enough, since run has already chosen the thread.
        if (PagePtr p = page(false))
            selector = PdfAutoPtr<IPDFTextSelector>(p->GetTextSelector());
    });
    QMutexLocker locker(&m_mutex);
    if (selector)
        m_textSelector = selector;
    return m_textSelector;
}

PdfAutoPtr<IPDFTextSearch> PageEngineObjects::textSearch()
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_textSearch)
            return m_textSearch;
    }
    PdfAutoPtr<IPDFTextSearch> search;
    if (PagePtr p = page(true))
        search = PdfAutoPtr<IPDFTextSearch>(p->GetTextSearch());
    QMutexLocker locker(&m_mutex);
    if (search)
        m_textSearch = search;
    return m_textSearch;
}

PdfAutoPtr<IPDFPageObjects> PageEngineObjects::pageObjects(bool blocking)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_pageObjects)
            return m_pageObjects;
    }
    PdfAutoPtr<IPDFPageObjects> objects;
    run(blocking, [&] {
        if (PagePtr p = page(false))
            objects = PdfAutoPtr<IPDFPageObjects>(p->GetPageObjects());
    });
    QMutexLocker locker(&m_mutex);
    if (objects)
        m_pageObjects = objects;
    return m_pageObjects;
}

PdfAutoPtr<IPDFPageAnnots> PageEngineObjects::pageAnnots(bool blocking)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_pageAnnots)
            return m_pageAnnots;
    }
    PdfAutoPtr<IPDFPageAnnots> annots;
    run(blocking, [&] {
        if (PagePtr p = page(false))
            annots = PdfAutoPtr<IPDFPageAnnots>(p->GetAnnots());
    });
    QMutexLocker locker(&m_mutex);
    // The first list stored stays, so two callers that loaded at the same time get the same one
    // back.
    if (annots && !m_pageAnnots)
        m_pageAnnots = annots;
    return m_pageAnnots;
}

void PageEngineObjects::reload()
{
    PagePtr page;
    PdfAutoPtr<IPDFTextSearch> search;
    run(true, [&] {
        page = loadPage();
        if (page)
            search = PdfAutoPtr<IPDFTextSearch>(page->GetTextSearch());
    });
    QMutexLocker locker(&m_mutex);
    // After a failed load this is null, and the next call of page tries again.
    m_page = page;
    if (page)
        m_textSearch = search;
}

void PageEngineObjects::releasePage()
{
    PagePtr page;
    PdfAutoPtr<IPDFTextSearch> search;
    PdfAutoPtr<IPDFPageObjects> objects;
    PdfAutoPtr<IPDFPageAnnots> annots;
    {
        // Released outside the lock.
        QMutexLocker locker(&m_mutex);
        std::swap(page, m_page);
        std::swap(search, m_textSearch);
        std::swap(objects, m_pageObjects);
        std::swap(annots, m_pageAnnots);
    }
}

void PageEngineObjects::releaseAll()
{
    // Lives until the function returns, so the cache lets go of the selector after the page and
    // the lists.
    PdfAutoPtr<IPDFTextSelector> selector;
    {
        QMutexLocker locker(&m_mutex);
        std::swap(selector, m_textSelector);
    }
    releasePage();
}
