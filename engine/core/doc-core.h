// State shared by a document and every object derived from it.
#pragma once

#include "backend.h"
#include "byte-source.h"
#include "context.h"
#include "doc-budget.h"
#include "messages.h"

#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrum {

class Page;
class PageLists;

// Every entry point of a derived object takes `mutex`, checks `isOpen()` and uses `backend`
// with `context()`. Close drops the model; objects that outlive it answer null, false or 0.
struct DocCore {
    // lock: the lock of another document to share (the bodies of one OFD package); null for a
    // lock of its own.
    explicit DocCore(std::shared_ptr<FactoryCore> f, std::shared_ptr<std::recursive_mutex> lock = nullptr)
        : factory(std::move(f)), sharedMutex(lock ? std::move(lock) : std::make_shared<std::recursive_mutex>()),
          mutex(*sharedMutex), budget(DocumentBudget::create())
    {
    }
    ~DocCore();
    DocCore(const DocCore&) = delete;
    DocCore& operator=(const DocCore&) = delete;

    fz_context* context() const { return factory->context(); }
    bool isOpen() const { return open && backend != nullptr; }
    // Drops the model and the page wrappers the core holds; called with the mutex held.
    void closeModel();

    // Runs f(model, ctx) under the lock when the document is open (or, with anyModel, whenever a
    // model exists); false when it did not run or failed.
    template <class F>
    bool withModel(F&& f, bool anyModel = false)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!(anyModel ? backend != nullptr : isOpen()))
            return false;
        const BudgetScope scope(budget);
        fz_context* ctx = context();
        if (!ctx)
            return false;
        try {
            f(*backend, ctx);
            return true;
        } catch (...) {
            reportCaught("changing the document");
            return false;
        }
    }

    std::shared_ptr<FactoryCore> factory;
    // Identity of the document in engine messages.
    MessageSource messages;
    std::shared_ptr<std::recursive_mutex> sharedMutex;
    std::recursive_mutex& mutex;
    // What the document may cost; work for the document runs in a BudgetScope.
    DocumentBudget* budget;
    std::unique_ptr<DocumentBackend> backend;
    // The bytes the model reads from as it needs them.
    std::shared_ptr<ByteSource> source;
    bool open = false;
    // One wrapper per page identity, each holding a reference, so a page keeps its object.
    std::map<uint64_t, Page*> pages;
    // Pages whose display lists are kept, the most recently drawn last; the lists of pages that
    // fall off the front are dropped, so drawing every page of a long document holds the lists
    // of a few pages only.
    std::vector<std::weak_ptr<PageLists>> listedPages;
    // Pages copied in by ImportPage, by the source page object: which page it was (checked on
    // use, the address alone may be taken again) and the copy's identity.
    struct ImportedPage {
        std::weak_ptr<DocCore> source;
        uint64_t sourceId = 0;
        uint64_t copyId = 0;
    };
    std::map<const void*, ImportedPage> imports;
    // Documents open on the bodies of an OFD package, by body name; shared by them.
    std::shared_ptr<std::map<std::string, std::weak_ptr<DocCore>>> bodies;
};

using DocCorePtr = std::shared_ptr<DocCore>;

} // namespace kestrum
