// OFD custom tags: the semantic tree of a document, whose leaves name page objects. The node,
// data and collection classes below are the ones callers edit in place (their vectors and
// members directly); the engine builds the trees it hands out from them and reads any other
// implementation only through the interfaces.
#pragma once

#include "collection.h"
#include "values.h"

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace nsKestrum {

// One tagged page object.
class IOFDCustomTagData : public IPDFUnknown {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x01)
    // 0-based page index (never an OFD page ID).
    virtual int64_t GetPageId() = 0;
    // The object's "OFDCustom" id, that is its OFD ID.
    virtual int64_t GetObjectId() = 0;
};

using IOFDCustomTagDataList = IPDFReadOnlyCollection<IOFDCustomTagData*>;

class IOFDCustomTagNode : public IPDFUnknown {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x02)
    // The element name, namespace prefix kept; null reads "".
    virtual IPDFWideString* GetName() = 0;
    virtual void SetName(IPDFWideString* name) = 0;
    // The element's attributes as type-4 (byte string, UTF-8) entries; null when none were set.
    virtual IPDFReadOnlyDictionary* GetAttributes() = 0;
    virtual void SetAttributes(IPDFReadOnlyDictionary* attributes) = 0;
    // 1 branch, 2 leaf.
    virtual int GetNodeType() = 0;
};

using IOFDCustomTagNodeList = IPDFReadOnlyCollection<IOFDCustomTagNode*>;

class IOFDCustomTagBranch : public IOFDCustomTagNode {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x03)
    // The children in order; null when the branch has none.
    virtual IOFDCustomTagNodeList* GetChildren() = 0;
};

class IOFDCustomTagLeaf : public IOFDCustomTagNode {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x04)
    // The tagged objects in order; null when the leaf has none.
    virtual IOFDCustomTagDataList* GetDatas() = 0;
};

} // namespace nsKestrum

namespace nsPdfProtocol {

// Element identifiers of the node and data collections: sixteen zero bytes.
struct OFDCustomTagNodesGUID {
    static const nsKestrum::GUID& guid()
    {
        static const nsKestrum::GUID id{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return id;
    }
};
struct OFDCustomTagDatasGUID {
    static const nsKestrum::GUID& guid()
    {
        static const nsKestrum::GUID id{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return id;
    }
};

using OFDCustomTagNodes =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IOFDCustomTagNodeList,
                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>>,
                                          OFDCustomTagNodesGUID>;
using OFDCustomTagDatas =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IOFDCustomTagDataList,
                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagData>>,
                                          OFDCustomTagDatasGUID>;

namespace z_std_dict_detail {

// Byte order over the shorter length; on a tie the shorter key first.
struct KeyLess {
    bool operator()(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>& a,
                    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>& b) const
    {
        const int la = a ? a->GetLength() : 0;
        const int lb = b ? b->GetLength() : 0;
        const int n = la < lb ? la : lb;
        const int c = n > 0 ? std::memcmp(a->GetData(), b->GetData(), size_t(n)) : 0;
        return c != 0 ? c < 0 : la < lb;
    }
};

inline bool holdsReference(int type)
{
    return type >= 4 && type <= 7;
}

struct Entry {
    nsKestrum::IPDFUnknown* value = nullptr;
    int type = 0;
};

using Map = std::map<nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>, Entry, KeyLess>;

class std_dict_iterator : public nsKestrum::CPdfUnknown<nsKestrum::IPDFReadOnlyDictionary::Iterator> {
public:
    std_dict_iterator(Map::const_iterator first, Map::const_iterator end, Map::const_iterator current, bool started)
        : m_started(started), m_first(first), m_end(end), m_current(current)
    {
    }
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    bool MoveNext() override
    {
        if (!m_started) {
            m_started = true;
            m_current = m_first;
            return m_current != m_end;
        }
        if (m_current == m_end)
            return false;
        ++m_current;
        return m_current != m_end;
    }
    int GetEntry(nsKestrum::IPDFByteString** key, nsKestrum::IPDFUnknown** value) override
    {
        if (!m_started || m_current == m_end)
            return 0;
        if (key) {
            *key = m_current->first.get();
            if (*key)
                (*key)->AddRef();
        }
        if (value) {
            *value = m_current->second.value;
            if (*value && holdsReference(m_current->second.type))
                (*value)->AddRef();
        }
        return m_current->second.type;
    }
    bool Equals(Iterator* other) override
    {
        auto* o = dynamic_cast<std_dict_iterator*>(other);
        return o && o->m_current == m_current;
    }
    bool Assign(Iterator* other) override
    {
        auto* o = dynamic_cast<std_dict_iterator*>(other);
        if (!o)
            return false;
        m_current = o->m_current;
        return true;
    }
    Iterator* Clone() override { return new (std::nothrow) std_dict_iterator(m_first, m_end, m_current, m_started); }

private:
    bool m_started;
    Map::const_iterator m_first;
    Map::const_iterator m_end;
    Map::const_iterator m_current;
};

} // namespace z_std_dict_detail

// The attribute dictionary of custom-tag nodes: keys are byte strings, the system writes only
// type-4 (byte string) values.
template <class I = nsKestrum::IPDFReadOnlyDictionary>
class CPdfDictionary : public nsKestrum::CPdfUnknown<I> {
public:
    ~CPdfDictionary() override
    {
        for (auto& entry : m_map)
            if (entry.second.value && z_std_dict_detail::holdsReference(entry.second.type))
                entry.second.value->Release();
    }
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    bool IsEmpty() override { return m_map.empty(); }
    typename I::Iterator* Begin() override
    {
        return new (std::nothrow) z_std_dict_detail::std_dict_iterator(m_map.cbegin(), m_map.cend(), m_map.cend(), false);
    }
    int GetCount() override { return int(m_map.size()); }
    int Lookup(nsKestrum::IPDFByteString* key, nsKestrum::IPDFUnknown** value) override
    {
        if (!key)
            return 0;
        const auto found = m_map.find(nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>(key, true));
        if (found == m_map.end())
            return 0;
        if (value) {
            *value = found->second.value;
            if (*value && z_std_dict_detail::holdsReference(found->second.type))
                (*value)->AddRef();
        }
        return found->second.type;
    }

