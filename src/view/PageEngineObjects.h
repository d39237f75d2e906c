#pragma once

#include <kestrum/document.h>
#include <kestrum/content.h>
#include <kestrum/text.h>

#include <QMutex>
#include <QSizeF>

#include <atomic>
#include <functional>

class DocumentDetail;

// The engine objects of one page, loaded on first use and shared between the page item on the
// GUI thread and the worker tasks that name the page. Blocking loads run on the document
// worker; called on the worker itself they load directly.
class PageEngineObjects {
public:
    using PagePtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>;

    PageEngineObjects(DocumentDetail* document, int pageIndex);

    static bool onWorkerThread();

    int pageIndex() const { return m_pageIndex.load(); }
    void setPageIndex(int index) { m_pageIndex.store(index); }

    // The cached page, loaded when missing. loaded tells whether this call loaded it.
    PagePtr page(bool blocking, bool* loaded = nullptr);
    PagePtr cachedPage() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSelector> textSelector(bool blocking);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSearch> textSearch();
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageObjects> pageObjects(bool blocking);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> pageAnnots(bool blocking);

    // Loads the page and its text search again (blocking).
    void reload();
    // Drops the page, the text search, the content and annotation lists; the text selector stays.
    void releasePage();
    // Drops every object, the text selector too (the engine document is being replaced).
    void releaseAll();

private:
    // Runs fn on the worker and waits, or directly when not blocking or already on the worker.
    static void run(bool blocking, const std::function<void()>& fn);
    PagePtr loadPage() const;

    DocumentDetail* m_document; // not owned
    std::atomic<int> m_pageIndex;
    mutable QMutex m_mutex;
    PagePtr m_page;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSelector> m_textSelector;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSearch> m_textSearch;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageObjects> m_pageObjects;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> m_pageAnnots;
};
