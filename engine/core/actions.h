// Engine actions, destinations and action lists over the models' action entries.
#pragma once

#include <kestrum/values.h>

#include "doc-core.h"
#include "object.h"

#include <memory>
#include <vector>

namespace kestrum {

class Destination final : public EngineObject<nsKestrum::IPDFDestination> {
public:
    explicit Destination(DestinationEntry entry) : m_entry(std::move(entry)) {}
    nsKestrum::IPDFByteString* GetName() override;
    int GetFitType() override { return m_entry.fit; }
    int64_t GetPageIndex() override { return m_entry.page; }
    float GetLeft() override { return m_entry.left; }
    float GetTop() override { return m_entry.top; }
    float GetRight() override { return m_entry.right; }
    float GetBottom() override { return m_entry.bottom; }
    float GetZoom() override { return m_entry.zoom; }

private:
    DestinationEntry m_entry;
};

// An action read from a document or made by a document's object factory. It remembers the
// document it belongs to, so that the document can take back its own definition unchanged.
class Action final : public EngineObject<nsKestrum::IPDFAction> {
public:
    Action(const DocCorePtr& origin, ActionEntry entry) : m_origin(origin), m_entry(std::move(entry)) {}

    int GetType() override;
    nsKestrum::IPDFDestination* GetDestination() override;
    nsKestrum::IPDFByteString* GetURI() override;
    nsKestrum::IPDFWideString* GetFilePath() override;
    // Null when the action has no region.
    nsKestrum::IPDFPathItems* GetRegion() override;
    void SetDestination(nsKestrum::IPDFDestination* destination) override;
    void SetLaunchFile(nsKestrum::IPDFWideString* path) override;
    void SetWebAddress(nsKestrum::IPDFByteString* address) override;

    // The entry, with its native definition only when core is the document it came from.
    ActionEntry entryFor(const DocCorePtr& core);

private:
    std::mutex m_mutex;
    std::weak_ptr<DocCore> m_origin;
    ActionEntry m_entry;
};

// Path items over entries.
class PathItems final : public EngineObject<nsKestrum::IPDFPathItems> {
public:
    explicit PathItems(std::vector<PathItemEntry> items) : m_items(std::move(items)) {}
    int GetCount() override { return int(m_items.size()); }
    // (0, 0) and type 1 out of range.
    nsKestrum::TPDFPoint<float> GetPoint(int index) override;
    int GetType(int index) override;

private:
    const std::vector<PathItemEntry> m_items;
};

// Copies a caller's destination through its getters.
DestinationEntry readDestination(nsKestrum::IPDFDestination* destination);
// The entries of a caller's action list, in order; null entries are skipped. Engine actions
// keep their definition when they belong to core.
std::vector<ActionEntry> readActionList(const DocCorePtr& core, nsKestrum::IPDFActionList* list);
// A new engine list over the entries; null when there are none.
nsKestrum::IPDFActionList* newActionList(const DocCorePtr& core, const std::vector<ActionEntry>& entries);

} // namespace kestrum
