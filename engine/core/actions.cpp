/*
 * Carries actions and destinations between the document models' plain entries and the engine's
 * interfaces. Going out, newActionList wraps entries in Action objects, whose getters make new
 * objects from copies of the data. Coming back, readActionList turns a caller's list into entries
 * again, taking an engine action's entry whole and reading a foreign one through its getters.
 * Action guards its entry with a mutex because the setters replace it; Destination and PathItems
 * offer no setters and go without.
 */
#include "actions.h"

#include "strings.h"
#include "messages.h"

#include <new>

namespace kestrum {

namespace {

// Element identifier of engine action lists.
KESTRUM_ELEMENT_GUID(EngineActionsGUID, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00)

using ActionList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFActionList,
                                                         std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction>>,
                                                         EngineActionsGUID>;

} // namespace

// Makes a new string on each call, and the caller releases it, as readDestination does.
nsKestrum::IPDFByteString* Destination::GetName()
{
    return newByteString(m_entry.name);
}

int Action::GetType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entry.type;
}

nsKestrum::IPDFDestination* Action::GetDestination()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Type 0 alone is not enough: SetDestination(nullptr) leaves type 0 without a destination, and
    // that reads as null here.
    if (m_entry.type != 0 || !m_entry.hasDestination)
        return nullptr;
    return new (std::nothrow) Destination(m_entry.destination);
}

nsKestrum::IPDFByteString* Action::GetURI()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Types 2, 12 and 13 carry a URI, and readActionList asks for it under the same three; a
    // change to one list needs the other changed too.
    if (m_entry.type != 2 && m_entry.type != 12 && m_entry.type != 13)
        return nullptr;
    return newByteString(m_entry.uri);
}

nsKestrum::IPDFWideString* Action::GetFilePath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entry.type == 1 ? newWideString(m_entry.file) : nullptr;
}

nsKestrum::IPDFPathItems* Action::GetRegion()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entry.region.empty())
        return nullptr;
    // Copying the region can throw when memory runs out. The exception is reported and turned into
    // null, so the caller cannot tell it from an action without a region.
    try {
        return new PathItems(m_entry.region);
    } catch (...) {
        reportCaught("Action::GetRegion");
        return nullptr;
    }
}

nsKestrum::TPDFPoint<float> PathItems::GetPoint(int index)
{
    // The negative test must come before the cast, as -1 turned into size_t would be a huge index.
    if (index < 0 || index >= int(m_items.size()))
        return {0, 0};
    return {m_items[size_t(index)].x, m_items[size_t(index)].y};
}

int PathItems::GetType(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        return nsKestrum::PathPointOther;
    return m_items[size_t(index)].type;
}

void Action::SetDestination(nsKestrum::IPDFDestination* destination)
{
    // The caller's getters run before the lock is taken, so their code never runs while m_mutex is
    // held. The other two setters keep this order.
    DestinationEntry copy = readDestination(destination);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Starting from a fresh entry drops the old file, URI, region and native definition, so
    // nothing of the former action outlives the change.
    m_entry = ActionEntry();
    m_entry.type = 0;
    m_entry.hasDestination = destination != nullptr;
    m_entry.destination = std::move(copy);
}

void Action::SetLaunchFile(nsKestrum::IPDFWideString* path)
{
    std::string file = readWide(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entry = ActionEntry();
    m_entry.type = 1;
    m_entry.file = std::move(file);
}

void Action::SetWebAddress(nsKestrum::IPDFByteString* address)
{
    std::string uri = readBytes(address);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entry = ActionEntry();
    m_entry.type = 2;
    m_entry.uri = std::move(uri);
}

ActionEntry Action::entryFor(const DocCorePtr& core)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ActionEntry entry = m_entry;
    // An origin that is already gone locks to null and so differs from any live core. The native
    // definition is then cleared in the copy only; the action keeps its own.
    if (m_origin.lock() != core)
        entry.native.clear();
    return entry;
}

DestinationEntry readDestination(nsKestrum::IPDFDestination* destination)
{
    DestinationEntry entry;
    if (!destination)
        return entry;
    entry.fit = destination->GetFitType();
    entry.page = destination->GetPageIndex();
    entry.left = destination->GetLeft();
    entry.top = destination->GetTop();
    entry.right = destination->GetRight();
    entry.bottom = destination->GetBottom();
    entry.zoom = destination->GetZoom();
    // GetName hands over a reference, which is released once the bytes are copied. A null
    // destination never gets this far and yields a default entry.
    nsKestrum::IPDFByteString* name = destination->GetName();
    entry.name = readBytes(name);
    if (name)
        name->Release();
    return entry;
}

std::vector<ActionEntry> readActionList(const DocCorePtr& core, nsKestrum::IPDFActionList* list)
{
    std::vector<ActionEntry> entries;
    if (!list)
        return entries;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IPDFAction*>> it(list->Begin());
    while (it && it->MoveNext()) {
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction> action(it->Current());
        if (!action)
            continue;
        // An engine action gives its whole entry, region included, in one locked copy. Going
        // through the getters would lose the native definition.
        if (auto* own = dynamic_cast<Action*>(action.get())) {
            entries.push_back(own->entryFor(core));
            continue;
        }
        ActionEntry entry;
        // For a foreign action the type decides which getter is asked. A type outside these
        // branches is kept with its number alone, so the list does not get shorter.
        entry.type = action->GetType();
        if (entry.type == 0) {
            nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> destination(action->GetDestination());
            entry.hasDestination = bool(destination);
            entry.destination = readDestination(destination.get());
        } else if (entry.type == 1) {
            nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> file(action->GetFilePath());
            entry.file = readWide(file.get());
        } else if (entry.type == 2 || entry.type == 12 || entry.type == 13) {
            nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString> uri(action->GetURI());
            entry.uri = readBytes(uri.get());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

nsKestrum::IPDFActionList* newActionList(const DocCorePtr& core, const std::vector<ActionEntry>& entries)
{
    if (entries.empty())
        return nullptr;
    auto* list = new (std::nothrow) ActionList();
    if (!list)
        return nullptr;
    // Each new Action goes straight into the list's smart pointer, which holds it from then on.
    // The order of the entries is kept, and each action remembers core as its origin for entryFor.
    for (const ActionEntry& entry : entries)
        list->items().emplace_back(new Action(core, entry));
    return list;
}

} // namespace kestrum