    // Adds an entry, taking over one reference of a type 4-7 value; a key already present keeps
    // its value and the new one is released. False then.
    bool insert(nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString> key, nsKestrum::IPDFUnknown* value, int type)
    {
        if (!key || m_map.count(key)) {
            if (value && z_std_dict_detail::holdsReference(type))
                value->Release();
            return false;
        }
        m_map.emplace(std::move(key), z_std_dict_detail::Entry{value, type});
        return true;
    }

private:
    z_std_dict_detail::Map m_map;
};

class OFDCustomTagDataRealize : public nsKestrum::CPdfUnknown<nsKestrum::IOFDCustomTagData> {
public:
    OFDCustomTagDataRealize(int64_t pageId, int64_t objectId) : m_pageId(pageId), m_objectId(objectId) {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    int64_t GetPageId() override { return m_pageId; }
    int64_t GetObjectId() override { return m_objectId; }

private:
    int64_t m_pageId;
    int64_t m_objectId;
};

// The name shared by both node kinds.
template <class I>
class TOFDCustomTagNodeRealize : public nsKestrum::CPdfUnknown<I> {
public:
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    nsKestrum::IPDFWideString* GetName() override
    {
        if (name)
            name->AddRef();
        return name.get();
    }
    void SetName(nsKestrum::IPDFWideString* value) override { name = nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString>(value, true); }
    nsKestrum::IPDFReadOnlyDictionary* GetAttributes() override
    {
        if (attributes)
            attributes->AddRef();
        return attributes.get();
    }
    void SetAttributes(nsKestrum::IPDFReadOnlyDictionary* value) override
    {
        attributes = nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary>(value, true);
    }

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary> attributes;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> name;
};

class OFDCustomTagBranchRealize : public TOFDCustomTagNodeRealize<nsKestrum::IOFDCustomTagBranch> {
public:
    int GetNodeType() override { return 1; }
    nsKestrum::IOFDCustomTagNodeList* GetChildren() override
    {
        if (children)
            children->AddRef();
        return children.get();
    }

    nsKestrum::PdfAutoPtr<OFDCustomTagNodes> children;
    // Object references standing directly under the branch: kept and written back, not shown.
    nsKestrum::PdfAutoPtr<OFDCustomTagDatas> objects;
};

class OFDCustomTagLeafRealize : public TOFDCustomTagNodeRealize<nsKestrum::IOFDCustomTagLeaf> {
public:
    int GetNodeType() override { return 2; }
    nsKestrum::IOFDCustomTagDataList* GetDatas() override
    {
        if (datas)
            datas->AddRef();
        return datas.get();
    }

    nsKestrum::PdfAutoPtr<OFDCustomTagDatas> datas;
};

} // namespace nsPdfProtocol
